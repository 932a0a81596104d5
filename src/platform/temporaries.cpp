// The names of the hidden temporary files both layers make beside a
// target, how a name of that kind is read back, and the clearing of the
// ones a killed run left. Which processes still run is the host's to say.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_layer.h"
#include "platform/platform.h"

namespace {

// Longest host name a temporary carries; longer ones are cut, which two
// machines whose names differ only past this point would share.
constexpr size_t HOST_NAME_KEPT = 32;

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The machine's name as a temporary carries it: only letters, digits, "-"
// and "_" (anything else becomes "_", so the name can hold no "@" or dot
// that would confuse the reading), cut to HOST_NAME_KEPT. Empty when the
// system does not tell.
const std::string& own_host_tag() {
    static const std::string tag = [] {
        std::string name = host_name();
        if (name.size() > HOST_NAME_KEPT) name.resize(HOST_NAME_KEPT);
        for (char& c : name)
            if (!host_character(c)) c = '_';
        return name;
    }();
    return tag;
}

bool same_host(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// What a temporary's name says of the run that made it.
struct TemporaryOwner {
    uint64_t process = 0;
    bool this_machine = false;
};

// Reads "." + name + ".tmp" + process + "@" + host + "-" + counter, and
// the form without "@" + host that earlier versions wrote (made, like
// every temporary then, on the machine that finds it).
bool read_temporary_name(std::string_view name, TemporaryOwner& owner) {
    if (name.size() < 2 || name[0] != '.') return false;
    size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return false;
    std::string_view rest = name.substr(0, dash);
    std::string_view host;
    bool has_host = false;
    size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view candidate = rest.substr(at + 1);
        bool plain = !candidate.empty() && candidate.size() <= HOST_NAME_KEPT;
        for (char c : candidate) plain = plain && host_character(c);
        if (plain) {
            host = candidate;
            has_host = true;
            rest = rest.substr(0, at);
        }
    }
    size_t digits = rest.size();
    while (digits > 0 && rest[digits - 1] >= '0' && rest[digits - 1] <= '9') --digits;
    size_t count = rest.size() - digits;
    // A process id has at most ten digits; the target's name at least one
    // character between the leading dot and ".tmp".
    if (count == 0 || count > 10 || digits < 6 || rest.substr(digits - 4, 4) != ".tmp") return false;
    uint64_t process = 0;
    for (size_t i = digits; i < rest.size(); ++i) process = process * 10 + uint64_t(rest[i] - '0');
    if (process == 0 || process > 0xFFFFFFFFu) return false;
    owner.process = process;
    owner.this_machine = !has_host || same_host(host, own_host_tag());
    return true;
}

bool temporary_wanted(const void*, std::string_view name) { return is_temporary_name(name); }

}  // namespace

std::string next_temporary_suffix() {
    static std::atomic<unsigned> counter{0};
    std::string suffix = ".tmp" + std::to_string(current_process_id());
    if (!own_host_tag().empty()) suffix += "@" + own_host_tag();
    return suffix + "-" + std::to_string(counter++);
}

bool is_temporary_name(std::string_view name) {
    TemporaryOwner owner;
    return read_temporary_name(name, owner);
}

bool is_stale_temporary(const DirEntry& entry) {
    if (entry.is_directory || entry.is_link) return false;
    TemporaryOwner owner;
    if (!read_temporary_name(entry.name, owner) || !owner.this_machine) return false;
    return owner.process != current_process_id() && process_is_gone(owner.process);
}

int remove_stale_temporaries(const std::string& directory) {
    std::string bare = directory.empty() ? std::string(".") : directory;
    while (bare.size() > 1 && bare.back() == '\\' && !(bare.size() == 3 && bare[1] == ':')) bare.pop_back();
    // Only a folder that is a folder itself: through a link the clearing
    // would remove files elsewhere.
    bool root = bare == "\\" || (bare.size() == 3 && bare[1] == ':');
    DirEntry info;
    if (!root && (!get_file_info(bare, info) || !info.is_directory || info.is_link)) return -1;
    const std::string prefix = bare.back() == '\\' ? bare : bare + "\\";
    std::vector<DirEntry> entries;
    if (list_directory(prefix + "*", entries, {temporary_wanted, nullptr, true}) != PLATFORM_OK) return -1;
    int removed = 0;
    for (const DirEntry& entry : entries)
        if (is_stale_temporary(entry) && remove_file(prefix + entry.name)) ++removed;
    return removed;
}
