// Which files the walk lists: only those the dispatcher could do something
// with. Collectors point the walk at whole drives, where images are a few
// among many files, and each file left out spares the listing a stat.
#include "classify/classify.h"
#include "platform/platform.h"
#include "scan/scan.h"

namespace {

bool name_filter_enabled = true;

// A killed run's temporaries and the markers are listed too, so the walk
// can clear the first and find the second in the listing it already has.
bool wanted_by_walk(const void* rules, std::string_view name) {
    return walk_wants_file(*static_cast<const ClassRules*>(rules), name) || is_temporary_name(name) ||
           is_noscan_marker_name(name);
}

}  // namespace

// Containers are wanted whatever the extension list says, as the
// dispatcher hands them on whatever it says.
bool walk_wants_file(const ClassRules& rules, std::string_view name) {
    return extension_matches(".zip", name) || extension_matches(".rar", name) || extension_matches(".gz", name) ||
           extension_matches(".7z", name) || extension_matches(rules.scan_extensions, name);
}

NameFilter walk_name_filter(const ClassRules& rules) {
    if (!name_filter_enabled) return {};
    return {wanted_by_walk, &rules};
}

void set_walk_name_filter_for_testing(bool enabled) { name_filter_enabled = enabled; }
