// Fuzz target: the ZIP reader over bytes in memory. The archive is opened,
// every entry listed, and every entry read into a destination of its size
// (at most 64 KiB; larger entries get a smaller one and must be refused),
// with inflate never given more than the archive's budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zip/zip.h"

namespace {

constexpr size_t DESTINATION_CAP = 65536;

void check_failure(const ZipReader& reader) {
    // Every failure carries its detail; nothing else may be pending.
    if (reader.failure.pending && reader.failure.detail.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZipReader reader;
    if (zip_open_source(reader, memory_byte_source(data, size), "fuzz.zip") != ZipResult::OK) {
        check_failure(reader);
        if (reader.window_bytes_read > ECD_MAX_WINDOW) std::abort();
        return 0;
    }
    if (reader.directory.size() > size) std::abort();
    std::vector<ZipEntry> entries;
    while (const ZipEntry* e = zip_next_entry(reader)) {
        if (e->name.size() != e->name_length) std::abort();
        entries.push_back(*e);
    }
    check_failure(reader);
    std::vector<uint8_t> destination;
    for (const ZipEntry& e : entries) {
        reader.failure = {};
        destination.assign(std::min<size_t>(e.uncompressed_size, DESTINATION_CAP), 0);
        ZipResult code = zip_read_entry(reader, e, destination);
        // Only a refusal for the spent inflate budget, or memory running
        // out, comes without a report.
        if (code != ZipResult::OK && code != ZipResult::OVER_BUDGET && code != ZipResult::OUT_OF_MEMORY &&
            !reader.failure.pending)
            std::abort();
        if (code == ZipResult::OVER_BUDGET && (reader.failure.pending || !reader.inflate_refused)) std::abort();
        if (reader.inflate_given > 2 * uint64_t(size) + INFLATE_BUDGET_SLACK) std::abort();
        if (code == ZipResult::OK && destination.size() < e.uncompressed_size) std::abort();
        // A refused destination is one that really is too small.
        if (code == ZipResult::DESTINATION_TOO_SMALL && destination.size() >= e.uncompressed_size) std::abort();
        check_failure(reader);
    }
    zip_close(reader);
    return 0;
}
