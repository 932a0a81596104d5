// The audit reports: checks of the catalogue's own names (length, bracket
// balance) and of the classification rules (unclassed entries, matches per
// rule). No file of the collection is looked at.
#include <string>
#include <vector>

#include "messages/messages.h"
#include "naming/names.h"
#include "reports/reports.h"
#include "state/run_state.h"

namespace {

void audit_name_lengths(Run& run) {
    msg_printf(run.messages, "Joliet CD filename length errors:\n");
    bool listed = false;
    for (const CatalogueEntry& entry : run.catalogue.entries) {
        if (entry.name.size() <= JOLIET_NAME_LIMIT) continue;
        msg_printf(run.messages, "[%03d] %s\n", int(entry.name.size()), entry.name.c_str());
        listed = true;
    }
    msg_printf(run.messages, listed ? "\n" : "No errors found\n");
}

void audit_unclassed_entries(Run& run) {
    msg_printf(run.messages, "Unmatched listings in %s\n", CLASS_FILE_NAME);
    // Tries the file again when the start-up read found none.
    load_class_rules(run.rules, run.messages, run.options.system_tag);
    if (run.rules.class_rules.empty() || run.rules.class_rules[0].pattern.empty()) {
        msg_printf(run.messages, "%s not found or no entries for %s\n", CLASS_FILE_NAME, run.options.system_tag.c_str());
        return;
    }
    bool listed = false;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (classify_entry(run.rules, run.catalogue, i) != -1) continue;
        msg_printf(run.messages, "%s\n", run.catalogue.entries[size_t(i)].name.c_str());
        listed = true;
    }
    msg_printf(run.messages, listed ? "\n" : "[None found]\n");
}

// Prints every group from its opening to its closing character, one group
// per line (a nested group ends the line at its own closing character), and
// names whose count does not come back to zero. A stray closing character
// sends the depth negative, so what follows it is shown up to the point
// where the depth is back at zero. Under quiet only the unmatched lines
// are printed.
void audit_bracket_pairs(Run& run, char open, char close, const char* unmatched_format) {
    const bool quiet = run.messages.quiet;
    for (const CatalogueEntry& entry : run.catalogue.entries) {
        int depth = 0;
        for (char c : entry.name) {
            if (c == open) depth++;
            if (depth != 0 && !quiet) msg_printf(run.messages, "%c", c);
            if (c == close) {
                depth--;
                if (!quiet) msg_printf(run.messages, "\n");
            }
        }
        if (depth != 0) msg_printf(run.messages, unmatched_format, entry.name.c_str());
    }
}

}  // namespace

void report_pattern_matches(Run& run) {
    msg_printf(run.messages, "\n");
    msg_printf(run.messages, " Matches  Pattern\n");
    msg_printf(run.messages, "\n");
    const std::vector<ClassRule>& rules = run.rules.class_rules;
    std::vector<int> counts(rules.size(), 0);
    int unmatched = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        int rule = classify_entry(run.rules, run.catalogue, i);
        if (rule >= 0 && size_t(rule) < counts.size())
            counts[size_t(rule)]++;
        else
            unmatched++;
    }
    // Rules behind an empty pattern can never match, but listing them with
    // their zero shows the user that they are dead.
    for (size_t slot = 0; slot < rules.size(); slot++) {
        if (rules[slot].pattern.empty()) continue;
        msg_printf(run.messages, "%5d     %s\n", counts[slot], rules[slot].pattern.c_str());
    }
    if (unmatched != 0) {
        msg_printf(run.messages, "\n");
        msg_printf(run.messages, "%d Unmatched Entries (use audit2 to list)\n", unmatched);
    }
}

void run_audits(Run& run) {
    const RunOptions& o = run.options;
    if (o.audit1) audit_name_lengths(run);
    if (o.audit2) audit_unclassed_entries(run);
    if (o.audit3) audit_bracket_pairs(run, '(', ')', "unmatched () %s\n");
    if (o.audit4) audit_bracket_pairs(run, '[', ']', "unmatched [] %s\n");
    if (o.audit5) report_pattern_matches(run);
}
