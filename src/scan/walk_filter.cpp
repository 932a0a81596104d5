// Which files the walk lists: only those the dispatcher could do something
// with. Collectors point the walk at whole drives, where images are a few
// among many files, and each file left out spares the listing a stat.
#include <string>
#include <string_view>

#include "classify/classify.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "text/name_text.h"
#include "text/system_profile.h"

namespace {

bool name_filter_enabled = true;

bool same_folded(std::string_view name, std::string_view lowered) {
    if (name.size() != lowered.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (ascii_lower(name[i]) != lowered[i]) return false;
    return true;
}

// A killed run's temporaries and the markers are listed too, so the walk
// can clear the first and find the second in the listing it already has.
bool wanted_by_walk(const void* names, std::string_view name) {
    return walk_wants_file(*static_cast<const WalkNames*>(names), name) || is_temporary_name(name) ||
           is_noscan_marker_name(name);
}

}  // namespace

// A piece of an extension list runs from one dot to the next, so a name
// ends with a piece exactly when its text from its last dot is that piece.
// The pieces are cut and lowered once here, and each name is then looked at
// from its last dot alone: the walk asks about every name a drive holds.
WalkNames walk_names(const ClassRules& rules) {
    WalkNames names;
    names.extensions = {".zip", ".rar", ".gz", ".7z"};
    any_extension_piece(rules.scan_extensions, [&names](std::string_view piece) {
        if (piece.size() == 1) names.every_name = true;
        std::string lowered(piece);
        for (char& c : lowered) c = ascii_lower(c);
        names.extensions.push_back(std::move(lowered));
        return false;
    });
    return names;
}

// Containers are wanted whatever the extension list says, as the
// dispatcher hands them on whatever it says.
bool walk_wants_file(const WalkNames& names, std::string_view name) {
    if (names.every_name) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot);
    for (const std::string& wanted : names.extensions)
        if (same_folded(extension, wanted)) return true;
    return false;
}

NameFilter walk_name_filter(const WalkNames& names) {
    if (!name_filter_enabled) return {};
    return {wanted_by_walk, &names};
}

void set_walk_name_filter_for_testing(bool enabled) { name_filter_enabled = enabled; }
