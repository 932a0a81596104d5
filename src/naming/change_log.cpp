// The change log: one line per name change the run sets out to make, shown
// on the console and appended to MTXLog.
#include "naming/rename.h"

#include "messages/messages.h"
#include "naming/names.h"
#include "platform/platform.h"
#include "state/run_options.h"
#include "text/name_text.h"
#include "text/system_profile.h"

void log_name_change(Messages& messages, const RunOptions& o, const std::string& present_name,
                     const std::string& canonical_name) {
    if (!o.changes) return;

    std::string new_name = canonical_name;
    if (o.sep) apply_separator(o, new_name);
    std::string old_name = name_without_extension(present_name);
    if (!o.log_all_changes && old_name == new_name) return;

    File log = open_output_file(messages, output_base_name("Log"), "a");
    const std::string old_field = "Old: \"" + old_name + "\"";
    const std::string new_field = "New: \"" + new_name + "\"";
    const std::string line = o.changes_reverse ? old_field + "  " + new_field + "\n"
                                               : new_field + "  " + old_field + "\n";
    // Straight to the console: the names may hold '%', and the echo is not
    // meant for the message log.
    if (!messages.quiet) write_stdout(line);
    append_output_record(messages, log, output_base_name("Log"), line);
    close_output_file(messages, log, output_base_name("Log"));
}
