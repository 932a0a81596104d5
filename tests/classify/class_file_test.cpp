// Reading LumoInfo.cfg: sections, comments, EXT= lines, rule fields, the
// line and rule limits and every message, each checked to the letter.
#include <gtest/gtest.h>

#include "classify/classify.h"
#include "platform/platform.h"
#include "state/run_state.h"
#include "support/lumo_test.h"
#include "text/system_profile.h"

namespace {

// Each test writes a class file into a scratch folder, reads it and compares the printed text, the
// stored rules and the extension list. load() resets the rules first, because a read that
// succeeded sets class_rules_loaded and later calls then do nothing; load_again() keeps rules and
// file as they are to test just that. Rules fill the slots from 0 upward, and stored() counts up
// to the first empty pattern, so it does not see rules behind one. The system tag is passed at
// each read, so a test may change it between loads.
class ClassFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_scratch_folder("lumo-classify");
        run.options.system_tag = SYSTEM.default_system_tag;
        // The closing backslash is needed because the file name is appended to the directory as it
        // stands.
        run.messages.dirs.program_directory = to_windows_path(dir.string()) + "\\";
    }
    void TearDown() override { remove_scratch_folder(dir); }

    // Writes the file, forgets any earlier read and reads it; returns what
    // the read printed.
    std::string load(std::string_view cfg) {
        write_file(dir / CLASS_FILE_NAME, cfg);
        run.rules = ClassRules{};
        return load_again();
    }
    std::string load_again() {
        ::testing::internal::CaptureStdout();
        load_class_rules(run.rules, run.messages, run.options.system_tag);
        flush_console();
        return ::testing::internal::GetCapturedStdout();
    }
    const ClassRule& slot(size_t i) const { return run.rules.class_rules[i]; }
    size_t stored() const {
        size_t n = 0;
        while (n < run.rules.class_rules.size() && !run.rules.class_rules[n].pattern.empty()) ++n;
        return n;
    }

    fs::path dir;
    ::Run run;
};

// Directories are expected with their closing backslash, which the reader adds when the file
// leaves it out. The pattern goes into the failure text to show which rule was wrong.
void expect_rule(const ClassRule& rule, const std::string& pattern, const std::string& directory,
                 const std::string& extension, bool counts_as_missing) {
    EXPECT_EQ(rule.pattern, pattern);
    EXPECT_EQ(rule.directory, directory) << pattern;
    EXPECT_EQ(rule.extension, extension) << pattern;
    EXPECT_EQ(rule.counts_as_missing, counts_as_missing) << pattern;
}

}  // namespace

TEST_F(ClassFile, SectionsRulesAndMessages) {
    const std::string out = load(
        "Chess:Outside\\Section\n"
        "EXT=zzz\n"
        "[ATOM]\n"
        "Atom:Ignored\n"
        "[MTX]\n"
        "# a comment: with a colon\n"
        "EXT=mtx\n"
        "Chess:Games\\Board\n"
        "*0123456789:Numbers;bin;N\n"
        "[a1]:Alternates\n"
        " Star :Games\\Space\\;;no\n"
        "Long:Dir;abcdef\n"
        "Five:Dir;abcde;yes;more\n"
        "Empty dir:\n"
        "just words\n"
        "[Other]\n"
        "Other:Ignored\n"
        "[MTX] again\n"
        "Again:Back\n");
    EXPECT_EQ(out,
              "Extensions in .cfg file must be < 6 chars\n"
              "Cannot interpret \"just words\n\"\n");
    // Eight rules remain. Lines before [MTX] and under [Other] do not count, and [MTX] is accepted
    // with text after it. "[a1]:Alternates" is a rule despite its bracket and does not end the
    // section. Blanks around Star are kept. An extension of six characters costs the rule only its
    // extension, while five are accepted. "Empty dir:" still gets a directory, a lone backslash. N
    // and no in the third field clear counts_as_missing; yes or no third field leaves it set.
    ASSERT_EQ(stored(), 8u);
    expect_rule(slot(0), "Chess", "Games\\Board\\", "", true);
    expect_rule(slot(1), "*0123456789", "Numbers\\", "bin", false);
    expect_rule(slot(2), "[a1]", "Alternates\\", "", true);
    expect_rule(slot(3), " Star ", "Games\\Space\\", "", false);
    expect_rule(slot(4), "Long", "Dir\\", "", true);
    expect_rule(slot(5), "Five", "Dir\\", "abcde", true);
    expect_rule(slot(6), "Empty dir", "\\", "", true);
    expect_rule(slot(7), "Again", "Back\\", "", true);
    EXPECT_EQ(run.rules.scan_extensions, ".mtx");
    EXPECT_TRUE(run.rules.class_rules_loaded);
}

