// The 7z container handler: the shared container walk over the 7z reader.
// The reader lists the whole header at open, so both passes walk the one
// member list; the members the first pass will decode are named to the
// reader up front, so a solid folder is decoded once, and only as far as
// the last of them. The reader's failures are reported here.
#include <algorithm>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "naming/rename.h"
#include "scan/container_walk.h"
#include "sevenzip/sevenzip.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

constexpr ImageOrigin ORIGIN{".7z"};

bool size_is_image(uint64_t size) { return size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE; }

const char* user_text(SevenZipResult result) {
    switch (result) {
        case SevenZipResult::READ_ERROR: return "Your filesystem seems to be corrupt, please check it";
        // Past the budget or the dictionary bound: nothing is wrong with
        // the archive, but recompressing it is what makes it readable here.
        case SevenZipResult::OVER_BUDGET:
        case SevenZipResult::UNSUPPORTED:
        case SevenZipResult::ENCRYPTED:
        case SevenZipResult::ENCRYPTED_HEADER:
            return "The format of this 7z file is not supported, please recompress it";
        default: return "The 7z file seems to be corrupt, please check it";
    }
}

class SevenZipAdapter final : public ContainerAdapter {
public:
    explicit SevenZipAdapter(const ContainerRun& run) : run_(run), mode_(container_mode(run.options)) {}
    ~SevenZipAdapter() { sevenzip_close(reader_); }

    const char* format_word() const override { return "7z"; }
    bool logs_no_images_when_quiet() const override { return true; }

    bool open(const std::string& path, const FirstPassPlan& plan) override {
        path_ = path;
        const SevenZipResult opened = sevenzip_open(reader_, path);
        if (opened != SevenZipResult::OK) {
            report_failure(opened, reader_.detail);
            return false;
        }
        std::vector<size_t> wanted;
        for (size_t i = 0; i < reader_.members.size(); ++i) {
            ContainerMember member = listed(i);
            if (plan.decodes(member) && size_is_image(member.size)) wanted.push_back(i);
        }
        sevenzip_pass_start(pass_, reader_, wanted);
        return true;
    }

    bool next(ContainerMember& member) override {
        if (next_ >= reader_.members.size()) return false;
        member = listed(next_++);
        return true;
    }

    MemberImage read(const ContainerMember& member) override;

    bool start_second_pass() override {
        next_ = 0;
        second_pass_ = true;
        return true;
    }
    void close() override { sevenzip_close(reader_); }

private:
    ContainerMember listed(size_t i) const {
        const SevenZipMember& m = reader_.members[i];
        ContainerMember member;
        member.name = m.name;
        member.crc = m.has_crc ? m.crc : 0;
        member.size = m.size;
        member.directory = m.directory;
        member.empty = m.empty;
        member.blank = m.directory || m.empty;
        member.index = i;
        return member;
    }

    // Shows the user text (unless quiet) and appends the detail to the 7z
    // error log.
    void report_failure(SevenZipResult result, const std::string& detail) {
        Messages& messages = run_.messages;
        if (!messages.quiet) msg_printf(messages, "Error in 7z file %s\n%s\n", path_.c_str(), user_text(result));
        const std::string base = std::string(SYSTEM.product_word) + "_7Z";
        File log = open_output_file(messages, base, "a");
        append_output_record(messages, log, base, "Error in 7z file " + path_ + ": " + detail + "\n");
        close_output_file(messages, log, base);
    }

    const ContainerRun& run_;
    const ContainerMode mode_;
    SevenZipReader reader_;
    SevenZipPass pass_;
    std::string path_;
    size_t next_ = 0;
    bool second_pass_ = false;
    bool budget_reported_ = false;
};

// A size no image has is never decoded: identification rejects it on its
// size alone. The decoded bytes must carry the stored CRC, which catches
// damage the decoder itself does not notice.
MemberImage SevenZipAdapter::read(const ContainerMember& member) {
    const uint32_t size = uint32_t(std::min<uint64_t>(member.size, UINT32_MAX));
    const bool scan = mode_ == ContainerMode::SCAN;
    if (!size_is_image(member.size)) return MemberImage::by_crc(scan ? 0 : member.crc, size);
    std::span<uint8_t> image = image_room(run_.image, run_.messages, size);
    if (image.empty()) return MemberImage::none();
    // The second pass decodes only the member that stands for the archive,
    // so its folder's dictionary is sized for that one.
    if (second_pass_) sevenzip_pass_start(pass_, reader_, {member.index});
    size_t produced = 0;
    SevenZipResult r = sevenzip_extract(pass_, member.index, image, produced);
    std::string detail = reader_.detail;
    const SevenZipMember& m = reader_.members[member.index];
    if (r == SevenZipResult::OK && m.has_crc && image_crc32(image.data(), image.size()) != m.crc) {
        r = SevenZipResult::CORRUPT;
        detail = "CRC mismatch";
    }
    // As in a ZIP, the first member past the budget is reported and the rest
    // are passed over in silence, so the log does not grow with the
    // member count of a hostile archive.
    if (r == SevenZipResult::OVER_BUDGET && budget_reported_) return MemberImage::none();
    if (r == SevenZipResult::OVER_BUDGET) budget_reported_ = true;
    if (r != SevenZipResult::OK) {
        report_failure(r, detail);
        msg_printf(run_.messages, "Error reading %s ... skipping\n", path_.c_str());
        return MemberImage::none();
    }
    // The bytes carry the stored CRC, so it is not taken a second time.
    if (scan && m.has_crc) return MemberImage::judged(size, judge_image_of_crc(image, m.crc));
    return MemberImage::by_crc(scan ? 0 : member.crc, size);
}

}  // namespace

void handle_7z(Run& run, const std::string& name, const DirEntry* listed) {
    walk_run_container<SevenZipAdapter>(run, ImageOrigin{ORIGIN.container_extension, listed}, name);
}
