// Matching catalogue names against classification rules: first-letter
// rules, "*"-separated pieces, the end of the table and the first match.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "classify/classify.h"

namespace {

// Feeds hand-made names and patterns to classify_entry, which returns the slot of the first
// matching rule or -1. Both helpers fill their tables from slot 0 in the order given, so a
// position in the list is the index a test expects back. The slots after the last pattern stay
// empty, and the first of them ends the search. As no class file is read, rules_of sets
// class_rules_loaded itself; without it nothing would match.
Catalogue catalogue_of(std::initializer_list<std::string> names) {
    Catalogue catalogue;
    int i = 0;
    for (const std::string& name : names) catalogue.entries[size_t(i++)].name = name;
    return catalogue;
}

ClassRules rules_of(std::initializer_list<std::string> patterns) {
    ClassRules rules;
    size_t slot = 0;
    for (const std::string& pattern : patterns) rules.class_rules[slot++].pattern = pattern;
    rules.class_rules_loaded = true;
    return rules;
}

}  // namespace

TEST(ClassifyEntry, PatternKinds) {
    const Catalogue catalogue = catalogue_of({
        "3D Tachyon Fighter (1984) (Continental Software) [a1]",   // 0
        "Agrovator (1985) (Syntaxsoft)",                           // 1
        "blobbo (1984) (Continental Software)",                    // 2
        "Star Command (1984) (Continental Software)",              // 3
        "Chess (1983) (Continental Software)",                     // 4
        "*Odd (19xx) (PD)",                                        // 5
        "",                                                        // 6
    });
    struct Case {
        const char* pattern;
        int entry;
        bool matches;
    };
    // The cases below keep bare pointers into these two strings, so they have to outlive the loop.
    // The 120 stars make a long run of empty pieces, which match anywhere; the literal is longer
    // than the name it is tried on.
    const std::string long_pieces = "Star" + std::string(120, '*') + "(1984)";
    const std::string long_literal = "Star Command (1984) (Continental Software)" + std::string(80, 'x');
    // A first-letter rule ignores case: "*AB" takes blobbo. In "**" the second star is the letter
    // looked for, so it takes "*Odd" and not Agrovator. A lone "*" takes any name, even an empty
    // one. Pieces between stars are looked for separately and in no order, so "(1984)*Star"
    // matches as well as "Star*(1984)", but they do compare case. "*Software" is a set of letters:
    // S is among them, b is not.
    const Case cases[] = {
        {"*0123456789", 0, true},  {"*0123456789", 1, false},
        {"*ab", 1, true},          {"*ab", 2, true},   {"*AB", 2, true},  {"*ab", 3, false},
        {"**", 5, true},           {"**", 1, false},   {"*a", 6, false},
        {"*", 6, true},            {"*", 1, true},
        {"Chess", 4, true},        {"chess", 4, false},
        {"Star*(1984)", 3, true},  {"(1984)*Star", 3, true},  {"Star*(1985)", 3, false},
        {"Software*", 2, true},
        // Two or more characters after a leading "*" make a first-letter rule.
        {"*Software", 2, false},   {"*Software", 3, true},    {"Co**mmand", 3, true},
        {"Star Command", 3, true}, {"Star  Command", 3, false},
        {long_pieces.c_str(), 3, true}, {long_literal.c_str(), 3, false},
    };
    for (const Case& c : cases) {
        const ClassRules rules = rules_of({c.pattern});
        EXPECT_EQ(classify_entry(rules, catalogue, c.entry), c.matches ? 0 : -1)
            << "pattern [" << c.pattern << "] entry " << c.entry;
    }
}

TEST(ClassifyEntry, FirstMatchAndEndOfTable) {
    const Catalogue catalogue = catalogue_of({"Agrovator (1985) (Syntaxsoft)", "Chess (1983) (Continental Software)"});
    const ClassRules rules = rules_of({"Chess", "(198", "Agro"});
    // Agrovator contains "(198", which stands in slot 1, before its own pattern in slot 2. Chess
    // matches slots 0 and 1 and gets the lower one.
    EXPECT_EQ(classify_entry(rules, catalogue, 0), 1);
    EXPECT_EQ(classify_entry(rules, catalogue, 1), 0);

    // An empty pattern ends the table: later slots are never reached.
    ClassRules cut = rules_of({"Chess", "", "Agro"});
    EXPECT_EQ(classify_entry(cut, catalogue, 0), -1);
    EXPECT_EQ(classify_entry(cut, catalogue, 1), 0);

    // Every slot filled, none matching: the search ends at the last slot.
    ClassRules full;
    full.class_rules_loaded = true;
    for (ClassRule& rule : full.class_rules) rule.pattern = "Nothing";
    // Only the last slot can match, so a search ending one slot early would return -1.
    full.class_rules.back().pattern = "Agro";
    EXPECT_EQ(classify_entry(full, catalogue, 0), MAX_CLASS_RULES - 1);
}

TEST(ClassifyEntry, NotLoadedOrNoSuchEntry) {
    const Catalogue catalogue = catalogue_of({"Agrovator (1985) (Syntaxsoft)"});
    // "*" matches any name, so each -1 below comes from the flag or the entry number and not from
    // the comparison.
    ClassRules rules = rules_of({"*"});
    rules.class_rules_loaded = false;
    EXPECT_EQ(classify_entry(rules, catalogue, 0), -1);
    rules.class_rules_loaded = true;
    EXPECT_EQ(classify_entry(rules, catalogue, 0), 0);
    EXPECT_EQ(classify_entry(rules, catalogue, -1), -1);
    EXPECT_EQ(classify_entry(rules, catalogue, CATALOGUE_SIZE), -1);
}
