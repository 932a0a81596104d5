// Directory snapshots with FindFirstFile/FindNextFile, file information,
// directory creation, file removal, entering a subdirectory that is no link
// and whether the process that made a temporary still runs, with Win32
// errors turned into the program's error codes.
#include "platform/platform.h"

#include <new>
#include <string_view>

#include "platform/host_layer.h"
#include "platform/win32/platform_internal.h"

// Fills `entry` from what the directory says of one name. False for
// entries the program must not see: reparse points to directories
// (junctions and directory links, through which a walk could loop), devices
// and names that would read back as another path.
static bool describe(const WIN32_FIND_DATAW& data, DirEntry& entry) {
    DWORD a = data.dwFileAttributes;
    bool directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (a & FILE_ATTRIBUTE_DEVICE) return false;
    entry.name = narrow(data.cFileName);
    if (entry.name.empty() || entry.name.find('\\') != std::string::npos || entry.name.find('/') != std::string::npos)
        return false;
    entry.is_directory = directory;
    // Only a symbolic link proper: other reparse points on files (dedup,
    // cloud placeholders) read as the file they stand for.
    entry.is_link = !directory && (a & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    entry.hidden = (a & FILE_ATTRIBUTE_HIDDEN) != 0;
    entry.size = directory ? 0 : uint32_t(data.nFileSizeLow);
    return true;
}

uint32_t list_directory(const std::string& pattern, std::vector<DirEntry>& entries, const NameFilter& files) {
    entries.clear();
    std::string dir_name;
    if (pattern == "*") {
        dir_name = ".";
    } else if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "\\*") == 0) {
        dir_name = pattern.substr(0, pattern.size() - 2);
        if (dir_name.empty()) dir_name = "\\";
    } else {
        return ERROR_OTHER;   // only "dir\*" is supported
    }
    std::wstring dir;
    PathCheck check = system_path(dir_name, dir);
    if (check != PathCheck::OK) return error_code_from_check(check);
    if (dir.back() != L'\\') dir += L'\\';
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW((dir + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return error_code_from_win32(::GetLastError());
    try {
        // The whole directory is read before anything is handed on, so a
        // file renamed in here during the walk is met at most once.
        for (;;) {
            DirEntry entry;
            if (describe(data, entry) &&
                (entry.is_directory ? !files.files_only
                                    : files.wants == nullptr || files.wants(files.context, entry.name)))
                entries.push_back(std::move(entry));
            if (!::FindNextFileW(find.get(), &data)) {
                if (::GetLastError() != ERROR_NO_MORE_FILES) {
                    entries.clear();
                    return ERROR_OTHER;
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}

bool get_file_info(const std::string& path, DirEntry& info) {
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return false;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(full.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return false;
    if (!describe(data, info)) return false;
    // The name as the caller gave it, as on other systems.
    size_t slash = path.find_last_of("\\/");
    info.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

uint32_t create_directory(const std::string& path, std::string* link) {
    std::string found;
    if (linked_level(path, found)) {
        if (link != nullptr) *link = found;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    std::wstring full;
    PathCheck check = system_path(path, full, true);
    if (check != PathCheck::OK) {
        // An existing directory of a refused name is still there to use.
        if (check == PathCheck::REFUSED_NAME && system_path(path, full) == PathCheck::OK &&
            ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
            return ERROR_ALREADY_EXISTS;
        return error_code_from_check(check);
    }
    if (::CreateDirectoryW(full.c_str(), nullptr)) return PLATFORM_OK;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_name_surrogate(full)) {
        if (link != nullptr) {
            *link = path;
            while (link->size() > 1 && (link->back() == '\\' || link->back() == '/')) link->pop_back();
        }
        return ERROR_STOPPED_ON_SYMLINK;
    }
    return error_code_from_win32(error);
}

bool remove_file(const std::string& path) {
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return false;
    return ::DeleteFileW(full.c_str()) != 0;
}

// Opening the directory itself, without following a link, and holding it
// open without delete sharing keeps it from being renamed or swapped for a
// junction until the current directory has moved into it.
uint32_t enter_subdirectory(const std::string& name) {
    std::wstring full;
    PathCheck check = system_path(name, full);
    if (check != PathCheck::OK) return check == PathCheck::REFUSED_NAME ? ERROR_DIRECTORY : ERROR_OTHER;
    UniqueHandle h(::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        switch (DWORD error = ::GetLastError()) {
        case ERROR_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ERROR_PATH_NOT_FOUND;
        case ERROR_DIRECTORY: return ERROR_DIRECTORY;
        default: (void)error; return ERROR_OTHER;
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return ERROR_OTHER;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_DIRECTORY;
    if (!set_current_directory(name)) return ::GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_OTHER;
    return PLATFORM_OK;
}

// Whether the process of that id still runs. An id the system does not
// know is gone; one we may not look at is taken to run.
static bool process_running(DWORD pid) {
    UniqueHandle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h && ::GetLastError() == ERROR_ACCESS_DENIED)
        h.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool running = ::GetExitCodeProcess(h.get(), &code) ? code == STILL_ACTIVE
                                                        : ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
    // A process may itself end with the code STILL_ACTIVE; the wait tells.
    return running && ::WaitForSingleObject(h.get(), 0) != WAIT_OBJECT_0;
}

uint64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_is_gone(uint64_t process) { return process > 0xFFFFFFFFu || !process_running(DWORD(process)); }

std::string host_name() {
    wchar_t name[256];
    DWORD size = DWORD(sizeof name / sizeof name[0]);
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return narrow(std::wstring_view(name, size));
}

// ---- Folders the walk holds -------------------------------------------------
// A folder is held by its full path: the current directory is set by path
// here, and the path read back after entering is the one to return to.

HeldFolder::HeldFolder(HeldFolder&& other) noexcept { *this = std::move(other); }

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

HeldFolder::~HeldFolder() { release(); }

void HeldFolder::release() { path_.clear(); }

bool HeldFolder::is_held() const { return !path_.empty(); }

uint32_t open_current_folder(HeldFolder& folder) {
    return get_current_directory(folder.path_) ? PLATFORM_OK : ERROR_OTHER;
}

uint32_t enter_folder(const HeldFolder& parent, const std::string& name, HeldFolder& child) {
    uint32_t entered = enter_subdirectory(name);
    if (entered != PLATFORM_OK) return entered;
    if (!get_current_directory(child.path_)) {
        set_current_directory(parent.path_);
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}

bool return_to_folder(const HeldFolder& folder) { return set_current_directory(folder.path_); }

uint32_t list_folder(const HeldFolder&, std::vector<DirEntry>& entries, const NameFilter& files) {
    uint32_t result = list_directory(".\\*", entries, files);
    std::erase_if(entries, [](const DirEntry& entry) { return entry.name == "." || entry.name == ".."; });
    return result;
}
