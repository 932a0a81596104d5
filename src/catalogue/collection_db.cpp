// The collection database beside the program (magic, system number, one
// big-endian CRC per held entry) and the previous Have list that seeds the
// counts when there is no usable database.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "text/system_profile.h"

namespace {

constexpr size_t MAGIC_SIZE = 4;
// A Have-list line is read in a 200-byte buffer: 199 characters and its end.
constexpr size_t HAVE_LINE_LIMIT = 199;

std::string have_list_name() { return output_base_name("Have"); }

uint32_t big_endian_word(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

}  // namespace

std::string database_file_name() { return std::string(SYSTEM.tool_name) + ".db"; }

std::string shown_database_name(const RunDirectories& dirs) {
    return dirs.user_home ? dirs.database_directory + database_file_name() : database_file_name();
}

std::vector<uint8_t> database_header() {
    std::vector<uint8_t> bytes(DATABASE_MAGIC, DATABASE_MAGIC + MAGIC_SIZE);
    append_database_crc(bytes, SYSTEM.system_number);
    return bytes;
}

void append_database_crc(std::vector<uint8_t>& bytes, uint32_t crc) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(crc >> shift));
}

void load_previous_collection(const Catalogue& catalogue, CollectionState& collection, Messages& messages,
                              const CollectionReading& reading) {
    if (messages.dirs.user_home && !reading.exporting)
        msg_printf(messages, "Database: %s\n", shown_database_name(messages.dirs).c_str());
    std::string found;
    if (read_collection_database(catalogue, collection, messages, reading, &found)) {
        if (!reading.exporting) msg_printf(messages, "Found %s, Ignoring %s\n", found.c_str(), have_list_name().c_str());
    } else {
        read_previous_have_list(catalogue, collection, messages);
    }
}

// Only the low byte of the system number is checked, so files whose other
// three bytes differ still load. CRCs no entry has are passed over, and a
// trailing piece shorter than a CRC is ignored. In the user's own folder, a
// first run starts from the database beside the program when there is one;
// that file is only ever read.
bool read_collection_database(const Catalogue& catalogue, CollectionState& collection, Messages& messages,
                              const CollectionReading& reading, std::string* found) {
    const std::string name = database_file_name();
    const RunDirectories& dirs = messages.dirs;
    std::string shown = shown_database_name(dirs);
    if (reading.nodb) {
        msg_printf(messages, "NODB specified, ignoring %s\n", shown.c_str());
        return false;
    }
    File file = open_output_file(messages, name, "rb");
    if (!file.is_open() && dirs.user_home) {
        file = open_file(dirs.program_directory + name, "rb");
        if (file.is_open()) shown = dirs.program_directory + name;
    }
    if (!file.is_open()) {
        if (!reading.exporting) msg_printf(messages, "Unable to open %s\n", shown.c_str());
        return false;
    }
    uint8_t word[4];
    if (file.read(word, 4) != 4 || std::memcmp(word, DATABASE_MAGIC, MAGIC_SIZE) != 0) return false;
    if (file.read(word, 4) != 4 || word[3] != uint8_t(SYSTEM.system_number)) return false;
    while (file.read(word, 4) == 4) {
        int entry = find_entry_by_crc(catalogue, big_endian_word(word));
        if (entry >= 0) collection.have[size_t(entry)] = 1;
    }
    if (found != nullptr) *found = shown;
    return true;
}

// A forward scan: each name is looked for from the entry the previous name
// matched onwards, as a Have list names its entries in catalogue order.
void read_previous_have_list(const Catalogue& catalogue, CollectionState& collection, Messages& messages) {
    File file = open_output_file(messages, have_list_name(), "r");
    if (!file.is_open()) return;
    size_t from = 0;
    std::string line;
    while (file.read_line(line, HAVE_LINE_LIMIT)) {
        // Blanks, control characters and bytes of 128 and above all read as
        // 32 or less when taken as signed.
        if (line.empty() || static_cast<int8_t>(line[0]) <= 32) continue;
        if (line.size() <= 2) continue;
        // Only a line end is dropped: the last line of a hand-edited list
        // may have none, and its name must not lose a letter.
        if (line.back() == '\n') line.pop_back();
        for (size_t k = from; k < size_t(CATALOGUE_SIZE); ++k) {
            if (catalogue.entries[k].name == line) {
                collection.have[k] = 1;
                from = k;
                break;
            }
        }
    }
}
