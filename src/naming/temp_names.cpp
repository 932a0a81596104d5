// Temporary names for a copy whose duplicate name is taken: the last two
// characters of the name become a counter, giving up to 100 names.
#include "naming/rename.h"

#include "messages/messages.h"
#include "naming/names.h"
#include "platform/platform.h"
#include "state/run_state.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A taken name, or (as Windows reports a locked one) a denied one: worth
// trying the next name.
bool target_taken(uint32_t error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED; }

}  // namespace

std::optional<std::string> next_temp_name(Messages& messages, const std::string& name) {
    const size_t n = name.size();
    if (n < 2 || (name[n - 2] == '9' && name[n - 1] == '9')) {
        msg_printf(messages, "Out of temp filenames!\n");
        return std::nullopt;
    }
    std::string next = name;
    char& tens = next[n - 2];
    char& units = next[n - 1];
    if (!is_digit(units)) {
        units = '0';
    } else if (units != '9') {
        ++units;
    } else {
        units = '0';
        tens = is_digit(tens) ? char(tens + 1) : '1';
    }
    return next;
}

namespace {

// The part of `path` below `folder`, when it lies there; else empty.
std::string_view below(std::string_view path, std::string_view folder) {
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '\\')
        return {};
    return path.substr(folder.size() + 1);
}

}  // namespace

uint32_t move_to_run_folder(const RenameFolders& folders, const std::string& source, const std::string& target,
                            std::string* link, bool source_has_one_name) {
    const struct {
        const HeldFolder& held;
        std::string name;
    } run_folders[] = {{folders.rename_folder, rename_directory_name()},
                       {folders.duplicates_folder, duplicates_directory_name()}};
    for (const auto& folder : run_folders) {
        if (!folder.held.is_held()) continue;
        std::string_view rest = below(target, folder.name);
        if (!rest.empty()) return move_file_into(source, folder.held, std::string(rest), link, source_has_one_name);
    }
    return move_file(source, target, link);
}

// Names known to hold a file are passed over without a move: the first
// name tried follows the last known one, so the messages and the name a
// copy lands under are those of trying each in turn (only the name after
// the sequence's end has a message, "Out of temp filenames!"). A denied
// name is not known to be taken (the denial may pass), so it ends what is
// known of the sequence and is tried again by the next copy.
void move_with_temp_names(Messages& messages, RenameFolders& folders, const std::string& source,
                          const std::string& target, bool source_has_one_name) {
    TakenNames& known = folders.known_taken[target];
    std::string name = target;
    if (known.count > 0) {
        std::optional<std::string> next = next_temp_name(messages, known.last);
        if (!next) return;
        name = std::move(*next);
    }
    for (int index = known.count;; ++index) {
        std::string link;
        uint32_t error = move_to_run_folder(folders, source, name, &link, source_has_one_name);
        if (error == ERROR_STOPPED_ON_SYMLINK) report_folder_link(messages, link);
        if (index == known.count && (error == PLATFORM_OK || error == ERROR_ALREADY_EXISTS)) {
            ++known.count;
            known.last = name;
        }
        if (!target_taken(error)) return;
        std::optional<std::string> next = next_temp_name(messages, name);
        if (!next) return;
        name = std::move(*next);
    }
}
