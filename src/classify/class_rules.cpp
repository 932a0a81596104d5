// Reads the classification file, LumoInfo.cfg beside the program: the rules
// of this system's section and its optional replacement extension list.
// Matching a catalogue entry against the rules lives in classify_entry.cpp.
#include <string>

#include "classify/classify.h"
#include "messages/messages.h"
#include "text/system_profile.h"

namespace {

// Longest chunk one read brings in, line end included.
constexpr size_t CLASS_CHUNK_SIZE = 254;

// The text up to its first character outside the printable ASCII range
// (below 32 or above 127); that drops the line end and any binary tail.
std::string printable_prefix(const std::string& text) {
    size_t end = 0;
    while (end < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        if (c < 32 || c > 127) break;
        ++end;
    }
    return text.substr(0, end);
}

// A line inside the section that closes it: "[", then a "]" somewhere after
// the first character, and no colon (a colon makes it a rule like "[a1]:Alt").
bool ends_section(const std::string& line) {
    return line[0] == '[' && line.find(']', 1) != std::string::npos &&
           line.find(':') == std::string::npos;
}

bool starts_section(const std::string& line, const std::string& tag) {
    return line.compare(0, tag.size(), tag) == 0;
}

void read_extension_line(ClassRules& rules, const std::string& line) {
    std::string list = printable_prefix(line.substr(4));
    if (list.empty() || list[0] != '.') list.insert(0, ".");
    rules.scan_extensions = list;
}

// Splits "pattern:directory;extension;flag" into a rule. Everything before
// the first colon is the pattern as written; the rest is cut at the first
// unprintable character before it is split at semicolons.
ClassRule parse_rule_line(Messages& messages, const std::string& line, size_t colon) {
    ClassRule rule;
    rule.pattern = line.substr(0, colon);
    std::string rest = printable_prefix(line.substr(colon + 1));

    std::string directory = rest;
    const size_t first_semicolon = rest.find(';');
    if (first_semicolon != std::string::npos) {
        directory = rest.substr(0, first_semicolon);
        std::string extension = rest.substr(first_semicolon + 1);
        const size_t second_semicolon = extension.find(';');
        if (second_semicolon != std::string::npos) {
            const std::string flag = extension.substr(second_semicolon + 1);
            if (!flag.empty() && ascii_upper(flag[0]) == 'N')
                rule.counts_as_missing = false;
            extension.resize(second_semicolon);
        }
        if (extension.size() < 6)
            rule.extension = extension;
        else
            msg_printf(messages, "Extensions in .cfg file must be < 6 chars\n");
    }
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    rule.directory = directory;
    return rule;
}

}  // namespace

// Reads the file once per run. On success class_rules_loaded goes on; when
// the file cannot be opened it stays off so that a later call tries again.
// Either way scan_extensions ends up non-empty.
void load_class_rules(ClassRules& rules, Messages& messages, const std::string& system_tag) {
    if (rules.class_rules_loaded) return;

    rules.class_rules.assign(MAX_CLASS_RULES, ClassRule{});
    rules.scan_extensions.clear();

    // Beside the program first, as always; the user's own folder only holds
    // the rules of a program whose folder the user cannot write.
    const RunDirectories& dirs = messages.dirs;
    std::string path = dirs.program_directory + CLASS_FILE_NAME;
    File file = open_file(path, "r");
    if (!file && !dirs.config_directory.empty() && dirs.config_directory != dirs.program_directory) {
        path = dirs.config_directory + CLASS_FILE_NAME;
        file = open_file(path, "r");
    }
    if (!file) {
        msg_printf(messages, "Cannot open %s, Using Default Settings\n", path.c_str());
        rules.scan_extensions = SYSTEM.default_extensions;
        return;
    }

    const std::string& tag = system_tag;
    bool in_section = false;
    int stored = 0;
    std::string line;
    while (file.read_line(line, CLASS_CHUNK_SIZE)) {
        if (line.size() <= 2) continue;
        if (line.size() >= CLASS_LINE_LIMIT) {
            msg_printf(messages, "Line [%s] too long in .cfg file\n", line.c_str());
            continue;
        }
        if (line[0] == '#') continue;

        if (in_section) {
            if (!ends_section(line)) {
                const size_t colon = line.find(':');
                if (line.compare(0, 4, "EXT=") == 0) {
                    read_extension_line(rules, line);
                } else if (colon != std::string::npos) {
                    rules.class_rules[stored++] = parse_rule_line(messages, line, colon);
                    if (stored == MAX_CLASS_RULES) {
                        msg_printf(messages, "Only %d patterns allowed!\n", MAX_CLASS_RULES);
                        break;
                    }
                } else {
                    msg_printf(messages, "Cannot interpret \"%s\"\n", line.c_str());
                }
                continue;
            }
            // A section header closes this section and may open it again.
            in_section = false;
        }
        if (starts_section(line, tag)) in_section = true;
    }

    rules.class_rules_loaded = true;
    if (rules.scan_extensions.empty()) rules.scan_extensions = SYSTEM.default_extensions;
}
