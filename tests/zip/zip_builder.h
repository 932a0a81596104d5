// The ZIP reader's tests: archives from the test writer opened and read
// from memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "support/zip_writer.h"
#include "zip/zip.h"

namespace zt {

inline std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Opens bytes that the caller keeps alive for as long as the reader.
inline ZipResult open_bytes(ZipReader& reader, const std::string& bytes, const SourceFaults& faults = {}) {
    auto span = as_bytes(bytes);
    return zip_open_source(reader, memory_byte_source(span.data(), span.size(), faults), "test.zip");
}

inline std::vector<ZipEntry> list_all(ZipReader& reader) {
    std::vector<ZipEntry> entries;
    while (const ZipEntry* e = zip_next_entry(reader)) entries.push_back(*e);
    return entries;
}

// Reads an entry into a buffer of exactly its size.
inline ZipResult read_member(ZipReader& reader, const ZipEntry& entry, std::string& out) {
    std::vector<uint8_t> buffer(entry.uncompressed_size);
    ZipResult code = zip_read_entry(reader, entry, buffer);
    out.assign(buffer.begin(), buffer.end());
    return code;
}

inline const char* user_text_name(ZipUserText t) {
    switch (t) {
        case ZipUserText::FILESYSTEM: return "FILESYSTEM";
        case ZipUserText::ARCHIVE: return "ARCHIVE";
        case ZipUserText::FORMAT: return "FORMAT";
    }
    return "?";
}

}  // namespace zt
