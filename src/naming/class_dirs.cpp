// Making directories: the rename and duplicates directories, and the class
// directories of the classification rules below the rename directory.
#include "naming/rename.h"

#include <unordered_set>

#include "classify/classify.h"
#include "messages/messages.h"
#include "naming/names.h"
#include "platform/platform.h"
#include "state/run_options.h"
#include "text/system_profile.h"

void report_removed_temporaries(Messages& messages, int removed, const std::string& directory) {
    if (removed > 0)
        msg_printf(messages, "Removed %d temporary file%s left in %s by an interrupted run\n", removed,
                   removed == 1 ? "" : "s", directory.c_str());
}

bool remove_leftover_temporaries(Messages& messages, const std::string& directory) {
    int removed = remove_stale_temporaries(directory);
    report_removed_temporaries(messages, removed, directory);
    return removed >= 0;
}

// Class folders are cleared level by level below the rename folder, and
// only below a level that is a folder of its own: through a planted link
// the clearing would reach files elsewhere. Nothing is created here.
void clear_leftovers_of_killed_runs(Messages& messages, const RunOptions& options, const ClassRules& rules) {
    remove_leftover_temporaries(messages, messages.dirs.start_directory);
    if (!options.nodb) remove_leftover_temporaries(messages, messages.dirs.database_directory);
    const std::string rename_dir = rename_directory_name();
    if (remove_leftover_temporaries(messages, rename_dir) && rules.class_rules_loaded) {
        std::unordered_set<std::string> seen;
        for (const ClassRule& rule : rules.class_rules) {
            const std::string& dir = rule.directory;
            if (dir.empty() || class_directory_escapes(dir)) continue;
            for (size_t i = dir.find('\\'); i != std::string::npos; i = dir.find('\\', i + 1)) {
                const std::string level = rename_dir + "\\" + dir.substr(0, i);
                if (level.size() >= PATH_LIMIT) break;
                if (!seen.insert(level).second) continue;
                if (!remove_leftover_temporaries(messages, level)) break;
            }
        }
    }
    remove_leftover_temporaries(messages, duplicates_directory_name());
}

void report_folder_link(Messages& messages, const std::string& link) {
    report_link(messages, link, link, LINK_NOTHING_MOVED);
}

namespace {

// A directory made for this run's files; the temporaries a killed run left
// in one that was there already went at the start of the run. PLATFORM_OK
// when the directory is there now; for a link in its place or above it,
// ERROR_STOPPED_ON_SYMLINK with the link in `link` and nothing said; any
// other failure is said here and returned.
uint32_t make_directory(Messages& messages, const std::string& path, std::string& link) {
    uint32_t error = create_directory(path, &link);
    if (error == ERROR_STOPPED_ON_SYMLINK) return error;
    if (error == PLATFORM_OK || error == ERROR_ALREADY_EXISTS) return PLATFORM_OK;
    msg_printf(messages, "Error creating dir: '%s'\n", path.c_str());
    return error;
}

}  // namespace

bool ensure_directory(Messages& messages, const std::string& path) {
    std::string link;
    uint32_t error = make_directory(messages, path, link);
    if (error == ERROR_STOPPED_ON_SYMLINK) report_folder_link(messages, link);
    return error == PLATFORM_OK;
}

// Each distinct class directory is created level by level. The "Creating"
// notices come two to a line. A directory too long for the path buffer is
// skipped with a message (its files are refused one by one later, as their
// targets are longer still); any other failure stops the preparation.
bool prepare_class_directories(Messages& messages, const ClassRules& rules) {
    const std::string rename_dir = rename_directory_name();
    if (!ensure_directory(messages, rename_dir)) return false;

    std::unordered_set<std::string> seen;
    bool half_line = false;   // a "Creating" notice waits for its partner
    for (const ClassRule& rule : rules.class_rules) {
        const std::string& dir = rule.directory;
        if (dir.empty() || !seen.insert(dir).second) continue;

        if (class_directory_escapes(dir)) {
            if (half_line) msg_printf(messages, "\n");
            half_line = false;
            msg_printf(messages, "Not creating dir %s\\%s: it leads out of %s\n", rename_dir.c_str(), dir.c_str(),
                       rename_dir.c_str());
            continue;
        }
        size_t last = dir.rfind('\\');
        size_t deepest = rename_dir.size() + 1 + (last == std::string::npos ? 0 : last);
        if (deepest >= PATH_LIMIT) {
            if (half_line) msg_printf(messages, "\n");
            half_line = false;
            msg_printf(messages, "Cannot create dir %s\\%.40s...: path is %zu characters long, limit %zu\n",
                       rename_dir.c_str(), dir.c_str(), deepest, PATH_LIMIT - 1);
            continue;
        }
        if (!messages.quiet) {
            msg_printf(messages, "Creating %-25s  %s", dir.c_str(), half_line ? "\n" : "");
            half_line = !half_line;
        }
        // A link among the levels stops this directory only: its files stay
        // where they are, and the other class directories are still made.
        for (size_t i = dir.find('\\'); i != std::string::npos; i = dir.find('\\', i + 1)) {
            std::string link;
            uint32_t error = make_directory(messages, rename_dir + "\\" + dir.substr(0, i), link);
            if (error == ERROR_STOPPED_ON_SYMLINK) {
                if (half_line) msg_printf(messages, "\n");
                half_line = false;
                report_folder_link(messages, link);
                break;
            }
            if (error != PLATFORM_OK) return false;
        }
    }
    if (half_line) msg_printf(messages, "\n");
    return true;
}
