// Helpers shared by the ZIP reader's source files: little-endian fields and
// the one way a failure is left for the caller.
#pragma once

#include <cstdint>

#include "zip/zip.h"

inline uint16_t zip_get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t zip_get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Leaves a failure pending for the caller to report.
void zip_fail(ZipReader& reader, const char* detail, ZipUserText user);

// Charges the compressed bytes a member at `data_offset` gives inflate (no
// more than the file holds from there) to the archive's budget. OK when
// they fit; otherwise the refusal, reported for the first member only.
ZipResult zip_charge_inflate(ZipReader& reader, uint64_t data_offset, uint32_t compressed_size);
