// PLACEHOLDER: replaced by the real implementation before this lands.
#include "catalogue/catalogue.h"
bool load_catalogue(Run&) { return true; }
int find_entry_by_crc_text(const Catalogue&, const std::string&) { return -1; }
int find_entry_by_crc(const Catalogue&, uint32_t) { return -1; }
void count_found_copy(CollectionState&, int) {}
