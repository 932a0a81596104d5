// PLACEHOLDER: replaced by the real implementation before this lands.
#include "scan/scan.h"
void identify_image(Run&, uint32_t, uint32_t, const std::string&) {}
void read_loose_file(Run&, const std::string&, uint32_t) {}
