// Hidden temporary files beside a target, used by file rewrites and by
// moves across file systems, what the host tells about the processes that
// make them, and the small path helpers they share.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host_layer.h"
#include "platform/platform.h"

#include "platform/posix/platform_internal.h"

bool fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool sync_directory(const std::string& native_dir) { return sync_directory_at(AT_FDCWD, native_dir.c_str()); }

bool sync_directory_at(int dir, const char* name) {
    UniqueFd fd;
    do {
        fd.reset(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    // A directory the user may write but not read cannot be opened to be
    // flushed; that is no sign of trouble with what was written.
    if (!fd) return errno == EACCES;
    return fsync_retrying(fd.get()) || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

std::string parent_directory(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// Creates the next temporary name beside `base` in the folder `dir`
// (AT_FDCWD: the current directory), spelt with `folder` before it in
// `temp`.
static UniqueFd create_temp_at(int dir, const std::string& folder, const std::string& base, std::string& temp) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        temp = folder + next_temporary_name<char>(base);
        UniqueFd fd;
        do {
            fd.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        } while (!fd && errno == EINTR);
        if (fd) return fd;
        if (errno != EEXIST) break;
    }
    temp.clear();
    return UniqueFd();
}

UniqueFd create_temp_beside(const std::string& target, std::string& temp) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return UniqueFd();
    }
    return create_temp_at(AT_FDCWD, dir, base, temp);
}

UniqueFd create_temp_in(int dir, const std::string& name, std::string& temp) {
    return create_temp_at(dir, std::string(), name, temp);
}

uint64_t current_process_id() { return uint64_t(::getpid()); }

// A process we may not signal still exists.
bool process_is_gone(uint64_t process) {
    if (process > uint64_t(INT32_MAX)) return true;
    return ::kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}
