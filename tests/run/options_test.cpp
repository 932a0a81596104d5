// The parser: keywords by length and letter positions, conflicts, unknowns.
#include <gtest/gtest.h>

#include <functional>

#include "messages/messages.h"
#include "run/options.h"

namespace {

// What one call of the parser left behind. The options are kept even when ok is false, because the
// tests also look at what a refused argument has set.
struct Parsed {
    bool ok;
    RunOptions options;
    std::string out;
};

// Runs the parser on fresh options and messages and captures what it prints. The tag starts as
// "[MTX]", so a test can tell whether config replaced it.
Parsed parse(std::vector<std::string> args) {
    RunOptions options;
    options.system_tag = "[MTX]";
    Messages messages;
    std::vector<const char*> argv{"LumoMTX"};
    // The loop takes references because argv keeps pointers into the strings themselves. They stay
    // valid as args lives until the function returns.
    for (auto& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    bool ok = parse_command_line(options, messages, int(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return {ok, options, out};
}

// One command line, the condition its options must meet and a label for the failure message, since
// a lambda cannot be printed.
struct Case {
    std::vector<std::string> args;
    std::function<bool(const RunOptions&)> holds;
    const char* what;
};

}  // namespace

TEST(ParseCommandLine, KeywordsSetTheirFields) {
    // Many conditions also name fields that must stay unset, to tell close keywords apart. The
    // argument after config is its tag and is not parsed: "config list" gives "[list]" and leaves
    // list false. The last three cases hold conflicts, which the parser does not refuse: it
    // returns true and marks them with mess_export 2.
    const Case cases[] = {
        {{"RENAME"}, [](auto& o) { return o.rename && !o.move; }, "upper-case rename"},
        {{"quiet", "Rename"}, [](auto& o) { return o.rename && o.quiet; }, "rename anywhere"},
        {{"move"}, [](auto& o) { return o.move && o.rename; }, "move"},
        {{"inplace"}, [](auto& o) { return o.inplace && o.rename; }, "inplace"},
        {{"scan"}, [](auto& o) { return o.scan && !o.scan_new && !o.scan_dirs; }, "scan"},
        {{"scand"}, [](auto& o) { return o.scan && o.scan_dirs; }, "scand"},
        {{"scann"}, [](auto& o) { return o.scan && o.scan_new && !o.scan_dirs; }, "scann: no eighth letter"},
        {{"scannewd"}, [](auto& o) { return o.scan && o.scan_new && o.scan_dirs; }, "scannewd"},
        {{"listd"}, [](auto& o) { return o.list && o.list_dirs; }, "listd"},
        {{"audit"}, [](auto& o) { return o.audit && o.audit1 && !o.audit2; }, "audit means audit1"},
        {{"audit9"}, [](auto& o) { return o.audit && !o.audit1 && !o.audit5; }, "audit9 selects none"},
        {{"audit2", "audit5"}, [](auto& o) { return o.audit2 && o.audit5 && !o.audit1; }, "two audits"},
        {{"changes-"}, [](auto& o) { return o.changes && o.changes_reverse && o.log_all_changes; }, "changes-"},
        {{"changesnew"}, [](auto& o) { return o.changes && !o.changes_reverse && !o.log_all_changes; }, "changesnew"},
        {{"changesnew-"}, [](auto& o) { return o.changes && o.changes_reverse && !o.log_all_changes; }, "changesnew-"},
        {{"sepn"}, [](auto& o) { return o.sep && o.sep_char == 'n' && o.scan; }, "sepn also scans"},
        {{"sep_"}, [](auto& o) { return o.sep && o.sep_char == '_' && !o.scan; }, "sep_"},
        {{"nosep"}, [](auto& o) { return o.sep && o.nosep && o.sep_char == ' ' && o.mess_export == 0; }, "nosep alone"},
        {{"Q"}, [](auto& o) { return o.quiet; }, "single letter Q"},
        {{"force63", "forcexbox"}, [](auto& o) { return o.forcexbox && !o.force63; }, "later name rule wins"},
        {{"forcexbox", "force63"}, [](auto& o) { return o.force63 && !o.forcexbox; }, "later name rule wins"},
        {{"version"}, [](auto& o) { return o.show_version; }, "version request"},
        {{"messcrc_s"}, [](auto& o) { return o.mess_export == 1 && !o.mess_keep_names; }, "MESS export"},
        {{"messcrclist"}, [](auto& o) { return o.mess_export == 1 && o.mess_keep_names; }, "MESS export, names kept"},
        {{"mozzie"}, [](auto& o) { return o.collect && o.move && !o.rename && o.scan && o.scan_dirs; }, "collect"},
        {{"config", "ABC"}, [](auto& o) { return o.system_tag == "[ABC]"; }, "system tag"},
        {{"config", "list"}, [](auto& o) { return o.system_tag == "[list]" && !o.list; }, "tag is not parsed"},
        {{"oldformat", "logmsgs", "nodb", "dirs", "deep"},
         [](auto& o) { return o.oldformat && o.logmsgs && o.nodb && o.dirs && o.deep; }, "the plain flags"},
        {{"sep_", "nosep"}, [](auto& o) { return o.mess_export == 2; }, "sepX with nosep conflicts"},
        {{"dirs", "inplace"}, [](auto& o) { return o.mess_export == 2; }, "dirs with inplace conflicts"},
        {{"move", "inplace"}, [](auto& o) { return o.mess_export == 2; }, "move with inplace conflicts"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // True is expected for the conflicts as well, so a caller has to look at mess_export and
        // not just at the result. Nothing may be printed for any of these lines.
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_TRUE(c.holds(p.options)) << c.what;
        EXPECT_EQ(p.out, "") << c.what;
    }
}

// Any argument of a keyword's length with its letters at the tested
// positions is that keyword; one letter out of place, or one character too
// many or too few, is not. An unknown argument keeps what its tests set.
TEST(ParseCommandLine, KeywordsAreLengthsAndLetterPositions) {
    // known is the result the parser must return. holds is checked for refused arguments too,
    // since some of them set a field before they are refused.
    struct LookAlike {
        const char* arg;
        bool known;
        std::function<bool(const RunOptions&)> holds;
    };
    // Positions count from one. "sxxnnxxd" has n at the fifth and d at the eighth, so it scans for
    // new files and in directories, but in "sxxnxxxd" the d has no effect because the fifth letter
    // is no n. Likewise the dash reverses changes at the eighth position, or at the eleventh if
    // the eighth is n, so "cxxxxxsx-" does not. "lists" and "rxnxxxx" are refused and yet leave
    // list and rename set.
    const LookAlike cases[] = {
        {"OxDx", true, [](auto& o) { return o.oldformat; }},
        {"oxd", false, [](auto& o) { return !o.oldformat; }},
        {"lxxxxxs", true, [](auto& o) { return o.logmsgs && !o.list; }},
        {"logmsgsx", false, [](auto& o) { return !o.logmsgs; }},
        {"vxxxxxn", true, [](auto& o) { return o.show_version; }},
        {"LXXX", true, [](auto& o) { return o.list && !o.list_dirs; }},
        {"lxxxd", true, [](auto& o) { return o.list && o.list_dirs; }},
        {"lists", false, [](auto& o) { return o.list && !o.list_dirs; }},
        {"lxx", false, [](auto& o) { return !o.list; }},
        {"rxn", true, [](auto& o) { return o.rename; }},
        {"rxnxxx", true, [](auto& o) { return o.rename; }},
        {"rxnxxxx", false, [](auto& o) { return o.rename; }},
        {"rx", false, [](auto& o) { return !o.rename; }},
        {"dxxs", true, [](auto& o) { return o.dirs && !o.deep; }},
        {"dxxp", true, [](auto& o) { return o.deep && !o.dirs; }},
        {"dirsx", false, [](auto& o) { return !o.dirs; }},
        {"sxxn", true, [](auto& o) { return o.scan && !o.scan_new && !o.scan_dirs; }},
        {"sxxnd", true, [](auto& o) { return o.scan && !o.scan_new && o.scan_dirs; }},
        {"sxxnxxxd", true, [](auto& o) { return o.scan && !o.scan_new && !o.scan_dirs; }},
        {"sxxnnxxd", true, [](auto& o) { return o.scan && o.scan_new && o.scan_dirs; }},
        {"sxxnnd", true, [](auto& o) { return o.scan && o.scan_new && !o.scan_dirs; }},
        {"sxxnnxxdxxx", true, [](auto& o) { return o.scan && o.scan_new && o.scan_dirs; }},
        {"qwerty", true, [](auto& o) { return o.quiet; }},
        {"axxxt", true, [](auto& o) { return o.audit && o.audit1; }},
        {"AXXXT3", true, [](auto& o) { return o.audit && o.audit3 && !o.audit1; }},
        {"auditx", true, [](auto& o) { return o.audit && !o.audit1 && !o.audit2 && !o.audit3 && !o.audit4 && !o.audit5; }},
        {"audit12", false, [](auto& o) { return !o.audit; }},
        {"nxxb", true, [](auto& o) { return o.nodb; }},
        {"SXPq", true, [](auto& o) { return o.sep && o.sep_char == 'q' && !o.scan; }},
        {"SEPN", true, [](auto& o) { return o.sep && o.sep_char == 'N' && o.scan; }},
        {"nxxxp", true, [](auto& o) { return o.sep && o.nosep; }},
        {"fxxxxx3", true, [](auto& o) { return o.force63; }},
        {"fxxxxXxxx", true, [](auto& o) { return o.forcexbox; }},
        {"cxxxxxs", true, [](auto& o) { return o.changes && o.log_all_changes && !o.changes_reverse; }},
        {"cxxxxxsN", true, [](auto& o) { return o.changes && !o.log_all_changes && !o.changes_reverse; }},
        {"cxxxxxsnxx-", true, [](auto& o) { return !o.log_all_changes && o.changes_reverse; }},
        {"cxxxxxsnxx-x", true, [](auto& o) { return !o.log_all_changes && !o.changes_reverse; }},
        {"cxxxxxsx-", true, [](auto& o) { return o.changes && o.log_all_changes && !o.changes_reverse; }},
        {"cxxxxxsxxx-", true, [](auto& o) { return o.changes && o.log_all_changes && !o.changes_reverse; }},
        {"moxx", true, [](auto& o) { return o.move && o.rename && !o.collect; }},
        {"moxxI", true, [](auto& o) { return o.move && o.rename && !o.collect; }},
        {"moxxix", true, [](auto& o) { return o.collect && !o.rename && o.scan && o.scan_dirs; }},
        {"moxxxx", true, [](auto& o) { return o.move && o.rename && !o.collect; }},
        {"mox", false, [](auto& o) { return !o.move; }},
        {"mxxxxxxxs", true, [](auto& o) { return o.mess_export == 1 && !o.move; }},
        {"mxxxcxxxxxx", true, [](auto& o) { return o.mess_export == 1 && o.mess_keep_names; }},
        // One argument that two tests count: both take effect.
        {"moxxxxxxs", true, [](auto& o) { return o.move && o.rename && o.mess_export == 1; }},
        {"moxxcxxxxxx", true, [](auto& o) { return o.move && o.mess_export == 1 && o.mess_keep_names; }},
        {"ixxxxxe", true, [](auto& o) { return o.inplace && o.rename; }},
        {"inplaces", false, [](auto& o) { return !o.inplace; }},
    };
    for (const LookAlike& c : cases) {
        Parsed p = parse({c.arg});
        EXPECT_EQ(p.ok, c.known) << c.arg;
        EXPECT_TRUE(c.holds(p.options)) << c.arg;
        // The message repeats the argument as it was typed, capitals included, and a known
        // argument prints nothing.
        EXPECT_EQ(p.out, c.known ? "" : std::string("\n\nOption '") + c.arg + "' is unknown\n\n") << c.arg;
    }
    // The look-alike rule holds for config too: c first and g sixth are enough, and the next
    // argument becomes the tag in brackets.
    Parsed tag = parse({"cxxxxg", "x"});
    EXPECT_TRUE(tag.ok);
    EXPECT_EQ(tag.options.system_tag, "[x]");
}

TEST(ParseCommandLine, UnknownArgumentsStopParsing) {
    // A config without a tag, or with an empty one, is refused, and the message names config, not
    // the tag. An empty argument is reported with nothing between the quotes.
    const std::vector<std::vector<std::string>> unknown = {
        {"lists"}, {"renamed"}, {""}, {"config"}, {"config", ""}, {"x"}, {"rename", "bogus", "list"},
    };
    for (const auto& args : unknown) {
        Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << args[0];
        // The list of three is the one with its bad word in second place. Another list of three
        // added here would have to follow the same pattern.
        std::string bad = args.size() == 3 ? args[1] : args[0];
        EXPECT_EQ(p.out, "\n\nOption '" + bad + "' is unknown\n\n") << args[0];
        if (args.size() == 3) {
            // "list" stands after the bad word, so it must not have been read.
            EXPECT_FALSE(p.options.list);
        }
    }
}

// The printer is quiet from the argument that asks for it on, so the
// message about a later unknown argument is not shown.
TEST(ParseCommandLine, QuietHoldsForTheMessagesOfLaterArguments) {
    Parsed p = parse({"quiet", "bogus"});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.out, "");
    // The other way round the message does appear: parsing stops at "bogus" and does not get as
    // far as "quiet".
    p = parse({"bogus", "quiet"});
    EXPECT_EQ(p.out, "\n\nOption 'bogus' is unknown\n\n");
}

TEST(ParseCommandLine, ConversionRequestIsRefusedAsUnknown) {
    Parsed p = parse({"convert"});
    EXPECT_FALSE(p.ok);
    // Two messages are expected, in this order: the refusal of the conversion, then the usual one
    // for an unknown option.
    EXPECT_EQ(p.out, "Cannot convert this system to other formats\n\n\nOption 'convert' is unknown\n\n");
}

TEST(ParseCommandLine, OddBytesAndLongArgumentsAreSafe) {
    // In full the message would have 5024 characters: 10 before the argument, its 5000 and 14
    // after it. The output must stop at 511.
    std::string huge(5000, 'r');
    Parsed p = parse({huge});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.out.size(), 511u);  // the message is cut at its buffer
    // The length is given because the string is meant as six raw bytes, two of them outside ASCII.
    // The percent signs have to come back as typed, which shows that the argument is printed as
    // data and not used as a format.
    Parsed q = parse({std::string("\xff\x80%s%n", 6)});
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.out, std::string("\n\nOption '\xff\x80%s%n' is unknown\n\n"));
}

TEST(ParseCommandLine, OverlongSystemTagIsRefused) {
    // 125 characters is the longest tag accepted. The brackets are not counted, so the stored tag
    // is 127 characters long.
    Parsed fits = parse({"config", std::string(125, 'T')});
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.options.system_tag, "[" + std::string(125, 'T') + "]");
    Parsed refused = parse({"config", std::string(126, 'T')});
    EXPECT_FALSE(refused.ok);
    // A refused tag leaves the earlier one in place. The message shows the first 40 characters of
    // the tag followed by dots, and the usual line that names config comes after it.
    EXPECT_EQ(refused.options.system_tag, "[MTX]");
    EXPECT_EQ(refused.out, "System tag '" + std::string(40, 'T') +
                               "...' is longer than 125 characters\n\n\nOption 'config' is unknown\n\n");
}
