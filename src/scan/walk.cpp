// PLACEHOLDER: replaced by the real implementation before this lands.
#include "scan/scan.h"
void scan_directory(Run&, const std::string&) {}
bool has_noscan_marker(Run&) { return false; }
void dispatch_file(Run&, const std::string&, uint32_t) {}
