// What the collection holds (Have, Miss and duplicate lists with the
// database), the catalogue statistics, the audits and the MESS CRC list.
#pragma once

#include <string>

struct Catalogue;
struct ClassRules;
struct CollectionState;
struct Messages;
struct RunOptions;

// What the list writers read: the switches (oldformat, nodb), the catalogue,
// what the collection holds, and the rules that keep some classes off the
// Miss list.
struct CollectionLists {
    const RunOptions& options;
    const Catalogue& catalogue;
    const CollectionState& collection;
    const ClassRules& rules;
};

// The one-line statistics of the catalogue's name tags; nothing during the
// MESS export.
void print_catalogue_stats(const Catalogue& catalogue, const RunOptions& options, Messages& messages);
void write_miss_list(const CollectionLists& lists, Messages& messages);
void write_have_list(const CollectionLists& lists, Messages& messages);

// The audits audit1 to audit5 select. The unclassed-entry audit reads the
// classification file again when the start-up read found none.
void run_audits(const RunOptions& options, const Catalogue& catalogue, ClassRules& rules, Messages& messages);

void write_mess_list(const Catalogue& catalogue, const RunOptions& options, Messages& messages);

// The columns one catalogue name gives in the MESS CRC list.
struct MessLineParts {
    std::string name;     // the name as exported
    std::string year;     // empty, four or seven characters
    std::string status;   // empty, "Known Bad Dump" or a brace group's text
};

// Splits a canonical name into the exported name, year and status. With
// keep_names the year stays in the name and a bad-dump tag is not cut out.
MessLineParts mess_line_parts(const std::string& catalogue_name, bool keep_names);
