// collect mode: every image that passed identification is gathered into one
// fixed directory, with underscores before the name to get round a taken one.
#include "naming/rename.h"

#include "messages/messages.h"
#include "platform/platform.h"
#include "text/system_profile.h"

void collect_image(Messages& messages, const std::string& present_name) {
    for (int attempt = 0; attempt < COLLECT_ATTEMPTS; ++attempt) {
        std::string target = COLLECT_DIRECTORY + std::string(size_t(attempt), '_') + present_name;
        // Longer attempts would not fit either.
        if (!path_fits(messages, present_name, target)) return;
        msg_printf(messages, "Moving [%s] to [%s]\n", present_name.c_str(), target.c_str());
        // Every attempt would meet the same link.
        std::string link;
        uint32_t error = move_file(present_name, target, &link);
        if (error == ERROR_STOPPED_ON_SYMLINK) report_folder_link(messages, link);
        if (error == PLATFORM_OK || error == ERROR_STOPPED_ON_SYMLINK) return;
    }
}
