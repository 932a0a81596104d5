// The temporary names a duplicate takes when its plain name is taken.
#include <gtest/gtest.h>

#include <set>

#include "messages/messages.h"
#include "naming/rename.h"

// Checks next_temp_name from two sides: a table of single steps, and a chain that feeds each
// result back in until no name is left. The last two characters act as a decimal counter whatever
// stands before them, so a dot or folder plays no part, and a name shorter than two characters has
// no successor. The table silences its Messages because several rows run out of names; the chain
// leaves it at its default to capture the text.
TEST(NextTempName, Table) {
    struct Case {
        const char* name;
        const char* next;   // nullptr: out of names
    };
    const Case cases[] = {
        {"MTXDupes\\Game.mtx", "MTXDupes\\Game.mt0"},   // a non-digit becomes 0
        {"Game.mt0", "Game.mt1"},
        {"Game.mt8", "Game.mt9"},
        {"Game.mt9", "Game.m10"},                       // a non-digit tens counts as 0
        {"Game.m19", "Game.m20"},
        {"Game.m98", "Game.m99"},
        {"Game.m99", nullptr},
        {"Game.09", "Game.10"},
        {"Game.55", "Game.56"},                         // digits already there just count on
        {"ab", "a0"},
        {"99", nullptr},
        {"x", nullptr},
        {"", nullptr},
    };
    Messages messages;
    messages.quiet = true;
    for (const Case& c : cases) {
        std::optional<std::string> next = next_temp_name(messages, c.name);
        if (c.next) {
            ASSERT_TRUE(next.has_value()) << c.name;
            EXPECT_EQ(*next, c.next) << c.name;
        } else {
            EXPECT_FALSE(next.has_value()) << c.name;
        }
    }
}

TEST(NextTempName, GivesOneHundredDistinctNamesThenReportsExhaustion) {
    Messages messages;
    std::set<std::string> names;
    std::string name = "MTXDupes\\Agrovator (1985) (Syntaxsoft).mtx";
    testing::internal::CaptureStdout();
    // The chain runs .mt0 to .mt9, then .m10 to .m99: 10 + 90 = 100 names. A failed step leaves
    // name at the last success.
    while (std::optional<std::string> next = next_temp_name(messages, name)) {
        name = *next;
        names.insert(name);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of temp filenames!\n");
    EXPECT_EQ(names.size(), size_t(TEMP_NAME_COUNT));
    // The set sorts by character, and '1' comes before 't', so .m10 precedes .mt0.
    EXPECT_EQ(*names.begin(), "MTXDupes\\Agrovator (1985) (Syntaxsoft).m10");
    EXPECT_EQ(name, "MTXDupes\\Agrovator (1985) (Syntaxsoft).m99");
}
