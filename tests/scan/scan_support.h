// Helpers for the scan tests: a scenario with a classification file that
// only sets the extension list, the text every walk prints first, and
// sorted lines for outputs whose order follows the directory listing.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/lumo_test.h"

namespace scan_support {

inline const std::string STATS = "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n";

// A scenario whose program directory holds a classification file for
// [MTX] with no rules, and (when given) an EXT= line.
struct ScanScenario : Scenario {
    explicit ScanScenario(const std::string& extensions = "") {
        std::string cfg = "[MTX]\n";
        if (!extensions.empty()) cfg += "EXT=" + extensions + "\n";
        write_file(program_dir / "LumoInfo.cfg", cfg);
    }
    std::string listing() const { return exists("MTXScan.txt") ? read("MTXScan.txt") : std::string(); }
    void forget_listing() const { fs::remove(start_dir / "MTXScan.txt"); }
};

// What a walk run prints before it meets the first file.
inline std::string preamble(const std::string& extensions = ".mtb.mtx") {
    return "Unable to open LumoMTX.db\n" + STATS + "Scanning .\\*" + extensions + "\n";
}

inline std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The scan listing line of an image.
inline std::string listed(uint32_t crc, const std::string& name) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(crc));
    return "\"" + std::string(digits) + " " + name + "\",";
}

// stdout after the preamble, as sorted lines; empty when the preamble is
// not where it should be.
inline std::vector<std::string> after_preamble(const std::string& out, const std::string& extensions = ".mtb.mtx") {
    std::string head = preamble(extensions);
    if (out.compare(0, head.size(), head) != 0) return {"<no preamble> " + out};
    return sorted_lines(out.substr(head.size()));
}

}  // namespace scan_support
