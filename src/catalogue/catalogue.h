// The built-in catalogue of known images, the per-entry counters of what the
// collection holds, and the collection database that carries them between
// runs (with the previous Have list as its fallback).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Messages;
struct RunDirectories;

inline constexpr int CATALOGUE_SIZE = 98;
inline constexpr char DATABASE_MAGIC[] = "LUMO";
// Largest count the one-byte counters take; readers treat them as signed,
// so counting past this would turn a held image into a missing one.
inline constexpr uint8_t COUNTER_LIMIT = 127;

struct CatalogueEntry {
    std::string text;   // eight hex digits, a blank, the canonical name
    uint32_t crc = 0;   // parsed from the first eight characters
    std::string name;   // text from position 9
};

struct Catalogue {
    std::array<CatalogueEntry, CATALOGUE_SIZE> entries;
};

struct CollectionState {
    std::array<uint8_t, CATALOGUE_SIZE> have{};
    std::array<uint8_t, CATALOGUE_SIZE> copies{};
};

// The stored entries, in catalogue order.
const std::array<const char*, CATALOGUE_SIZE>& catalogue_texts();

// Fills text, crc and name of every entry from the built-in table.
void parse_catalogue(Catalogue& catalogue);

// Number of the first entry whose text begins with the eight characters,
// or -1.
int find_entry_by_crc_text(const Catalogue& catalogue, const std::string& crc_text);
// Number of the first entry with this CRC, or -1.
int find_entry_by_crc(const Catalogue& catalogue, uint32_t crc);

// Raises have and copies of an entry by one, stopping at COUNTER_LIMIT.
void count_found_copy(CollectionState& collection, int entry);

// ---- The collection database and the previous Have list ------------------

// What reading the previous collection takes from the run's switches.
struct CollectionReading {
    bool nodb = false;        // the database is not read, and that is said
    bool exporting = false;   // the CRC-list export: files not found are not named
};

// Reads the database, else the previous Have list, into collection.
void load_previous_collection(const Catalogue& catalogue, CollectionState& collection, Messages& messages,
                              const CollectionReading& reading);
// True when the database opened and its header was valid; `found`, when
// given, then names the file that was read as messages show it.
bool read_collection_database(const Catalogue& catalogue, CollectionState& collection, Messages& messages,
                              const CollectionReading& reading, std::string* found = nullptr);
void read_previous_have_list(const Catalogue& catalogue, CollectionState& collection, Messages& messages);

// The database's first bytes: the magic and the system number.
std::vector<uint8_t> database_header();
// Adds one CRC as the database holds it, big-endian.
void append_database_crc(std::vector<uint8_t>& bytes, uint32_t crc);
// "LumoMTX.db"
std::string database_file_name();
// The database as messages name it: its file name, or its full path while
// it lives in the user's own folder, which the user may not know of.
std::string shown_database_name(const RunDirectories& dirs);
