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

// Passes the levels of `rest` after its first `consumed` characters, from
// the folder `start` down (not owned here), each with a no-follow open.
static bool open_levels(int start, std::string_view rest, size_t consumed, ParentDirectory& parent) {
    UniqueFd dir;   // the level reached, once below `start`
    int at = start;
    for (;;) {
        size_t end = consumed;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string level(rest.substr(consumed, end - consumed));
        if (end >= rest.size()) {
            parent.owned = std::move(dir);
            parent.fd = at;
            parent.name = level;
            return true;
        }
        if (!level.empty() && level != ".") {
            UniqueFd next(open_retrying(at, level.c_str(), SEARCH_ONLY | O_DIRECTORY | O_NOFOLLOW));
            if (!next) {
                int error = errno;
                // O_NOFOLLOW gives ELOOP on a link, or with O_PATH opens the
                // link itself, which O_DIRECTORY then refuses.
                if ((error == ELOOP || error == ENOTDIR) && names_link(at, level)) {
                    parent.link = std::string(rest.substr(0, end));
                    error = ELOOP;
                }
                errno = error;
                return false;
            }
            dir = std::move(next);
            at = dir.get();
        }
        consumed = end + 1;
    }
}

static std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && is_separator(path.back())) path.remove_suffix(1);
    return path;
}

// The levels are those below the path's root: a drive ("h:\", the mount
// the host gives it) or the root folder belong to the user's system, and
// the current directory was entered by the walk, which follows no link; a
// relative path starts from it as it is, with no descriptor of its own.
bool open_parent_no_follow(const std::string& windows_path, ParentDirectory& parent) {
    std::string_view rest = without_trailing_separators(windows_path);
    if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        UniqueFd root(open_retrying(AT_FDCWD, to_native_path(rest.substr(0, 3)).c_str(), SEARCH_ONLY | O_DIRECTORY));
        if (!root) return false;
        bool opened = open_levels(root.get(), rest, 3, parent);
        if (opened && !parent.owned) parent.owned = std::move(root);
        return opened;
    }
    if (!rest.empty() && is_separator(rest[0])) {
        UniqueFd root(open_retrying(AT_FDCWD, "/", SEARCH_ONLY | O_DIRECTORY));
        if (!root) return false;
        bool opened = open_levels(root.get(), rest, 1, parent);
        if (opened && !parent.owned) parent.owned = std::move(root);
        return opened;
    }
    return open_levels(AT_FDCWD, rest, 0, parent);
}

bool open_parent_below(int folder, const std::string& windows_path, ParentDirectory& parent) {
    return open_levels(folder, without_trailing_separators(windows_path), 0, parent);
}
