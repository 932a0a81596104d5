// Console messages and the naming and opening of output files, with the
// small record they need: what the user asked to see and log, and where the
// run's files go.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

struct RunDirectories {
    std::string start_directory;     // empty until the driver records it
    std::string program_directory;   // ends with a backslash
    // Where the database is read and written, and where LumoInfo.cfg is
    // looked for when it is not beside the program: the program directory,
    // or the user's own folders when that cannot be written (user_home).
    std::string database_directory;
    std::string config_directory;
    bool user_home = false;
    // Off when the program's folder is no place for the database and no
    // folder of the user's could be found: it is read, never written.
    bool database_writable = true;
};

// Everything that prints or names an output file takes this record, not
// the run: quiet and logmsgs follow the command line as it is parsed.
struct Messages {
    bool quiet = false;
    bool logmsgs = false;
    RunDirectories dirs;
    File message_log;
    bool opening_message_log = false;  // keeps the log's own open from logging
    // Base names of the appended files given up in this run (a write, the
    // close or the open failed): named once, then left alone.
    std::vector<std::string> given_up_outputs;
    // Links found in place of the run's own files and folders, named once.
    std::unordered_set<std::string> reported_links;
};

// Formats one message (at most 511 characters; longer ones are cut), copies
// it to the message log when logmsgs is on and shows it unless quiet is on.
void msg_printf(Messages& messages, const char* format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

// Prints, as messages, the path refusals the platform layer holds for its
// callers (msg_printf does so before its own text).
void report_path_refusals(Messages& messages);

// Opens a list, log or database file by its base name: names holding ".db"
// live in the program directory, everything else in the start directory
// with ".txt" added, falling back to "C:\". The result is not open on failure.
// A symbolic link in the file's place is named (report_link) and not
// written through; `refused_link` tells the caller, whose own failure
// message would repeat it.
File open_output_file(Messages& messages, const std::string& base_name, const char* mode, bool* refused_link = nullptr);

// What report_link says became of a link met in place of a file or folder.
inline constexpr char LINK_NOT_WRITTEN[] = "not written";
inline constexpr char LINK_NOTHING_MOVED[] = "nothing moved into it";

// "NAME is a symbolic link: OUTCOME", once per run for each `key` (the
// link's full path, or its name where only one folder is involved).
void report_link(Messages& messages, const std::string& key, const std::string& shown_name, const char* outcome);

// The path open_output_file tries first for a base name.
std::string output_file_path(const Messages& messages, const std::string& base_name);

// The one way to add to an output file that grows from run to run (the
// scan listing, the change log, the message log, the error logs, the
// duplicates of one run). `file` is that file opened with "a" through
// open_output_file, or not open (nothing is written then). The record (a
// line, or the lines that belong together) lands whole or not at all; the
// first time a file of this base name fails in the run, the run names it
// ("Unable to write %s") and adds nothing more to it, so a later record can
// never be glued to a cut one and the message is not repeated.
void append_output_record(Messages& messages, File& file, const std::string& base_name, std::string_view record);

// Closes a file of append_output_record, naming it as that does if the
// close fails.
void close_output_file(Messages& messages, File& file, const std::string& base_name);

// Gives up a file of append_output_record for the rest of the run, as a
// failing write does: named once ("Unable to write %s", unless `name_it`
// is off because the caller's own notice named it), and never added to
// again. For a file that could not even be opened.
void give_up_output(Messages& messages, const std::string& base_name, bool name_it = true);
// Whether a file of that base name was given up in this run.
bool output_given_up(const Messages& messages, const std::string& base_name);
