// move_file: MoveFileEx without the replace flag, so an existing target is
// never replaced; a case-only rename changes the case; a move between
// volumes copies to a hidden file beside the target first.
#include "platform/platform.h"

#include "platform/win32/platform_internal.h"

// A move between volumes: copy to a hidden file beside the target, flush
// it, give it the target name without replacing, and only then remove the
// source. On any failure the copy goes and the source stays.
static uint32_t copy_across(const std::wstring& from, const std::wstring& to) {
    if (::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) return ERROR_ALREADY_EXISTS;
    UniqueHandle in = open_plain_for_reading(from);
    if (!in) return error_code_from_win32(::GetLastError());
    std::wstring temp;
    UniqueHandle out = create_temp_beside(to, temp);
    if (!out) return error_code_from_win32(::GetLastError());
    DWORD error = ERROR_SUCCESS;
    static char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr)) {
            error = ::GetLastError();
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!::WriteFile(out.get(), buffer, got, &put, nullptr) || put != got) {
            error = ::GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
            break;
        }
    }
    FILETIME created, accessed, written;
    if (error == ERROR_SUCCESS && ::GetFileTime(in.get(), &created, &accessed, &written))
        ::SetFileTime(out.get(), &created, &accessed, &written);
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(out.get())) error = ::GetLastError();
    // Both closed before the copy is renamed or removed.
    in.reset();
    out.reset();
    if (error == ERROR_SUCCESS) {
        DWORD attributes = ::GetFileAttributesW(from.c_str());
        ::SetFileAttributesW(temp.c_str(), attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : attributes);
        if (!::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        return error_code_from_win32(error);
    }
    if (!::DeleteFileW(from.c_str())) {
        error = ::GetLastError();
        ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(to.c_str());
        return error_code_from_win32(error);
    }
    return PLATFORM_OK;
}

// The name a directory entry has on disk, letter case included.
static bool name_on_disk(const std::wstring& path, std::wstring& name) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return false;
    name = data.cFileName;
    return true;
}

static std::wstring last_component(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether two paths differ in letter case only (the system folds case in
// names; this folds the same way).
static bool same_but_case(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// A rename that changes only the letter case: Windows does it in one move;
// some file systems see the target as the source already and keep the old
// case, so the name then goes by way of a hidden name beside it.
static uint32_t change_case(const std::wstring& from, const std::wstring& to) {
    std::wstring now;
    if (::MoveFileExW(from.c_str(), to.c_str(), 0) && name_on_disk(to, now) && now == last_component(to))
        return PLATFORM_OK;
    std::wstring temp;
    if (!create_temp_beside(to, temp)) return error_code_from_win32(::GetLastError());
    ::DeleteFileW(temp.c_str());
    if (!::MoveFileExW(from.c_str(), temp.c_str(), 0)) return error_code_from_win32(::GetLastError());
    if (!::MoveFileExW(temp.c_str(), to.c_str(), 0)) {
        DWORD error = ::GetLastError();
        ::MoveFileExW(temp.c_str(), from.c_str(), 0);
        return error_code_from_win32(error);
    }
    return PLATFORM_OK;
}

// A link or junction among the target's folder levels is looked for just
// before the move; the system offers no move relative to an open folder.
uint32_t move_file(const std::string& from_path, const std::string& to_path, std::string* link) {
    std::wstring from, to;
    PathCheck check = system_path(from_path, from);
    if (check != PathCheck::OK) return error_code_from_check(check);
    check = system_path(to_path, to, true);
    if (check != PathCheck::OK) return error_code_from_check(check);
    // The source is examined only when the move does not simply succeed:
    // a missing source is reported as such before any other failure.
    auto source_error = [&]() -> uint32_t {
        if (::GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES) return PLATFORM_OK;
        return error_code_from_win32(::GetLastError());
    };
    if (from == to) return source_error();
    std::string found;
    if (linked_level(to_path, found)) {
        if (uint32_t missing = source_error(); missing != PLATFORM_OK) return missing;
        if (link != nullptr) *link = found;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    if (same_but_case(from, to)) {
        if (uint32_t missing = source_error(); missing != PLATFORM_OK) return missing;
        return change_case(from, to);
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails with 183;
    // the same file under another letter case is renamed.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return PLATFORM_OK;
    DWORD error = ::GetLastError();
    if (uint32_t missing = source_error(); missing != PLATFORM_OK) return missing;
    if (error == ERROR_NOT_SAME_DEVICE) return copy_across(from, to);
    return error_code_from_win32(error);
}

// The system offers no move relative to an open folder, so a folder held
// for moves is its path as the caller spelt it, and each move into it
// checks its levels as move_file does: the outcomes are those of move_file.
uint32_t hold_target_folder(const std::string& name, HeldFolder& folder, std::string* link) {
    folder.release();
    std::string shown = name;
    while (shown.size() > 1 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
    std::string found;
    if (linked_level(shown + "\\x", found)) {
        if (link != nullptr) *link = found;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    std::wstring full;
    PathCheck check = system_path(shown, full);
    if (check != PathCheck::OK) return error_code_from_check(check);
    DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return error_code_from_win32(::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    folder.path_ = shown;
    return PLATFORM_OK;
}

uint32_t move_file_into(const std::string& from, const HeldFolder& folder, const std::string& to, std::string* link,
                        bool) {
    if (folder.path_.empty()) return ERROR_OTHER;
    return move_file(from, folder.path_ + "\\" + to, link);
}
