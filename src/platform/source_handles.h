// What each host's layer does for a byte source that reads a file: the
// handle is the host's descriptor or handle, kept in an intptr_t.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

void close_source_handle(intptr_t handle);
// Reads n bytes at offset (n > 0, offset already checked), as read_at
// reports them.
ReadResult read_source_handle(intptr_t handle, uint64_t offset, unsigned char* out, size_t n);
