// The ZIP container handler: counts and identifies the images an archive
// holds, and in rename runs hands an archive of one image to the rename
// step as a whole. The reader's failures are reported here.
#include <string>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"
#include "zip/zip.h"

namespace {

constexpr ImageOrigin ZIP_ORIGIN{".zip"};

// Shows the user text (unless quiet) and appends the detail to the ZIP
// error log.
void zip_error(Run& run, const std::string& path, const std::string& detail, const char* user_text) {
    if (!run.messages.quiet) msg_printf(run.messages, "Error in zipfile %s\n%s\n", path.c_str(), user_text);
    const std::string base = std::string(SYSTEM.product_word) + "_ZIP";
    File log = open_output_file(run.messages, base, "a");
    append_output_record(run.messages, log, base, "Error in zipfile " + path + ": " + detail + "\n");
    close_output_file(run.messages, log, base);
}

void report_reader_failure(Run& run, ZipReader& reader, const std::string& path) {
    if (!reader.failure.pending) return;
    zip_error(run, path, reader.failure.detail, zip_user_text(reader.failure.user));
    reader.failure.pending = false;
}

bool open_archive(Run& run, ZipReader& reader, const std::string& name) {
    if (zip_open(reader, name) == ZipResult::OK) return true;
    report_reader_failure(run, reader, name);
    return false;
}

// The next entry, with a failure in the middle of the directory reported
// and taken as its end.
const ZipEntry* next_entry(Run& run, ZipReader& reader, const std::string& name) {
    const ZipEntry* entry = zip_next_entry(reader);
    if (entry == nullptr) report_reader_failure(run, reader, name);
    return entry;
}

bool known_crc(const Run& run, uint32_t crc) { return find_entry_by_crc(run.catalogue, crc) >= 0; }

}  // namespace

void handle_zip(Run& run, const std::string& name) {
    const RunOptions& o = run.options;
    const ContainerMode mode = container_mode(run);
    int images = 0;
    bool distribution = false;

    ZipReader reader;
    if (!open_archive(run, reader, name)) {
        msg_printf(run.messages, "%s is not a ZIP file\n", name.c_str());
        return;
    }
    while (const ZipEntry* found = next_entry(run, reader, name)) {
        const ZipEntry entry = *found;
        if (entry.name_length == 0 || entry.crc == 0) continue;
        if (!o.collect && extension_matches(".exe", entry.name)) distribution = true;
        if (!extension_matches(run.rules.scan_extensions, entry.name)) continue;
        if (mode == ContainerMode::LIST) {
            if (known_crc(run, entry.crc))
                identify_image(run, ZIP_ORIGIN, entry.crc, entry.uncompressed_size, name);
            else
                extract_zip_member(run, reader, entry, name, false);
        }
        if (mode == ContainerMode::SCAN) extract_zip_member(run, reader, entry, name, false);
        ++images;
    }
    zip_close(reader);

    if (!o.collect && (images > 1 || distribution)) {
        report_skipped_container(run, images, name, distribution);
        return;
    }
    if (mode != ContainerMode::RENAME) return;

    // The first member the extension list accepts stands for the archive;
    // the zero tests of the first pass do not apply here.
    ZipReader again;
    if (open_archive(run, again, name)) {
        while (const ZipEntry* found = next_entry(run, again, name)) {
            if (!extension_matches(run.rules.scan_extensions, found->name)) continue;
            const ZipEntry entry = *found;
            if (known_crc(run, entry.crc)) {
                // Closed first: the rename step moves this very file.
                zip_close(again);
                identify_image(run, ZIP_ORIGIN, entry.crc, entry.uncompressed_size, name);
            } else {
                extract_zip_member(run, again, entry, name, true);
            }
            return;
        }
    }
    report_no_images(run, name);
}

// A member outside the image size limits is not read: identification
// rejects it on its size alone, so a header claiming gigabytes costs
// nothing.
void extract_zip_member(Run& run, ZipReader& reader, const ZipEntry& entry, const std::string& container,
                        bool close_afterwards) {
    const uint32_t size = entry.uncompressed_size;
    const uint32_t stored_crc = entry.crc;
    const uint32_t crc = container_mode(run) == ContainerMode::SCAN ? 0 : stored_crc;
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        if (close_afterwards) zip_close(reader);
        identify_image(run, ZIP_ORIGIN, crc, size, container);
        return;
    }
    std::span<uint8_t> image = image_room(run.image, run.messages, size);
    if (image.empty()) return;
    const ZipResult read = zip_read_entry(reader, entry, image);
    if (read == ZipResult::OVER_BUDGET) {
        // The archive's one report of the budget was made already.
        return;
    }
    if (read != ZipResult::OK) {
        report_reader_failure(run, reader, container);
        msg_printf(run.messages, "Error reading %s ... skipping\n", container.c_str());
        return;
    }
    const bool crc_checked = reader.crc_checked;
    if (close_afterwards) zip_close(reader);
    if (crc == 0 && crc_checked) {
        // The bytes were found to carry the recorded CRC as they were
        // inflated, so it is not taken a second time.
        identify_judged_image(run, ZIP_ORIGIN, size, judge_image_of_crc(image, stored_crc), container);
    } else {
        identify_image(run, ZIP_ORIGIN, crc, size, container);
    }
}
