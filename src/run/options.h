// The command line: the record of every switch, its parser, the usage text
// and the banner.
#pragma once

#include <cstdio>
#include <string>

struct Run;

struct RunOptions {
    bool rename = false;
    bool move = false;
    bool inplace = false;
    bool dirs = false;
    bool scan = false;
    bool scan_new = false;
    bool scan_dirs = false;
    bool deep = false;
    bool list = false;
    bool list_dirs = false;
    bool audit = false;
    bool audit1 = false, audit2 = false, audit3 = false, audit4 = false, audit5 = false;
    bool changes = false;
    bool changes_reverse = false;
    bool log_all_changes = true;
    bool quiet = false;
    bool sep = false;
    char sep_char = ' ';
    bool nosep = false;
    bool nodb = false;
    bool force63 = false;
    bool forcexbox = false;
    bool logmsgs = false;
    bool oldformat = false;
    bool show_version = false;
    int mess_export = 0;   // 1: export asked for; 2: switches conflict
    bool mess_keep_names = false;
    bool collect = false;
    std::string system_tag;
};

// Longest argument the system tag request takes: "[" + 125 + "]" fills the
// 127-character tag.
inline constexpr size_t SYSTEM_TAG_ARGUMENT_LIMIT = 125;

// Fills run.options from the arguments after the program name. False after
// printing the message for the first argument that no test recognises.
bool parse_command_line(Run& run, int argc, const char* const* argv);

// The banner, the usage text, the pause for Enter and the output-file list.
void print_usage(Run& run);

// The two-line banner, to standard output or standard error.
void print_banner(bool to_stdout);
