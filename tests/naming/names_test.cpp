// Canonical names: the name options with their shortening rules, and the
// target, duplicate and parking paths, checked against worked results.
#include <gtest/gtest.h>

#include "classify/classify.h"
#include "naming/names.h"
#include "run/options.h"

namespace {

// At 29 characters this name is under both the FATX and the Joliet limit, so a row that changes it
// shows the effect of an option other than shortening.
const std::string AGRO = "Agrovator (1985) (Syntaxsoft)";

RunOptions with_xbox() { RunOptions o; o.forcexbox = true; return o; }
RunOptions with_joliet() { RunOptions o; o.force63 = true; return o; }
// Sets both flags and leaves sep_char at its default; the rows that use it expect blanks to be
// deleted, not replaced.
RunOptions with_nosep() { RunOptions o; o.nosep = true; o.sep = true; return o; }
RunOptions with_sep(char c) { RunOptions o; o.sep = true; o.sep_char = c; return o; }

struct NameCase {
    const char* what;
    RunOptions options;
    std::string input;
    std::string expected;
};

}  // namespace

// In the "fatx cut" row, 47 characters remain once blanks are gone, so the first 25 and last 13
// are kept and "ntinental" drops out. "Surface Scanner" is 39 long, one over the limit, and loses
// only its blanks. "joliet 82" shrinks to 74 without blanks and 72 with joined tags, then keeps 21
// characters, "..", and the last 36.
TEST(NameOptions, WorkedResults) {
    // The comma goes under the FATX rule, but the remaining 33 characters fit, so the blanks
    // survive for the separator to turn into underscores.
    RunOptions xbox_underscore = with_xbox();
    xbox_underscore.sep = true;
    xbox_underscore.sep_char = '_';
    const std::string name61 = "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbbbbbbbbbb Cc";
    const std::string name60 = "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbbbbbbbbbb C";
    // These two names sit on either side of the Joliet limit. A miscounted literal would make
    // their rows meaningless, so a wrong length ends the test here.
    ASSERT_EQ(name61.size(), 61u);
    ASSERT_EQ(name60.size(), 60u);

    const NameCase cases[] = {
        {"fatx cut", with_xbox(), "3D Tachyon Fighter (1984) (Continental Software) [a1]",
         "3DTachyonFighter(1984)(CoSoftware)[a1]"},
        {"fatx comma", with_xbox(), "Wall, The (1985) (Syntaxsoft) [a1]", "Wall The (1985) (Syntaxsoft) [a1]"},
        {"fatx blanks", with_xbox(), "Surface Scanner (1984) (Megastar Games)",
         "SurfaceScanner(1984)(MegastarGames)"},
        {"fatx all refused", with_xbox(), "A+B;C=D,E", "ABCDE"},
        {"joliet 82", with_joliet(),
         "Mission Alphatron Deluxe Compilation Edition (1984) (Continental Software) [a1][!]",
         "MissionAlphatronDelux..tion(1984)(ContinentalSoftware)[a1!]"},
        {"joliet 61 loses blanks only", with_joliet(), name61,
         "AaaaaaaaaaaaaaaaaaaaaaaaaaaaaBbbbbbbbbbbbbbbbbbbbbbbbbbbbCc"},
        {"joliet 60 untouched", with_joliet(), name60, name60},
        {"joliet short untouched", with_joliet(), AGRO, AGRO},
        {"nosep", with_nosep(), AGRO, "Agrovator(1985)(Syntaxsoft)"},
        {"sep underscore", with_sep('_'), AGRO, "Agrovator_(1985)_(Syntaxsoft)"},
        {"xbox then sep", xbox_underscore, "Wall, The (1985) (Syntaxsoft) [a1]",
         "Wall_The_(1985)_(Syntaxsoft)_[a1]"},
        {"no options", RunOptions{}, AGRO, AGRO},
    };
    for (const NameCase& c : cases) {
        std::string name = c.input;
        apply_name_options(c.options, name);
        EXPECT_EQ(name, c.expected) << c.what;
    }
    EXPECT_EQ(fit_fatx_name("3D Tachyon Fighter (1984) (Continental Software) [a1]").size(), FATX_FIT_LENGTH);
}

TEST(NameOptions, JoinAndCutRules) {
    // Joliet: joining the tags may be enough; if not, the middle goes.
    EXPECT_EQ(fit_joliet_name(std::string(53, 'B') + " [a1][!]"), std::string(53, 'B') + "[a1!]");
    // Without blanks and with joined tags 63 characters are left, still too many: 21 + 2 + 36
    // gives 59, and six of the B's vanish.
    EXPECT_EQ(fit_joliet_name(std::string(57, 'B') + " [a1][!] x"),
              std::string(21, 'B') + ".." + std::string(30, 'B') + "[a1!]x");
    std::string tags = "Name [a1][b2][!]";
    join_bracket_tags(tags);
    EXPECT_EQ(tags, "Name [a1b2!]");
    // Each "][" pair is dropped even where no tag surrounds it, so two bare pairs leave an empty
    // string.
    std::string brackets = "][][";
    join_bracket_tags(brackets);
    EXPECT_EQ(brackets, "");

    // FATX: blanks go before tags are joined; the cut has no joiner.
    EXPECT_EQ(fit_fatx_name("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa [a1][!]"), "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa[a1!]");
    // One character over the limit: 39 become 25 + 13, and just the last x is lost.
    EXPECT_EQ(fit_fatx_name(std::string(26, 'x') + std::string(13, 'y')), std::string(25, 'x') + std::string(13, 'y'));
}

