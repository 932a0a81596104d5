// PLACEHOLDER: replaced by the real implementation before this lands.
#include "reports/reports.h"
void run_audits(Run&) {}
void report_pattern_matches(Run&) {}
