// Fuzz target: the command-line parser. The input is split at NUL bytes
// into the arguments that follow the program name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/platform.h"
#include "run/options.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// More arguments than this add nothing the parser has not already seen.
constexpr size_t MAX_ARGUMENTS = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzScratch& scratch = fuzz_scratch();

    std::vector<std::string> words(1, "LumoMTX");
    std::string current;
    for (size_t i = 0; i < size && words.size() < MAX_ARGUMENTS; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (words.size() < MAX_ARGUMENTS) words.push_back(current);

    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    {
        Run run;
        set_scratch_directories(run);
        run.options.system_tag = SYSTEM.default_system_tag;
        bool parsed = parse_command_line(run.options, run.messages, int(words.size()), argv.data());
        // A tag request is refused rather than cut, so a stored tag always
        // fits its 127-character field.
        if (parsed && run.options.system_tag.size() > SYSTEM_TAG_ARGUMENT_LIMIT + 2) std::abort();
    }
    // "logmsgs" makes every later message append to the message log.
    remove_scratch_file(scratch.start_dir + "/MTXMsgs.txt");
    return 0;
}
