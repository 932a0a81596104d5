// The rename step: what happens to a recognised file in rename, move,
// in-place and list runs, with collisions sent to the duplicates directory
// and in-place swaps settled by parking a file for the second walk.
#include "naming/rename.h"

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "naming/names.h"
#include "platform/platform.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// The class rule that sorts the entry when class directories are in use
// (rename mode with dirs and loaded rules), else none.
const ClassRule* matched_rule(const RenameStep& step, int entry) {
    const RunOptions& o = step.options;
    if (o.move || !o.dirs || !step.rules.class_rules_loaded) return nullptr;
    int slot = classify_entry(step.rules, step.catalogue, entry);
    if (slot < 0 || size_t(slot) >= step.rules.class_rules.size()) return nullptr;
    return &step.rules.class_rules[size_t(slot)];
}

// Creates the rename directory and the class directories once per run.
// False when the rename directory could not be made; the caller then leaves
// this file where it is.
bool prepare_once(const RenameStep& step) {
    if (step.folders.prepared) return true;
    step.folders.prepared = true;
    const RunOptions& o = step.options;
    if (o.list) return true;
    if (!o.inplace) {
        if (!ensure_directory(step.messages, rename_directory_name())) return false;
        // Not held (a link put there since, say): its moves go by its path,
        // which meets whatever stands there as it did.
        hold_target_folder(rename_directory_name(), step.folders.rename_folder);
    }
    // A class directory that fails does not stop this file: its move into a
    // missing directory just fails and the file stays.
    if (!o.move && o.dirs && step.rules.class_rules_loaded) prepare_class_directories(step.messages, step.rules);
    return true;
}

// The target could not be taken: the copy goes to the duplicates directory,
// under a temporary name when the plain duplicate name is taken as well.
void send_to_duplicates(const RenameStep& step, const ImageOrigin& origin, const std::string& canonical,
                        const std::string& present_name, const std::string& target) {
    Messages& messages = step.messages;
    msg_printf(messages, "File %s already exists (Original: %s)\n", target.c_str(), present_name.c_str());
    std::string duplicate = build_duplicate_path(step.options, canonical, present_name);
    // Temporary names keep the duplicate path's length, so one test covers them.
    if (!path_fits(messages, present_name, duplicate)) return;
    // Made once; a failure is tried again with the next duplicate.
    if (!step.folders.duplicates_made) {
        if (!ensure_directory(messages, duplicates_directory_name())) return;
        step.folders.duplicates_made = true;
        hold_target_folder(duplicates_directory_name(), step.folders.duplicates_folder);
    }
    move_with_temp_names(messages, step.folders, present_name, duplicate, origin.one_name);
}

// Moves the file to its target, parking it for the second walk or sending
// it to the duplicates directory when the target is taken. Whatever the
// outcome, the file exists afterwards under exactly one name.
void move_to_target(const RenameStep& step, const ImageOrigin& origin, int entry, const std::string& present_name) {
    const RunOptions& o = step.options;
    Messages& messages = step.messages;
    const std::string& canonical = step.catalogue.entries[size_t(entry)].name;
    const ClassRule* rule = matched_rule(step, entry);
    if (rule && class_directory_escapes(rule->directory)) {
        msg_printf(messages, "Cannot move %s: class directory %s leads out of %s\n", present_name.c_str(),
                   rule->directory.c_str(), rename_directory_name().c_str());
        return;
    }
    std::string target = build_target_path(o, canonical, present_name, rule, std::string(origin.container_extension));
    if (!path_fits(messages, present_name, target)) return;

    std::string link;
    uint32_t error = move_to_run_folder(step.folders, present_name, target, &link, origin.one_name);
    if (error == PLATFORM_OK) return;
    if (error == ERROR_STOPPED_ON_SYMLINK) {
        report_folder_link(messages, link);   // stays, and still counts
        return;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        // In place, the target may belong to a file this walk has yet to
        // rename (two files swapping names): step aside and finish in the
        // second walk instead of calling this copy a duplicate.
        if (o.inplace && !step.walk.second_pass) {
            std::string parking = build_parking_name(target);
            if (!path_fits(messages, present_name, parking)) return;
            step.walk.second_pass_wanted = true;
            error = move_file(present_name, parking);
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return;
        }
    } else if (error != ERROR_ACCESS_DENIED) {
        return;   // nowhere to go (missing directory and the like): stays put
    }
    send_to_duplicates(step, origin, canonical, present_name, target);
}

}  // namespace

// A link is never moved: one moved into another folder would dangle when
// it is relative, leaving the lists saying the image is held where only a
// broken link lies, and a link beside its own file could push that file
// into the duplicates folder. It stays, and still counts. The walk's listing
// already tells for the file it is handling, which spares a copy the look.
bool is_symbolic_link(const DirEntry* listed, const std::string& present_name) {
    if (listed != nullptr && listed->name == present_name) return listed->is_link;
    DirEntry info;
    return get_file_info(present_name, info) && info.is_link;
}

bool path_fits(Messages& messages, const std::string& present_name, const std::string& path) {
    if (path.size() < PATH_LIMIT) return true;
    // The length rather than the path itself: a path this long would push
    // the message past its buffer and cut off its line end.
    msg_printf(messages, "Cannot move %s: target path is %zu characters long, limit %zu\n", present_name.c_str(),
               path.size(), PATH_LIMIT - 1);
    return false;
}

// Every recognised file of the first walk is counted, including those that
// had to stay where they were: they are still part of the collection, and
// leaving them out would put a held image on the Miss list.
void place_recognised_file(const RenameStep& step, const ImageOrigin& origin, const std::string& crc_text,
                           const std::string& present_name) {
    const RunOptions& o = step.options;
    Messages& messages = step.messages;
    int entry = find_entry_by_crc_text(step.catalogue, crc_text);
    if (o.collect && is_symbolic_link(origin.listed, present_name)) {
        msg_printf(messages, "%s is a symbolic link: left where it is\n", present_name.c_str());
        return;
    }
    if (o.collect) {
        collect_image(messages, present_name);
        return;
    }
    if (entry < 0 || entry >= CATALOGUE_SIZE) return;

    if (!o.list && is_symbolic_link(origin.listed, present_name)) {
        msg_printf(messages, "%s is a symbolic link: left where it is\n", present_name.c_str());
    } else if (prepare_once(step)) {
        log_name_change(messages, o, present_name, step.catalogue.entries[size_t(entry)].name);
        if (!o.list) move_to_target(step, origin, entry, present_name);
    }
    // A parked file comes back in the second walk; it was counted already.
    if (!step.walk.second_pass) count_found_copy(step.collection, entry);
}
