// Identification of one candidate image (size, format test, CRC-32, the
// rename hand-off and the scan listing) and the handler for loose files.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

std::string scan_listing_name() { return output_base_name("Scan"); }

// Appends one line to the scan listing, opening it on first use. The whole
// name is kept, however long: the line is built as a string, not in a
// fixed field. The listing is all a scan run makes, so one that cannot be
// opened is named too, once.
void write_scan_line(Messages& messages, File& listing, const std::string& crc_text, const std::string& name) {
    const std::string base = scan_listing_name();
    if (!listing.is_open()) {
        if (output_given_up(messages, base)) return;
        bool link = false;
        listing = open_output_file(messages, base, "a", &link);
        if (!listing.is_open()) {
            give_up_output(messages, base, !link);
            return;
        }
    }
    std::string line = "\"" + crc_text + " " + name_without_extension(name) + "\",\n";
    append_output_record(messages, listing, base, line);
}

bool size_accepted(Messages& messages, uint32_t size, const std::string& name) {
    if (size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE) return true;
    msg_printf(messages, "Unrecognized image size in %s\n", name.c_str());
    return false;
}

// What follows once an image's CRC is settled: the rename step and the
// scan listing.
void record_image(Run& run, const ImageOrigin& origin, uint32_t crc, const std::string& name) {
    const RunOptions& options = run.options;
    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(crc));

    if (places_recognised_images(options)) {
        const RenameStep step{options, run.catalogue, run.rules, run.collection, run.folders, run.walk, run.messages};
        place_recognised_file(step, origin, crc_text, name);
    }
    if (!options.scan) return;
    int entry = find_entry_by_crc_text(run.catalogue, crc_text);
    if (options.scan_new && !options.deep && entry >= 0) return;
    write_scan_line(run.messages, run.streams.scan_listing, crc_text, name);
}

}  // namespace

ImageVerdict judge_image(std::span<const uint8_t> image) {
    ImageVerdict verdict;
    verdict.system_format = matches_system_format(image.data(), image.size());
    if (verdict.system_format) verdict.crc = image_crc32(image.data(), image.size());
    return verdict;
}

ImageVerdict judge_image_of_crc(std::span<const uint8_t> image, uint32_t crc) {
    ImageVerdict verdict;
    verdict.system_format = matches_system_format(image.data(), image.size());
    verdict.crc = crc;
    return verdict;
}

void identify_image(Run& run, const ImageOrigin& origin, uint32_t crc, uint32_t size, const std::string& name) {
    const RunOptions& options = run.options;
    if (!size_accepted(run.messages, size, name)) return;
    if (!origin.in_container() && (options.list || options.scan) && extension_matches(".1.078", name))
        size = join_multipart(run.image, run.messages, name, size);

    if (crc == 0) {
        // The callers fill the buffer before asking for a computed CRC; an
        // absent or short buffer would mean reading bytes that are not there.
        std::span<const uint8_t> image = image_bytes(run.image, size);
        if (image.empty()) return;
        ImageVerdict verdict = judge_image(image);
        if (!verdict.system_format) {
            msg_printf(run.messages, "NOT in %s Format --> %s\n", SYSTEM.long_name, name.c_str());
            return;
        }
        crc = verdict.crc;
    }
    record_image(run, origin, crc, name);
}

void identify_judged_image(Run& run, const ImageOrigin& origin, uint32_t size, const ImageVerdict& verdict,
                           const std::string& name) {
    if (!size_accepted(run.messages, size, name)) return;
    if (!verdict.system_format) {
        msg_printf(run.messages, "NOT in %s Format --> %s\n", SYSTEM.long_name, name.c_str());
        return;
    }
    record_image(run, origin, verdict.crc, name);
}

// A size outside the accepted range is rejected by identify_image before it
// looks at a byte, so such a file is not read at all: a file listed as
// gigabytes long must not make the buffer grow to hold it. A file listed
// without its size has it taken from the open file, which spares the walk
// a stat per image; the outcome is the same as for one listed with it.
void read_loose_file(Run& run, const std::string& name, std::optional<uint32_t> listed_size,
                     const DirEntry* listed) {
    if (!extension_matches(run.rules.scan_extensions, name)) return;
    ImageOrigin origin{{}, listed};
    if (listed_size && (*listed_size < MIN_IMAGE_SIZE || *listed_size > MAX_IMAGE_SIZE)) {
        identify_image(run, origin, 0, *listed_size, name);
        return;
    }
    std::span<uint8_t> image = image_room(run.image, run.messages, listed_size.value_or(MAX_IMAGE_SIZE));
    if (image.empty()) return;

    const SizeRange accepted{MIN_IMAGE_SIZE, MAX_IMAGE_SIZE};
    WholeFileResult read = read_whole_file(name, image, listed_size ? nullptr : &accepted);
    uint32_t size = listed_size.value_or(read.size);
    origin.one_name = read.one_name;
    if (read.outcome == WholeFileOutcome::NOT_OPENED) {
        // As when the size was listed: a size no image has is reported as
        // such whether or not the file could be opened.
        DirEntry info;
        if (!listed_size && get_file_info(name, info) && (info.size < MIN_IMAGE_SIZE || info.size > MAX_IMAGE_SIZE)) {
            identify_image(run, origin, 0, info.size, name);
            return;
        }
        msg_printf(run.messages, "Cannot open %s\n", name.c_str());
        return;
    }
    if (read.outcome == WholeFileOutcome::OUT_OF_RANGE) {
        identify_image(run, origin, 0, size, name);
        return;
    }
    // A file that shrank since it was listed is still identified on the
    // listed size; the bytes it no longer has read as zeros rather than as
    // whatever the previous image left in the buffer.
    if (read.count < size) std::memset(image.data() + read.count, 0, size - read.count);
    identify_image(run, origin, 0, size, name);
}
