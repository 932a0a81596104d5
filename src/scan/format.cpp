// PLACEHOLDER: replaced by the real implementation before this lands.
#include "scan/scan.h"
bool matches_system_format(const uint8_t*, size_t) { return false; }
