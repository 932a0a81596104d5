// What the parts of the platform layer that every system shares and each
// host's own layer provide to one another; nothing outside src/platform
// includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"

// A byte source that reads a file keeps the host's descriptor or handle in
// an intptr_t; the host's layer closes it and reads from it.
void close_source_handle(intptr_t handle);
// Reads n bytes at offset (n > 0, offset already checked), as read_at
// reports them.
ReadResult read_source_handle(intptr_t handle, uint64_t offset, unsigned char* out, size_t n);

// One character of an open file as its mode delivers it: in text mode a CR
// directly followed by LF reads as LF; a lone CR stays. EOF at the end or on
// error. Shared by File::read and File::read_line of every host.
int next_char(std::FILE* fp, bool text);
// Up to n characters as next_char delivers them in text mode; the count.
size_t read_text(std::FILE* fp, unsigned char* out, size_t n);

// The test fault of limit_append_room_for_testing: how many of `want`
// bytes an append may still write (want itself without the fault), and
// the count it did write.
size_t append_room(size_t want);
void take_append_room(size_t put);

// The host's side of the temporaries: this process's id, whether a process
// of that id has ended (one the system will not show still runs), and the
// machine's name (empty when the system does not tell).
uint64_t current_process_id();
bool process_is_gone(uint64_t process);
std::string host_name();
// How many names a new temporary tries before it gives up, and how many
// characters of the target's name it keeps, so that its own name still
// fits where the target's does.
inline constexpr int TEMPORARY_ATTEMPTS = 100;
inline constexpr size_t TEMPORARY_BASE_KEPT = 190;

// What follows the target's name in the next temporary's name: ".tmp" +
// process + "@" + host + "-" + a counter that every temporary of the
// process advances. Letters, digits and "-_.@" only.
std::string next_temporary_suffix();

// The next name to try for a temporary beside the file named `base`:
// "." + base cut to TEMPORARY_BASE_KEPT characters + the suffix, in the
// host's characters (UTF-8 bytes, or UTF-16 units on Windows).
template <typename Char>
std::basic_string<Char> next_temporary_name(std::basic_string_view<Char> base) {
    std::basic_string<Char> name(1, Char('.'));
    name.append(base.substr(0, TEMPORARY_BASE_KEPT));
    for (char c : next_temporary_suffix()) name.push_back(Char(c));
    return name;
}
