// Helpers shared by the files of the Win32 platform layer: UTF-8 names
// above, wide names below, and the checks every path passes before it
// reaches the system. Nothing outside src/platform includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/unique_handle.h"

// The longest full path the layer hands to the system, as the classic
// Windows limit of 260 with its terminating zero leaves it.
inline constexpr size_t FULL_PATH_LIMIT = 259;

// UTF-8 to UTF-16 and back. widen fails on bytes that are no UTF-8;
// narrow never fails (an unpaired surrogate becomes U+FFFD).
bool widen(std::string_view utf8, std::wstring& out);
std::string narrow(std::wstring_view wide);

// How a path fared on its way to the system.
enum class PathCheck { OK, NOT_UTF8, TOO_LONG, REFUSED_NAME };

// The full path, made absolute against the current directory, with "."
// and ".." resolved, in the "\\?\" form that reaches every name on the
// disk as it is: "aux.mtx" is a file there, not the AUX device, and a name
// ending in a dot or blank keeps it. A full path longer than
// FULL_PATH_LIMIT is refused, never cut, and the refusal waits for the
// caller (take_path_refusal).
// With `creating`, a last component that Windows itself refuses to create
// (a device name such as CON or aux.mtx, a trailing dot or blank) is
// refused as well, so that no tool but this one would be left with a file
// it cannot open.
PathCheck system_path(const std::string& path, std::wstring& out, bool creating = false);

// The program's code for a failed path check, and for a Win32 error.
uint32_t error_code_from_check(PathCheck check);
uint32_t error_code_from_win32(DWORD error);

// Whether `name` (one component) is one Windows refuses to create.
bool refused_name(std::wstring_view name);

// Creates a new, empty hidden file beside `target` (a system path) for
// writing, named "." + the target's name + ".tmp" + a unique suffix.
// Returns the handle and sets `temp`, or none with the last error set.
UniqueHandle create_temp_beside(const std::wstring& target, std::wstring& temp);

// Opens an existing plain file for reading, shared with every other
// opener; directories and devices are refused. None on failure, with the
// last error set.
UniqueHandle open_plain_for_reading(const std::wstring& path);

// A C runtime descriptor that takes over the handle (opened with `flags`,
// _O_RDONLY and the like); none, the handle closed, when it cannot.
UniqueRuntimeFd runtime_descriptor(UniqueHandle handle, int flags);

// Whether an open handle, or the entry a system path names (not followed),
// is a name-surrogate reparse point: a symbolic link or a junction. Other
// reparse points (deduplicated, cloud-synced files) are ordinary files.
enum class ReparseKind { NONE, NAME_SURROGATE, OTHER };
ReparseKind reparse_kind(HANDLE h);   // NONE also when the handle cannot tell
bool is_name_surrogate(const std::wstring& system_path);

// The first folder level of `path` (in the caller's form) below its drive
// or root that is a symbolic link or junction, spelt as in `path`; false
// when there is none.
bool linked_level(const std::string& path, std::string& link);
