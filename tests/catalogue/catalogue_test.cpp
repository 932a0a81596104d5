// The built-in table, its lookups and the copy counters.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/catalogue.h"
#include "support/lumo_test.h"

namespace {

// Checks the parsed catalogue against fixed facts: known CRCs at known positions, the shape of
// each entry's text, the sort order, tag counts and uniqueness. Each test that reads the table
// parses it into its own Catalogue, so none depends on another having run. The last two tests do
// without it: one drives the counters of a CollectionState, and the other checks that generated
// images really have the CRC and size asked for, which tests that plant files for a chosen entry
// depend on.
Catalogue parsed() {
    Catalogue c;
    parse_catalogue(c);
    return c;
}

std::string lower(std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

int count_containing(const Catalogue& c, const char* tag) {
    return int(std::count_if(c.entries.begin(), c.entries.end(),
                             [&](const CatalogueEntry& e) { return e.name.find(tag) != std::string::npos; }));
}

}  // namespace

TEST(Catalogue, ParsesEveryEntry) {
    Catalogue c = parsed();
    EXPECT_EQ(c.entries[0].crc, 0x505195d0u);
    EXPECT_EQ(c.entries[97].crc, 0x1b6c9598u);
    EXPECT_EQ(c.entries[3].name, "Agrovator (1985) (Syntaxsoft)");
    for (const CatalogueEntry& e : c.entries) {
        // Eight lower-case hex digits and a blank come before the name, so a name has room for 55
        // characters at most.
        EXPECT_LE(e.text.size(), 64u);
        EXPECT_EQ(e.text.substr(9), e.name);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", e.crc);
        EXPECT_EQ(e.text.substr(0, 9), std::string(hex) + " ");
    }
}

TEST(Catalogue, StoredOrderAndTags) {
    Catalogue c = parsed();
    // Case-insensitive order, a name that starts a longer one after it.
    for (int i = 1; i < CATALOGUE_SIZE; ++i) {
        std::string a = lower(c.entries[size_t(i - 1)].name), b = lower(c.entries[size_t(i)].name);
        // Also true when both names are equal, so a duplicate fails here as well as a wrongly
        // placed prefix.
        bool a_prefix_of_b = b.compare(0, a.size(), a) == 0;
        EXPECT_TRUE(!a_prefix_of_b && (a < b || a.compare(0, b.size(), b) == 0)) << a << " / " << b;
    }
    EXPECT_EQ(count_containing(c, "[a1]"), 33);
    EXPECT_EQ(count_containing(c, "[a2]"), 12);
    EXPECT_EQ(count_containing(c, "[!]"), 3);
    EXPECT_EQ(count_containing(c, "(PD)"), 5);
    EXPECT_EQ(count_containing(c, "(19xx)"), 5);
    EXPECT_EQ(count_containing(c, "(198x)"), 2);
    for (int i = 0; i < CATALOGUE_SIZE; ++i)
        for (int j = i + 1; j < CATALOGUE_SIZE; ++j) {
            EXPECT_NE(c.entries[size_t(i)].crc, c.entries[size_t(j)].crc);
            EXPECT_NE(c.entries[size_t(i)].name, c.entries[size_t(j)].name);
        }
}

TEST(Catalogue, Lookups) {
    Catalogue c = parsed();
    EXPECT_EQ(find_entry_by_crc_text(c, "00000000"), -1);
    EXPECT_EQ(find_entry_by_crc_text(c, "9d7538c3"), 8);
    // The text lookup compares letter case and the full length.
    EXPECT_EQ(find_entry_by_crc_text(c, "9D7538C3"), -1);
    EXPECT_EQ(find_entry_by_crc_text(c, "9d7538"), -1);
    EXPECT_EQ(find_entry_by_crc(c, 0x9ca858cc), 59);
    EXPECT_EQ(find_entry_by_crc(c, 0), -1);
}

TEST(Catalogue, CountersStopWhereReadersStillSeeAPositiveCount) {
    CollectionState state;
    for (int i = 0; i < 3; ++i) count_found_copy(state, 5);
    EXPECT_EQ(state.have[5], 3);
    EXPECT_EQ(state.copies[5], 3);
    for (int i = 0; i < 300; ++i) count_found_copy(state, 6);
    // Counting stops at 127, the top of a signed 8-bit value, instead of wrapping to a negative
    // count.
    EXPECT_EQ(state.have[6], 127);
    EXPECT_EQ(state.copies[6], 127);
    count_found_copy(state, -1);
    count_found_copy(state, CATALOGUE_SIZE);
}

TEST(TestSupport, ForcedCrcImagesCarryTheWantedCrc) {
    for (int entry : {0, 8, 59, 97}) {
        std::string image = image_with_crc(catalogue_crc(entry), 3000 + size_t(entry), unsigned(entry));
        EXPECT_EQ(crc32_of(image), catalogue_crc(entry));
        EXPECT_EQ(image.size(), 3000u + size_t(entry));
    }
}
