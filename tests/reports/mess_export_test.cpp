// The MESS CRC list: how one name splits into name, year and status, and
// the list as printed.
#include <gtest/gtest.h>

#include <algorithm>

#include "report_fixture.h"

// One row of the table: name and keep_names go in, and the other three must come back exactly, so
// "" means an empty column.
struct MessCase {
    const char* name;
    // When true, the year and the [b1] group stay in the name and the year column is empty. The
    // status is still filled, and a "{" or "<" still ends the name.
    bool keep_names;
    // Blanks count. A group taken out takes the character before it along, so removing " (1984)"
    // and then " [b1]" leaves "Game", while a name cut at "{" keeps its blank: "Game ".
    const char* out_name;
    const char* year;
    const char* status;
};

TEST(MessLineParts, SplitsNamesIntoColumns) {
    const MessCase cases[] = {
        {"Brunword (Word Processor) (19xx)", false, "Brunword (Word Processor)", "19xx", ""},
        {"Johnny Rebel (198x) [a1]", false, "Johnny Rebel [a1]", "198x", ""},
        {"Man from G.R.A.N.N.Y, The (GRANNY1) (1985) (Syntaxsoft)", false,
         "Man from G.R.A.N.N.Y, The (GRANNY1) (Syntaxsoft)", "1985", ""},
        {"Game (1984-85) (Pub)", false, "Game (Pub)", "1984-85", ""},
        {"Game (2001) (Pub)", false, "Game (Pub)", "2001", ""},
        {"Game (2003)", false, "Game", "2003", ""},
        // "(19" wins over a later "(2001)", and a malformed one takes nothing.
        {"Game (2001) (1984)", false, "Game (2001)", "1984", ""},
        {"Game (19 parts) (2001)", false, "Game (19 parts) (2001)", "", ""},
        // A group at the very start loses no character before it.
        {"(1984) Game", false, " Game", "1984", ""},
        // Groups running into the end of the name are not read past.
        {"Game (19", false, "Game (19", "", ""},
        {"Game (1984", false, "Game (1984", "", ""},
        {"Game (1984-8", false, "Game (1984-8", "", ""},
        {"Game (1984) [b1]", false, "Game", "1984", "Known Bad Dump"},
        {"Game (1984) [b1]", true, "Game (1984) [b1]", "", "Known Bad Dump"},
        {"Game (1984) [b1][a1]", false, "Game[a1]", "1984", "Known Bad Dump"},
        {"[b1] Game", false, " Game", "", "Known Bad Dump"},
        {"Game (1984) (Pub) [b", false, "Game (Pub)", "1984", "Known Bad Dump"},
        {"Game (1984) {Unemulated}", false, "Game ", "1984", "Unemulated"},
        {"Game (1984) {Unemulated}", true, "Game (1984) ", "", "Unemulated"},
        {"Game (1984) {Unemul", false, "Game ", "1984", "Unemul"},
        {"Game {", true, "Game ", "", ""},
        {"Game [b1] {Other}", false, "Game {Other}", "", "Known Bad Dump"},
        {"Game (1984) <hidden (1985) [b1]", false, "Game ", "1984", ""},
        {"Game (1984) <hidden", true, "Game (1984) ", "", ""},
    };
    for (const MessCase& c : cases) {
        // Two of the names appear under both settings, so a failure has to show the flag too.
        SCOPED_TRACE(std::string(c.name) + (c.keep_names ? " (keep names)" : ""));
        MessLineParts parts = mess_line_parts(c.name, c.keep_names);
        EXPECT_EQ(parts.name, c.out_name);
        EXPECT_EQ(parts.year, c.year);
        EXPECT_EQ(parts.status, c.status);
    }
}

// An array, not a pointer, so that sizeof gives its length; that includes the closing zero byte,
// hence the "- 1" below.
static const char MESS_HEADER[] =
    "# This MESS CRC file was generated from Quandel's Lumo databases (1.02)\n"
    "# Please keep this notice intact if editing this file\n"
    "# crc= Game Name | Year | Manufacturer | Emulation Status\n"
    "\n[mtx]\n";

TEST(MessList, PrintsHeaderAndOneLinePerEntry) {
    auto run = catalogue_run();
    std::string out = printed([&] { write_mess_list(run->catalogue, run->options, run->messages); });
    // Fatal, because the next substr throws when the output is shorter than the header.
    ASSERT_EQ(out.substr(0, sizeof MESS_HEADER - 1), MESS_HEADER);
    std::string lines = out.substr(sizeof MESS_HEADER - 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), CATALOGUE_SIZE);
    // Without a newline, npos + 1 wraps to 0, so an empty string is compared and the check fails
    // without throwing.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
              "505195d0= 3D Tachyon Fighter (Continental Software) [a1] | 1984 | | \n");
    EXPECT_NE(lines.find("3d2ce24c= Brunword (Word Processor) | 19xx | | \n"), std::string::npos);
    EXPECT_NE(lines.find("c2c4955a= Johnny Rebel | 198x | | \n"), std::string::npos);

    // Printing the same run again also shows that the first print left the years in the
    // catalogue's names.
    run->options.mess_keep_names = true;
    out = printed([&] { write_mess_list(run->catalogue, run->options, run->messages); });
    EXPECT_NE(out.find("\n505195d0= 3D Tachyon Fighter (1984) (Continental Software) [a1] |  | | \n"),
              std::string::npos);
}
