// Fuzz target: the classification file reader. The input becomes
// LumoInfo.cfg in the scratch program directory; every catalogue entry is
// then classified, and each entry a rule sorts is given its target,
// duplicate and parking names under several name options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "fuzz_scratch.h"
#include "naming/names.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// Name options worth crossing with each rule: plain rename with class
// directories, a separator, no separator with Joliet fitting, FATX fitting
// in place, and move mode.
void set_variant(RunOptions& o, int variant) {
    o = RunOptions{};
    o.rename = true;
    o.dirs = true;
    switch (variant) {
    case 1: o.sep = true; o.sep_char = '_'; break;
    case 2: o.sep = true; o.nosep = true; o.force63 = true; break;
    case 3: o.forcexbox = true; o.inplace = true; o.dirs = false; break;
    case 4: o.move = true; break;
    default: break;
    }
}
constexpr int VARIANTS = 5;

const char* const PRESENT_NAMES[] = {"game.MTX", "noext", ".mtb"};
const char* const CONTAINER_EXTENSIONS[] = {"", ".zip"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzScratch& scratch = fuzz_scratch();
    write_scratch_file(scratch.program_dir + "/" + CLASS_FILE_NAME, data, size);

    const Catalogue& catalogue = fuzz_catalogue();

    Run run;
    set_scratch_directories(run);
    run.options.system_tag = SYSTEM.default_system_tag;
    load_class_rules(run.rules, run.messages, run.options.system_tag);
    if (run.rules.scan_extensions.empty()) std::abort();
    if (run.rules.class_rules.size() != size_t(MAX_CLASS_RULES)) std::abort();

    size_t turn = 0;
    for (int entry = 0; entry < CATALOGUE_SIZE; ++entry) {
        int slot = classify_entry(run.rules, catalogue, entry);
        if (slot < -1 || slot >= MAX_CLASS_RULES) std::abort();
        const ClassRule* rule = slot >= 0 ? &run.rules.class_rules[size_t(slot)] : nullptr;
        if (rule != nullptr && (rule->directory.empty() || rule->directory.back() != '\\')) std::abort();
        if (rule != nullptr && rule->extension.size() > 5) std::abort();

        // Without a rule the names depend on nothing the input holds, and
        // the rule's part of a name is the same under every option, so each
        // sorted entry gets the class-directory name and one other variant
        // in turn.
        if (rule == nullptr) continue;
        const std::string& canonical = catalogue.entries[size_t(entry)].name;
        const int variants[2] = {0, 1 + int(turn % (VARIANTS - 1))};
        for (int variant : variants) {
            RunOptions options;
            set_variant(options, variant);
            const std::string present = PRESENT_NAMES[turn % 3];
            std::string target = build_target_path(options, canonical, present, rule, CONTAINER_EXTENSIONS[turn % 2]);
            build_duplicate_path(options, canonical, present);
            build_parking_name(target);
            ++turn;
        }
    }
    // Out-of-range entries must be refused, not read.
    if (classify_entry(run.rules, catalogue, -1) != -1 || classify_entry(run.rules, catalogue, CATALOGUE_SIZE) != -1)
        std::abort();
    return 0;
}
