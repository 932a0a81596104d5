// Making directories: the rename and duplicates directories, and the class
// directories of the classification rules below the rename directory.
#include "naming/rename.h"

#include <unordered_set>

#include "classify/classify.h"
#include "naming/names.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "run/system_profile.h"

void remove_leftover_temporaries(Run& run, const std::string& directory) {
    int removed = remove_stale_temporaries(directory);
    if (removed > 0)
        msg_printf(run, "Removed %d temporary file%s left in %s by an interrupted run\n", removed,
                   removed == 1 ? "" : "s", directory.c_str());
}

// A directory that was there already may hold the partial copies of a
// move between file systems that a killed run left; they go before files
// are moved in.
bool ensure_directory(Run& run, const std::string& path) {
    uint32_t error = create_directory(path);
    if (error == ERROR_ALREADY_EXISTS) remove_leftover_temporaries(run, path);
    if (error == PLATFORM_OK || error == ERROR_ALREADY_EXISTS) return true;
    msg_printf(run, "Error creating dir: '%s'\n", path.c_str());
    return false;
}

// Each distinct class directory is created level by level. The "Creating"
// notices come two to a line. A directory too long for the path buffer is
// skipped with a message (its files are refused one by one later, as their
// targets are longer still); any other failure stops the preparation.
bool prepare_class_directories(Run& run) {
    const std::string rename_dir = rename_directory_name();
    if (!ensure_directory(run, rename_dir)) return false;

    std::unordered_set<std::string> seen;
    bool half_line = false;   // a "Creating" notice waits for its partner
    for (const ClassRule& rule : run.rules.class_rules) {
        const std::string& dir = rule.directory;
        if (dir.empty() || !seen.insert(dir).second) continue;

        if (class_directory_escapes(dir)) {
            if (half_line) msg_printf(run, "\n");
            half_line = false;
            msg_printf(run, "Not creating dir %s\\%s: it leads out of %s\n", rename_dir.c_str(), dir.c_str(),
                       rename_dir.c_str());
            continue;
        }
        size_t last = dir.rfind('\\');
        size_t deepest = rename_dir.size() + 1 + (last == std::string::npos ? 0 : last);
        if (deepest >= PATH_LIMIT) {
            if (half_line) msg_printf(run, "\n");
            half_line = false;
            msg_printf(run, "Cannot create dir %s\\%.40s...: path is %zu characters long, limit %zu\n",
                       rename_dir.c_str(), dir.c_str(), deepest, PATH_LIMIT - 1);
            continue;
        }
        if (!run.options.quiet) {
            msg_printf(run, "Creating %-25s  %s", dir.c_str(), half_line ? "\n" : "");
            half_line = !half_line;
        }
        for (size_t i = dir.find('\\'); i != std::string::npos; i = dir.find('\\', i + 1))
            if (!ensure_directory(run, rename_dir + "\\" + dir.substr(0, i))) return false;
    }
    if (half_line) msg_printf(run, "\n");
    return true;
}
