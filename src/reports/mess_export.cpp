// PLACEHOLDER: replaced by the real implementation before this lands.
#include "reports/reports.h"
void write_mess_list(Run&) {}
