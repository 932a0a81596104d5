// The manual page against the README, the usage text and the program: the
// keyword lists say the same, every example does what the manual says on
// the sample collection, and the installed program and page work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "messages/messages.h"
#include "run/options.h"
#include "support/lumo_test.h"

namespace {

// The build has to define LUMO_SOURCE_DIR. The README, manual, shipped class file, sample script
// and completion file are read from the source tree through this path, so the tests don't depend
// on the directory they run in.
const fs::path SOURCE = LUMO_SOURCE_DIR;
const fs::path MANUAL = SOURCE / "doc" / "LumoMTX.1";

// The newline is dropped, so text with and without a final newline gives the same lines, and empty
// text gives none. An empty line in the middle stays as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// compare clamps the length to the end of s, so a string shorter than the prefix is simply no
// match and needs no length test first.
bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Undoes the roff escapes the manual uses: \- becomes a plain dash, \e a backslash, and \&
// vanishes. An escape it does not know stays with its backslash, and so does a lone backslash at
// the end of the line, so a new escape in the manual shows up as a mismatch.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            if (c == '-') out += '-';
            else if (c == 'e') out += '\\';
            else if (c != '&') out += '\\', out += c;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The text a line of the manual shows, for the handful of macros the
// keyword list uses. Delimiters stick to their neighbour as mdoc sets them.
std::string mdoc_text(const std::string& line) {
    if (!starts_with(line, ".")) return unescape(line);
    // A macro line is taken as words. For ".It Cm scan , Cm scand" the macro names drop out, the
    // comma sticks to "scan" and the result is "scan, scand", which is how the README writes the
    // same row.
    std::vector<std::string> tokens;
    std::istringstream in(line.substr(1));
    for (std::string t; in >> t;) tokens.push_back(unescape(t));
    // These macro names are dropped wherever they stand in the line. A macro that is missing here
    // would come out as a word of the text, so extend the set when the keyword list starts to use
    // another one.
    static const std::set<std::string> plain = {"Cm", "Pa", "Ar", "No", "Li", "Sx", "Nm", "It"};
    static const std::set<std::string> closing = {".", ",", ";", ":", ")", "]", "?", "!"};
    std::string out, trailing;
    // glue means the next word gets no space before it. It starts true so that the text has no
    // leading blank. paren is true while a bracket opened by Pq still waits for its closing one.
    bool glue = true, paren = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (plain.count(t)) continue;
        if (t == "Ns") { glue = true; continue; }
        if (t == "Pq") { out += out.empty() ? "(" : " ("; glue = true; paren = true; continue; }
        // The bracket closes before the delimiters that end the line, not after them: ".Pq Cm x ."
        // gives "(x)." because only "." is left when the test first succeeds. A comma with words
        // after it stays inside the bracket.
        bool rest_closing = true;
        for (size_t k = i; k < tokens.size(); ++k) rest_closing = rest_closing && closing.count(tokens[k]);
        if (paren && rest_closing) { out += ")"; paren = false; }
        if (!(glue || closing.count(t))) out += ' ';
        out += t;
        glue = false;
    }
    // With no delimiter at the end of the line the loop has not closed the bracket, so it is
    // closed here.
    if (paren) out += ")";
    return out;
}

// Joins the lines of one list item as the page would fill them: one space between lines, but none
// before a line that begins with a closing delimiter. Lines without text are passed over first,
// which also makes t[0] valid.
std::string joined_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        std::string t = mdoc_text(l);
        if (t.empty()) continue;
        bool closing = std::string(".,;:)]").find(t[0]) != std::string::npos;
        if (!out.empty() && !closing) out += ' ';
        out += t;
    }
    return out;
}

// A full stop counts only before a space or at the end, so the one inside "LumoInfo.cfg" does not
// end the sentence. The result leaves the stop out, and text without one comes back whole. An
// abbreviation followed by a space would cut the sentence short.
std::string first_sentence(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' ')) return text.substr(0, i);
    return text;
}

