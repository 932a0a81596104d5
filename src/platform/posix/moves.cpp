// move_file: moves and renames that never replace an existing file, with
// fallbacks for file systems without a no-replace rename and for moves
// between file systems.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/platform_internal.h"
#include "platform/test_seams.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

static MovePath forced_path = MovePath::NORMAL;

void set_move_path_for_testing(MovePath path) { forced_path = path; }

// rename() that fails with EEXIST instead of replacing an existing target;
// each name is taken in its folder (AT_FDCWD: the current directory).
static int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#if defined(__APPLE__)
    return ::renameatx_np(from_dir, from, to_dir, to, RENAME_EXCL);
#elif defined(SYS_renameat2)
    return int(::syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE));
#else
    (void)from_dir;
    (void)from;
    (void)to_dir;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

static bool no_replace_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

static std::string base_name(const std::string& native) {
    size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

// The error of a source that cannot be examined: a missing file in an
// existing directory is ERROR_FILE_NOT_FOUND, a missing directory
// ERROR_PATH_NOT_FOUND.
static uint32_t source_error(const std::string& from, int error) {
    if (error == ENOENT) {
        struct stat st;
        std::string parent = parent_directory(from);
        if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    }
    return error_code_from_errno(error);
}

// The error of a move that failed after the source was found: ENOENT then
// means the target's directory is missing, unless the source has gone.
static uint32_t move_error(const std::string& from, int error) {
    struct stat st;
    if (error == ENOENT && ::lstat(from.c_str(), &st) != 0) return source_error(from, errno);
    return error_code_from_errno(error);
}

// Whether the directory `name` of the folder `dir` lists an entry spelt
// exactly `entry`. False also when it cannot be read.
static bool lists_exactly(int dir, const std::string& name, const std::string& entry) {
    UniqueFd fd;
    do {
        fd.reset(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) return false;
    UniqueDir d(::fdopendir(fd.get()));
    if (!d) return false;
    (void)fd.release();   // the stream closes it
    while (struct dirent* e = ::readdir(d.get()))
        if (entry == e->d_name) return true;
    return false;
}

// Both names lead to the same file (`source`, from lstat). They are either
// one directory entry spelt two ways (a case-insensitive or normalising
// file system), where a plain rename changes the spelling, or two hard
// links, where the source name goes and the file stays under the target
// name. A name is only removed on proof that the file keeps another one:
// more than one link, and the two names in different directories or both
// listed in one; when in doubt it is renamed, which never loses it. The
// target is taken in its open folder, so a held folder is never left.
static uint32_t move_onto_same_file(const std::string& from, const ParentDirectory& to, const struct stat& source) {
    struct stat parent_from, parent_to;
    std::string from_dir = parent_directory(from), from_base = base_name(from);
    bool parents_known = ::stat(from_dir.c_str(), &parent_from) == 0 && ::fstatat(to.fd, ".", &parent_to, 0) == 0;
    bool same_dir =
        parents_known && parent_from.st_dev == parent_to.st_dev && parent_from.st_ino == parent_to.st_ino;
    if (same_dir && from_base == to.name) return PLATFORM_OK;
    bool two_names =
        source.st_nlink >= 2 && parents_known &&
        (!same_dir || (lists_exactly(AT_FDCWD, from_dir, from_base) && lists_exactly(to.fd, ".", to.name)));
    if (two_names) return ::unlink(from.c_str()) == 0 ? PLATFORM_OK : error_code_from_errno(errno);
    return ::renameat(AT_FDCWD, from.c_str(), to.fd, to.name.c_str()) == 0 ? PLATFORM_OK
                                                                            : error_code_from_errno(errno);
}

// Whether `name` in the folder `dir` still names the file `st` describes.
static bool names_file(int dir, const std::string& name, const struct stat& st) {
    struct stat now;
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
           now.st_ino == st.st_ino;
}

// Gives the file `from` (in the folder `from_dir`) the target name by a
// hard link and removes the old name; link() fails on an existing target.
// A source that cannot be removed gets its new name taken away again, but
// only while the source name still holds the file, so the last name is
// never removed. Returns 0 or an errno.
static int link_then_unlink(int from_dir, const std::string& from, const ParentDirectory& to) {
    struct stat source;
    if (::fstatat(from_dir, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (::linkat(from_dir, from.c_str(), to.fd, to.name.c_str(), 0) != 0) return errno;
    if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
        int error = errno;
        if (names_file(from_dir, from, source)) ::unlinkat(to.fd, to.name.c_str(), 0);
        return error;
    }
    return 0;
}

// Puts `from` under the target name in its folder without replacing, on
// one file system: the no-replace rename, or the link fallback where that
// is unsupported. Returns 0 or an errno.
static int place_without_replacing(int from_dir, const std::string& from, const ParentDirectory& to,
                                   bool force_link) {
    if (!force_link) {
        if (rename_noreplace(from_dir, from.c_str(), to.fd, to.name.c_str()) == 0) return 0;
        if (!no_replace_unsupported(errno)) return errno;
    }
    return link_then_unlink(from_dir, from, to);
}

static bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        n -= size_t(put);
    }
    return true;
}

// Copies the regular file `from` (open as `in`) into `out`, with its
// permissions and times, and flushes it to disk. Returns 0 or an errno.
static int copy_contents(int in, int out, const struct stat& source) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        if (!write_all(out, buffer, size_t(got))) return errno;
    }
    ::fchmod(out, source.st_mode & 07777);
