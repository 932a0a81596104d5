// Identification of one candidate image (size, format test, CRC-32, the
// rename hand-off and the scan listing) and the handler for loose files.
#include <cstdio>
#include <cstring>
#include <string>

#include <libdeflate.h>

#include "catalogue/catalogue.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "run/system_profile.h"
#include "scan/scan.h"

namespace {

std::string scan_listing_name() { return output_base_name("Scan"); }

// Appends one line to the scan listing, opening it on first use. The whole
// name is kept, however long: the line is built as a string, not in a
// fixed field.
void write_scan_line(Run& run, const std::string& crc_text, const std::string& name) {
    if (!run.streams.scan_listing.is_open()) {
        run.streams.scan_listing = open_output_file(run, scan_listing_name(), "a");
        if (!run.streams.scan_listing.is_open()) return;
    }
    std::string line = "\"" + crc_text + " " + name_without_extension(name) + "\",\n";
    run.streams.scan_listing.write_text(line);
}

// The same CRC-32 as zlib's crc32, from libdeflate, which uses the
// processor's carry-less multiply where it has one: several times faster,
// and every image of a scan passes through here.
uint32_t image_crc(const uint8_t* data, uint32_t size) { return libdeflate_crc32(0, data, size); }

}  // namespace

void identify_image(Run& run, uint32_t crc, uint32_t size, const std::string& name) {
    const RunOptions& options = run.options;
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        msg_printf(run, "Unrecognized image size in %s\n", name.c_str());
        return;
    }
    if (!run.walk.in_container && (options.list || options.scan) && extension_matches(".1.078", name))
        size = join_multipart(run, name, size);

    if (crc == 0) {
        // The callers fill the buffer before asking for a computed CRC; an
        // absent or short buffer would mean reading bytes that are not there.
        std::span<const uint8_t> image = image_bytes(run, size);
        if (image.empty()) return;
        if (!matches_system_format(image.data(), size)) {
            msg_printf(run, "NOT in %s Format --> %s\n", SYSTEM.long_name, name.c_str());
            return;
        }
        crc = image_crc(image.data(), size);
    }
    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(crc));

    if (options.rename || options.collect) place_recognised_file(run, crc_text, name);
    if (!options.scan) return;
    int entry = find_entry_by_crc_text(run.catalogue, crc_text);
    if (options.scan_new && !options.deep && entry >= 0) return;
    write_scan_line(run, crc_text, name);
}

// A size outside the accepted range is rejected by identify_image before it
// looks at a byte, so such a file is not read at all: a file listed as
// gigabytes long must not make the buffer grow to hold it.
void read_loose_file(Run& run, const std::string& name, uint32_t size) {
    if (!extension_matches(run.rules.scan_extensions, name)) return;
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        identify_image(run, 0, size, name);
        return;
    }
    std::span<uint8_t> image = image_room(run, size);
    if (image.empty()) return;

    File file = open_file(name, "rb");
    if (!file.is_open()) {
        msg_printf(run, "Cannot open %s\n", name.c_str());
        return;
    }
    // A file that shrank since it was listed is still identified on the
    // listed size; the bytes it no longer has read as zeros rather than as
    // whatever the previous image left in the buffer.
    size_t got = file.read(image.data(), size);
    if (got < size) std::memset(image.data() + got, 0, size - got);
    file.close();
    identify_image(run, 0, size, name);
}