// The common form that both the README table and the manual list are reduced to, so that their
// rows can be compared as plain strings.
struct KeywordRow {
    std::string head;          // "scan, scand"
    std::string description;   // without markup, first letter small
};

std::vector<KeywordRow> readme_keywords() {
    std::vector<KeywordRow> rows;
    bool in_section = false;
    for (const std::string& line : lines_of(read_file(SOURCE / "README.md"))) {
        // Any second-level heading switches the section on or off, so tables under other headings
        // are not read.
        if (starts_with(line, "## ")) in_section = line == "## Keywords";
        // Keyword rows begin with a backtick in their first cell. That leaves out the header row
        // and the ruler beneath it.
        if (!in_section || !starts_with(line, "| `")) continue;
        // The row "| `scan`, `scand` | text |" splits at the first " | ": the head becomes
        // "`scan`, `scand`" and the rest "text |". The next step cuts from the last " |", so a row
        // has to close with one. The backticks go last.
        size_t bar = line.find(" | ", 2);
        std::string head = line.substr(2, bar - 2), description = line.substr(bar + 3);
        description.resize(description.rfind(" |"));
        for (std::string* s : {&head, &description}) std::erase(*s, '`');
        rows.push_back({head, description});
    }
    return rows;
}

std::vector<KeywordRow> manual_keywords() {
    std::vector<KeywordRow> rows;
    std::vector<std::string> body;
    bool in_list = false;
    // Completes the row pushed last with the body lines gathered since then. The first .It arrives
    // before there is a row, hence the early return. The first letter is made small to match the
    // README's style, and the cast keeps tolower within the values it accepts.
    auto finish = [&] {
        if (rows.empty()) return;
        std::string d = first_sentence(joined_text(body));
        if (!d.empty()) d[0] = char(std::tolower(static_cast<unsigned char>(d[0])));
        rows.back().description = d;
        body.clear();
    };
    bool in_section = false;
    for (const std::string& line : lines_of(read_file(MANUAL))) {
        // Both kinds of heading are checked, so the section ends at the next subsection as well as
        // at the next main section.
        if (starts_with(line, ".Ss ") || starts_with(line, ".Sh ")) in_section = line == ".Ss Keywords";
        if (!in_section) continue;
        if (starts_with(line, ".Bl ")) { in_list = true; continue; }
        if (!in_list) continue;
        if (starts_with(line, ".It ") || line == ".El") {
            finish();
            // The .El has just completed the last row. Stopping here means that only the first
            // list of the section is read.
            if (line == ".El") break;
            // The description stays empty until the next .It or the .El calls finish, because the
            // text of an item follows its head.
            rows.push_back({mdoc_text(line), ""});
            continue;
        }
        body.push_back(line);
    }
    return rows;
}

// Splits heads into single words, in order: "scan, scand" gives "scan" and "scand". No piece
// between commas may be blank, as substr would then throw.
std::vector<std::string> keywords_of(const std::vector<KeywordRow>& rows) {
    std::vector<std::string> words;
    for (const KeywordRow& r : rows) {
        std::istringstream in(r.head);
        for (std::string w; std::getline(in, w, ',');) words.push_back(w.substr(w.find_first_not_of(' ')));
    }
    return words;
}

// A keyword as a user types it: sepX with a real separator.
std::string typed(const std::string& keyword) { return keyword == "sepX" ? "sep_" : keyword; }

}  // namespace

TEST(Manual, KeywordListMatchesReadmeTable) {
    std::vector<KeywordRow> readme = readme_keywords(), manual = manual_keywords();
    // The lower bound keeps the test from passing when both readers find nothing. The equal sizes
    // asserted next make the shared index valid for both lists. Rows are compared by position, so
    // the order of the keywords has to agree too.
    ASSERT_GE(readme.size(), 18u);
    ASSERT_EQ(readme.size(), manual.size());
    for (size_t i = 0; i < readme.size(); ++i) {
        EXPECT_EQ(manual[i].head, readme[i].head) << "row " << i;
        EXPECT_EQ(manual[i].description, readme[i].description) << "keyword " << readme[i].head;
    }
}

