// The information box, shown from a thread of its own. The only value it
// shares with the main thread is the atomic info_box_open flag.
#include "run/info_box.h"

#include "run/messages.h"
#include "run/run_state.h"
#include "run/system_profile.h"

namespace {

void info_box_thread(void* argument) {
    auto* open = static_cast<std::atomic<bool>*>(argument);
    std::string text = std::string(SYSTEM.product_word) + SYSTEM.system_code + " (V" + SYSTEM.version + ")\n" +
                       "Join the LumoTools preservation team and help complete the catalogue:\n" +
                       "lumotools.example.org/join\n";
    open->store(true);
    show_information_box("LumoTools Info", text);
    open->store(false);
}

}  // namespace

void start_info_box(Run& run) {
    // Raised here rather than first in the thread, so a run that ends before
    // the thread is scheduled still waits for the box.
    run.info_box_open.store(true);
    uint32_t error = start_thread(info_box_thread, &run.info_box_open);
    if (error != PLATFORM_OK) {
        run.info_box_open.store(false);
        msg_printf(run, "GUI Startup Error: %u\n", unsigned(error));
    }
}

void wait_for_info_box(Run& run) {
    while (run.info_box_open.load()) sleep_milliseconds(20);
}
