// The directory walk: enumerates the current directory, descends into
// subdirectories in the modes that ask for it, and hands each file to the
// handler its extension calls for.
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// Room the saved directory has; a deeper directory is not entered, since
// the walk could not be sure of finding its way back.
constexpr size_t SAVED_DIRECTORY_LIMIT = 508;

// How far the walk asks the system to read ahead of the file it handles.
constexpr size_t READ_AHEAD_FILES = 32;
constexpr uint64_t READ_AHEAD_BYTES = 4u << 20;

bool descends(const RunOptions& options) { return options.list_dirs || options.scan_dirs || options.collect; }

// What the walk reads of the run, and what it does with each file it hands
// on (the dispatcher, which is all that needs the rest of the run).
struct WalkPass {
    const RunOptions& options;
    const ClassRules& rules;
    const WalkNames& names;
    bool second_pass;
    Messages& messages;
    std::function<void(const DirEntry&)> hand_on;
};

// The absolute path of the folder the walk stands in, as far as its length
// goes: the start directory and a backslash and a name per level.
struct PathLength {
    size_t length = 0;
    bool ends_in_separator = false;
    PathLength below(const std::string& name) const {
        return {length + (ends_in_separator ? 0 : 1) + name.size(), false};
    }
};

// Whether the walk will hand the entry on: listed only for the walk's own
// sake (a temporary to clear, a marker) and not wanted, or a file the
// second walk passes over, it is not.
bool handed_on(const WalkPass& walk, const DirEntry& entry) {
    if ((is_temporary_name(entry.name) || is_noscan_marker_name(entry.name)) &&
        !walk_wants_file(walk.names, entry.name))
        return false;
    return !walk.second_pass || entry.name.find(PARKING_MARKER) != std::string::npos;
}

// Whether the dispatcher reads the file whole as a loose image: its
// extension is on the list and it is no container. Files listed with a
// size the image limits refuse are never read.
bool read_whole(const WalkPass& walk, const DirEntry& entry) {
    if (entry.is_directory || !handed_on(walk, entry)) return false;
    if (extension_matches(".zip", entry.name) || extension_matches(".gz", entry.name) ||
        extension_matches(".rar", entry.name) || extension_matches(".7z", entry.name))
        return false;
    if (!extension_matches(walk.rules.scan_extensions, entry.name)) return false;
    return !entry.size_known || (entry.size >= MIN_IMAGE_SIZE && entry.size <= MAX_IMAGE_SIZE);
}

// The files of one listing that the walk will read next, asked of the
// system a bounded way ahead of the one being handled, in walk order. The
// window ends at a folder the walk will enter: what lies beyond it is
// asked for once the walk is back.
class ReadAheadWindow {
public:
    ReadAheadWindow(const WalkPass& walk, const std::vector<DirEntry>& entries) : walk_(walk), entries_(entries) {}
    ~ReadAheadWindow() { leave(); }

    // Entry `current` is about to be handled.
    void advance(size_t current) {
        while (!started_.empty() && started_.front().index < current) {
            bytes_ -= started_.front().size;
            started_.pop_front();
        }
        if (next_ < current) next_ = current;
        // From memory the files come faster than asking for them ahead;
        // the window opens where a read had to wait for the disk.
        if (!read_ahead_helps()) {
            next_ = current + 1;
            return;
        }
        // The file about to be read is asked for ahead only with another
        // behind it: alone, its read asks the disk for the same at once,
        // and a folder of one image would pay a request for nothing.
        bool current_waits = next_ == current && started_.empty() && read_whole(walk_, entries_[current]);
        if (current_waits) ++next_;
        while (next_ < entries_.size() && started_.size() + (current_waits ? 1 : 0) < READ_AHEAD_FILES &&
               bytes_ < READ_AHEAD_BYTES) {
            const DirEntry& entry = entries_[next_];
            if (entry.is_directory && !entry.hidden && descends(walk_.options)) break;
            if (read_whole(walk_, entry)) {
                if (current_waits) {
                    start(current);
                    current_waits = false;
                }
                start(next_);
            }
            ++next_;
        }
    }

    // The walk leaves this folder's files for a while (a subfolder, or the
    // end): what was started and not read is let go.
    // Also what a handler passed over without reading goes then: it must
    // not be taken for a file of that name in another folder.
    void leave() {
        if (!any_started_) return;
        started_.clear();
        bytes_ = 0;
        any_started_ = false;
        drop_read_ahead();
    }

private:
    struct Started {
        size_t index;
        uint32_t size;
    };

    void start(size_t index) {
        const SizeRange accept{MIN_IMAGE_SIZE, MAX_IMAGE_SIZE};
        uint32_t size = 0;
        if (!read_ahead(entries_[index].name, accept, size)) return;
        started_.push_back({index, size});
        bytes_ += size;
        any_started_ = true;
    }

    const WalkPass& walk_;
    const std::vector<DirEntry>& entries_;
    size_t next_ = 0;
    std::deque<Started> started_;
    uint64_t bytes_ = 0;
    bool any_started_ = false;
};

void walk_entries(const WalkPass& walk, const HeldFolder& folder, std::vector<DirEntry>& entries,
                  const std::string& shown, PathLength here);

// Whether the listing holds a name a marker could open by; only then is
// the marker test made, as it would be made without the listing.
bool listing_may_hold_marker(const std::vector<DirEntry>& entries) {
    for (const DirEntry& entry : entries)
        if (!entry.is_directory && is_noscan_marker_name(entry.name)) return true;
    return false;
}

