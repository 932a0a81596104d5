// The Miss list: every catalogue entry the collection lacks, leaving out the
// classes the configuration marks as not worth missing.
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "reports/report_text.h"
#include "reports/reports.h"
#include "state/run_options.h"
#include "text/system_profile.h"

void write_miss_list(const CollectionLists& lists, Messages& messages) {
    const ClassRules& rules = lists.rules;
    std::vector<int> missing;
    int excluded = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (lists.collection.have[size_t(i)] != 0) continue;
        int rule = classify_entry(rules, lists.catalogue, i);
        if (rule >= 0 && size_t(rule) < rules.class_rules.size() && !rules.class_rules[size_t(rule)].counts_as_missing)
            excluded++;
        else
            missing.push_back(i);
    }

    const SummaryWords words = summary_words(lists.options.oldformat);
    std::string suffix = excluded > 0 && lists.options.oldformat ? format_text(" (%d excluded)", excluded) : std::string();
    // The total leaves the excluded entries out even when the suffix is not shown.
    std::string summary = format_text("You are missing %d of %d known %s %s (%s)%s\n\n", int(missing.size()),
                                      CATALOGUE_SIZE - excluded, SYSTEM.long_name, words.first, words.second,
                                      suffix.c_str());

    std::string base = output_base_name("Miss");
    bool link = false;
    File list = open_output_file(messages, base, "w", &link);
    msg_printf(messages, "%s", summary.c_str());
    if (!list.is_open()) {
        if (!link) msg_printf(messages, "Unable to write %s\n", (base + ".txt").c_str());
        return;
    }
    // The leading blank lets the previous-Have-list reader skip the summary.
    write_report_text(list, " " + summary);
    for (int i : missing) write_report_text(list, lists.catalogue.entries[size_t(i)].name + "\n");
    close_report_file(messages, list, base + ".txt");
}
