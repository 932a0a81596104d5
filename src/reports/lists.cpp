// PLACEHOLDER: replaced by the real implementation before this lands.
#include "reports/reports.h"
void print_catalogue_stats(Run&) {}
void write_miss_list(Run&) {}
void write_have_list(Run&) {}
