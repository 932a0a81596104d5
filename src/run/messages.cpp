// PLACEHOLDER: replaced by the real implementation before this lands.
#include "run/messages.h"
void msg_printf(Run&, const char*, ...) {}
File open_output_file(Run&, const std::string&, const char*) { return File(); }
std::string output_file_path(const Run&, const std::string&) { return {}; }
