// Carrying out a recognised image: rename, move, in-place rename, listing
// and collecting, with collisions, temporary names and the change log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Catalogue;
struct ClassRules;
struct CollectionState;
struct DirEntry;
struct Messages;
struct RenameFolders;
struct RunOptions;
struct WalkFlags;

// Where an identified image came from: a loose file of the current folder,
// or a member of a container, which a rename moves as a whole under the
// container's own extension.
struct ImageOrigin {
    std::string_view container_extension;   // ".zip", ".rar", ".gz", ".7z"; empty for a loose file
    // The walk's listing of the file the image was found in, when the walk
    // found it: it tells whether the file is a link, which spares the
    // rename step a look of its own.
    const DirEntry* listed = nullptr;
    // The file had no second name (hard link) when it was read, which
    // spares its move a look at a taken target (see move_file_into).
    bool one_name = false;
    bool in_container() const { return !container_extension.empty(); }
};
inline constexpr ImageOrigin LOOSE_FILE{};

// What the rename step reads and changes: the switches, the catalogue and
// class rules that name and sort a file, the count of copies found, what it
// has learnt of its folders, the walk's passes (an in-place swap asks for a
// second one), and the messages.
struct RenameStep {
    const RunOptions& options;
    const Catalogue& catalogue;
    const ClassRules& rules;
    CollectionState& collection;
    RenameFolders& folders;
    WalkFlags& walk;
    Messages& messages;
};

inline constexpr int TEMP_NAME_COUNT = 100;
inline constexpr int COLLECT_ATTEMPTS = 10;
inline constexpr char COLLECT_DIRECTORY[] = "h:\\temp\\";

// The one entry point for an identified image: looks the CRC text up and,
// by run mode, collects, lists, renames or moves the file present_name of
// the current directory. Every recognised file of the first walk is counted
// once, also when it has to stay where it is.
void place_recognised_file(const RenameStep& step, const ImageOrigin& origin, const std::string& crc_text,
                           const std::string& present_name);

// Moves source to target; when target is taken, tries the temporary names
// that next_temp_name derives from it until one is free or they run out.
// Never replaces a file. What folders learns of taken names spares later
// copies to the same target the names known to be taken.
void move_with_temp_names(Messages& messages, RenameFolders& folders, const std::string& source,
                          const std::string& target, bool source_has_one_name = false);

// move_file of a file of the current directory to `target`, made from the
// held rename or duplicates folder when the target lies in one of them.
// `source_has_one_name` as ImageOrigin::one_name.
uint32_t move_to_run_folder(const RenameFolders& folders, const std::string& source, const std::string& target,
                            std::string* link, bool source_has_one_name);

// The name with its last two characters counted on as a two-digit decimal
// counter (".mtx" -> ".mt0" ... ".mt9" -> ".m10" ... ".m99"). None, with a
// message, once the counter stands at 99.
std::optional<std::string> next_temp_name(Messages& messages, const std::string& name);

// Creates one directory level; true also when it exists already. False,
// with the link named, when a symbolic link stands in its place or above it.
bool ensure_directory(Messages& messages, const std::string& path);

// Names a symbolic link found in place of one of the run's folders (or a
// level above one), once per run: nothing is moved into it.
void report_folder_link(Messages& messages, const std::string& link);

// Removes the temporary files a killed run left in directory, saying so.
// False when directory is no folder of its own (missing, or a link).
bool remove_leftover_temporaries(Messages& messages, const std::string& directory);
// "Removed N temporary files left in <directory> ...", when N > 0.
void report_removed_temporaries(Messages& messages, int removed, const std::string& directory);
// The start of a run that writes files: the stale temporaries of the start
// folder, the database's folder (unless nodb), and of the rename folder, its
// class folders and the duplicates folder where they exist.
void clear_leftovers_of_killed_runs(Messages& messages, const RunOptions& options, const ClassRules& rules);

// Creates the rename directory and every class directory of the rules
// below it. False after the first level that could not be made.
bool prepare_class_directories(Messages& messages, const ClassRules& rules);

// One change-log line (console and MTXLog) for the name change the run sets
// out to make, when the change log is on.
void log_name_change(Messages& messages, const RunOptions& options, const std::string& present_name,
                     const std::string& canonical_name);

// collect mode: moves the file into COLLECT_DIRECTORY, trying up to nine
// underscores before its name when the plain name is taken.
void collect_image(Messages& messages, const std::string& present_name);

// True when present_name is a symbolic link (such files are never moved).
// The walk's listing answers for the file it lists, when given.
bool is_symbolic_link(const DirEntry* listed, const std::string& present_name);

// True when path fits the platform's path buffer. Otherwise prints why
// present_name is not moved there and returns false, so the file stays put.
bool path_fits(Messages& messages, const std::string& present_name, const std::string& path);