TEST(Manual, EveryKeywordIsOneTheProgramTakes) {
    for (const std::string& keyword : keywords_of(manual_keywords())) {
        // Fresh options for every word keep one keyword from conflicting with another. Each word
        // is given alone, so a keyword that the parser refuses without a second argument, as it
        // does config, would fail here.
        RunOptions options;
        options.system_tag = "[MTX]";
        Messages messages;
        std::string word = typed(keyword);
        const char* argv[] = {"LumoMTX", word.c_str()};
        testing::internal::CaptureStdout();
        bool ok = parse_command_line(options, messages, 2, argv);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << keyword;
    }
}

TEST(Manual, CoversEveryKeywordOfTheUsageText) {
    Scenario s;
    // Run without arguments, the program writes its usage text to standard error, which is where
    // the keywords are read from.
    LumoResult r = s.run({});
    std::vector<std::string> manual = keywords_of(manual_keywords());
    int seen = 0;
    // The keyword lines stand between the usage line and the pause.
    for (const std::string& line : lines_of(r.err)) {
        if (starts_with(line, "Hit ENTER")) break;
        // A keyword line has the form "word ... = meaning". Lines without " = " are passed over,
        // and the word up to the first space is the keyword.
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string keyword = line.substr(0, line.find(' '));
        ++seen;
        EXPECT_NE(std::find(manual.begin(), manual.end(), keyword), manual.end()) << keyword;
    }
    // The count proves that the loop really found the keyword lines. It has to change together
    // with the usage text.
    EXPECT_EQ(seen, 17);
}

