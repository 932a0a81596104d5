// Owners of a descriptor and of a directory stream. A descriptor below 0
// (-1, or AT_FDCWD standing for the current directory) holds nothing.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include "platform/unique_resource.h"

struct DescriptorTraits {
    using Value = int;
    static int none() { return -1; }
    static bool holds(int fd) { return fd >= 0; }
    // Not retried on EINTR: the descriptor is gone either way.
    static bool close(int fd) { return ::close(fd) == 0; }
};
using UniqueFd = UniqueResource<DescriptorTraits>;

struct DirectoryStreamTraits {
    using Value = DIR*;
    static DIR* none() { return nullptr; }
    static bool holds(DIR* dir) { return dir != nullptr; }
    static bool close(DIR* dir) { return ::closedir(dir) == 0; }
};
using UniqueDir = UniqueResource<DirectoryStreamTraits>;
