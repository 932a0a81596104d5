// The record of every switch of the command line, as the parser leaves it,
// and the decisions derived from it that more than one subsystem makes.
#pragma once

#include <string>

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

// Whether identification hands each recognised image to the rename step:
// renaming runs, listing runs (where the step only records what it finds)
// and collecting runs.
inline bool places_recognised_images(const RunOptions& o) { return o.rename || o.list || o.collect; }
