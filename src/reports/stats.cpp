// The one-line statistics of the catalogue's own name tags, printed after
// the catalogue is loaded.
#include <string>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "reports/report_text.h"
#include "reports/reports.h"
#include "state/run_options.h"

void print_catalogue_stats(const Catalogue& catalogue, const RunOptions& options, Messages& messages) {
    // The export's output is meant to be a clean CRC file.
    if (options.mess_export != 0) return;
    int hacks = 0, redumps = 0, bad = 0, unclassed = 0;
    for (const CatalogueEntry& entry : catalogue.entries) {
        const std::string& name = entry.name;
        auto has = [&name](const char* tag) { return name.find(tag) != std::string::npos; };
        if (has("[h") || has("[t") || has("Hack)")) hacks++;
        if (has("[!]")) redumps++;
        if (has("[b") || has("[o")) bad++;
        if (has("ZZZ_")) unclassed++;
    }
    std::string unclassed_text = unclassed > 0 ? format_text(" (%d unclassed)", unclassed) : std::string();
    msg_printf(messages, "\nStats: %d entries%s, %d redumps, %d hacks/trainers, %d bad/overdumps\n", CATALOGUE_SIZE,
               unclassed_text.c_str(), redumps, hacks, bad);
}
