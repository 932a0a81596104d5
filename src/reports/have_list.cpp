// The Have list with the collection database, and the two duplicate lists:
// held more than once overall, and found more than once in this run.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "reports/report_text.h"
#include "reports/reports.h"
#include "state/run_options.h"
#include "text/system_profile.h"

namespace {

// The counters are single bytes read as signed; counting stops at 127, so
// the value never turns negative.
int counter_value(uint8_t counter) { return int(int8_t(counter)); }

// Calls visit(entry) for every entry the collection holds, in catalogue
// order.
template <typename Visit>
void for_each_held(const CollectionLists& lists, Visit visit) {
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (lists.collection.have[size_t(i)] != 0) visit(i, lists.catalogue.entries[size_t(i)]);
}

// Not open when it cannot be opened, which is said unless a link in its
// place was refused (and named) instead.
File open_have_list(Messages& messages, const std::string& base) {
    bool link = false;
    File have_list = open_output_file(messages, base, "w", &link);
    if (!have_list.is_open() && !link) msg_printf(messages, "Unable to write %s\n", (base + ".txt").c_str());
    return have_list;
}

// The database opened for rewriting with its header written; not open
// under nodb or when it cannot be opened (said as for the Have list).
File open_database(const RunOptions& options, Messages& messages, const std::string& shown) {
    if (options.nodb) return File();
    bool link = false;
    File database = open_output_file(messages, database_file_name(), "wb", &link);
    if (database.is_open()) {
        const std::vector<uint8_t> header = database_header();
        (void)database.write(header.data(), header.size());
    } else if (!link) {
        msg_printf(messages, "Unable to write %s, it was not updated\n", shown.c_str());
    }
    return database;
}

// The summary, on the console and at the head of the list, then the names.
void write_have_entries(File& have_list, const CollectionLists& lists, int held, Messages& messages) {
    const SummaryWords words = summary_words(lists.options.oldformat);
    std::string summary = format_text("You have %d of %d known %s %s (%s)\n\n", held, CATALOGUE_SIZE,
                                      SYSTEM.long_name, words.first, words.second);
    msg_printf(messages, "%s", summary.c_str());
    write_report_text(have_list, " " + summary);
    for_each_held(lists, [&](int, const CatalogueEntry& entry) { write_report_text(have_list, entry.name + "\n"); });
}

void write_database_entries(File& database, const CollectionLists& lists, const std::string& shown,
                            Messages& messages) {
    if (lists.options.nodb) {
        msg_printf(messages, "NODB specified, %s was not updated\n", shown.c_str());
        return;
    }
    if (!database.is_open()) return;
    std::vector<uint8_t> crcs;
    for_each_held(lists, [&](int, const CatalogueEntry& entry) { append_database_crc(crcs, entry.crc); });
    (void)database.write(crcs.data(), crcs.size());
}

// The entries held more than once, replacing the previous list; a run
// without any keeps that list. Returns their number.
int write_total_duplicates(File& list, const std::string& base, const CollectionLists& lists, Messages& messages) {
    std::string text;
    int duplicates = 0;
    for_each_held(lists, [&](int i, const CatalogueEntry& entry) {
        const int have = counter_value(lists.collection.have[size_t(i)]);
        if (have <= 1) return;
        duplicates++;
        text += format_text("%s [%ld copies]\n", entry.name.c_str(), long(have));
    });
    if (duplicates == 0) return 0;
    list = open_output_file(messages, base, "w");
    write_report_text(list, text);
    return duplicates;
}

// The entries found more than once in this run, on the console; the list is
// opened with the first of them, and its lines come back as the one block
// that is appended to it, whole or not at all.
std::string report_session_duplicates(File& list, const std::string& base, const CollectionLists& lists,
                                      Messages& messages) {
    std::string block;
    for_each_held(lists, [&](int i, const CatalogueEntry& entry) {
        const int copies = counter_value(lists.collection.copies[size_t(i)]);
        if (copies <= 1) return;
        if (block.empty()) {
            msg_printf(messages, "Multiple copies of the following were found (this session):\n");
            list = open_output_file(messages, base, "a");
        }
        std::string line = format_text("%s [%ld copies]\n", entry.name.c_str(), long(copies));
        msg_printf(messages, "%s", line.c_str());
        block += line;
    });
    return block;
}

}  // namespace

void write_have_list(const CollectionLists& lists, Messages& messages) {
    int held = 0;
    for_each_held(lists, [&](int, const CatalogueEntry&) { held++; });
    // An empty collection leaves the previous lists and database alone.
    if (held == 0) return;

    const std::string have_base = output_base_name("Have");
    File have_list = open_have_list(messages, have_base);
    // Without the Have list nothing is written, the database included, so
    // that the list and the database never tell different stories.
    if (!have_list.is_open()) return;
    const std::string db_shown = shown_database_name(messages.dirs);
    File database = open_database(lists.options, messages, db_shown);

    write_have_entries(have_list, lists, held, messages);
    write_database_entries(database, lists, db_shown, messages);
    const std::string total_base = output_base_name("DupesG");
    File dupes_total;
    const int duplicates = write_total_duplicates(dupes_total, total_base, lists, messages);
    const std::string session_base = output_base_name("DupesL");
    File dupes_session;
    const std::string session_block = report_session_duplicates(dupes_session, session_base, lists, messages);

    // Closed once everything is on the console, so that a list which could
    // not replace its previous one is named after the entries, before the
    // count.
    close_report_file(messages, have_list, have_base + ".txt");
    close_report_file(messages, database, db_shown);
    close_report_file(messages, dupes_total, total_base + ".txt");
    append_output_record(messages, dupes_session, session_base, session_block);
    close_output_file(messages, dupes_session, session_base);

    if (duplicates > 0) msg_printf(messages, "%d duplicates in total were found (previous + this session)\n", duplicates);
}
