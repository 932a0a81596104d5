// Hidden temporary files beside a target, used by file rewrites and by
// moves across file systems, and the small path helpers they share.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

#include "platform/posix/platform_internal.h"

bool fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool sync_directory(const std::string& native_dir) {
    int fd;
    do {
        fd = ::open(native_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A directory the user may write but not read cannot be opened to be
    // flushed; that is no sign of trouble with what was written.
    if (fd < 0) return errno == EACCES;
    bool ok = fsync_retrying(fd) || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
    ::close(fd);
    return ok;
}

std::string parent_directory(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

int create_temp_beside(const std::string& target, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return -1;
    }
    // Cut long names so that the temporary name still fits the system's
    // name limit where the target's own name does.
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd;
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temp.clear();
    return -1;
}

// The process id in a name of create_temp_beside's pattern,
// "." + name + ".tmp" + pid + "-" + counter, or 0 when it is not one.
static long temporary_owner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) return 0;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return 0;
    size_t digits = dash;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    if (digits == dash || dash - digits > 9 || digits < 5) return 0;
    if (name.substr(digits - 4, 4) != ".tmp" || digits - 4 < 2) return 0;
    return std::stol(std::string(name.substr(digits, dash - digits)));
}

// Whether a process of that id exists (one we may not signal still does).
static bool process_exists(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

int remove_stale_temporaries(const std::string& directory) {
    std::string native = to_native_path(directory);
    DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    const int dir_fd = ::dirfd(dir);
    while (struct dirent* d = ::readdir(dir)) {
        long owner = temporary_owner(d->d_name);
        if (owner <= 0 || owner == long(::getpid()) || process_exists(owner)) continue;
        struct stat st;
        if (::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dir_fd, d->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}
