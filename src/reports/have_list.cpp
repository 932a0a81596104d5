// The Have list with the collection database, and the
// two duplicate lists: held more than once overall, and found more than once
// in this run.
#include <cstdint>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "reports/report_text.h"
#include "reports/reports.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// The counters are single bytes read as signed; counting stops at 127, so
// the value never turns negative.
int counter_value(uint8_t counter) { return int(int8_t(counter)); }

bool write_bytes(File& file, const std::vector<uint8_t>& bytes) {
    return bytes.empty() || file.write(bytes.data(), bytes.size());
}

}  // namespace

void write_have_list(Run& run) {
    int held = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (run.collection.have[i] != 0) held++;
    // An empty collection leaves the previous lists and database alone.
    if (held == 0) return;

    const std::string have_base = output_base_name("Have");
    bool link = false;
    File have_list = open_output_file(run.messages, have_base, "w", &link);
    if (!have_list.is_open()) {
        // Nothing is written then, the database included, so that the list
        // and the database never tell different stories.
        if (!link) msg_printf(run.messages, "Unable to write %s\n", (have_base + ".txt").c_str());
        return;
    }

    const std::string db_name = database_file_name();
    const std::string db_shown = shown_database_name(run.messages.dirs);
    File database;
    if (!run.options.nodb) {
        database = open_output_file(run.messages, db_name, "wb", &link);
        if (database.is_open())
            write_bytes(database, database_header());
        else if (!link)
            msg_printf(run.messages, "Unable to write %s, it was not updated\n", db_shown.c_str());
    }

    const char *first, *second;
    summary_words(run, first, second);
    std::string summary =
        format_text("You have %d of %d known %s %s (%s)\n\n", held, CATALOGUE_SIZE, SYSTEM.long_name, first, second);
    msg_printf(run.messages, "%s", summary.c_str());
    write_report_text(have_list, " " + summary);
    if (run.options.nodb) msg_printf(run.messages, "NODB specified, %s was not updated\n", db_shown.c_str());

    const std::string dupes_total_base = output_base_name("DupesG");
    const std::string dupes_session_base = output_base_name("DupesL");
    File dupes_total, dupes_session;
    // This run's duplicates go to their list as one block, whole or not at all.
    std::string session_block;
    bool total_dupes_seen = false, session_dupes_seen = false;
    int duplicates = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (run.collection.have[i] == 0) continue;
        const CatalogueEntry& entry = run.catalogue.entries[size_t(i)];
        write_report_text(have_list, entry.name + "\n");
        if (database.is_open()) {
            std::vector<uint8_t> crc;
            append_database_crc(crc, entry.crc);
            write_bytes(database, crc);
        }
        int have = counter_value(run.collection.have[i]);
        if (have > 1) {
            duplicates++;
            // Opened on the first such entry only: a run without duplicates
            // keeps the previous list, and a list that cannot be opened is
            // not tried again for every entry.
            if (!total_dupes_seen) {
                total_dupes_seen = true;
                dupes_total = open_output_file(run.messages, dupes_total_base, "w");
            }
            write_report_text(dupes_total, format_text("%s [%ld copies]\n", entry.name.c_str(), long(have)));
        }
        int copies = counter_value(run.collection.copies[i]);
        if (copies > 1) {
            if (!session_dupes_seen) {
                session_dupes_seen = true;
                msg_printf(run.messages, "Multiple copies of the following were found (this session):\n");
                dupes_session = open_output_file(run.messages, dupes_session_base, "a");
            }
            std::string line = format_text("%s [%ld copies]\n", entry.name.c_str(), long(copies));
            msg_printf(run.messages, "%s", line.c_str());
            session_block += line;
        }
    }

    close_report_file(run, have_list, have_base + ".txt");
    close_report_file(run, database, db_shown);
    close_report_file(run, dupes_total, dupes_total_base + ".txt");
    append_output_record(run.messages, dupes_session, dupes_session_base, session_block);
    close_output_file(run.messages, dupes_session, dupes_session_base);

    if (duplicates > 0) msg_printf(run.messages, "%d duplicates in total were found (previous + this session)\n", duplicates);
}
