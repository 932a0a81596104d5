// What the container handlers share: the mode a run puts them in and the
// messages for containers that are not renamed.
#include "messages/messages.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

ContainerMode container_mode(const Run& run) {
    if (run.options.list) return ContainerMode::LIST;
    if (run.options.scan) return ContainerMode::SCAN;
    return ContainerMode::RENAME;
}

// An emulator's distribution or a compilation keeps its own name: renaming
// it after one of its images would say it is that image.
void report_skipped_container(Run& run, int images, const std::string& container, bool distribution) {
    if (container_mode(run) != ContainerMode::RENAME || images < 1) return;
    if (distribution) msg_printf(run.messages, "Please don't rename emulator distros ... skipping %s\n", container.c_str());
    msg_printf(run.messages, "Multiple ROMS found in %s ... skipping\n", container.c_str());
}

void report_no_images(Run& run, const std::string& container) {
    msg_printf(run.messages, "NO %s %s found in %s\n", SYSTEM.long_name, SYSTEM.item_word, container.c_str());
}
