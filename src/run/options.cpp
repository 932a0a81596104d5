// PLACEHOLDER: replaced by the real implementation before this lands.
#include "run/options.h"
#include "run/run_state.h"
bool parse_command_line(Run&, int, const char* const*) { return false; }
void print_usage(Run&) {}
void print_banner(bool) {}
