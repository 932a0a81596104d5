// The walk the archive handlers share, and the messages for archives that
// are not renamed.
#include "scan/container_walk.h"

#include <algorithm>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

bool known_crc(const ContainerRun& run, uint32_t crc) { return find_entry_by_crc(run.catalogue, crc) >= 0; }

// Sizes past 4 GiB are no image either; identification turns them down
// on their size as it does any other.
uint32_t identified_size(uint64_t size) { return uint32_t(std::min<uint64_t>(size, UINT32_MAX)); }

bool counts(const ContainerMember& member) { return !member.blank && member.crc != 0; }

// An emulator's distribution or a compilation keeps its own name: renaming
// it after one of its images would say it is that image.
void report_skipped_container(const ContainerRun& run, int images, const std::string& container, bool distribution) {
    if (container_mode(run.options) != ContainerMode::RENAME || images < 1) return;
    if (distribution)
        msg_printf(run.messages, "Please don't rename emulator distros ... skipping %s\n", container.c_str());
    msg_printf(run.messages, "Multiple ROMS found in %s ... skipping\n", container.c_str());
}

void report_no_images(const ContainerRun& run, const std::string& container) {
    msg_printf(run.messages, "NO %s %s found in %s\n", SYSTEM.long_name, SYSTEM.item_word, container.c_str());
}

}  // namespace

ContainerMode container_mode(const RunOptions& options) {
    if (options.list) return ContainerMode::LIST;
    if (options.scan) return ContainerMode::SCAN;
    return ContainerMode::RENAME;
}

bool FirstPassPlan::decodes(const ContainerMember& member) const {
    if (mode_ == ContainerMode::RENAME || !counts(member)) return false;
    if (!extension_matches(run_.scan_extensions, member.name)) return false;
    return mode_ == ContainerMode::SCAN || !known_crc(run_, member.crc);
}

void walk_container(ContainerAdapter& adapter, const ContainerRun& run, const std::string& name) {
    const RunOptions& o = run.options;
    const ContainerMode mode = container_mode(o);
    if (!adapter.open(name, FirstPassPlan(run, mode))) {
        msg_printf(run.messages, "%s is not a %s file\n", name.c_str(), adapter.format_word());
        return;
    }
    int images = 0;
    bool distribution = false;
    ContainerMember member;
    while (adapter.next(member)) {
        if (!counts(member)) continue;
        if (!o.collect && extension_matches(".exe", member.name)) distribution = true;
        if (!extension_matches(run.scan_extensions, member.name)) continue;
        if (mode == ContainerMode::LIST && known_crc(run, member.crc))
            run.images.identify(MemberImage::by_crc(member.crc, identified_size(member.size)));
        else if (mode != ContainerMode::RENAME)
            run.images.identify(adapter.read(member));
        ++images;
    }
    adapter.first_pass_done();

    if (!o.collect && (images > 1 || distribution)) {
        report_skipped_container(run, images, name, distribution);
        return;
    }
    if (mode != ContainerMode::RENAME) return;

    // The first member the extension list accepts stands for the archive;
    // the zero tests of the first pass do not apply here.
    if (adapter.start_second_pass()) {
        while (adapter.next(member)) {
            if (member.directory || member.empty) continue;
            if (!extension_matches(run.scan_extensions, member.name)) continue;
            if (known_crc(run, member.crc)) {
                adapter.close();
                run.images.identify(MemberImage::by_crc(member.crc, identified_size(member.size)));
                return;
            }
            const MemberImage image = adapter.read(member);
            adapter.close();
            run.images.identify(image);
            return;
        }
    }
    if (!run.messages.quiet || adapter.logs_no_images_when_quiet()) report_no_images(run, name);
}

ContainerRun container_run(Run& run, ContainerImages& images) {
    return ContainerRun{run.options, run.rules.scan_extensions, run.catalogue, run.image, run.messages, images};
}

void RunContainerImages::identify(const MemberImage& image) {
    switch (image.kind) {
        case MemberImage::Kind::NONE: return;
        case MemberImage::Kind::BY_CRC: identify_image(run_, origin_, image.crc, image.size, name_); return;
        case MemberImage::Kind::JUDGED: identify_judged_image(run_, origin_, image.size, image.verdict, name_); return;
    }
}
