// What the collection holds (Have, Miss and duplicate lists with the
// database), the catalogue statistics, the audits and the MESS CRC list.
#pragma once

#include <string>

struct Run;

void print_catalogue_stats(Run& run);
void write_miss_list(Run& run);
void write_have_list(Run& run);

void run_audits(Run& run);
void report_pattern_matches(Run& run);

void write_mess_list(Run& run);

// The columns one catalogue name gives in the MESS CRC list.
struct MessLineParts {
    std::string name;     // the name as exported
    std::string year;     // empty, four or seven characters
    std::string status;   // empty, "Known Bad Dump" or a brace group's text
};

// Splits a canonical name into the exported name, year and status. With
// keep_names the year stays in the name and a bad-dump tag is not cut out.
MessLineParts mess_line_parts(const std::string& catalogue_name, bool keep_names);