TEST_F(ClassFile, SectionHeadersAndTags) {
    // A header inside the section leaves it and is then tested as a start,
    // so "[MTX]" re-enters at once; the tag compares case and all.
    EXPECT_EQ(load("[MTX]\nOne:A\n[MTX]\nTwo:B\n[MTX\n[mtx]\nThree:C\n[MTX\n"),
              "Cannot interpret \"[MTX\n\"\n");
    // One and Two are stored. "[MTX" without its closing bracket is an unreadable line inside the
    // section and draws the message. "[mtx]" then leaves the section, so Three is passed over and
    // the last "[MTX" goes by silently.
    ASSERT_EQ(stored(), 2u);
    EXPECT_EQ(slot(0).pattern, "One");
    EXPECT_EQ(slot(1).pattern, "Two");

    // With another tag the [MTX] section becomes the foreign one, and its rule One is not stored.
    run.options.system_tag = "[Other]";
    load("[MTX]\nOne:A\n[Other] system\nTwo:B\n");
    ASSERT_EQ(stored(), 1u);
    EXPECT_EQ(slot(0).pattern, "Two");
}

TEST_F(ClassFile, NoSectionOrNoFile) {
    EXPECT_EQ(load("[ATOM]\nAtom:Dir\nEXT=atm\n"), "");
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(run.rules.scan_extensions, ".mtb.mtx");
    // A file that opens counts as loaded even when it has no section for this system.
    EXPECT_TRUE(run.rules.class_rules_loaded);

    fs::remove(dir / CLASS_FILE_NAME);
    run.rules = ClassRules{};
    EXPECT_EQ(load_again(), "Cannot open " + run.messages.dirs.program_directory + "LumoInfo.cfg, Using Default Settings\n");
    EXPECT_FALSE(run.rules.class_rules_loaded);
    EXPECT_EQ(run.rules.scan_extensions, ".mtb.mtx");

    // Not loaded, so the next call tries again; once loaded it never rereads.
    write_file(dir / CLASS_FILE_NAME, "[MTX]\nChess:Board\n");
    EXPECT_EQ(load_again(), "");
    EXPECT_TRUE(run.rules.class_rules_loaded);
    EXPECT_EQ(stored(), 1u);
    write_file(dir / CLASS_FILE_NAME, "[MTX]\nOne:A\nTwo:B\n");
    EXPECT_EQ(load_again(), "");
    EXPECT_EQ(stored(), 1u);
}

TEST_F(ClassFile, ExtensionLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // A missing leading dot is added, so an empty value gives a lone dot. The value ends before a
    // tab or a byte above 127, but a blank and byte 7F are kept. A second EXT= line replaces the
    // first instead of adding to it.
    const Case cases[] = {
        {"EXT=mtx\n", ".mtx"},
        {"EXT=.mtb.mtx.bin\n", ".mtb.mtx.bin"},
        {"EXT=\n", "."},
        {"EXT=\r\n", "."},
        {"EXT=mt\xE9x\n", ".mt"},
        {"EXT=mt\x7Fx\n", ".mt\x7Fx"},
        {"EXT=a b\tc\n", ".a b"},
        {"EXT=first\nEXT=second\n", ".second"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load("[MTX]\n" + c.line), "") << c.line;
        EXPECT_EQ(run.rules.scan_extensions, c.expected) << c.line;
    }
    // The keyword must be in capitals. In small letters the line is neither an extension line nor,
    // lacking a colon, a rule, so the default list stays.
    EXPECT_EQ(load("[MTX]\next=mtx\n"), "Cannot interpret \"ext=mtx\n\"\n");
    EXPECT_EQ(run.rules.scan_extensions, ".mtb.mtx");
}

TEST_F(ClassFile, RuleTextIsCutAtUnprintableBytes) {
    // The cut drops everything up to the line end, so High and Nul lose their ";bin" too and have
    // no extension. For Tab the cut falls inside the extension and leaves "b". The length 15
    // carries the zero byte into the string, and load() receives the full size for the same
    // reason.
    const std::string cfg = std::string("[MTX]\r\n") +
                            "Chess:Games\\Board\r\n" +           // CR LF reads as LF
                            "High:Games\xE9More;bin\n" +          // cut before the byte above 127
                            std::string("Nul:Ga\0mes;bin\n", 15) +  // and before a NUL
                            "Tab:Games;b\tin\n";
    EXPECT_EQ(load(std::string_view(cfg.data(), cfg.size())), "");
    ASSERT_EQ(stored(), 4u);
    expect_rule(slot(0), "Chess", "Games\\Board\\", "", true);
    expect_rule(slot(1), "High", "Games\\", "", true);
    expect_rule(slot(2), "Nul", "Ga\\", "", true);
    expect_rule(slot(3), "Tab", "Games\\", "b", true);
}

