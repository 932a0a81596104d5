// The information box, shown from a thread of its own. The main thread
// shares nothing with it but keeps its handle, so that the final wait ends
// as soon as the thread does: at once when no box is shown, and when the
// user closes the box otherwise.
#include "run/info_box.h"

#include <string>

#include "messages/messages.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

void info_box_thread(void*) {
    std::string text = std::string(SYSTEM.product_word) + SYSTEM.system_code + " (V" + SYSTEM.version + ")\n" +
                       "Join the LumoTools preservation team and help complete the catalogue:\n" +
                       "lumotools.example.org/join\n";
    show_information_box("LumoTools Info", text);
}

}  // namespace

void start_info_box(Run& run) {
    uint32_t error = start_thread(info_box_thread, nullptr, run.info_box);
    if (error != PLATFORM_OK) msg_printf(run.messages, "GUI Startup Error: %u\n", unsigned(error));
}

void wait_for_info_box(Run& run) { join_thread(run.info_box); }
