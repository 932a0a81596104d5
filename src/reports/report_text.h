// Helpers shared by the report writers: printf-style formatting into a
// bounded text, the list summary words, and closing a list file so that a
// failed write is noticed.
#pragma once

#include <string>

#include "platform/platform.h"

struct Run;

// Formats like printf into a message-sized buffer (longer texts are cut).
std::string format_text(const char* format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// The two words after the system name in the list summaries: the item word
// and the version, or the other way round under oldformat.
void summary_words(const Run& run, const char*& first, const char*& second);

// Writes text to a list file that may not be open; false when it is open and
// the write failed.
bool write_report_text(File& file, const std::string& text);

// Closes a file from open_output_file when it is open. A "w"/"wb" file only
// replaces its target when every write succeeded, so a failure here means
// the previous file is still in place: say so rather than let the run look
// complete. False on failure.
bool close_report_file(Run& run, File& file, const std::string& shown_name);
