// Every console message and every list, log and database file goes through
// here: msg_printf for the first, open_output_file for the second.
#include "messages/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "text/system_profile.h"

namespace {

// Longest path open_output_file builds; a longer one is refused rather than
// cut, since a cut path would name some other file.
constexpr size_t OUTPUT_PATH_LIMIT = 511;

std::string with_txt(const std::string& name) {
    return name.find(".txt") == std::string::npos ? name + ".txt" : name;
}

// Opens path unless it is too long; then says so, naming only the file, as
// the whole path would not fit the message. A link in the file's place is
// named once per run (as `link_name` where given) and sets `link`.
File open_if_fits(Messages& messages, const std::string& path, const std::string& file_name, const char* mode, bool& link,
                  const std::string* link_name = nullptr) {
    if (path.size() > OUTPUT_PATH_LIMIT) {
        msg_printf(messages, "Cannot open %s: its path is longer than %d characters\n", file_name.c_str(),
                   int(OUTPUT_PATH_LIMIT));
        return File();
    }
    uint32_t error = PLATFORM_OK;
    File file = open_file(path, mode, &error);
    link = error == ERROR_STOPPED_ON_SYMLINK;
    if (link) report_link(messages, path, link_name != nullptr ? *link_name : file_name, LINK_NOT_WRITTEN);
    return file;
}

}  // namespace

bool output_given_up(const Messages& messages, const std::string& base_name) {
    const auto& names = messages.given_up_outputs;
    return std::find(names.begin(), names.end(), base_name) != names.end();
}

// Marked before it is named, so that a message log that fails is not
// written to (or reopened) by its own notice.
void give_up_output(Messages& messages, const std::string& base_name, bool name_it) {
    if (output_given_up(messages, base_name)) return;
    messages.given_up_outputs.push_back(base_name);
    if (name_it) msg_printf(messages, "Unable to write %s\n", with_txt(base_name).c_str());
}

void append_output_record(Messages& messages, File& file, const std::string& base_name, std::string_view record) {
    if (!file.is_open() || output_given_up(messages, base_name)) return;
    if (!file.append_record(record)) give_up_output(messages, base_name);
}

void close_output_file(Messages& messages, File& file, const std::string& base_name) {
    if (!file.is_open()) return;
    if (!file.close()) give_up_output(messages, base_name);
}

namespace {

// Shows one message unless quiet is on and copies it to the message log
// when logmsgs is on. While the log itself is being opened its fallback
// notice goes to the console only; logging it would reopen the log from
// inside the open. So do the refusals of the log's own path.
void emit(Messages& messages, const std::string& text) {
    const std::string log_base = output_base_name("Msgs");
    const bool log_it = messages.logmsgs && !messages.opening_message_log && !output_given_up(messages, log_base);
    if (log_it && !messages.message_log) {
        messages.opening_message_log = true;
        messages.message_log = open_output_file(messages, log_base, "a");
        messages.opening_message_log = false;
        std::string refusal;
        while (take_path_refusal(refusal))
            if (!messages.quiet) write_stdout(refusal);
    }
    if (!messages.quiet) write_stdout(text);
    // After the console, so that a notice of the log's own failure follows
    // the message it could not keep.
    if (log_it) append_output_record(messages, messages.message_log, log_base, text);
}

}  // namespace

void report_path_refusals(Messages& messages) {
    std::vector<std::string> pending;
    std::string refusal;
    while (take_path_refusal(refusal)) pending.push_back(std::move(refusal));
    for (const std::string& text : pending) emit(messages, text);
}

void msg_printf(Messages& messages, const char* format, ...) {
    std::string text(MESSAGE_LIMIT, '\0');
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (n < 0) return;
    text.resize(std::min(size_t(n), MESSAGE_LIMIT - 1));
    // A refusal comes before whatever its caller says about the failure.
    report_path_refusals(messages);
    emit(messages, text);
}

// The database's folder: the program's, unless the driver chose another.
static const std::string& database_directory(const Messages& messages) {
    return messages.dirs.database_directory.empty() ? messages.dirs.program_directory : messages.dirs.database_directory;
}

std::string output_file_path(const Messages& messages, const std::string& base_name) {
    if (base_name.find(".db") != std::string::npos) return database_directory(messages) + base_name;
    std::string path = messages.dirs.start_directory;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + with_txt(base_name);
}

void report_link(Messages& messages, const std::string& key, const std::string& shown_name, const char* outcome) {
    if (!messages.reported_links.insert(key).second) return;
    msg_printf(messages, "%s is a symbolic link: %s\n", shown_name.c_str(), outcome);
}

// A link in the file's place ends the attempt: the fallback would put the
// output somewhere the user did not look for it, and the link is named.
File open_output_file(Messages& messages, const std::string& base_name, const char* mode, bool* refused_link) {
    bool link = false;
    if (refused_link != nullptr) *refused_link = false;
    if (base_name.find(".db") != std::string::npos) {
        if (database_directory(messages).empty()) return File();
        if (!messages.dirs.database_writable && mode[0] != 'r') return File();
        // The user's own folder is made when the database is first written.
        if (messages.dirs.user_home && mode[0] != 'r') create_directory_path(messages.dirs.database_directory);
        // Named in full where it lives in the user's folder, as its other messages name it.
        const std::string shown = messages.dirs.user_home ? messages.dirs.database_directory + base_name : base_name;
        File file = open_if_fits(messages, output_file_path(messages, base_name), base_name, mode, link, &shown);
        if (refused_link != nullptr) *refused_link = link;
        return file;
    }
    // Without a start directory the path would name the root of the drive;
    // nothing is written there.
    if (!messages.dirs.start_directory.empty()) {
        File file = open_if_fits(messages, output_file_path(messages, base_name), with_txt(base_name), mode, link);
        if (file || link) {
            if (refused_link != nullptr) *refused_link = link;
            return file;
        }
    }
    std::string fallback = "C:\\" + with_txt(base_name);
    File file = open_if_fits(messages, fallback, with_txt(base_name), mode, link);
    if (refused_link != nullptr) *refused_link = link;
    if (file) msg_printf(messages, "Using default log: %s\n", fallback.c_str());
    return file;
}
