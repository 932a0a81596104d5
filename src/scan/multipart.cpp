// PLACEHOLDER: replaced by the real implementation before this lands.
#include "scan/scan.h"
uint32_t join_multipart(Run&, const std::string&, uint32_t size) { return size; }
