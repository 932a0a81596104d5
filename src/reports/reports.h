// What the collection holds (Have, Miss and duplicate lists with the
// database), the catalogue statistics, the audits and the MESS CRC list.
#pragma once

struct Run;

void print_catalogue_stats(Run& run);
void write_miss_list(Run& run);
void write_have_list(Run& run);

void run_audits(Run& run);
void report_pattern_matches(Run& run);

void write_mess_list(Run& run);
