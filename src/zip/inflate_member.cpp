// Reading one member of an open ZIP archive: finding its data through the
// local header, then copying it (stored) or inflating it (deflated) straight
// into the caller's buffer.
#include <algorithm>
#include <new>
#include <zlib.h>

#include "zip/whole_inflate.h"
#include "zip/zip_internal.h"

namespace {

constexpr uint64_t LOCAL_HEADER_SIZE = 30;
// Compressed data held in memory for the one-call inflate, at most. Any
// real compressor packs an image well inside this; a member that claims
// more goes to the chunked inflate, which never holds more than a chunk.
constexpr uint32_t WHOLE_INPUT_LIMIT = 131072;

// Finds where the member's data starts: past the local header, whose own
// name and extra field lengths may differ from the directory's.
ZipResult seek_to_data(ZipReader& reader, const ZipEntry& entry, uint64_t& data_offset) {
    if (!reader.source.is_open()) return ZipResult::IO_ERROR;
    uint8_t header[LOCAL_HEADER_SIZE];
    ReadResult got = reader.source.read_at(entry.local_header_offset, header, sizeof header);
    if (got.outcome == ReadOutcome::SEEK_ERROR) {
        zip_fail(reader, "Seeking to header", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    if (got.outcome != ReadOutcome::COMPLETE) {
        zip_fail(reader, "Reading header", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    data_offset = uint64_t(entry.local_header_offset) + LOCAL_HEADER_SIZE + zip_get16(header + 26) +
                  zip_get16(header + 28);
    if (reader.source.read_at(data_offset, nullptr, 0).outcome != ReadOutcome::COMPLETE) {
        zip_fail(reader, "Seeking to compressed data", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    return ZipResult::OK;
}

// Raw inflate of r compressed bytes at `offset` into exactly u bytes of
// `out`. Input goes in chunks; the last chunk is offered with one spare
// byte after it, which lets inflate finish a raw stream that needs to look
// one byte ahead. A read that falls short is not retried: inflate then runs
// out of input and the member fails. OK only when the stream ended, the
// output is exactly full and every compressed byte was read; otherwise
// CORRUPT, or OUT_OF_MEMORY when inflate or its input buffer could not get
// memory.
ZipResult inflate_data(ZipReader& reader, uint64_t offset, uint32_t r, uint8_t* out, uint32_t u) {
    try {
        if (reader.input.size() != INFLATE_CHUNK + 1) reader.input.assign(INFLATE_CHUNK + 1, 0);
    } catch (const std::bad_alloc&) {
        return ZipResult::OUT_OF_MEMORY;
    }
    // inflate refuses a null output even when there is no room to give.
    uint8_t no_room = 0;
    z_stream stream{};
    stream.next_out = out != nullptr ? out : &no_room;
    stream.avail_out = u;
    int started = inflateInit2(&stream, -15);
    if (started != Z_OK) return started == Z_MEM_ERROR ? ZipResult::OUT_OF_MEMORY : ZipResult::CORRUPT;
    bool ok = r != 0;
    bool no_memory = false;
    while (ok) {
        size_t want = std::min<size_t>(r, INFLATE_CHUNK);
        ReadResult got = reader.source.read_at(offset, reader.input.data(), want);
        offset += got.count;
        r -= uint32_t(got.count);
        stream.next_in = reader.input.data();
        stream.avail_in = uInt(got.count + (r == 0 ? 1 : 0));
        // The last chunk is offered for finishing: a stream that ends in it
        // then needs no sliding window, which saves taking and filling one
        // per member. Success and failure are decided exactly as before.
        int result = inflate(&stream, r == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK || r == 0) ok = false;
        no_memory = result == Z_MEM_ERROR;
    }
    bool full = stream.avail_out == 0;
    int ended = inflateEnd(&stream);
    if (no_memory) return ZipResult::OUT_OF_MEMORY;
    return ok && ended == Z_OK && full && r == 0 ? ZipResult::OK : ZipResult::CORRUPT;
}

// The one-call inflate of the whole member, taken only when it is beyond
// doubt: the stream ends at its last compressed byte, fills the
// destination exactly and gives the CRC the directory records. Anything
// else, including data the one-call decoder accepts where the chunked one
// refuses it, is left to inflate_data, whose verdict then stands. The
// compressed bytes come from the archive held whole, or are read into a
// buffer of their own so that the chunked path finds its input buffer as
// it would have.
bool inflate_whole_member(ZipReader& reader, const ZipEntry& entry, uint64_t offset, uint8_t* out) {
    const uint32_t r = entry.compressed_size, u = entry.uncompressed_size;
    if (!whole_inflate_available() || r == 0 || r > WHOLE_INPUT_LIMIT) return false;
    const uint8_t* in = nullptr;
    if (!reader.whole.empty()) {
        if (offset > reader.whole.size() || reader.whole.size() - offset < r) return false;
        in = reader.whole.data() + offset;
    } else {
        if (reader.whole_input.size() < r) reader.whole_input.resize(r);
        if (reader.source.read_at(offset, reader.whole_input.data(), r).outcome != ReadOutcome::COMPLETE) return false;
        in = reader.whole_input.data();
    }
    uint32_t crc = 0;
    return inflate_whole(in, r, out, u, crc) && crc == entry.crc;
}

// The caller promises room for the whole member; a shorter destination is
// refused rather than overrun (DESTINATION_TOO_SMALL).
bool destination_fits(ZipReader& reader, const ZipEntry& entry, std::span<uint8_t> destination) {
    if (destination.size() >= entry.uncompressed_size) return true;
    zip_fail(reader, "Destination smaller than uncompressed size", ZipUserText::ARCHIVE);
    return false;
}

ZipResult read_stored(ZipReader& reader, const ZipEntry& entry, std::span<uint8_t> destination) {
    if (entry.compressed_size != entry.uncompressed_size) {
        zip_fail(reader, "Wrong uncompressed size in store compression", ZipUserText::ARCHIVE);
        return ZipResult::CORRUPT;
    }
    if (!destination_fits(reader, entry, destination)) return ZipResult::DESTINATION_TOO_SMALL;
    uint64_t data_offset = 0;
    if (ZipResult sought = seek_to_data(reader, entry, data_offset); sought != ZipResult::OK) return sought;
    ReadResult got = reader.source.read_at(data_offset, destination.data(), entry.compressed_size);
    if (got.outcome != ReadOutcome::COMPLETE) {
        zip_fail(reader, "Reading compressed data", ZipUserText::ARCHIVE);
        return ZipResult::IO_ERROR;
    }
    return ZipResult::OK;
}

ZipResult read_deflated(ZipReader& reader, const ZipEntry& entry, std::span<uint8_t> destination) {
    if (entry.version_needed > 20) {
        zip_fail(reader, "Version too new", ZipUserText::FORMAT);
        return ZipResult::UNSUPPORTED;
    }
    if (entry.system_needed != 0) {
        zip_fail(reader, "OS not supported", ZipUserText::FORMAT);
        return ZipResult::UNSUPPORTED;
    }
    if (entry.start_disk != reader.disk_number) {
        zip_fail(reader, "Cannot span disks", ZipUserText::FORMAT);
        return ZipResult::UNSUPPORTED;
    }
    if (!destination_fits(reader, entry, destination)) return ZipResult::DESTINATION_TOO_SMALL;
    uint64_t data_offset = 0;
    if (ZipResult sought = seek_to_data(reader, entry, data_offset); sought != ZipResult::OK) return sought;
    ZipResult allowed = zip_charge_inflate(reader, data_offset, entry.compressed_size);
    if (allowed != ZipResult::OK) return allowed;
    if (inflate_whole_member(reader, entry, data_offset, destination.data())) {
        reader.crc_checked = true;
        return ZipResult::OK;
    }
    ZipResult inflated =
        inflate_data(reader, data_offset, entry.compressed_size, destination.data(), entry.uncompressed_size);
    // The user is told of a failed inflate the same way whatever stopped it.
    if (inflated != ZipResult::OK) zip_fail(reader, "Inflating compressed data", ZipUserText::ARCHIVE);
    return inflated;
}

}  // namespace

ZipResult zip_read_entry(ZipReader& reader, const ZipEntry& entry, std::span<uint8_t> destination) {
    reader.crc_checked = false;
    try {
        switch (entry.method) {
            case 0: return read_stored(reader, entry, destination);
            case 8: return read_deflated(reader, entry, destination);
            default:
                zip_fail(reader, "Compression method unsupported", ZipUserText::FORMAT);
                return ZipResult::UNSUPPORTED;
        }
    } catch (const std::bad_alloc&) {
        return ZipResult::OUT_OF_MEMORY;
    }
}
