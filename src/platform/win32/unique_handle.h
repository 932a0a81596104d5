// Owners of a handle, of a find handle and of a C runtime descriptor. A
// handle holds nothing when it is null or INVALID_HANDLE_VALUE (the system
// returns either, depending on the call); a descriptor when below 0.
#pragma once

#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/unique_resource.h"

struct HandleTraits {
    using Value = HANDLE;
    static HANDLE none() { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool close(HANDLE h) { return ::CloseHandle(h) != 0; }
};
using UniqueHandle = UniqueResource<HandleTraits>;

struct FindHandleTraits {
    using Value = HANDLE;
    static HANDLE none() { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
    static bool close(HANDLE h) { return ::FindClose(h) != 0; }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

struct RuntimeDescriptorTraits {
    using Value = int;
    static int none() { return -1; }
    static bool holds(int fd) { return fd >= 0; }
    static bool close(int fd) { return ::_close(fd) == 0; }
};
using UniqueRuntimeFd = UniqueResource<RuntimeDescriptorTraits>;
