// The RAR container handler: the shared container walk over the RAR
// reader. Each member is decoded at most once per archive, however many
// entries ask for it.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "messages/messages.h"
#include "rar/rar.h"
#include "scan/container_walk.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

constexpr ImageOrigin ORIGIN{".rar"};

constexpr char UNPACK_ERROR[] = "unrar: error unpacking";

bool size_is_image(uint32_t size) { return size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE; }

// Appends "message container" to the RAR error log and shows it; nothing
// at all when the log cannot be opened.
void log_rar_error(Messages& messages, const std::string& message, const std::string& container) {
    const std::string base = std::string(SYSTEM.product_word) + "_RAR";
    File log = open_output_file(messages, base, "a");
    if (!log.is_open()) return;
    const std::string line = message + " " + container + "\n";
    msg_printf(messages, "%s", line.c_str());
    append_output_record(messages, log, base, line);
    close_output_file(messages, log, base);
}

// What extracting one member gave, with the judgement of its bytes over
// each listed size an entry of its name will be identified on.
struct MemberOutcome {
    bool decoded = false;
    RarResult result = RarResult::NOT_FOUND;
    uint32_t produced = 0;
    std::vector<std::pair<uint32_t, ImageVerdict>> verdicts;
};

// Extracting by name always yields the first member of that name, so every
// entry is mapped to that member once, and the members the first pass will
// ask for are decoded in archive order before the messages start: a solid
// archive is then decoded once.
class RarAdapter final : public ContainerAdapter {
public:
    explicit RarAdapter(const ContainerRun& run) : run_(run) {}

    const char* format_word() const override { return "RAR"; }
    bool logs_no_images_when_quiet() const override { return false; }

    // A valid archive without files is no more use than a file that is no
    // archive, and is told the same way. Out of memory keeps what was listed.
    bool open(const std::string& path, const FirstPassPlan& plan) override {
        path_ = path;
        source_ = open_byte_source(path);
        if (!source_.is_open() || rar_list(source_, list_) == RarResult::NOT_RAR || list_.empty()) return false;
        first_of_name_.resize(list_.size());
        sizes_wanted_.resize(list_.size());
        wanted_.resize(list_.size());
        outcomes_.resize(list_.size());
        std::unordered_map<std::string, size_t> first;
        for (size_t i = 0; i < list_.size(); ++i)
            first_of_name_[i] = first.emplace(rar_name_key(list_[i].name), i).first->second;
        rar_pass_start(pass_, source_);
        ContainerMember member;
        for (size_t i = 0; i < list_.size(); ++i)
            if (plan.decodes(member_at(i, member))) want(i);
        decode_wanted();
        return true;
    }

    bool next(ContainerMember& member) override {
        if (cursor_ >= list_.size()) return false;
        member_at(cursor_++, member);
        return true;
    }

    // Members the plan named were decoded at the open; another (the one a
    // rename run takes) is decoded now.
    MemberImage read(const ContainerMember& member) override {
        want(member.index);
        decode(first_of_name_[member.index]);
        return image_of(member.index);
    }

    bool start_second_pass() override {
        cursor_ = 0;
        return true;
    }
    void close() override { source_.close(); }

private:
    const ContainerMember& member_at(size_t index, ContainerMember& member) const {
        const RarEntry& e = list_[index];
        member.name = e.name;
        member.crc = e.file_crc;
        member.size = e.unp_size;
        member.blank = e.unp_size == 0;
        member.directory = member.empty = false;
        member.index = index;
        return member;
    }

    // Notes that entry `index` will be extracted.
    void want(size_t index) {
        const RarEntry& entry = list_[index];
        if (!size_is_image(entry.unp_size)) return;
        size_t member = first_of_name_[index];
        wanted_[member] = true;
        std::vector<uint32_t>& sizes = sizes_wanted_[member];
        if (std::find(sizes.begin(), sizes.end(), entry.unp_size) == sizes.end()) sizes.push_back(entry.unp_size);
    }

    // Decodes every wanted member, in archive order.
    void decode_wanted() {
        for (size_t member = 0; member < list_.size(); ++member) decode(member);
    }

    // Decodes one member when it is wanted and was not decoded yet, and
    // judges its bytes over every size asked for. The bytes a shorter
    // extraction did not produce read as zeros.
    void decode(size_t member) {
        MemberOutcome& outcome = outcomes_[member];
        if (!wanted_[member] || outcome.decoded || !size_is_image(list_[member].unp_size)) return;
        outcome.decoded = true;
        RarExtraction extraction;
        outcome.result = rar_pass_extract(pass_, member, extraction);
        outcome.produced = extraction.produced;
        if (outcome.result != RarResult::OK) return;
        for (uint32_t size : sizes_wanted_[member]) {
            std::span<uint8_t> image = image_room(run_.image, run_.messages, size);
            if (image.empty()) continue;
            size_t copied = std::min<size_t>(size, extraction.output.size());
            std::copy_n(extraction.output.begin(), copied, image.begin());
            std::fill(image.begin() + copied, image.end(), 0);
            outcome.verdicts.emplace_back(size, judge_image(image));
        }
    }

    // Members whose listed size no image has are not extracted:
    // identification rejects them on that size, so a header claiming
    // gigabytes costs nothing. The same holds when the first member of the
    // entry's name has such a size.
    MemberImage image_of(size_t index) {
        const RarEntry& entry = list_[index];
        const size_t member = first_of_name_[index];
        const uint32_t member_size = list_[member].unp_size;
        if (!size_is_image(entry.unp_size) || !size_is_image(member_size))
            return MemberImage::by_crc(0, size_is_image(entry.unp_size) ? member_size : entry.unp_size);
        const MemberOutcome& outcome = outcomes_[member];
        if (outcome.result != RarResult::OK) {
            msg_printf(run_.messages, "Error reading %s ... skipping\n", path_.c_str());
            if (outcome.result == RarResult::UNSUPPORTED_VERSION)
                msg_printf(run_.messages, "Cannot process RAR3 format for %s\n", entry.name.c_str());
            return MemberImage::none();
        }
        if (outcome.produced != entry.unp_size) log_rar_error(run_.messages, UNPACK_ERROR, path_);
        for (const auto& [size, verdict] : outcome.verdicts)
            if (size == entry.unp_size) return MemberImage::judged(size, verdict);
        return MemberImage::none();
    }

    const ContainerRun& run_;
    std::string path_;
    ByteSource source_;
    RarList list_;
    RarPass pass_;
    std::vector<size_t> first_of_name_;
    std::vector<std::vector<uint32_t>> sizes_wanted_;   // per member, listed sizes asked for
    std::vector<bool> wanted_;
    std::vector<MemberOutcome> outcomes_;
    size_t cursor_ = 0;
};

}  // namespace

void handle_rar(Run& run, const std::string& name, const DirEntry* listed) {
    walk_run_container<RarAdapter>(run, ImageOrigin{ORIGIN.container_extension, listed}, name);
}
