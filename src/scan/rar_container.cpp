// The RAR container handler: counts and identifies the images an archive
// holds, and in rename runs hands an archive of one image to the rename
// step as a whole. Each member is decoded at most once per archive, however
// many entries ask for it.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "rar/rar.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

constexpr ImageOrigin RAR_ORIGIN{".rar"};

constexpr char UNPACK_ERROR[] = "unrar: error unpacking";

bool size_is_image(uint32_t size) { return size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE; }

// What extracting one member gave, with the judgement of its bytes over
// each listed size an entry of its name will be identified on.
struct MemberOutcome {
    RarResult result = RarResult::NOT_FOUND;
    uint32_t produced = 0;
    std::vector<std::pair<uint32_t, ImageVerdict>> verdicts;
};

// One archive being handled. Extracting by name always yields the first
// member of that name, so every entry is mapped to that member once, and
// the members some entry will ask for are decoded in archive order before
// the messages start: a solid archive is then decoded once.
struct RarHandling {
    const RarList& list;
    ByteSource& source;
    RarPass pass;
    std::vector<size_t> first_of_name;
    std::vector<std::vector<uint32_t>> sizes_wanted;   // per member, listed sizes asked for
    std::vector<bool> wanted;
    std::vector<MemberOutcome> outcomes;

    RarHandling(const RarList& l, ByteSource& s)
        : list(l), source(s), first_of_name(l.size()), sizes_wanted(l.size()), wanted(l.size()),
          outcomes(l.size()) {
        std::unordered_map<std::string, size_t> first;
        for (size_t i = 0; i < list.size(); ++i)
            first_of_name[i] = first.emplace(rar_name_key(list[i].name), i).first->second;
        rar_pass_start(pass, source);
    }
};

// Notes that entry `index` will be extracted.
void want(RarHandling& h, size_t index) {
    const RarEntry& entry = h.list[index];
    if (!size_is_image(entry.unp_size)) return;
    size_t member = h.first_of_name[index];
    h.wanted[member] = true;
    std::vector<uint32_t>& sizes = h.sizes_wanted[member];
    if (std::find(sizes.begin(), sizes.end(), entry.unp_size) == sizes.end()) sizes.push_back(entry.unp_size);
}

// Decodes every wanted member, in archive order. The bytes a shorter
// extraction did not produce read as zeros.
void decode_wanted(Run& run, RarHandling& h) {
    for (size_t member = 0; member < h.list.size(); ++member) {
        if (!h.wanted[member] || !size_is_image(h.list[member].unp_size)) continue;
        RarExtraction extraction;
        MemberOutcome& outcome = h.outcomes[member];
        outcome.result = rar_pass_extract(h.pass, member, extraction);
        outcome.produced = extraction.produced;
        if (outcome.result != RarResult::OK) continue;
        for (uint32_t size : h.sizes_wanted[member]) {
            std::span<uint8_t> image = image_room(run.image, run.messages, size);
            if (image.empty()) continue;
            size_t copied = std::min<size_t>(size, extraction.output.size());
            std::copy_n(extraction.output.begin(), copied, image.begin());
            std::fill(image.begin() + copied, image.end(), 0);
            outcome.verdicts.emplace_back(size, judge_image(image));
        }
    }
}

bool known_crc(const Run& run, uint32_t crc) { return find_entry_by_crc(run.catalogue, crc) >= 0; }


// Members whose listed size no image has are not extracted: identification
// rejects them on that size, so a header claiming gigabytes costs nothing.
// The same holds when the first member of the entry's name has such a size.
void extract_rar_member(Run& run, RarHandling& h, size_t index, const std::string& container) {
    const RarEntry& entry = h.list[index];
    const size_t member = h.first_of_name[index];
    const uint32_t member_size = h.list[member].unp_size;
    if (!size_is_image(entry.unp_size) || !size_is_image(member_size)) {
        identify_image(run, RAR_ORIGIN, 0, size_is_image(entry.unp_size) ? member_size : entry.unp_size, container);
        return;
    }
    const MemberOutcome& outcome = h.outcomes[member];
    if (outcome.result != RarResult::OK) {
        msg_printf(run.messages, "Error reading %s ... skipping\n", container.c_str());
        if (outcome.result == RarResult::UNSUPPORTED_VERSION) msg_printf(run.messages, "Cannot process RAR3 format for %s\n", entry.name.c_str());
        return;
    }
    if (outcome.produced != entry.unp_size) log_rar_error(run, UNPACK_ERROR, container);
    for (const auto& [size, verdict] : outcome.verdicts) {
        if (size != entry.unp_size) continue;
        identify_judged_image(run, RAR_ORIGIN, size, verdict, container);
        return;
    }
}

}  // namespace

void log_rar_error(Run& run, const std::string& message, const std::string& container) {
    const std::string base = std::string(SYSTEM.product_word) + "_RAR";
    File log = open_output_file(run.messages, base, "a");
    if (!log.is_open()) return;
    const std::string line = message + " " + container + "\n";
    msg_printf(run.messages, "%s", line.c_str());
    append_output_record(run.messages, log, base, line);
    close_output_file(run.messages, log, base);
}

void handle_rar(Run& run, const std::string& name) {
    const RunOptions& o = run.options;
    const ContainerMode mode = container_mode(run);
    RarList list;
    ByteSource source = open_byte_source(name);
    // A valid archive without files is no more use than a file that is no
    // archive, and is told the same way. Out of memory keeps what was listed.
    if (!source.is_open() || rar_list(source, list) == RarResult::NOT_RAR || list.empty()) {
        msg_printf(run.messages, "%s is not a RAR file\n", name.c_str());
        return;
    }
    RarHandling h(list, source);
    auto qualifies = [&](const RarEntry& e) { return e.unp_size != 0 && e.file_crc != 0; };
    auto image_name = [&](const RarEntry& e) { return extension_matches(run.rules.scan_extensions, e.name); };

    if (mode != ContainerMode::RENAME) {
        for (size_t i = 0; i < list.size(); ++i) {
            const RarEntry& e = list[i];
            if (!qualifies(e) || !image_name(e)) continue;
            if (mode == ContainerMode::SCAN || !known_crc(run, e.file_crc)) want(h, i);
        }
        decode_wanted(run, h);
    }
    int images = 0;
    bool distribution = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const RarEntry& e = list[i];
        if (!qualifies(e)) continue;
        if (!o.collect && extension_matches(".exe", e.name)) distribution = true;
        if (!image_name(e)) continue;
        if (mode == ContainerMode::LIST) {
            if (known_crc(run, e.file_crc))
                identify_image(run, RAR_ORIGIN, e.file_crc, e.unp_size, name);
            else
                extract_rar_member(run, h, i, name);
        }
        if (mode == ContainerMode::SCAN) extract_rar_member(run, h, i, name);
        ++images;
    }
    if (!o.collect && (images > 1 || distribution)) {
        report_skipped_container(run, images, name, distribution);
        return;
    }
    if (mode != ContainerMode::RENAME) return;

    for (size_t i = 0; i < list.size(); ++i) {
        const RarEntry& e = list[i];
        if (!image_name(e)) continue;
        if (known_crc(run, e.file_crc)) {
            source.close();
            identify_image(run, RAR_ORIGIN, e.file_crc, e.unp_size, name);
            return;
        }
        want(h, i);
        decode_wanted(run, h);
        // Closed first: the rename step moves this very file.
        source.close();
        extract_rar_member(run, h, i, name);
        return;
    }
    if (!run.messages.quiet) report_no_images(run, name);
}
