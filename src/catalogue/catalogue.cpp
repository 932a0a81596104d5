// Parsing the built-in catalogue, the two lookups by CRC, and counting the
// copies a run finds.
#include "catalogue/catalogue.h"

#include <cstdlib>

void parse_catalogue(Catalogue& catalogue) {
    const auto& texts = catalogue_texts();
    for (int i = 0; i < CATALOGUE_SIZE; ++i) {
        CatalogueEntry& entry = catalogue.entries[size_t(i)];
        entry.text = texts[size_t(i)];
        std::string digits = entry.text.substr(0, 8);
        entry.crc = uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
        entry.name = entry.text.size() > 9 ? entry.text.substr(9) : std::string();
    }
}

int find_entry_by_crc_text(const Catalogue& catalogue, const std::string& crc_text) {
    if (crc_text.size() != 8) return -1;
    // Every image of a scan run is looked up; testing the first digit
    // before the whole text spares most of the comparisons.
    for (int i = 0; i < CATALOGUE_SIZE; ++i) {
        const std::string& text = catalogue.entries[size_t(i)].text;
        if (!text.empty() && text[0] == crc_text[0] && text.compare(0, 8, crc_text) == 0) return i;
    }
    return -1;
}

int find_entry_by_crc(const Catalogue& catalogue, uint32_t crc) {
    for (int i = 0; i < CATALOGUE_SIZE; ++i)
        if (catalogue.entries[size_t(i)].crc == crc) return i;
    return -1;
}

void count_found_copy(CollectionState& collection, int entry) {
    if (entry < 0 || entry >= CATALOGUE_SIZE) return;
    auto raise = [](uint8_t& counter) {
        if (counter < COUNTER_LIMIT) ++counter;
    };
    raise(collection.have[size_t(entry)]);
    raise(collection.copies[size_t(entry)]);
}
