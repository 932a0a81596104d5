// Opening a ZIP archive (the end record and the central directory), listing
// its entries, closing it, and the texts shown to the user for a failure.
#include <algorithm>
#include <cstring>
#include <new>

#include "zip/zip_internal.h"

namespace {

constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t DIRECTORY_HEADER_SIZE = 46;
constexpr uint8_t END_SIGNATURE[4] = {0x50, 0x4B, 0x05, 0x06};

// The last position in the window where a whole end record fits after the
// signature, searched down to 0: the signature closest to the end wins.
bool find_signature(const std::vector<uint8_t>& window, size_t& hit) {
    if (window.size() < END_RECORD_SIZE) return false;
    for (size_t k = window.size() - END_RECORD_SIZE + 1; k-- > 0;) {
        if (std::memcmp(window.data() + k, END_SIGNATURE, 4) == 0) {
            hit = k;
            return true;
        }
    }
    return false;
}

// Finds the end record and keeps a copy of it. The window grows from the
// end of the file by doubling, but never beyond the longest record a valid
// archive can have, so a large file that is no archive is turned down
// after reading that much. Each larger window reads only its new front
// part; what was read before is kept. Every failure is reported as
// "Reading ECD", running out of memory included.
ZipResult find_end_record(ZipReader& reader) {
    const uint64_t limit = std::min<uint64_t>(reader.length, ECD_MAX_WINDOW);
    std::vector<uint8_t> window;
    size_t w = size_t(std::min<uint64_t>(ECD_FIRST_WINDOW, limit));
    ZipResult result = ZipResult::CORRUPT;
    try {
        for (;;) {
            size_t fresh = w - window.size();
            window.insert(window.begin(), fresh, 0);
            ReadResult got = reader.source.read_at(reader.length - w, window.data(), fresh);
            reader.window_bytes_read += got.count;
            if (got.outcome != ReadOutcome::COMPLETE) {
                result = ZipResult::IO_ERROR;
                break;
            }
            size_t hit = 0;
            if (find_signature(window, hit)) {
                reader.end_record.assign(window.begin() + ptrdiff_t(hit), window.end());
                return ZipResult::OK;
            }
            if (w >= limit) break;
            w = size_t(std::min<uint64_t>(uint64_t(w) * 2, limit));
        }
    } catch (const std::bad_alloc&) {
        result = ZipResult::OUT_OF_MEMORY;
    }
    zip_fail(reader, "Reading ECD", ZipUserText::ARCHIVE);
    return result;
}

void decode_end_record(ZipReader& reader) {
    const uint8_t* p = reader.end_record.data();
    reader.disk_number = zip_get16(p + 4);
    reader.directory_disk = zip_get16(p + 6);
    reader.entries_on_disk = zip_get16(p + 8);
    reader.total_entries = zip_get16(p + 10);
    reader.directory_size = zip_get32(p + 12);
    reader.directory_offset = zip_get32(p + 16);
    reader.comment_length = zip_get16(p + 20);
}

// An archive no larger than the longest end-record search is read in one
// piece, and every later read is served from memory: one system call where
// the window, the directory, the local header and the data would take four.
// When that read does not give the whole file, the file is read as usual,
// so every outcome stays what reading piece by piece gives.
void hold_small_archive(ZipReader& reader) {
    int64_t length = 0;
    if (!reader.source.size(length) || length <= 0 || uint64_t(length) > ECD_MAX_WINDOW) return;
    reader.whole.resize(size_t(length));
    if (reader.source.read_at(0, reader.whole.data(), reader.whole.size()).outcome == ReadOutcome::COMPLETE) {
        reader.source = memory_byte_source(reader.whole.data(), reader.whole.size());
    } else {
        std::vector<uint8_t>().swap(reader.whole);
    }
}

// Everything after the reader was reset and the source opened. Out of
// memory for the directory throws, and is left to the caller.
ZipResult open_from_source(ZipReader& reader) {
    int64_t length = 0;
    if (!reader.source.size(length)) {
        zip_fail(reader, "Seeking to end", ZipUserText::FILESYSTEM);
        return ZipResult::IO_ERROR;
    }
    if (length < 0) {
        zip_fail(reader, "Get file size", ZipUserText::FILESYSTEM);
        return ZipResult::IO_ERROR;
    }
    if (length == 0) {
        zip_fail(reader, "Empty file", ZipUserText::ARCHIVE);
        return ZipResult::CORRUPT;
    }
    reader.length = uint64_t(length);
    if (ZipResult found = find_end_record(reader); found != ZipResult::OK) return found;
    decode_end_record(reader);
    if (reader.disk_number != reader.directory_disk || reader.entries_on_disk != reader.total_entries ||
        reader.total_entries < 1) {
        zip_fail(reader, "Cannot span disks", ZipUserText::FORMAT);
        return ZipResult::UNSUPPORTED;
    }
    // A directory the file cannot hold is refused before memory is taken
    // for it, so a forged size costs nothing.
    if (uint64_t(reader.directory_offset) + reader.directory_size > reader.length) {
        zip_fail(reader, "Reading central directory", ZipUserText::ARCHIVE);
        return ZipResult::CORRUPT;
    }
    if (reader.source.read_at(reader.directory_offset, nullptr, 0).outcome != ReadOutcome::COMPLETE) {
        zip_fail(reader, "Seeking to central directory", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    reader.directory.assign(reader.directory_size, 0);
    ReadResult got = reader.source.read_at(reader.directory_offset, reader.directory.data(), reader.directory.size());
    if (got.outcome == ReadOutcome::SEEK_ERROR) {
        zip_fail(reader, "Seeking to central directory", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    if (got.outcome != ReadOutcome::COMPLETE) {
        zip_fail(reader, "Reading central directory", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    reader.cursor = 0;
    reader.open = true;
    return ZipResult::OK;
}

// A failed open keeps only the failure and the path for the caller.
ZipResult finish_open(ZipReader& reader, ZipResult opened) {
    if (opened != ZipResult::OK) {
        ZipFailure failure = std::move(reader.failure);
        std::string path = std::move(reader.path);
        zip_close(reader);
        reader.failure = std::move(failure);
        reader.path = std::move(path);
    }
    return opened;
}

}  // namespace

void zip_fail(ZipReader& reader, const char* detail, ZipUserText user) {
    reader.failure.pending = true;
    reader.failure.detail = detail;
    reader.failure.user = user;
}

ZipResult zip_charge_inflate(ZipReader& reader, uint64_t data_offset, uint32_t compressed_size) {
    const uint64_t held = data_offset < reader.length ? reader.length - data_offset : 0;
    const uint64_t given = std::min<uint64_t>(compressed_size, held);
    const uint64_t budget = 2 * reader.length + INFLATE_BUDGET_SLACK;
    if (given <= budget - reader.inflate_given) {
        reader.inflate_given += given;
        return ZipResult::OK;
    }
    if (reader.inflate_refused) return ZipResult::OVER_BUDGET;
    reader.inflate_refused = true;
    zip_fail(reader, "Inflating compressed data", ZipUserText::ARCHIVE);
    return ZipResult::CORRUPT;
}

const char* zip_user_text(ZipUserText text) {
    switch (text) {
        case ZipUserText::FILESYSTEM: return "Your filesystem seems to be corrupt, please check it";
        case ZipUserText::ARCHIVE: return "The zipfile seems to be corrupt, please check it";
        case ZipUserText::FORMAT: return "The format of this zipfile is not supported, please recompress it";
    }
    return "";
}

ZipResult zip_open(ZipReader& reader, const std::string& path) {
    ZipResult opened = ZipResult::IO_ERROR;
    try {
        reader = ZipReader{};
        reader.path = path;
        reader.source = open_byte_source(path);
        if (!reader.source.is_open()) {
            zip_fail(reader, "Opening for reading", ZipUserText::FILESYSTEM);
        } else {
            hold_small_archive(reader);
            opened = open_from_source(reader);
        }
    } catch (const std::bad_alloc&) {
        opened = ZipResult::OUT_OF_MEMORY;
    }
    return finish_open(reader, opened);
}

ZipResult zip_open_source(ZipReader& reader, ByteSource source, const std::string& path) {
    ZipResult opened = ZipResult::IO_ERROR;
    try {
        reader = ZipReader{};
        reader.source = std::move(source);
        reader.path = path;
        if (!reader.source.is_open()) {
            zip_fail(reader, "Opening for reading", ZipUserText::FILESYSTEM);
        } else {
            opened = open_from_source(reader);
        }
    } catch (const std::bad_alloc&) {
        opened = ZipResult::OUT_OF_MEMORY;
    }
    return finish_open(reader, opened);
}

const ZipEntry* zip_next_entry(ZipReader& reader) {
    if (!reader.open) return nullptr;
    const size_t size = reader.directory.size();
    if (reader.cursor >= size) return nullptr;
    // The header itself must fit too, or its name length would be read from
    // beyond the directory.
    const size_t left = size - reader.cursor;
    const uint8_t* p = reader.directory.data() + reader.cursor;
    if (left < DIRECTORY_HEADER_SIZE || left - DIRECTORY_HEADER_SIZE < zip_get16(p + 28)) {
        zip_fail(reader, "Invalid filename length in directory", ZipUserText::ARCHIVE);
        return nullptr;
    }
    ZipEntry& e = reader.current;
    e.version_made = p[4];
    e.host_system = p[5];
    e.version_needed = p[6];
    e.system_needed = p[7];
    e.flags = zip_get16(p + 8);
    e.method = zip_get16(p + 10);
    e.mod_time = zip_get16(p + 12);
    e.mod_date = zip_get16(p + 14);
    e.crc = zip_get32(p + 16);
    e.compressed_size = zip_get32(p + 20);
    e.uncompressed_size = zip_get32(p + 24);
    e.name_length = zip_get16(p + 28);
    e.extra_length = zip_get16(p + 30);
    e.comment_length = zip_get16(p + 32);
    e.start_disk = zip_get16(p + 34);
    e.internal_attributes = zip_get16(p + 36);
    e.external_attributes = zip_get32(p + 38);
    e.local_header_offset = zip_get32(p + 42);
    try {
        e.name.assign(reinterpret_cast<const char*>(p + DIRECTORY_HEADER_SIZE), e.name_length);
    } catch (const std::bad_alloc&) {
        e.name.clear();
        zip_fail(reader, "Out of Memory in filename length", ZipUserText::ARCHIVE);
        return nullptr;
    }
    // Extra field and comment may run past the directory: the cursor then
    // lies beyond it and the listing ends there.
    reader.cursor += DIRECTORY_HEADER_SIZE + size_t(e.name_length) + e.extra_length + e.comment_length;
    return &e;
}

void zip_close(ZipReader& reader) {
    reader.source.close();
    std::vector<uint8_t>().swap(reader.whole);
    reader.open = false;
    reader.length = 0;
    std::vector<uint8_t>().swap(reader.end_record);
    std::vector<uint8_t>().swap(reader.directory);
    std::vector<uint8_t>().swap(reader.input);
    reader.cursor = 0;
    reader.current = ZipEntry{};
}
