// The directory walk: enumerates the current directory, descends into
// subdirectories in the modes that ask for it, and hands each file to the
// handler its extension calls for.
#include <string>
#include <vector>

#include "naming/rename.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "run/system_profile.h"
#include "scan/scan.h"

namespace {

// Room the saved directory has; a deeper directory is not entered, since
// the walk could not be sure of finding its way back.
constexpr size_t SAVED_DIRECTORY_LIMIT = 508;

bool descends(const RunOptions& options) { return options.list_dirs || options.scan_dirs || options.collect; }

// Enters one subdirectory, walks it unless it carries a marker, and comes
// back. False when the walk could not return to the directory it was in;
// the caller then stops, as its relative names would lead elsewhere.
void walk_directory(Run& run, const std::string& directory, const std::string& shown);

bool walk_subdirectory(Run& run, const std::string& directory, const std::string& name) {
    std::string saved;
    if (!get_current_directory(saved) || saved.size() > SAVED_DIRECTORY_LIMIT) return true;
    std::string path = directory + "\\" + name;

    // Printed as plain text, since a directory name may hold a percent
    // sign; the line end goes separately so a text cut to the message
    // limit still ends its line.
    std::string text = "Scanning " + path + "\\*" + run.rules.scan_extensions;
    msg_printf(run, "%s", text.c_str());
    msg_printf(run, "\n");

    // Entered only as the directory it was listed as: one replaced by a
    // link since then would lead out of the tree being walked.
    uint32_t entered = enter_subdirectory(path);
    if (entered == ERROR_DIRECTORY)
        msg_printf(run, "Skipping %s: it is no longer a directory (replaced by a link or file)\n", path.c_str());
    if (entered != PLATFORM_OK) return set_current_directory(saved);
    if (has_noscan_marker(run))
        msg_printf(run, "Skipping %s (noscan file found)\n", path.c_str());
    else
        walk_directory(run, ".", path);
    return set_current_directory(saved);
}

// Removes the temporaries a killed run left among the listed entries (a
// list, a joined image, a partial copy), says so naming the folder as the
// walk shows it, and drops them from the entries.
void clear_listed_temporaries(Run& run, std::vector<DirEntry>& entries, const std::string& shown) {
    int removed = 0;
    std::erase_if(entries, [&](const DirEntry& entry) {
        if (!is_stale_temporary(entry) || !remove_file(entry.name)) return false;
        ++removed;
        return true;
    });
    report_removed_temporaries(run, removed, shown);
}

// The enumeration is a snapshot, so files the handlers rename or create
// while the walk runs are not met again in this walk. A directory that
// cannot be listed counts as empty.
void walk_directory(Run& run, const std::string& directory, const std::string& shown) {
    std::vector<DirEntry> entries;
    if (list_directory(directory + "\\*", entries, walk_name_filter(run)) != PLATFORM_OK) return;
    clear_listed_temporaries(run, entries, shown);

    for (const DirEntry& entry : entries) {
        if (entry.is_directory) {
            if (entry.name == "." || entry.name == "..") continue;
            if (entry.hidden || !descends(run.options)) continue;
            if (!walk_subdirectory(run, directory, entry.name)) return;
            continue;
        }
        // Listed for the clearing only; a live run's file of a wanted
        // name is handed on as any other file.
        if (is_temporary_name(entry.name) && !walk_wants_file(run, entry.name)) continue;
        if (run.walk.second_pass && entry.name.find(PARKING_MARKER) == std::string::npos) continue;
        dispatch_file(run, entry.name, entry.size_known ? std::optional<uint32_t>(entry.size) : std::nullopt);
        // A file whose path the system refused is named at once, also when
        // its handler had nothing to say.
        report_path_refusals(run);
    }
}

}  // namespace

void scan_directory(Run& run, const std::string& directory) { walk_directory(run, directory, directory); }

bool has_noscan_marker(Run& run) {
    (void)run;
    const std::string product = SYSTEM.product_word;
    for (const std::string& marker : {"_noscan." + product, "_noscan." + product + SYSTEM.system_code}) {
        // A pipe of a marker's name is no marker file, and opening it would
        // wait for a writer for ever.
        DirEntry info;
        if (!get_file_info(marker, info) || info.is_directory) continue;
        File file = open_file(marker, "r");
        if (file.is_open()) return true;
    }
    return false;
}

// Containers go to their own handlers whatever the extension list says.
void dispatch_file(Run& run, const std::string& name, std::optional<uint32_t> size) {
    run.walk.in_container = false;
    if (extension_matches(".zip", name)) {
        handle_zip(run, name);
        return;
    }
    if (extension_matches(".gz", name)) {
        handle_gz(run, name);
        return;
    }
    if (extension_matches(".rar", name)) {
        handle_rar(run, name);
        return;
    }
    read_loose_file(run, name, size);
}
