// Switches and injected faults that let tests, fuzzers and benchmarks drive
// the platform layer down paths a real system seldom takes. The program
// itself never includes this: nothing here is set in an ordinary run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// From now on appended records may add at most `bytes` more bytes to files
// in this process, after which the system seems to report a full disk.
// UINT64_MAX lifts the limit.
void limit_append_room_for_testing(uint64_t bytes);

// Faults a memory source can be told to show, so that readers can be
// tested on failures a real file seldom gives.
struct SourceFaults {
    bool size_unknown = false;         // the size cannot be learnt
    bool size_negative = false;        // the size comes back negative
    uint64_t seek_error_from = UINT64_MAX;  // reads starting here or later
    uint64_t read_error_from = UINT64_MAX;  // reads touching this byte or later
};

// A memory source, as memory_byte_source gives it, that shows `faults`.
ByteSource memory_byte_source(const uint8_t* data, size_t size, const SourceFaults& faults);

#if !defined(_WIN32)
// Makes move_file take one of its fallback paths on any file system, as if
// the no-replace rename were unsupported (LINK_FALLBACK) or the two names
// lay on different file systems (COPY_FALLBACK).
enum class MovePath { NORMAL, LINK_FALLBACK, COPY_FALLBACK };
void set_move_path_for_testing(MovePath path);
#endif