#ifdef __APPLE__
    struct timespec times[2] = {source.st_atimespec, source.st_mtimespec};
#else
    struct timespec times[2] = {source.st_atim, source.st_mtim};
#endif
    ::futimens(out, times);
    return fsync_retrying(out) ? 0 : errno;
}

// A move between file systems: copy to a hidden file beside the target,
// flush it, give it the target name without replacing, and only then
// remove the source. On any failure the copy goes and the source stays.
static uint32_t copy_across(const std::string& from, const ParentDirectory& target, const struct stat& source) {
    if (!S_ISREG(source.st_mode)) return ERROR_OTHER;
    struct stat existing;
    if (::fstatat(target.fd, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return ERROR_ALREADY_EXISTS;
    UniqueFd in;
    do {
        in.reset(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    } while (!in && errno == EINTR);
    if (!in) return move_error(from, errno);
    // The copy is made in the target's folder as it was reached, so a link
    // swapped in meanwhile never receives it.
    std::string temp;
    UniqueFd out = create_temp_in(target.fd, target.name, temp);
    if (!out) return error_code_from_errno(errno);
    int error = copy_contents(in.get(), out.get(), source);
    in.reset();
    // A copy whose close fails may not all be on disk.
    if (!out.close() && error == 0) error = errno;
    if (error == 0)
        error = place_without_replacing(target.fd, temp, target, forced_path == MovePath::LINK_FALLBACK);
    if (error != 0) {
        ::unlinkat(target.fd, temp.c_str(), 0);
        return move_error(from, error);
    }
    // The copy's name must be on disk before the source goes. If it is
    // not, or the source cannot be removed, the copy goes and the source
    // stays; a source that has vanished meanwhile keeps its copy.
    if (!sync_directory_at(target.fd, ".")) error = errno != 0 ? errno : EIO;
    if (error == 0 && ::unlink(from.c_str()) != 0) error = errno;
    if (error != 0) {
        if (names_file(AT_FDCWD, from, source)) ::unlinkat(target.fd, target.name.c_str(), 0);
        return error_code_from_errno(error);
    }
    return PLATFORM_OK;
}

// The move once the target's folder is open. The source and the target are
// examined only when the no-replace move does not simply succeed: a missing
// source is reported as such before any other failure, and a taken target
// that is the source's own file (another spelling of its name, or a second
// link to it) is handled as that. A move refused for a taken name has
// found the source (the system looks for it first), so when the caller
// knows the taken name to be another file, nothing is examined.
static uint32_t move_into_parent(const std::string& from, ParentDirectory& parent, bool taken_is_another_file) {
    int error = forced_path == MovePath::COPY_FALLBACK
                    ? EXDEV
                    : place_without_replacing(AT_FDCWD, from, parent, forced_path == MovePath::LINK_FALLBACK);
    if (error == 0) return PLATFORM_OK;
    if (error == EEXIST && taken_is_another_file) return ERROR_ALREADY_EXISTS;
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0) return source_error(from, errno);
    if (error == EEXIST || forced_path == MovePath::COPY_FALLBACK) {
        struct stat target;
        if (::fstatat(parent.fd, parent.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
            target.st_dev == source.st_dev && target.st_ino == source.st_ino)
            return move_onto_same_file(from, parent, source);
    }
    if (error == EXDEV) return copy_across(from, parent, source);
    return move_error(from, error);
}

// The target's folder is held open from here on, reached without following
// a link, so a folder swapped for a link meanwhile cannot redirect the move.
uint32_t move_file(const std::string& from_path, const std::string& to_path, std::string* link) {
    std::string from = to_native_path(from_path), to = to_native_path(to_path);
    struct stat source;
    if (from == to) return ::lstat(from.c_str(), &source) == 0 ? PLATFORM_OK : source_error(from, errno);
    ParentDirectory parent;
    if (!open_parent_no_follow(to_path, parent)) {
        int error = errno;
        if (::lstat(from.c_str(), &source) != 0) return source_error(from, errno);
        if (parent.link.empty()) return move_error(from, error);
        if (link != nullptr) *link = parent.link;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    return move_into_parent(from, parent, false);
}

uint32_t hold_target_folder(const std::string& name, HeldFolder& folder, std::string* link) {
    folder.release();
    std::string shown = name;
    while (shown.size() > 1 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
    ParentDirectory parent;
    if (!open_parent_no_follow(shown, parent)) {
        if (parent.link.empty()) return error_code_from_errno(errno);
        if (link != nullptr) *link = parent.link;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    UniqueFd fd;
    do {
        fd.reset(::openat(parent.fd, parent.name.c_str(), SEARCH_ONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) {
        int error = errno;
        if ((error == ELOOP || error == ENOTDIR) && names_link(parent.fd, parent.name)) {
            if (link != nullptr) *link = shown;
            return ERROR_STOPPED_ON_SYMLINK;
        }
        return error_code_from_errno(error);
    }
    // Whether the folder is the current directory itself (a bind mount can
    // make it so): only a folder apart from it holds no name of a file
    // there.
    struct stat held, current;
    folder.apart_from_current_ = ::fstat(fd.get(), &held) == 0 && ::stat(".", &current) == 0 &&
                                 (held.st_dev != current.st_dev || held.st_ino != current.st_ino);
    folder.current_changes_ = current_directory_changes();
    folder.path_ = shown;
    folder.handle_ = fd.release();
    return PLATFORM_OK;
}

// A file of one name is the one entry of its folder that leads to it, so a
// taken name in another folder is another file. That folder must still be
// apart from the current directory as it was when the folder was held.
uint32_t move_file_into(const std::string& from_path, const HeldFolder& folder, const std::string& to_path,
                        std::string* link, bool from_has_one_name) {
    if (folder.handle_ < 0) return ERROR_OTHER;
    std::string from = to_native_path(from_path);
    ParentDirectory parent;
    if (!open_parent_below(int(folder.handle_), to_path, parent)) {
        int error = errno;
        struct stat source;
        if (::lstat(from.c_str(), &source) != 0) return source_error(from, errno);
        if (parent.link.empty()) return move_error(from, error);
        if (link != nullptr) *link = folder.path_ + "\\" + parent.link;
        return ERROR_STOPPED_ON_SYMLINK;
    }
    const bool another_file = from_has_one_name && parent.fd == int(folder.handle_) && folder.apart_from_current_ &&
                              folder.current_changes_ == current_directory_changes() &&
                              from.find('/') == std::string::npos;
    return move_into_parent(from, parent, another_file);
}
