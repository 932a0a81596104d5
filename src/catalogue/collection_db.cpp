// PLACEHOLDER: replaced by the real implementation before this lands.
#include "catalogue/catalogue.h"
bool load_previous_collection(Run&) { return true; }
bool read_collection_database(Run&) { return false; }
void read_previous_have_list(Run&) {}
std::vector<uint8_t> database_header() { return {}; }
void append_database_crc(std::vector<uint8_t>&, uint32_t) {}
std::string database_file_name() { return "LumoMTX.db"; }
