// The GZ container handler: a gzip file holds one image, whose CRC and size
// the gzip trailer gives. A file small enough is read whole, once, into the
// image buffer and inflated from there; whatever that does not finish
// cleanly goes through zlib's gzip reader, which has the last word.
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "scan/container_walk.h"
#include "state/run_state.h"
#include "zip/whole_inflate.h"

namespace {

constexpr ImageOrigin GZ_ORIGIN{".gz"};

// Lower than the identification limit: larger gzip members are not tried.
constexpr uint32_t GZ_SIZE_LIMIT = 46000;
constexpr size_t GZ_TRAILER_SIZE = 8;
// Where a file read whole sits in the image buffer: past the largest image
// the handler inflates, on a cache line.
constexpr size_t GZ_PACKED_OFFSET = (GZ_SIZE_LIMIT + 63) / 64 * 64;

uint32_t little_endian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class GzHeader { GZIP, NOT_GZIP, UNREADABLE };

// Reads the magic and the trailer. A file too short to hold both is not
// taken for gzip: its trailer would be bytes that were never read.
GzHeader read_gz_header(const ByteSource& source, uint32_t& crc, uint32_t& size) {
    int64_t length = 0;
    if (!source.size(length)) return GzHeader::UNREADABLE;
    uint8_t magic[2] = {0, 0};
    ReadResult got = source.read_at(0, magic, sizeof magic);
    if (got.outcome == ReadOutcome::READ_ERROR || got.outcome == ReadOutcome::SEEK_ERROR) return GzHeader::UNREADABLE;
    if (got.count < 2 || magic[0] != 0x1F || magic[1] != 0x8B) return GzHeader::NOT_GZIP;
    if (length < int64_t(sizeof magic + GZ_TRAILER_SIZE)) return GzHeader::NOT_GZIP;
    uint8_t trailer[GZ_TRAILER_SIZE];
    got = source.read_at(uint64_t(length) - GZ_TRAILER_SIZE, trailer, sizeof trailer);
    if (got.count != sizeof trailer) return GzHeader::UNREADABLE;
    crc = little_endian32(trailer);
    size = little_endian32(trailer + 4);
    return GzHeader::GZIP;
}

// The file read whole into the image buffer past GZ_PACKED_OFFSET, when
// it fits there and the read delivers all of it; empty otherwise, and
// nothing is learnt from a read that did not.
std::span<const uint8_t> read_whole_gz(ImageBuffer& buffer, const ByteSource& source) {
    int64_t length = 0;
    if (!whole_inflate_available() || !buffer.present || !source.size(length) || length <= 0) return {};
    if (buffer.data.size() < GZ_PACKED_OFFSET || uint64_t(length) > buffer.data.size() - GZ_PACKED_OFFSET) return {};
    uint8_t* packed = buffer.data.data() + GZ_PACKED_OFFSET;
    if (source.read_at(0, packed, size_t(length)).outcome != ReadOutcome::COMPLETE) return {};
    return {packed, size_t(length)};
}

// The same verdict as read_gz_header, from the bytes in memory.
GzHeader judge_gz_header(std::span<const uint8_t> file, uint32_t& crc, uint32_t& size) {
    if (file.size() < 2 || file[0] != 0x1F || file[1] != 0x8B) return GzHeader::NOT_GZIP;
    if (file.size() < 2 + GZ_TRAILER_SIZE) return GzHeader::NOT_GZIP;
    crc = little_endian32(file.data() + file.size() - GZ_TRAILER_SIZE);
    size = little_endian32(file.data() + file.size() - 4);
    return GzHeader::GZIP;
}

// Where the deflate data starts, past a gzip header that zlib would accept
// as it reads: method 8, no reserved flag, the optional extra field, name
// and comment inside the file, and the header CRC right when it is there.
// 0 for anything else, which then goes to zlib to be judged.
size_t gzip_data_start(std::span<const uint8_t> file) {
    constexpr uint8_t FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, RESERVED = 0xE0;
    const size_t end = file.size() - GZ_TRAILER_SIZE;
    if (end < 10 || file[2] != 8 || (file[3] & RESERVED) != 0) return 0;
    const uint8_t flags = file[3];
    size_t at = 10;
    if (flags & FEXTRA) {
        if (end - at < 2) return 0;
        size_t extra = size_t(file[at]) | size_t(file[at + 1]) << 8;
        if (end - at - 2 < extra) return 0;
        at += 2 + extra;
    }
    for (uint8_t text : {FNAME, FCOMMENT}) {
        if (!(flags & text)) continue;
        while (at < end && file[at] != 0) ++at;
        if (at == end) return 0;
        ++at;
    }
    if (flags & FHCRC) {
        if (end - at < 2) return 0;
        uint32_t header_crc = image_crc32(file.data(), at) & 0xFFFF;
        if ((uint32_t(file[at]) | uint32_t(file[at + 1]) << 8) != header_crc) return 0;
        at += 2;
    }
    return at;
}

// The image inflated from the file in memory, judged and identified, when
// the one gzip member fills exactly the size the trailer gives, ends at
// the trailer and has the trailer's CRC. False, with nothing said, when
// zlib's reader must decide.
bool identify_whole_gz(const ContainerRun& run, std::span<const uint8_t> file, uint32_t trailer_crc, uint32_t size) {
    if (size == 0) return false;
    size_t start = gzip_data_start(file);
    if (start == 0) return false;
    std::span<uint8_t> image = image_room(run.image, run.messages, size);
    // The packed bytes must still be where they were read, after the image.
    if (image.size() != size || image.data() + GZ_PACKED_OFFSET != file.data()) return false;
    uint32_t crc = 0;
    if (!inflate_whole(file.data() + start, file.size() - GZ_TRAILER_SIZE - start, image.data(), size, crc) ||
        crc != trailer_crc)
        return false;
    run.images.identify(MemberImage::judged(size, judge_image_of_crc(image, crc)));
    return true;
}

void extract_gz(const ContainerRun& run, const std::string& container, uint32_t size) {
    GzipStream file = open_gzip_stream(container);
    if (!file.is_open()) {
        msg_printf(run.messages, "Error reading %s ... skipping\n", container.c_str());
        return;
    }
    std::span<uint8_t> image = image_room(run.image, run.messages, size);
    if (image.empty() && size > 0) return;
    int got = file.read(image.data(), unsigned(size));
    if (got <= 0) {
        msg_printf(run.messages, "Error reading %s ... skipping\n", container.c_str());
        return;
    }
    // Bytes the stream did not deliver read as zeros, never as what the
    // previous image left in the buffer.
    if (uint32_t(got) < size) std::memset(image.data() + got, 0, size - uint32_t(got));
    file.close();
    run.images.identify(MemberImage::by_crc(0, size));
}

// One member, so none of the ZIP and RAR walk applies: the trailer gives
// the image's CRC and size.
void walk_gz(const ContainerRun& run, const std::string& name) {
    uint32_t crc = 0, size = 0;
    GzHeader header;
    std::span<const uint8_t> file;
    {
        ByteSource source = open_byte_source(name);
        if (!source.is_open()) return;
        file = read_whole_gz(run.image, source);
        header = file.empty() ? read_gz_header(source, crc, size) : judge_gz_header(file, crc, size);
    }
    if (header == GzHeader::UNREADABLE) {
        msg_printf(run.messages, "Error reading %s ... skipping\n", name.c_str());
        return;
    }
    if (header == GzHeader::NOT_GZIP) {
        msg_printf(run.messages, "%s is not a GZ file\n", name.c_str());
        return;
    }
    if (size > GZ_SIZE_LIMIT) return;
    // Only a list run trusts the trailer's CRC.
    if (container_mode(run.options) == ContainerMode::LIST && find_entry_by_crc(run.catalogue, crc) >= 0) {
        run.images.identify(MemberImage::by_crc(crc, size));
        return;
    }
    if (!file.empty() && identify_whole_gz(run, file, crc, size)) return;
    extract_gz(run, name, size);
}

}  // namespace

void handle_gz(Run& run, const std::string& name, const DirEntry* listed) {
    RunContainerImages images(run, ImageOrigin{GZ_ORIGIN.container_extension, listed}, name);
    walk_gz(container_run(run, images), name);
}
