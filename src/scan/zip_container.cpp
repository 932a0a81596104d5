// The ZIP container handler: the shared container walk over the ZIP
// reader. The reader's failures are reported here.
#include <string>

#include "messages/messages.h"
#include "scan/container_walk.h"
#include "state/run_state.h"
#include "text/system_profile.h"
#include "zip/zip.h"

namespace {

constexpr ImageOrigin ORIGIN{".zip"};

class ZipAdapter final : public ContainerAdapter {
public:
    explicit ZipAdapter(const ContainerRun& run) : run_(run), mode_(container_mode(run.options)) {}
    ~ZipAdapter() { zip_close(reader_); }

    const char* format_word() const override { return "ZIP"; }
    bool logs_no_images_when_quiet() const override { return true; }

    bool open(const std::string& path, const FirstPassPlan&) override {
        path_ = path;
        return open_archive();
    }

    bool next(ContainerMember& member) override {
        const ZipEntry* entry = zip_next_entry(reader_);
        if (entry == nullptr) {
            report_reader_failure();
            return false;
        }
        current_ = *entry;
        member.name = current_.name;
        member.crc = current_.crc;
        member.size = current_.uncompressed_size;
        member.blank = current_.name_length == 0;
        member.directory = member.empty = false;
        member.index = listed_++;
        return true;
    }

    MemberImage read(const ContainerMember& member) override;

    // The directory is read afresh for the second pass.
    void first_pass_done() override { zip_close(reader_); }
    bool start_second_pass() override { return open_archive(); }
    void close() override { zip_close(reader_); }

private:
    bool open_archive() {
        listed_ = 0;
        if (zip_open(reader_, path_) == ZipResult::OK) return true;
        report_reader_failure();
        return false;
    }

    // Shows the user text (unless quiet) and appends the detail to the ZIP
    // error log.
    void report_reader_failure() {
        if (!reader_.failure.pending) return;
        Messages& messages = run_.messages;
        if (!messages.quiet)
            msg_printf(messages, "Error in zipfile %s\n%s\n", path_.c_str(), zip_user_text(reader_.failure.user));
        const std::string base = std::string(SYSTEM.product_word) + "_ZIP";
        File log = open_output_file(messages, base, "a");
        append_output_record(messages, log, base, "Error in zipfile " + path_ + ": " + reader_.failure.detail + "\n");
        close_output_file(messages, log, base);
        reader_.failure.pending = false;
    }

    const ContainerRun& run_;
    const ContainerMode mode_;
    std::string path_;
    ZipReader reader_;
    ZipEntry current_;
    size_t listed_ = 0;
};

// A member outside the image size limits is not read: identification
// rejects it on its size alone, so a header claiming gigabytes costs
// nothing. Outside scan runs the stored CRC is what identifies the member,
// read or not.
MemberImage ZipAdapter::read(const ContainerMember&) {
    const ZipEntry& entry = current_;
    const uint32_t size = entry.uncompressed_size;
    const uint32_t stored_crc = entry.crc;
    const uint32_t crc = mode_ == ContainerMode::SCAN ? 0 : stored_crc;
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) return MemberImage::by_crc(crc, size);
    std::span<uint8_t> image = image_room(run_.image, run_.messages, size);
    if (image.empty()) return MemberImage::none();
    const ZipResult read = zip_read_entry(reader_, entry, image);
    // The archive's one report of the budget was made already.
    if (read == ZipResult::OVER_BUDGET) return MemberImage::none();
    if (read != ZipResult::OK) {
        report_reader_failure();
        msg_printf(run_.messages, "Error reading %s ... skipping\n", path_.c_str());
        return MemberImage::none();
    }
    // Bytes found to carry the recorded CRC as they were inflated are not
    // summed a second time.
    if (crc == 0 && reader_.crc_checked) return MemberImage::judged(size, judge_image_of_crc(image, stored_crc));
    return MemberImage::by_crc(crc, size);
}

}  // namespace

void handle_zip(Run& run, const std::string& name, const DirEntry* listed) {
    walk_run_container<ZipAdapter>(run, ImageOrigin{ORIGIN.container_extension, listed}, name);
}
