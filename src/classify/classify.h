// The classification file: rules that sort catalogue entries into classes
// (directory, extension, Miss-list flag), and the list of image extensions.
#pragma once

#include <string>
#include <vector>

struct Catalogue;
struct Messages;

inline constexpr int MAX_CLASS_RULES = 999;
inline constexpr size_t CLASS_LINE_LIMIT = 253;
inline constexpr char CLASS_FILE_NAME[] = "LumoInfo.cfg";

struct ClassRule {
    std::string pattern;
    std::string directory;   // ends in a backslash once stored
    std::string extension;   // without a dot, at most 5 characters
    bool counts_as_missing = true;
};

struct ClassRules {
    // MAX_CLASS_RULES slots; a slot with an empty pattern ends the table.
    std::vector<ClassRule> class_rules = std::vector<ClassRule>(MAX_CLASS_RULES);
    bool class_rules_loaded = false;
    std::string scan_extensions;   // the run's active extension list
};

// Reads the section `system_tag` of LumoInfo.cfg (beside the program, else
// in the user's configuration folder) into rules, once.
void load_class_rules(ClassRules& rules, Messages& messages, const std::string& system_tag);

// Slot of the first rule that matches the entry's canonical name, or -1.
int classify_entry(const ClassRules& rules, const Catalogue& catalogue, int entry);
