// What a rename, move, in-place or list run prints around the rename step's
// own output, and the order in which the walk meets the files, so that the
// rename tests can state the whole of stdout exactly.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/lumo_test.h"

namespace rename_fixture {

inline constexpr int AGROVATOR = 3;   // "Agrovator (1985) (Syntaxsoft)"
inline constexpr int ARCAZION = 7;    // "Arcazion (1985) (Colin Marsh)"
inline const std::string AGRO = "Agrovator (1985) (Syntaxsoft)";
inline const std::string ARCA = "Arcazion (1985) (Colin Marsh)";

// Everything a walk run prints before its first file: the missing or
// present classification file, the absent database, the statistics and
// the scanning line.
inline std::string preamble(const Scenario& s, const std::string& extensions = ".mtb.mtx") {
    std::string text;
    if (!fs::exists(s.program_dir / "LumoInfo.cfg"))
        text += "Cannot open " + reported_path(s.program_dir / "LumoInfo.cfg") + ", Using Default Settings\n";
    return text + "Unable to open LumoMTX.db\n"
                  "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n"
                  "Scanning .\\*" + extensions + "\n";
}

// What every finished walk run shows on standard error.
inline const std::string BANNER =
    "LumoMTX: Collection auditor by the LumoTools team V 1.02\n"
    "Know what you have, find what you miss, keep every tape tidy.\n";

// A run that ended normally, with the banner on standard error and exactly
// the expected text on standard output. The result is evaluated once, so
// it may be the run itself.
#define EXPECT_RUN_OUTPUT(result, expected_out)      \
    do {                                              \
        const LumoResult& run_result_ = (result);     \
        EXPECT_EQ(run_result_.status, 0);             \
        EXPECT_EQ(run_result_.err, BANNER);           \
        EXPECT_EQ(run_result_.out, (expected_out));   \
    } while (0)

// The Miss and Have summaries of a run whose collection holds `have`
// entries (and held none before).
inline std::string summaries(int have) {
    std::string text = "You are missing " + std::to_string(98 - have) + " of 98 known Memotech MTX Images (1.02)\n\n";
    if (have > 0) text += "You have " + std::to_string(have) + " of 98 known Memotech MTX Images (1.02)\n\n";
    return text;
}

// The report of one entry found several times in the run.
inline std::string multiple_copies(const std::string& name, int copies) {
    return "Multiple copies of the following were found (this session):\n" + name + " [" +
           std::to_string(copies) + " copies]\n1 duplicates in total were found (previous + this session)\n";
}

// One "Creating" notice: the directory padded to 25 characters, two blanks.
inline std::string creating(const std::string& dir) {
    return "Creating " + dir + std::string(dir.size() < 25 ? 25 - dir.size() : 0, ' ') + "  ";
}

// A message as the program prints it: at most 511 characters.
inline std::string as_message(const std::string& text) { return text.substr(0, 511); }

// The files of the start directory in the order a walk meets them: the
// order the system lists the directory in.
inline std::vector<std::string> walk_order(const Scenario& s) { return listing_order(s.start_dir); }

// The start directory's tree with the lists a run leaves there added.
inline std::vector<std::string> with_lists(std::vector<std::string> entries, bool have = true) {
    if (have) entries.push_back("MTXHave.txt");
    entries.push_back("MTXMiss.txt");
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace rename_fixture
