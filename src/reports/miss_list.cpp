// The Miss list: every catalogue entry the collection lacks, leaving out the
// classes the configuration marks as not worth missing.
#include <string>
#include <vector>

#include "messages/messages.h"
#include "reports/report_text.h"
#include "reports/reports.h"
#include "state/run_state.h"
#include "text/system_profile.h"

void write_miss_list(Run& run) {
    std::vector<int> missing;
    int excluded = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (run.collection.have[i] != 0) continue;
        int rule = classify_entry(run.rules, run.catalogue, i);
        if (rule >= 0 && size_t(rule) < run.rules.class_rules.size() && !run.rules.class_rules[size_t(rule)].counts_as_missing)
            excluded++;
        else
            missing.push_back(i);
    }

    const char *first, *second;
    summary_words(run, first, second);
    std::string suffix = excluded > 0 && run.options.oldformat ? format_text(" (%d excluded)", excluded) : std::string();
    // The total leaves the excluded entries out even when the suffix is not shown.
    std::string summary = format_text("You are missing %d of %d known %s %s (%s)%s\n\n", int(missing.size()),
                                      CATALOGUE_SIZE - excluded, SYSTEM.long_name, first, second, suffix.c_str());

    std::string base = output_base_name("Miss");
    bool link = false;
    File list = open_output_file(run.messages, base, "w", &link);
    msg_printf(run.messages, "%s", summary.c_str());
    if (!list.is_open()) {
        if (!link) msg_printf(run.messages, "Unable to write %s\n", (base + ".txt").c_str());
        return;
    }
    // The leading blank lets the previous-Have-list reader skip the summary.
    write_report_text(list, " " + summary);
    for (int i : missing) write_report_text(list, run.catalogue.entries[size_t(i)].name + "\n");
    close_report_file(run, list, base + ".txt");
}