namespace {

// The examples of the manual: each literal block of EXAMPLES holds either
// commands ("$ LumoMTX ...") or the example LumoInfo.cfg.
struct Examples {
    std::vector<std::vector<std::string>> command_blocks;   // arguments as typed
    std::string class_file;
};

// Collects the literal blocks of the EXAMPLES section. The first line decides what a block is: "$
// " makes it a list of commands, anything else is text of the class file. Commands of one block
// stay together because the tests run them in one folder, one after the other.
Examples manual_examples() {
    Examples ex;
    bool in_section = false, in_block = false;
    std::vector<std::string> block;
    for (const std::string& line : lines_of(read_file(MANUAL))) {
        if (starts_with(line, ".Sh ")) in_section = line == ".Sh EXAMPLES";
        if (!in_section) continue;
        if (starts_with(line, ".Bd -literal")) { in_block = true; block.clear(); continue; }
        if (line == ".Ed") {
            in_block = false;
            if (!block.empty() && starts_with(block[0], "$ ")) {
                std::vector<std::string> commands;
                for (const std::string& l : block) {
                    EXPECT_TRUE(starts_with(l, "$ LumoMTX ")) << l;
                    // "$ LumoMTX " is 10 characters long, so what remains is the arguments: "$
                    // LumoMTX rename dirs" gives "rename dirs".
                    commands.push_back(l.substr(10));
                }
                ex.command_blocks.push_back(commands);
            } else {
                // A newline goes after every line, since the result is compared with the shipped
                // file as a whole.
                for (const std::string& l : block) ex.class_file += l + "\n";
            }
            continue;
        }
        if (in_block) block.push_back(unescape(line));
    }
    return ex;
}

// Splits at blanks without any shell rules, so an example with a quoted argument would need more
// than this.
std::vector<std::string> split_words(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Fills the start directory by running the Python script. ASSERT_EQ needs a function that returns
// void, and a failure leaves only this helper, not the test that called it. The quotes let the
// paths contain spaces.
void make_sample(const Scenario& s) {
    std::string command = "python3 '" + (SOURCE / "scripts" / "make_sample_collection.py").string() + "' '" +
                          s.start_dir.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Entries of after that before did not have, and whether every entry of
// before is still there with the same contents.
std::set<std::string> added_entries(const Scenario& s, const std::map<std::string, std::string>& before) {
    std::set<std::string> added;
    for (const std::string& e : s.tree())
        if (!before.count(e)) added.insert(e);
    for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(s.exists(name)) << name << " was moved";
        // Names that end in a slash are directories and have no contents to compare. The second
        // look at exists avoids reading a file that was just reported as moved.
        if (s.exists(name) && name.back() != '/') {
            EXPECT_EQ(s.read(name), bytes) << name << " was changed";
        }
    }
    return added;
}

// Maps each entry to its contents, with an empty string for a directory. Taken just before a
// command runs, it is what added_entries compares the tree with afterwards.
std::map<std::string, std::string> snapshot(const Scenario& s) {
    std::map<std::string, std::string> files;
    for (const std::string& e : s.tree()) files[e] = e.back() == '/' ? "" : s.read(e);
    return files;
}

// Compares whole lines, because a catalogue name may also be the beginning of a longer one, such
// as an alternate version.
bool holds_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// The sample collection: catalogue entries 3 and 22 are held (22 only in a
// subdirectory), 25 sits in a directory with a no-scan marker, 28 in a
// hidden one, 13 has a size no image has.
void expect_have_and_miss(const Scenario& s, bool with_subdirectories) {
    std::string have = s.read("MTXHave.txt"), miss = s.read("MTXMiss.txt");
    EXPECT_TRUE(holds_line(have, catalogue_name(3)));
    // Entry 22 is the one that tells the two kinds of run apart: it must be on the Have list after
    // listd and must be absent after a plain list.
    EXPECT_EQ(holds_line(have, catalogue_name(22)), with_subdirectories);
    for (int entry : {25, 28, 13}) EXPECT_TRUE(holds_line(miss, catalogue_name(entry))) << entry;
    EXPECT_TRUE(fs::exists(s.program_dir / "LumoMTX.db"));
}

using Check = std::function<void(Scenario&, const LumoResult&, const std::map<std::string, std::string>& before)>;

// The files a listing command may add to the start directory. The checks test membership only, so
// a run need not write all of them.
const std::set<std::string> LISTS = {"MTXHave.txt", "MTXMiss.txt", "MTXDupesG.txt", "MTXDupesL.txt"};

// The first set is taken by value, so adding to it leaves LISTS as it is.
std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// What the manual says each example command does.
const std::map<std::string, Check>& example_checks() {
    static const std::map<std::string, Check> checks = {
        {"listd",
         [](Scenario& s, const LumoResult&, const auto& before) {
             // Lists only: no file moved or changed.
             for (const std::string& e : added_entries(s, before)) EXPECT_TRUE(LISTS.count(e)) << e;
             expect_have_and_miss(s, true);
         }},
        {"list changesnew",
         [](Scenario& s, const LumoResult& r, const auto& before) {
             for (const std::string& e : added_entries(s, before))
                 EXPECT_TRUE(with(LISTS, {"MTXLog.txt"}).count(e)) << e;
             std::string log = s.read("MTXLog.txt");
             // The old name is logged without its extension: the file agrovator_03.MTX appears as
             // "agrovator_03".
             EXPECT_TRUE(holds_line(log, "New: \"" + catalogue_name(3) + "\"  Old: \"agrovator_03\""));
             EXPECT_NE(r.out.find("New: \"" + catalogue_name(3)), std::string::npos);
             expect_have_and_miss(s, false);
         }},
        {"rename changesnew",
         [](Scenario& s, const LumoResult&, const auto& before) {
             // The rename does what the preview logged: the log now holds
             // the preview's lines twice, one file in MTXRen for each.
             std::vector<std::string> log = lines_of(s.read("MTXLog.txt"));
             // This check relies on "list changesnew" having run before it in the same folder. If
             // the preview logged n lines, the log now holds 2n, and the second half has to repeat
             // the first in the same order.
             ASSERT_EQ(log.size() % 2, 0u);
             std::vector<std::string> preview(log.begin(), log.begin() + long(log.size() / 2));
             EXPECT_EQ(std::vector<std::string>(log.begin() + long(log.size() / 2), log.end()), preview);
             size_t renamed = 0;
             // Counts the files directly in MTXRen. The bool adds 1 for a regular file and 0 for a
             // directory.
             for (auto& e : fs::directory_iterator(s.start_dir / "MTXRen")) renamed += e.is_regular_file();
             EXPECT_EQ(renamed, preview.size());
             EXPECT_TRUE(s.exists("MTXRen/" + catalogue_name(3) + ".mtx"));
             EXPECT_FALSE(s.exists("agrovator_03.MTX"));
             // Unknown images, other files and subdirectories stay.
             for (const char* kept : {"unknown0.mtx", "not_a_tape.mtx", "other.bin", "too_short.mtx",
                                      "more/second_copy.mtx", "more/deeper/deep_one.mtb"})
                 EXPECT_TRUE(s.exists(kept)) << kept;
             EXPECT_FALSE(s.exists("MTXDupes"));
             expect_have_and_miss(s, false);
             (void)before;
         }},
        {"rename dirs",
         [](Scenario& s, const LumoResult&, const auto&) {
             // Each renamed file lies in the directory of the first rule of
             // the example file that its name matches, or in MTXRen itself.
             std::vector<std::pair<std::string, std::string>> rules;
             for (const std::string& l : lines_of(read_file(s.program_dir / "LumoInfo.cfg"))) {
                 size_t colon = l.find(':');
                 // Skips blank lines, comments and section heads. A head is a line whose first "]"
                 // is its last character, so "[a1]:Alternates", where the "]" stands earlier, is
                 // still read as a rule.
                 if (l.empty() || l[0] == '#' || (l[0] == '[' && l.find(']') == l.size() - 1)) continue;
                 // For a line such as "[a1]:Alternates;note" the colon is at 4 and the semicolon
                 // at 15, so 10 characters are taken and the rule is "[a1]" to "Alternates".
                 // Without a semicolon the directory runs to the end of the line.
                 if (colon != std::string::npos) rules.push_back({l.substr(0, colon), l.substr(colon + 1, l.find(';') - colon - 1)});
             }
             ASSERT_EQ(rules.size(), 5u);
             std::map<std::string, int> placed;
             for (auto& e : fs::recursive_directory_iterator(s.start_dir / "MTXRen")) {
                 if (!e.is_regular_file()) continue;
                 std::string name = e.path().filename().string();
                 std::string expected;
                 // The order of the rules matters: the search stops at the first pattern found in
                 // the name. If none matches, expected stays empty, which stands for MTXRen
                 // itself.
                 for (const auto& [pattern, dir] : rules)
                     if (name.find(pattern) != std::string::npos) { expected = dir; break; }
                 fs::path parent = fs::relative(e.path().parent_path(), s.start_dir / "MTXRen");
                 // The relative path of MTXRen to itself is ".", which is turned into the empty
                 // string the rules search uses.
                 EXPECT_EQ(parent == "." ? "" : parent.string(), expected) << name;
                 placed[expected]++;
             }
             // The sample holds no ROM, but every class directory is made.
             EXPECT_TRUE(fs::is_directory(s.start_dir / "MTXRen" / "ROMs"));
             for (const char* dir : {"", "Alternates", "Continental", "Syntaxsoft"})
                 EXPECT_GT(placed[dir], 0) << "nothing in MTXRen/" << dir;
             // Alternate versions are kept off the Miss list.
             std::string miss = s.read("MTXMiss.txt");
             EXPECT_EQ(miss.find("[a1]"), std::string::npos);
             EXPECT_EQ(miss.find("[a2]"), std::string::npos);
             // This name must still be missing, so the two checks above cannot pass merely because
             // the list is empty.
             EXPECT_TRUE(holds_line(miss, catalogue_name(28)));
         }},
        {"scannewd",
         [](Scenario& s, const LumoResult&, const auto& before) {
             for (const std::string& e : added_entries(s, before)) EXPECT_EQ(e, "MTXScan.txt");
             std::set<std::string> names;
             for (const std::string& l : lines_of(s.read("MTXScan.txt"))) {
                 // A line is a quote, eight characters, a space, the name, then a quote and a
                 // comma. The size is tested first so that the fixed positions exist. The name
                 // starts at 10 and is 12 shorter than the line: with "unknown0" the line has 20
                 // characters and the name 8.
                 ASSERT_EQ(l.size() > 13 && l[0] == '"' && l[9] == ' ' && l.substr(l.size() - 2) == "\",", true) << l;
                 names.insert(l.substr(10, l.size() - 12));
             }
             // Both sides are sets, so neither the order of the lines nor a repeated name matters
             // here.
             EXPECT_EQ(names, (std::set<std::string>{"unknown0", "unknown1", "unknown2", "unknown3"}));
         }},
    };
    return checks;
}

}  // namespace

TEST(Manual, ExampleClassFileIsTheOneShipped) {
    // The texts must agree to the byte, blank lines and final newline included. Change the manual
    // and the shipped file together.
    EXPECT_EQ(manual_examples().class_file, read_file(SOURCE / "doc" / "LumoInfo.cfg"));
}

TEST(Manual, EveryExampleDoesWhatTheManualSays) {
    Examples ex = manual_examples();
    std::vector<std::string> commands;
    for (const auto& block : ex.command_blocks) commands.insert(commands.end(), block.begin(), block.end());
    // The full list is fixed here, so an example added to the manual fails the test until it is
    // entered here and given a check in example_checks.
    EXPECT_EQ(commands, (std::vector<std::string>{"listd", "list changesnew", "rename changesnew", "rename dirs",
                                                  "scannewd"}));
    for (const auto& block : ex.command_blocks) {
        SCOPED_TRACE(block[0]);
        // One scenario per block: the examples do not disturb each other, while the commands
        // inside a block see the files the earlier ones left.
        Scenario s;
        make_sample(s);
        // The class file goes with the example that needs it, beside the
        // program as the manual says.
        for (const std::string& c : block)
            if (split_words(c).back() == "dirs") write_file(s.program_dir / "LumoInfo.cfg", ex.class_file);
        for (const std::string& command : block) {
            SCOPED_TRACE(command);
            auto check = example_checks().find(command);
            // Ends the test before the iterator is used, since end() must not be dereferenced.
            ASSERT_NE(check, example_checks().end()) << "no check for the example";
            auto before = snapshot(s);
            LumoResult r = s.run(split_words(command));
            EXPECT_EQ(r.status, 0);
            check->second(s, r, before);
        }
    }
}

namespace {

// What the bash completion offers for `word` as the first argument, one
// completion a line, as bash would show them: the file is sourced in a
// bash child, which then calls the function it registered for LumoMTX.
std::string bash_completions(const std::string& word) {
    const ScratchFolder scratch;
    const fs::path out = scratch.path / "completions.txt";
    // $1 is the completion file and $2 the word. "complete -p" prints the registration, and the
    // text after "-F " up to the next space is the function's name. The COMP_ variables are set as
    // bash sets them for a first argument. Exit codes 3 and 4 tell a file that will not load from
    // one that registers nothing.
    std::string script =
        "source \"$1\" || exit 3; line=$(complete -p LumoMTX) || exit 4; fn=${line#*-F }; fn=${fn%% *}; "
        "COMP_WORDS=(LumoMTX \"$2\"); COMP_CWORD=1; COMP_LINE=\"LumoMTX $2\"; COMP_POINT=${#COMP_LINE}; "
        "\"$fn\" LumoMTX \"$2\" LumoMTX; printf \"%s\\n\" \"${COMPREPLY[@]}\"";
    // The script stands between single quotes and so must not contain one. The "bash" after it
    // becomes $0, which makes the file $1 and the word $2. The two options keep the user's own
    // startup files out of the result.
    std::string command = "bash --norc --noprofile -c '" + script + "' bash '" +
                          (SOURCE / "completion" / "LumoMTX.bash").string() + "' '" + word + "' >'" + out.string() + "'";
    int status = std::system(command.c_str());
    std::string text = read_file(out);
    EXPECT_EQ(status, 0) << command;
    // With an empty COMPREPLY printf still prints its format once, so a lone newline means that
    // nothing was offered.
    return text == "\n" ? "" : text;
}

}  // namespace

TEST(Manual, BashCompletionOffersTheKeywords) {
    // Every keyword of the manual, and nothing else, for an empty word;
    // sepX as "sep", its character still to come.
    std::set<std::string> all;
    for (const std::string& line : lines_of(bash_completions(""))) all.insert(line);
    std::set<std::string> manual;
    for (const std::string& k : keywords_of(manual_keywords())) manual.insert(k == "sepX" ? "sep" : k);
    EXPECT_EQ(all, manual);
    // The expected texts fix the order as well as the words. They also show that case is ignored
    // in what was typed while the offer is in small letters, and that "renamed", longer than the
    // keyword, gets no offer.
    const std::pair<std::string, std::string> prefixes[] = {
        {"sc", "scan\nscand\nscannew\nscannewd\n"},
        {"AUD", "audit\naudit1\naudit2\naudit3\naudit4\naudit5\n"},
        {"changesn", "changesnew\nchangesnew-\n"},
        {"se", "sep\n"},
        {"force", "force63\nforcexbox\n"},
        {"renamed", ""},
        {"x", ""},
    };
    for (const auto& [prefix, expected] : prefixes) EXPECT_EQ(bash_completions(prefix), expected) << prefix;
}

// The README's install, then the program moved into a folder of its own
// behind a symbolic link: the page renders and the database lands beside
// the real file.
TEST(Manual, InstalledProgramAndPage) {
    Scenario s;
    fs::path prefix = s.root / "local";
    // Installs from the finished build directory into a prefix inside the scenario's own folder,
    // so nothing on the system is touched.
    std::string install = "'" + std::string(LUMO_CMAKE) + "' --install '" + LUMO_BUILD_DIR + "' --prefix '" +
                          prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    fs::path page = prefix / "share/man/man1/LumoMTX.1";
    ASSERT_TRUE(fs::exists(prefix / "bin/LumoMTX"));
    ASSERT_TRUE(fs::exists(page));
    EXPECT_EQ(read_file(page), read_file(MANUAL));
    // Installed without its debug information, which the build keeps.
    EXPECT_EQ(read_file(prefix / "bin/LumoMTX").find(".debug_info"), std::string::npos);
    EXPECT_LT(fs::file_size(prefix / "bin/LumoMTX"), fs::file_size(LUMO_BINARY));
    EXPECT_EQ(read_file(prefix / "share/bash-completion/completions/LumoMTX"),
              read_file(SOURCE / "completion" / "LumoMTX.bash"));

    fs::path rendered = s.root / "page.txt";
    // The fixed locale and width make the page come out the same everywhere, -l takes a file
    // instead of a page name and "-P cat" avoids a pager. The phrase searched for below has to fit
    // on one line of this width.
    std::string man = "LC_ALL=C MANWIDTH=80 man -l -P cat '" + page.string() + "' >'" + rendered.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(man.c_str()), 0);
    std::string text = read_file(rendered);
    EXPECT_NE(text.find("audit and tidy a collection of Memotech MTX tape images"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("EXIT STATUS"), std::string::npos);

    fs::path own = s.root / "lib" / "lumomtx";
    fs::create_directories(own);
    fs::rename(prefix / "bin/LumoMTX", own / "LumoMTX");
    // create_symlink fails if the name exists, so the scenario's own program has to go first. From
    // then on that name leads to the installed binary in its separate folder.
    fs::remove(s.program_dir / "LumoMTX");
    fs::create_symlink(own / "LumoMTX", s.program_dir / "LumoMTX");
    make_sample(s);
    LumoResult r = s.run({"list"});
    EXPECT_EQ(r.status, 0);
    // Both numbers depend on the sample collection and the catalogue, so a change to either has to
    // be carried over to this line.
    EXPECT_NE(r.out.find("You have 37 of 98"), std::string::npos);
    EXPECT_TRUE(fs::exists(own / "LumoMTX.db"));
    EXPECT_FALSE(fs::exists(s.program_dir / "LumoMTX.db"));
}
