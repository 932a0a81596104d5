// Console messages and the naming and opening of output files.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

struct Run;

// Formats one message (at most 511 characters; longer ones are cut), copies
// it to the message log when logmsgs is on and shows it unless quiet is on.
void msg_printf(Run& run, const char* format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

// Prints, as messages, the path refusals the platform layer holds for its
// callers (msg_printf does so before its own text).
void report_path_refusals(Run& run);

// Opens a list, log or database file by its base name: names holding ".db"
// live in the program directory, everything else in the start directory
// with ".txt" added, falling back to "C:\". The result is not open on failure.
// A symbolic link in the file's place is named (report_link) and not
// written through; `refused_link` tells the caller, whose own failure
// message would repeat it.
File open_output_file(Run& run, const std::string& base_name, const char* mode, bool* refused_link = nullptr);

// What report_link says became of a link met in place of a file or folder.
inline constexpr char LINK_NOT_WRITTEN[] = "not written";
inline constexpr char LINK_NOTHING_MOVED[] = "nothing moved into it";

// "NAME is a symbolic link: OUTCOME", once per run for each `key` (the
// link's full path, or its name where only one folder is involved).
void report_link(Run& run, const std::string& key, const std::string& shown_name, const char* outcome);

// The path open_output_file tries first for a base name.
std::string output_file_path(const Run& run, const std::string& base_name);

// The one way to add to an output file that grows from run to run (the
// scan listing, the change log, the message log, the error logs, the
// duplicates of one run). `file` is that file opened with "a" through
// open_output_file, or not open (nothing is written then). The record (a
// line, or the lines that belong together) lands whole or not at all; the
// first time a file of this base name fails in the run, the run names it
// ("Unable to write %s") and adds nothing more to it, so a later record can
// never be glued to a cut one and the message is not repeated.
void append_output_record(Run& run, File& file, const std::string& base_name, std::string_view record);

// Closes a file of append_output_record, naming it as that does if the
// close fails.
void close_output_file(Run& run, File& file, const std::string& base_name);

// Gives up a file of append_output_record for the rest of the run, as a
// failing write does: named once ("Unable to write %s", unless `name_it`
// is off because the caller's own notice named it), and never added to
// again. For a file that could not even be opened.
void give_up_output(Run& run, const std::string& base_name, bool name_it = true);
// Whether a file of that base name was given up in this run.
bool output_given_up(const Run& run, const std::string& base_name);