TEST(NameOptions, LowercaseAndSeparatorTouchOnlyTheirCharacters) {
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', and \xC9 is a byte above ASCII; all
    // three must come through unchanged.
    EXPECT_EQ(lowercase_copy(".MTX Z\xC9[A]@"), ".mtx z\xC9[a]@");
    std::string tabbed = "A\tB C";
    apply_separator(with_sep('_'), tabbed);
    EXPECT_EQ(tabbed, "A\tB_C");
    // Leading, doubled and trailing blanks all disappear; a tab would not count as a blank.
    std::string spaced = " A  B ";
    apply_separator(with_nosep(), spaced);
    EXPECT_EQ(spaced, "AB");
}

TEST(NamePaths, TargetPaths) {
    ClassRule arcade;
    arcade.pattern = "Agro";
    arcade.directory = "Games\\Arcade\\";
    arcade.extension = "bin";
    ClassRule plain = arcade;
    // An empty extension in a rule means the file keeps its own, lowercased.
    plain.extension = "";

    RunOptions rename;
    RunOptions inplace;
    inplace.inplace = true;
    // Name options are switched on here to prove that a move ignores them.
    RunOptions move = with_nosep();
    move.move = true;
    move.forcexbox = true;
    RunOptions dirs;
    dirs.dirs = true;
    RunOptions move_dirs = dirs;
    move_dirs.move = true;

    struct PathCase {
        const char* what;
        RunOptions options;
        std::string present;
        // Null means no class applies; otherwise it points at a local rule above.
        const ClassRule* rule;
        std::string container;
        std::string expected;
    };
    // A container's extension wins over the class rule's, which wins over the file's own. Both
    // parts of a rule count only when dirs is set. A file without an extension still gets the
    // final dot, and the separator option leaves a blank inside an extension alone.
    const PathCase cases[] = {
        {"rename lowers the extension", rename, "agro.MTX", nullptr, "", "MTXRen\\Agrovator (1985) (Syntaxsoft).mtx"},
        {"in place", inplace, "agro.mtx", nullptr, "", ".\\Agrovator (1985) (Syntaxsoft).mtx"},
        {"move keeps the name", move, "agro.MTX", nullptr, "", "MTXRen\\agro.MTX"},
        {"move ignores class", move_dirs, "agro.MTX", &arcade, "", "MTXRen\\agro.MTX"},
        {"class dir and extension", dirs, "agro.MTX", &arcade, "", "MTXRen\\Games\\Arcade\\Agrovator (1985) (Syntaxsoft).bin"},
        {"class dir, own extension", dirs, "agro.MTX", &plain, "", "MTXRen\\Games\\Arcade\\Agrovator (1985) (Syntaxsoft).mtx"},
        {"rule without dirs", rename, "agro.mtx", &arcade, "", "MTXRen\\Agrovator (1985) (Syntaxsoft).mtx"},
        {"zip as a whole", rename, "AGRO.ZIP", nullptr, ".zip", "MTXRen\\Agrovator (1985) (Syntaxsoft).zip"},
        {"container beats class", dirs, "agro.gz", &arcade, ".gz", "MTXRen\\Games\\Arcade\\Agrovator (1985) (Syntaxsoft).gz"},
        {"no extension", rename, "agro", nullptr, "", "MTXRen\\Agrovator (1985) (Syntaxsoft)."},
        {"only options on the name", with_nosep(), "a b.M T", &arcade, "", "MTXRen\\Agrovator(1985)(Syntaxsoft).m t"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(build_target_path(c.options, AGRO, c.present, c.rule, c.container), c.expected) << c.what;
}

TEST(NamePaths, DuplicateAndParkingPaths) {
    RunOptions move;
    move.move = true;
    // The duplicate keeps the catalogue name and the file's own extension,
    // whatever the name options say.
    EXPECT_EQ(build_duplicate_path(with_nosep(), AGRO, "agro.MTX"), "MTXDupes\\Agrovator (1985) (Syntaxsoft).MTX");
    EXPECT_EQ(build_duplicate_path(move, AGRO, "agro.MTX"), "MTXDupes\\agro.MTX");
    // A name that starts with its only dot yields an empty extension, leaving the bare dot.
    EXPECT_EQ(build_duplicate_path(RunOptions{}, AGRO, ".hidden"), "MTXDupes\\Agrovator (1985) (Syntaxsoft).");

    EXPECT_EQ(build_parking_name(".\\Agrovator (1985) (Syntaxsoft).mtx"), ".\\{Lumo}Agrovator (1985) (Syntaxsoft).mtx");
    // The prefix goes after the directory part; a name without one gains ".\" first.
    EXPECT_EQ(build_parking_name("plain.mtx"), ".\\{Lumo}plain.mtx");

    EXPECT_EQ(rename_directory_name(), "MTXRen");
    EXPECT_EQ(duplicates_directory_name(), "MTXDupes");
}
