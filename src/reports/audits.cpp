// The audit reports: checks of the catalogue's own names (length, bracket
// balance) and of the classification rules (unclassed entries, matches per
// rule). No file of the collection is looked at.
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "naming/names.h"
#include "reports/reports.h"
#include "state/run_options.h"

namespace {

void audit_name_lengths(const Catalogue& catalogue, Messages& messages) {
    msg_printf(messages, "Joliet CD filename length errors:\n");
    bool listed = false;
    for (const CatalogueEntry& entry : catalogue.entries) {
        if (entry.name.size() <= JOLIET_NAME_LIMIT) continue;
        msg_printf(messages, "[%03d] %s\n", int(entry.name.size()), entry.name.c_str());
        listed = true;
    }
    msg_printf(messages, listed ? "\n" : "No errors found\n");
}

void audit_unclassed_entries(const Catalogue& catalogue, ClassRules& rules, const std::string& system_tag,
                             Messages& messages) {
    msg_printf(messages, "Unmatched listings in %s\n", CLASS_FILE_NAME);
    // Tries the file again when the start-up read found none.
    load_class_rules(rules, messages, system_tag);
    if (rules.class_rules.empty() || rules.class_rules[0].pattern.empty()) {
        msg_printf(messages, "%s not found or no entries for %s\n", CLASS_FILE_NAME, system_tag.c_str());
        return;
    }
    bool listed = false;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (classify_entry(rules, catalogue, i) != -1) continue;
        msg_printf(messages, "%s\n", catalogue.entries[size_t(i)].name.c_str());
        listed = true;
    }
    msg_printf(messages, listed ? "\n" : "[None found]\n");
}

// Prints every group from its opening to its closing character, one group
// per line (a nested group ends the line at its own closing character), and
// names whose count does not come back to zero. A stray closing character
// sends the depth negative, so what follows it is shown up to the point
// where the depth is back at zero. Under quiet only the unmatched lines
// are printed.
void audit_bracket_pairs(const Catalogue& catalogue, Messages& messages, char open, char close,
                         const char* unmatched_format) {
    const bool quiet = messages.quiet;
    for (const CatalogueEntry& entry : catalogue.entries) {
        int depth = 0;
        for (char c : entry.name) {
            if (c == open) depth++;
            if (depth != 0 && !quiet) msg_printf(messages, "%c", c);
            if (c == close) {
                depth--;
                if (!quiet) msg_printf(messages, "\n");
            }
        }
        if (depth != 0) msg_printf(messages, unmatched_format, entry.name.c_str());
    }
}

void report_pattern_matches(const Catalogue& catalogue, const ClassRules& rules, Messages& messages) {
    msg_printf(messages, "\n");
    msg_printf(messages, " Matches  Pattern\n");
    msg_printf(messages, "\n");
    const std::vector<ClassRule>& slots = rules.class_rules;
    std::vector<int> counts(slots.size(), 0);
    int unmatched = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        int rule = classify_entry(rules, catalogue, i);
        if (rule >= 0 && size_t(rule) < counts.size())
            counts[size_t(rule)]++;
        else
            unmatched++;
    }
    // Rules behind an empty pattern can never match, but listing them with
    // their zero shows the user that they are dead.
    for (size_t slot = 0; slot < slots.size(); slot++) {
        if (slots[slot].pattern.empty()) continue;
        msg_printf(messages, "%5d     %s\n", counts[slot], slots[slot].pattern.c_str());
    }
    if (unmatched != 0) {
        msg_printf(messages, "\n");
        msg_printf(messages, "%d Unmatched Entries (use audit2 to list)\n", unmatched);
    }
}

}  // namespace

void run_audits(const RunOptions& options, const Catalogue& catalogue, ClassRules& rules, Messages& messages) {
    if (options.audit1) audit_name_lengths(catalogue, messages);
    if (options.audit2) audit_unclassed_entries(catalogue, rules, options.system_tag, messages);
    if (options.audit3) audit_bracket_pairs(catalogue, messages, '(', ')', "unmatched () %s\n");
    if (options.audit4) audit_bracket_pairs(catalogue, messages, '[', ']', "unmatched [] %s\n");
    if (options.audit5) report_pattern_matches(catalogue, rules, messages);
}
