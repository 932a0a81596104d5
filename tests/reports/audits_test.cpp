// The audit reports, on the built-in catalogue and on names made to show
// the bracket counting.
#include <gtest/gtest.h>

#include "report_fixture.h"

// With the other audit options left unset, the exact match also shows that audit1 alone decides
// what is printed: its heading, then a closing line when no name is too long.
TEST(Audits, NameLengthsOfTheBuiltInCatalogueAreFine) {
    auto run = catalogue_run();
    run->options.audit1 = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }), "Joliet CD filename length errors:\nNo errors found\n");
}

// Sits on both sides of the limit: the 61-character name is listed with its length padded to three
// digits, [061], while the 60-character one and "Short" stay out.
TEST(Audits, NamesOverSixtyCharactersAreListedWithTheirLength) {
    std::string long_name(61, 'x');
    auto run = run_with_names({"Short", long_name.c_str(), std::string(60, 'y').c_str()});
    run->options.audit1 = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }),
              "Joliet CD filename length errors:\n[061] " + long_name + "\n\n");
}

// Each closing bracket ends an output line, and text is printed as long as the depth is not 0. In
// "A (b (c) d) e" the first ")" drops the depth from 2 to 1, so " d)" still follows on its own
// line, and the second brings it to 0, so " e" is dropped.
TEST(Audits, BracketGroupsOnePerLineAndUnmatchedNames) {
    auto run = run_with_names({"Brunword (Word Processor) (19xx)", "A (b (c) d) e", "Open (x", "Stray) y",
                               "Tag [a1] [!]"});
    run->options.audit3 = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }),
              "(Word Processor)\n(19xx)\n"
              "(b (c)\n d)\n"
              "(xunmatched () Open (x\n"
              // The stray ")" ends a line at depth -1; what follows shows
              // until an opening character brings the depth back to 0.
              "\n y"
              "unmatched () Stray) y\n");

    // The options add up, so audit3 has to be off for audit4's output to stand alone. audit4 looks
    // at square brackets only: the names with unbalanced round ones are not reported here.
    run->options.audit3 = false;
    run->options.audit4 = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }), "[a1]\n[!]\n");

    // Quiet keeps the console empty; the message log still gets the
    // unmatched names, and only those.
    Scenario dirs;
    run->messages.dirs.start_directory = to_windows_path(dirs.start_dir.string());
    run->options.audit3 = true;
    run->messages.quiet = true;
    run->messages.logmsgs = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }), "");
    // The log has to be closed before it is read back, so that buffered text has reached the file.
    EXPECT_TRUE(run->messages.message_log.close());
    EXPECT_EQ(dirs.read("MTXMsgs.txt"), "unmatched () Open (x\nunmatched () Stray) y\n");
}

// An entry counts for the first rule that matches it, which is why the counts add up to the
// catalogue: 3 + 0 + 2 + 93 = 98. The "*" in slot 3 takes whatever the earlier slots left, so its
// count changes with theirs.
TEST(Audits, RulesAreCountedPerSlotAndTheUnclassedListed) {
    auto run = catalogue_run();
    run->rules.class_rules_loaded = true;
    run->rules.class_rules[0].pattern = "Qogo";
    run->rules.class_rules[1].pattern = "Nothing Like This";
    run->rules.class_rules[2].pattern = "*0123456789";
    run->rules.class_rules[3].pattern = "*";
    // Behind the empty slot 4: listed, never counted.
    run->rules.class_rules[5].pattern = "Phaid";
    run->options.audit5 = true;
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }),
              "\n Matches  Pattern\n\n"
              "    3     Qogo\n"
              "    0     Nothing Like This\n"
              "    2     *0123456789\n"
              "   93     *\n"
              "    0     Phaid\n");

    // Narrowing the catch-all rule leaves entries that no rule matches, and audit2 lists those.
    run->rules.class_rules[3].pattern = "(1984)";
    run->options.audit5 = false;
    run->options.audit2 = true;
    std::string out = printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Unmatched listings in LumoInfo.cfg\n");
    EXPECT_NE(out.find("\nAgrovator (1985) (Syntaxsoft)\n"), std::string::npos);
    EXPECT_EQ(out.find("Astro-Pac"), std::string::npos);
    // A list with entries ends in a blank line; the "[None found]" form below does not.
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");

    run->rules.class_rules[3].pattern = "*";
    EXPECT_EQ(printed([&] { run_audits(run->options, run->catalogue, run->rules, run->messages); }), "Unmatched listings in LumoInfo.cfg\n[None found]\n");
}

TEST(Stats, CountsTheTagsOfTheNames) {
    auto run = catalogue_run();
    EXPECT_EQ(printed([&] { print_catalogue_stats(run->catalogue, run->options, run->messages); }),
              "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n");

    // The unclassed part appears only when there is something to count, here the two ZZZ_ names.
    // The three bad/overdumps are B, D and ZZZ_E, so an unclassed name still has its tags counted.
    run = run_with_names({"A [h1]", "B [t1] [b1]", "C (Hack)", "D [o1] [!]", "ZZZ_E [b2]", "ZZZ_F", "G [hx] [tx]"});
    EXPECT_EQ(printed([&] { print_catalogue_stats(run->catalogue, run->options, run->messages); }),
              "\nStats: 98 entries (2 unclassed), 1 redumps, 4 hacks/trainers, 3 bad/overdumps\n");

    // With mess_export set the statistics line is left out altogether.
    run->options.mess_export = 1;
    EXPECT_EQ(printed([&] { print_catalogue_stats(run->catalogue, run->options, run->messages); }), "");
}