TEST_F(ClassFile, LineLengths) {
    const std::string ok_251 = "P:" + std::string(249, 'd');
    const std::string long_252 = "Q:" + std::string(250, 'd');
    ASSERT_EQ(ok_251.size(), 251u);
    // A line of 260 characters: its first 254 are refused, the rest reads as
    // a line of its own.
    const std::string split = std::string(254, 'x') + "Tail:Dir";
    EXPECT_EQ(load("[MTX]\n" + ok_251 + "\n" + long_252 + "\n" + ok_251 + "\r\n" + split + "\n" +
                   "x\n" "\r\n" "\n" "#\n"),
              "Line [" + long_252 + "\n] too long in .cfg file\n"
              "Line [" + std::string(254, 'x') + "] too long in .cfg file\n");
    // The limit counts the line end: 251 characters and a line feed pass, 252 and a line feed are
    // refused. CR LF counts as one, so the second 251-character line passes as well. The four
    // short lines at the end are skipped without a message.
    ASSERT_EQ(stored(), 3u);
    EXPECT_EQ(slot(0).directory, std::string(249, 'd') + "\\");
    EXPECT_EQ(slot(1).directory, std::string(249, 'd') + "\\");
    expect_rule(slot(2), "Tail", "Dir\\", "", true);

    // Short chunks are skipped, also a last line without a line end.
    EXPECT_EQ(load("[MTX]\nab"), "");
    // Three characters, line end included, are the least that gets read. "ab" alone has two and is
    // skipped, but with its line feed it has three.
    EXPECT_EQ(load("[MTX]\nab\n"), "Cannot interpret \"ab\n\"\n");
    EXPECT_EQ(load("[MTX]\nabc"), "Cannot interpret \"abc\"\n");
}

TEST_F(ClassFile, RuleLimit) {
    std::string cfg = "[MTX]\n";
    for (int i = 0; i < 5000; ++i) cfg += "R" + std::to_string(i) + ":D" + std::to_string(i % 7) + "\n";
    EXPECT_EQ(load(cfg), "Only 999 patterns allowed!\n");
    EXPECT_EQ(stored(), 999u);
    // Numbering starts at 0, so R998 is the 999th rule and the last one kept.
    EXPECT_EQ(slot(998).pattern, "R998");
    EXPECT_TRUE(run.rules.class_rules_loaded);

    // Nothing after the 999th rule is read, not even an EXT= line.
    cfg = "[MTX]\n";
    // Here the file has exactly 999 rules, and the message still appears. "words" draws no message
    // of its own because reading has already stopped.
    for (int i = 0; i < 999; ++i) cfg += "R:D\n";
    EXPECT_EQ(load(cfg + "EXT=bin\nwords\n"), "Only 999 patterns allowed!\n");
    EXPECT_EQ(run.rules.scan_extensions, ".mtb.mtx");
}

TEST_F(ClassFile, EmptyPatternIsStoredAndEndsMatching) {
    EXPECT_EQ(load("[MTX]\n:First\nChess:Board\n"), "");
    // stored() would return 0 here, so the slots are looked at directly. The rule behind the empty
    // pattern is in the table, yet classify_entry stops at slot 0 and returns -1.
    EXPECT_EQ(slot(0).pattern, "");
    EXPECT_EQ(slot(0).directory, "First\\");
    expect_rule(slot(1), "Chess", "Board\\", "", true);
    Catalogue catalogue;
    catalogue.entries[0].name = "Chess (1983) (Continental Software)";
    EXPECT_EQ(classify_entry(run.rules, catalogue, 0), -1);
}

TEST_F(ClassFile, BinaryFileDoesNotCrash) {
    std::string junk = "[MTX]\n";
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The byte is
    // taken from bit 16 upward because the low bits of such a generator repeat after short
    // periods.
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        junk += char(state >> 16);
    }
    load(std::string_view(junk.data(), junk.size()));
    EXPECT_TRUE(run.rules.class_rules_loaded);
    // Holds whatever the bytes contain, since even an EXT= line without a value leaves a dot.
    EXPECT_FALSE(run.rules.scan_extensions.empty());
    for (const ClassRule& rule : run.rules.class_rules) {
        if (rule.pattern.empty()) break;
        EXPECT_LE(rule.extension.size(), 5u);
        // back() needs a string that is not empty; a stored directory has at least its backslash.
        EXPECT_EQ(rule.directory.back(), '\\');
    }
}
