// Helpers shared by the report writers: printf-style formatting into a
// bounded text, the list summary words, and closing a list file so that a
// failed write is noticed.
#pragma once

#include <string>

#include "platform/platform.h"

struct Messages;

// Formats like printf into a message-sized buffer (longer texts are cut).
std::string format_text(const char* format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// The two words after the system name in the list summaries: the item word
// and the version, or the other way round under oldformat.
struct SummaryWords {
    const char* first;
    const char* second;
};
SummaryWords summary_words(bool oldformat);

// Writes text to a list file that may not be open. A failed write shows
// when the file is closed.
void write_report_text(File& file, const std::string& text);

// Closes a file from open_output_file when it is open. A "w"/"wb" file only
// replaces its target when every write succeeded, so a failure here means
// the previous file is still in place: say so rather than let the run look
// complete.
void close_report_file(Messages& messages, File& file, const std::string& shown_name);
