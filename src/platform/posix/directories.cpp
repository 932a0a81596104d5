// Directory snapshots, file information, directory creation and file
// removal, with system errors turned into the program's error codes.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/posix/platform_internal.h"

uint32_t error_code_from_errno(int error) {
    switch (error) {
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_OTHER;
    }
}

// Fills `entry` from what the system knows of `name` in the directory
// `dir_fd`. False for entries the program must not see: ones that cannot be
// examined, links to directories (a walk through them could loop) and
// things that are neither files nor directories (a pipe would block a read).
static bool examine(int dir_fd, const char* name, DirEntry& entry) {
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    entry.is_link = S_ISLNK(st.st_mode);
    if (entry.is_link) {
        if (::fstatat(dir_fd, name, &st, 0) != 0 || S_ISDIR(st.st_mode)) return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    entry.name = name;
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.hidden = name[0] == '.';
    entry.size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    return true;
}

// What the directory entry alone tells about whether `name` belongs in a
// filtered snapshot. Only a type the file system states is trusted: links
// and entries of unknown type are examined first, as without a filter.
// Where `trust_directories`, a directory the entry names as one is taken
// as it stands (entering it checks it again).
enum class EntryVerdict { EXAMINE, EXAMINE_THEN_FILTER, LEAVE_OUT, PLAIN_FILE, DIRECTORY };

static EntryVerdict judge_entry(const char* name, unsigned char type, const NameFilter& files,
                                bool trust_directories) {
    if (files.wants == nullptr) return EntryVerdict::EXAMINE;
#if defined(DT_UNKNOWN)
    switch (type) {
    case DT_DIR:
        if (files.files_only) return EntryVerdict::LEAVE_OUT;
        return trust_directories ? EntryVerdict::DIRECTORY : EntryVerdict::EXAMINE;
    case DT_LNK:
    case DT_UNKNOWN: return EntryVerdict::EXAMINE_THEN_FILTER;
    case DT_REG: return files.wants(files.context, name) ? EntryVerdict::PLAIN_FILE : EntryVerdict::LEAVE_OUT;
    default: return EntryVerdict::LEAVE_OUT;   // pipes, devices, sockets: examine would drop them too
    }
#else
    (void)name;
    (void)type;
    (void)trust_directories;
    return EntryVerdict::EXAMINE_THEN_FILTER;
#endif
}

// Adds one directory entry to a snapshot as the verdict on it says.
static void add_entry(int dir_fd, const char* name, unsigned char type, const NameFilter& files,
                      bool trust_directories, std::vector<DirEntry>& entries) {
    // A backslash would read as a separator ("..\x" is "../x").
    if (std::strchr(name, '\\') != nullptr) return;
    EntryVerdict verdict = judge_entry(name, type, files, trust_directories);
    if (verdict == EntryVerdict::LEAVE_OUT) return;
    DirEntry entry;
    if (verdict == EntryVerdict::PLAIN_FILE || verdict == EntryVerdict::DIRECTORY) {
        entry.name = name;
        entry.hidden = name[0] == '.';
        entry.is_directory = verdict == EntryVerdict::DIRECTORY;
        entry.size_known = entry.is_directory;
        entries.push_back(std::move(entry));
        return;
    }
    if (!examine(dir_fd, name, entry)) return;
    if (entry.is_directory && files.files_only) return;
    if (verdict == EntryVerdict::EXAMINE_THEN_FILTER && !entry.is_directory && !files.wants(files.context, entry.name))
        return;
    entries.push_back(std::move(entry));
}

// Reads a whole directory stream into `entries`, leaving out "." and ".."
// where `skip_dots`. False on a read error, with `entries` cleared.
static bool read_directory_stream(DIR* dir, int dir_fd, const NameFilter& files, bool trust_directories,
                                  bool skip_dots, std::vector<DirEntry>& entries) {
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (d == nullptr) {
            if (errno == 0) return true;
            entries.clear();
            return false;
        }
        if (skip_dots && (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)) continue;
#if defined(DT_UNKNOWN)
        add_entry(dir_fd, d->d_name, d->d_type, files, trust_directories, entries);
#else
        add_entry(dir_fd, d->d_name, 0, files, trust_directories, entries);
#endif
    }
}