// Enters one subdirectory, lists it, walks it unless it carries a marker,
// and comes back. False when the walk could not return to the directory it
// was in; the caller then stops, as its relative names would lead
// elsewhere.
bool walk_subdirectory(const WalkPass& walk, const HeldFolder& parent, PathLength parent_length,
                       const std::string& directory, const std::string& name) {
    if (parent_length.length > SAVED_DIRECTORY_LIMIT) return true;
    std::string path = directory + "\\" + name;

    // Printed as plain text, since a directory name may hold a percent
    // sign; the line end goes separately so a text cut to the message
    // limit still ends its line.
    std::string text = "Scanning " + path + "\\*" + walk.rules.scan_extensions;
    msg_printf(walk.messages, "%s", text.c_str());
    msg_printf(walk.messages, "\n");

    // Entered only as the directory it was listed as: one replaced by a
    // link since then would lead out of the tree being walked.
    HeldFolder child;
    uint32_t entered = enter_folder(parent, name, child);
    if (entered == ERROR_DIRECTORY)
        msg_printf(walk.messages, "Skipping %s: it is no longer a directory (replaced by a link or file)\n", path.c_str());
    if (entered != PLATFORM_OK) return true;
    // A folder that cannot be listed counts as empty; its marker is then
    // looked for by name.
    std::vector<DirEntry> entries;
    bool listed = list_folder(child, entries, walk_name_filter(walk.names)) == PLATFORM_OK;
    if ((!listed || listing_may_hold_marker(entries)) && has_noscan_marker())
        msg_printf(walk.messages, "Skipping %s (noscan file found)\n", path.c_str());
    else if (listed)
        walk_entries(walk, child, entries, path, parent_length.below(name));
    return return_to_folder(parent);
}

// Removes the temporaries a killed run left among the listed entries (a
// list, a joined image, a partial copy), says so naming the folder as the
// walk shows it, and drops them from the entries.
void clear_listed_temporaries(Messages& messages, std::vector<DirEntry>& entries, const std::string& shown) {
    int removed = 0;
    std::erase_if(entries, [&](const DirEntry& entry) {
        if (!is_stale_temporary(entry) || !remove_file(entry.name)) return false;
        ++removed;
        return true;
    });
    report_removed_temporaries(messages, removed, shown);
}

// The listing is a snapshot, so files the handlers rename or create while
// the walk runs are not met again in this walk.
void walk_entries(const WalkPass& walk, const HeldFolder& folder, std::vector<DirEntry>& entries,
                  const std::string& shown, PathLength here) {
    clear_listed_temporaries(walk.messages, entries, shown);
    ReadAheadWindow window(walk, entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& entry = entries[i];
        if (entry.is_directory) {
            if (entry.hidden || !descends(walk.options)) continue;
            window.leave();
            if (!walk_subdirectory(walk, folder, here, ".", entry.name)) return;
            continue;
        }
        if (!handed_on(walk, entry)) continue;
        window.advance(i);
        walk.hand_on(entry);
        // A file whose path the system refused is named at once, also when
        // its handler had nothing to say.
        report_path_refusals(walk.messages);
    }
}

}  // namespace

// A directory that cannot be listed counts as empty. The marker test
// applies only to subdirectories, never to the directory the walk starts in.
void scan_directory(Run& run, const std::string& directory) {
    const WalkNames names = walk_names(run.rules);
    HeldFolder folder;
    std::vector<DirEntry> entries;
    if (open_current_folder(folder) != PLATFORM_OK ||
        list_folder(folder, entries, walk_name_filter(names)) != PLATFORM_OK)
        return;
    const WalkPass walk{run.options, run.rules, names, run.walk.second_pass, run.messages,
                        [&run](const DirEntry& entry) { dispatch_file(run, entry); }};
    const std::string& start = run.messages.dirs.start_directory;
    walk_entries(walk, folder, entries, directory, {start.size(), !start.empty() && start.back() == '\\'});
}

namespace {

// The two names a marker goes by, made once: the walk asks about every name
// it lists.
const std::array<std::string, 2>& noscan_markers() {
    static const std::array<std::string, 2> markers = {
        "_noscan." + std::string(SYSTEM.product_word),
        "_noscan." + std::string(SYSTEM.product_word) + SYSTEM.system_code,
    };
    return markers;
}

}  // namespace

bool is_noscan_marker_name(std::string_view name) {
    for (const std::string& marker : noscan_markers()) {
        if (name.size() != marker.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < name.size(); ++i) same = ascii_lower(name[i]) == ascii_lower(marker[i]);
        if (same) return true;
    }
    return false;
}

bool has_noscan_marker() {
    for (const std::string& marker : noscan_markers()) {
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
void dispatch_file(Run& run, const DirEntry& listed) {
    const std::string& name = listed.name;
    if (extension_matches(".zip", name)) {
        handle_zip(run, name, &listed);
        return;
    }
    if (extension_matches(".gz", name)) {
        handle_gz(run, name, &listed);
        return;
    }
    if (extension_matches(".rar", name)) {
        handle_rar(run, name, &listed);
        return;
    }
    if (extension_matches(".7z", name)) {
        handle_7z(run, name, &listed);
        return;
    }
    read_loose_file(run, name, listed.size_known ? std::optional<uint32_t>(listed.size) : std::nullopt, &listed);
}
