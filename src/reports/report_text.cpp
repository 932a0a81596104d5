// Formatting and file-closing helpers shared by the Have, Miss and duplicate
// lists and the database writer.
#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>

#include "messages/messages.h"
#include "state/run_state.h"
#include "text/system_profile.h"

std::string format_text(const char* format, ...) {
    char buffer[MESSAGE_LIMIT];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    return buffer;
}

void summary_words(const Run& run, const char*& first, const char*& second) {
    first = run.options.oldformat ? SYSTEM.version : SYSTEM.item_word;
    second = run.options.oldformat ? SYSTEM.item_word : SYSTEM.version;
}

bool write_report_text(File& file, const std::string& text) {
    if (!file.is_open()) return true;
    return file.write_text(text);
}

bool close_report_file(Run& run, File& file, const std::string& shown_name) {
    if (!file.is_open()) return true;
    if (file.close()) return true;
    msg_printf(run.messages, "Unable to write %s\n", shown_name.c_str());
    return false;
}
