// What the container tests share: the lines a run writes for a container
// and the check of a one-image container in every mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "naming/rename_fixture.h"

namespace container_support {

using namespace rename_fixture;

// The scan listing line of an image found in a container.
inline std::string scan_line(uint32_t crc, const std::string& stem) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(crc));
    return "\"" + std::string(digits) + " " + stem + "\",\n";
}

// What moveit prints for a file it tries to gather onto drive H, which this
// system lacks: ten attempts, and the file stays.
inline std::string collect_attempts(const std::string& name) {
    std::string text;
    for (int k = 0; k < 10; ++k) text += "Moving [" + name + "] to [h:\\temp\\" + std::string(size_t(k), '_') + name + "]\n";
    return text;
}

inline std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// A container `name` holding one image of Agrovator, in every mode: scanned
// by the image's CRC under the container's stem, counted, renamed or moved
// whole (`renamed` is its canonical name), collected; its bytes never change.
inline void expect_one_image_in_every_mode(const std::string& name, const std::string& bytes,
                                           const std::string& renamed, const std::string& stem) {
    struct Mode {
        std::vector<std::string> args;
        std::string after_preamble;
        std::vector<std::string> tree;
        std::string where;
    };
    const Mode modes[] = {
        {{"scan"}, "", {"MTXScan.txt", name}, name},
        {{"list"}, summaries(1), with_lists({name}), name},
        {{"rename"}, summaries(1), with_lists({"MTXRen/", "MTXRen/" + renamed}), "MTXRen/" + renamed},
        {{"move"}, summaries(1), with_lists({"MTXRen/", "MTXRen/" + name}), "MTXRen/" + name},
        {{"inplace"}, summaries(1), with_lists({renamed}), renamed},
        {{"moveit"}, collect_attempts(name), {"MTXScan.txt", name}, name},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.args[0]);
        Scenario s;
        s.write(name, bytes);
        LumoResult r = s.run(mode.args);
        EXPECT_RUN_OUTPUT(r, preamble(s) + mode.after_preamble);
        EXPECT_EQ(s.tree(), mode.tree);
        EXPECT_EQ(read_file(s.start_dir / mode.where), bytes);
        if (s.exists("MTXScan.txt")) {
            EXPECT_EQ(s.read("MTXScan.txt"), scan_line(catalogue_crc(AGROVATOR), stem));
        }
    }
}

}  // namespace container_support
