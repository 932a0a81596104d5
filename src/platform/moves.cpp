// PLACEHOLDER: replaced by the real implementation before this lands.
#include "platform/platform.h"
uint32_t move_file(const std::string&, const std::string&) { return ERROR_OTHER; }
