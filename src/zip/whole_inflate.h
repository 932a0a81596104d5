// Inflating a whole raw deflate stream that is already in memory, in one
// call, where the build has a decoder for it. It only ever says "done" for
// a clean success; every other case goes to the chunked inflate, which
// decides it, so the two can never disagree on a failure.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the stream in `in` ended exactly at its last byte and gave
// exactly out_size bytes into `out`; `crc` is then their CRC-32. False for
// anything else, including a build without the decoder; `out` may then
// hold anything.
bool inflate_whole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, uint32_t& crc);

// Whether inflate_whole can succeed at all: the build has the decoder and
// the tests have not turned it off. Callers skip their preparations for it
// when not, and take the path they had without it.
bool whole_inflate_available();

// For the tests only: off makes the program take the zlib paths alone, so
// that they can be compared with the one-call paths.
void set_whole_inflate_enabled(bool on);
