// Matches a catalogue entry's canonical name against the classification
// rules: first-letter rules ("*" and a set of letters) and "*"-separated
// pieces that must all occur in the name.
#include <string>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "text/system_profile.h"

namespace {

// "*" followed by letters: the name's first character, upper-cased, is one
// of them, also upper-cased.
bool first_letter_matches(const std::string& pattern, const std::string& name) {
    if (name.empty()) return false;
    const char first = ascii_upper(name[0]);
    for (size_t i = 1; i < pattern.size(); ++i)
        if (ascii_upper(pattern[i]) == first) return true;
    return false;
}

// Every "*"-separated piece occurs in the name, each looked for from the
// start of the name on its own, case counting. Patterns are matched in full
// whatever their length.
bool pieces_match(const std::string& pattern, const std::string& name) {
    size_t start = 0;
    while (true) {
        const size_t star = pattern.find('*', start);
        const size_t end = star == std::string::npos ? pattern.size() : star;
        if (name.find(pattern.substr(start, end - start)) == std::string::npos) return false;
        if (star == std::string::npos) return true;
        start = star + 1;
    }
}

}  // namespace

// Slot of the first matching rule, or -1 when the rules were not loaded, the
// entry is not in the catalogue, an empty pattern ends the table first, or
// no rule matches.
int classify_entry(const ClassRules& rules, const Catalogue& catalogue, int entry) {
    if (!rules.class_rules_loaded) return -1;
    if (entry < 0 || entry >= CATALOGUE_SIZE) return -1;
    const std::string& name = catalogue.entries[entry].name;

    for (size_t slot = 0; slot < rules.class_rules.size(); ++slot) {
        const std::string& pattern = rules.class_rules[slot].pattern;
        if (pattern.empty()) return -1;
        const bool matched = (pattern.size() >= 2 && pattern[0] == '*')
                                 ? first_letter_matches(pattern, name)
                                 : pieces_match(pattern, name);
        if (matched) return static_cast<int>(slot);
    }
    return -1;
}
