// PLACEHOLDER: replaced by the real implementation before this lands.
#include "scan/scan.h"
bool extension_matches(const std::string&, const std::string&) { return false; }
std::string file_extension(const std::string&) { return "."; }
std::string name_without_extension(const std::string& n) { return n; }
