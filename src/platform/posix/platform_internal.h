// Helpers shared by the files of the platform layer; nothing outside
// src/platform includes this.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <string>

#include "platform/posix/unique_fd.h"

// Flags for a descriptor that only names a directory, where the system has
// one, so that a folder that may be searched but not read can still be
// entered or passed.
#if defined(O_PATH)
inline constexpr int SEARCH_ONLY = O_PATH;
#else
inline constexpr int SEARCH_ONLY = O_RDONLY;
#endif

// fsync that retries when a signal interrupts it. True on success.
bool fsync_retrying(int fd);

// Flushes a directory's entries to disk, so that a rename into it survives
// a crash. True on success, and where the directory cannot be flushed at
// all (no read permission, a file system without directory flushes).
bool sync_directory(const std::string& native_dir);
// The same for `name` in the folder `dir` ("." for the folder itself).
bool sync_directory_at(int dir, const char* name);

// Creates a new, empty hidden file in the directory of `target` (native
// path), named "." + the target's name + ".tmp" + a unique suffix, and opens
// it for writing. Returns the descriptor and sets `temp`, or none (errno set).
UniqueFd create_temp_beside(const std::string& target, std::string& temp);
// The same in the open folder `dir`, beside its entry `name`; `temp` is the
// new file's name in that folder.
UniqueFd create_temp_in(int dir, const std::string& name, std::string& temp);

// The directory part of a native path ("." when it has none).
std::string parent_directory(const std::string& native);

// The program's error code for a system error number: EEXIST 183; EACCES,
// EPERM, EROFS 5; ENOENT, ENOTDIR 3; anything else ERROR_OTHER.
uint32_t error_code_from_errno(int error);

// The folder that holds the last name of a path, reached level by level
// without following a symbolic link (see no_follow.cpp). `fd` stays open
// while the object lives: a level it opened (held in `owned`), the folder
// it started from, or AT_FDCWD for a relative path without levels.
struct ParentDirectory {
    UniqueFd owned;
    int fd = AT_FDCWD;
    std::string name;   // the last name of the path
    std::string link;   // the level that was a link, as the path spells it
};

// Opens the folder holding the last name of `windows_path`, passing every
// level below its drive or root with no-follow opens. False with errno set
// when a level cannot be passed; a level that is a symbolic link gives
// ELOOP and is named in `link`.
bool open_parent_no_follow(const std::string& windows_path, ParentDirectory& parent);
// The same for a relative path below the open folder `folder`, which
// stands in for the current directory; `link` spells the level from there.
bool open_parent_below(int folder, const std::string& windows_path, ParentDirectory& parent);

// How many times the layer has changed the current directory: a folder
// held while this stays the same still stands where it stood to it.
uint64_t current_directory_changes();
void count_current_directory_change();

// Whether `name` in the folder `dir` (AT_FDCWD: a path as it stands) is a
// symbolic link itself.
bool names_link(int dir, const std::string& name);
