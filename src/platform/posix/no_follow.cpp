// Reaching the folder that holds a name without following a symbolic link
// on the way, so that a link planted in place of one of the program's own
// folders never sends a move or a new directory somewhere else.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/platform_internal.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static int open_retrying(int dir, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool names_link(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The levels are those below the path's root: a drive ("h:\", the mount
// the host gives it) or the root folder belong to the user's system, and
// the current directory was entered by the walk, which follows no link; a
// relative path starts from it as it is, with no descriptor of its own.
bool open_parent_no_follow(const std::string& windows_path, ParentDirectory& parent) {
    std::string_view rest = windows_path;
    while (rest.size() > 1 && is_separator(rest.back())) rest.remove_suffix(1);
    size_t consumed = 0;
    UniqueFd dir;
    if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        consumed = 3;
        dir.reset(open_retrying(AT_FDCWD, to_native_path(rest.substr(0, 3)).c_str(), SEARCH_ONLY | O_DIRECTORY));
        if (!dir) return false;
    } else if (!rest.empty() && is_separator(rest[0])) {
        consumed = 1;
        dir.reset(open_retrying(AT_FDCWD, "/", SEARCH_ONLY | O_DIRECTORY));
        if (!dir) return false;
    } else {
        dir.reset(AT_FDCWD);
    }
    for (;;) {
        size_t end = consumed;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string level(rest.substr(consumed, end - consumed));
        if (end >= rest.size()) {
            parent.fd = std::move(dir);
            parent.name = level;
            return true;
        }
        if (!level.empty() && level != ".") {
            UniqueFd next(open_retrying(dir.get(), level.c_str(), SEARCH_ONLY | O_DIRECTORY | O_NOFOLLOW));
            if (!next) {
                int error = errno;
                // O_NOFOLLOW gives ELOOP on a link, or with O_PATH opens the
                // link itself, which O_DIRECTORY then refuses.
                if ((error == ELOOP || error == ENOTDIR) && names_link(dir.get(), level)) {
                    parent.link = std::string(rest.substr(0, end));
                    error = ELOOP;
                }
                dir.reset();
                errno = error;
                return false;
            }
            dir = std::move(next);
        }
        consumed = end + 1;
    }
}