uint32_t list_directory(const std::string& pattern, std::vector<DirEntry>& entries, const NameFilter& files) {
    entries.clear();
    std::string native = to_native_path(pattern);
    std::string dir_name;
    if (native == "*") {
        dir_name = ".";
    } else if (native.size() >= 2 && native.compare(native.size() - 2, 2, "/*") == 0) {
        dir_name = native.substr(0, native.size() - 2);
        if (dir_name.empty()) dir_name = "/";
    } else {
        return ERROR_OTHER;   // only "dir\*" is supported
    }
    UniqueDir handle(::opendir(dir_name.c_str()));
    if (!handle) return error_code_from_errno(errno);
    int dir_fd = ::dirfd(handle.get());
    try {
        // Read the whole directory before handing anything on: a live
        // readdir may return a file again after it was renamed in here.
        if (!read_directory_stream(handle.get(), dir_fd, files, false, false, entries)) return ERROR_OTHER;
    } catch (const std::bad_alloc&) {
        entries.clear();
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}

bool get_file_info(const std::string& path, DirEntry& info) {
    std::string native = to_native_path(path);
    if (native.empty()) return false;
    size_t slash = native.rfind('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (!examine(AT_FDCWD, native.c_str(), info)) return false;
    info.name = name;
    info.hidden = !name.empty() && name[0] == '.';
    return true;
}

uint32_t create_directory(const std::string& path, std::string* link) {
    ParentDirectory parent;
    if (!open_parent_no_follow(path, parent)) {
        if (parent.link.empty()) return error_code_from_errno(errno);
        if (link != nullptr) *link = parent.link;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    if (::mkdirat(parent.fd, parent.name.c_str(), 0777) == 0) return PLATFORM_OK;
    int error = errno;
    if (error == EEXIST && names_link(parent.fd, parent.name)) {
        if (link != nullptr) {
            *link = path;
            while (link->size() > 1 && (link->back() == '\\' || link->back() == '/')) link->pop_back();
        }
        return ERROR_STOPPED_ON_SYMLINK;
    }
    return error_code_from_errno(error);
}

bool remove_file(const std::string& path) { return ::unlink(to_native_path(path).c_str()) == 0; }

uint32_t enter_subdirectory(const std::string& name) {
    std::string native = to_native_path(name);
    UniqueFd fd;
    do {
        fd.reset(::open(native.c_str(), SEARCH_ONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) {
        // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on a file ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR) return ERROR_DIRECTORY;
        return error_code_from_errno(errno);
    }
    // Entering needs the right to search the directory, which fchdir
    // checks; reading it is the walk's business afterwards.
    count_current_directory_change();
    return ::fchdir(fd.get()) == 0 ? PLATFORM_OK : error_code_from_errno(errno);
}

// ---- Folders the walk holds -------------------------------------------------

HeldFolder::HeldFolder(HeldFolder&& other) noexcept { *this = std::move(other); }

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        listed_ = other.listed_;
        path_ = std::move(other.path_);
        apart_from_current_ = other.apart_from_current_;
        current_changes_ = other.current_changes_;
        other.handle_ = -1;
        other.release();
    }
    return *this;
}

HeldFolder::~HeldFolder() { release(); }

bool HeldFolder::is_held() const { return handle_ >= 0; }

void HeldFolder::release() {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
    listed_ = false;
    path_.clear();
    apart_from_current_ = false;
}

// A folder is held for reading where it may be read, so that the one
// descriptor serves to enter, list and come back; one that may only be
// searched is held as such, and its listing then fails as it would.
static int open_folder_at(int dir_fd, const char* name, int extra_flags) {
    int fd;
    do {
        fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES && SEARCH_ONLY != O_RDONLY) {
        do {
            fd = ::openat(dir_fd, name, SEARCH_ONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
        } while (fd < 0 && errno == EINTR);
    }
    return fd;
}

uint32_t open_current_folder(HeldFolder& folder) {
    int fd = open_folder_at(AT_FDCWD, ".", 0);
    if (fd < 0) return error_code_from_errno(errno);
    folder.release();
    folder.handle_ = fd;
    return PLATFORM_OK;
}

uint32_t enter_folder(const HeldFolder& parent, const std::string& name, HeldFolder& child) {
    std::string native = to_native_path(name);
    UniqueFd fd(open_folder_at(parent.handle_ >= 0 ? int(parent.handle_) : AT_FDCWD, native.c_str(), O_NOFOLLOW));
    if (!fd) {
        // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on a file ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR) return ERROR_DIRECTORY;
        return error_code_from_errno(errno);
    }
    count_current_directory_change();
    if (::fchdir(fd.get()) != 0) return error_code_from_errno(errno);
    child.release();
    child.handle_ = fd.release();
    return PLATFORM_OK;
}

bool return_to_folder(const HeldFolder& folder) {
    if (folder.handle_ < 0) return false;
    count_current_directory_change();
    return ::fchdir(int(folder.handle_)) == 0;
}

#if defined(__linux__)
// The entries as the kernel hands them over, read straight from the held
// descriptor, so the folder need not be opened again to be listed.
struct KernelEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};
#endif

uint32_t list_folder(const HeldFolder& folder, std::vector<DirEntry>& entries, const NameFilter& files) {
    entries.clear();
    if (folder.handle_ < 0) return ERROR_OTHER;
    const int fd = int(folder.handle_);
    try {
#if defined(__linux__)
        alignas(8) static thread_local char buffer[32768];
        if (folder.listed_ && ::lseek(fd, 0, SEEK_SET) != 0) return error_code_from_errno(errno);
        folder.listed_ = true;
        for (;;) {
            long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                uint32_t error = error_code_from_errno(errno);
                entries.clear();
                return error;
            }
            if (got == 0) break;
            for (long at = 0; at < got;) {
                const auto* d = reinterpret_cast<const KernelEntry*>(buffer + at);
                at += d->length;
                if (std::strcmp(d->name, ".") == 0 || std::strcmp(d->name, "..") == 0) continue;
                add_entry(fd, d->name, d->type, files, files.wants != nullptr, entries);
            }
        }
#else
        UniqueFd copy(::dup(fd));
        if (!copy) return error_code_from_errno(errno);
        UniqueDir handle(::fdopendir(copy.get()));
        if (!handle) return error_code_from_errno(errno);
        (void)copy.release();   // the stream closes it
        ::rewinddir(handle.get());
        if (!read_directory_stream(handle.get(), fd, files, files.wants != nullptr, true, entries)) return ERROR_OTHER;
#endif
    } catch (const std::bad_alloc&) {
        entries.clear();
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}
