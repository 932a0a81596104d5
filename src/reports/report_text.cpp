// Formatting and file-closing helpers shared by the Have, Miss and duplicate
// lists and the database writer.
#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>

#include "messages/messages.h"
#include "text/system_profile.h"

std::string format_text(const char* format, ...) {
    char buffer[MESSAGE_LIMIT];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A text cut to fit still gives n >= 0, the length it would have had, so only a formatting
    // error comes back empty.
    if (n < 0) return {};
    return buffer;
}

SummaryWords summary_words(bool oldformat) {
    if (oldformat) return {SYSTEM.version, SYSTEM.item_word};
    return {SYSTEM.item_word, SYSTEM.version};
}

void write_report_text(File& file, const std::string& text) {
    if (file.is_open()) (void)file.write_text(text);
}

void close_report_file(Messages& messages, File& file, const std::string& shown_name) {
    // The open test comes first, so a file that was never opened, such as the database under nodb,
    // is passed over without a message.
    if (file.is_open() && !file.close()) msg_printf(messages, "Unable to write %s\n", shown_name.c_str());
}
