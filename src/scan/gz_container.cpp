// The GZ container handler: a gzip file holds one image, whose CRC and size
// the gzip trailer gives; it is decompressed through zlib's gzip reader.
#include <cstring>
#include <string>

#include <zlib.h>

#include "catalogue/catalogue.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "scan/scan.h"

namespace {

// Lower than the identification limit: larger gzip members are not tried.
constexpr uint32_t GZ_SIZE_LIMIT = 46000;
constexpr size_t GZ_TRAILER_SIZE = 8;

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

}  // namespace

void handle_gz(Run& run, const std::string& name) {
    run.walk.container_extension = ".gz";
    uint32_t crc = 0, size = 0;
    GzHeader header;
    {
        ByteSource source = open_byte_source(name);
        if (!source.is_open()) return;
        header = read_gz_header(source, crc, size);
    }
    if (header == GzHeader::UNREADABLE) {
        msg_printf(run, "Error reading %s ... skipping\n", name.c_str());
        return;
    }
    if (header == GzHeader::NOT_GZIP) {
        msg_printf(run, "%s is not a GZ file\n", name.c_str());
        return;
    }
    run.walk.in_container = true;
    if (size > GZ_SIZE_LIMIT) return;
    // Only a list run trusts the trailer's CRC.
    if (container_mode(run) == ContainerMode::LIST && find_entry_by_crc(run.catalogue, crc) >= 0) {
        identify_image(run, crc, size, name);
        return;
    }
    extract_gz(run, name, size);
}

void extract_gz(Run& run, const std::string& container, uint32_t size) {
    gzFile file = open_gz_file(container);
    if (file == nullptr) {
        msg_printf(run, "Error reading %s ... skipping\n", container.c_str());
        return;
    }
    std::span<uint8_t> image = image_room(run, size);
    if (image.empty() && size > 0) {
        gzclose(file);
        return;
    }
    int got = gzread(file, image.data(), unsigned(size));
    if (got <= 0) {
        run.walk.in_container = false;
        msg_printf(run, "Error reading %s ... skipping\n", container.c_str());
        gzclose(file);
        return;
    }
    // Bytes the stream did not deliver read as zeros, never as what the
    // previous image left in the buffer.
    if (uint32_t(got) < size) std::memset(image.data() + got, 0, size - uint32_t(got));
    gzclose(file);
    run.walk.in_container = true;
    identify_image(run, 0, size, container);
    run.walk.in_container = false;
}
