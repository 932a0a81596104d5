// A path too long for the system is refused by the Windows layer and named
// through the message printer, so quiet hides it and logmsgs logs it; the
// POSIX build has no such limit and reads the file.
#include <gtest/gtest.h>

#include "support/lumo_test.h"

namespace {

const std::string BANNER =
    "LumoMTX: Collection auditor by the LumoTools team V 1.02\n"
    "Know what you have, find what you miss, keep every tape tidy.\n";

}  // namespace

TEST(PathRefusal, GoesThroughTheMessagePrinter) {
    const std::string name = std::string(240, 'p') + ".mtx";
    const bool windows = program_under_test().windows;
    for (const char* extra : {"", "quiet", "logmsgs"}) {
        SCOPED_TRACE(extra);
        Scenario s;
        s.write(name, image_with_crc(catalogue_crc(3)));
        const std::string path = reported_path(s.start_dir / name);
        const std::string refusal =
            "Path refused, " + std::to_string(path.size()) + " characters long (limit 259): " + path + "\n";
        std::vector<std::string> args = {"scan"};
        if (*extra) args.push_back(extra);
        LumoResult r = s.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, BANNER);
        const bool shown = windows && std::string(extra) != "quiet";
        EXPECT_EQ(r.out.find(refusal) != std::string::npos, shown) << r.out;
        if (std::string(extra) == "logmsgs") {
            EXPECT_EQ(s.read("MTXMsgs.txt").find(refusal) != std::string::npos, windows) << s.read("MTXMsgs.txt");
        }
        const std::string listing = s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : "";
        EXPECT_EQ(listing.find(std::string(240, 'p')) != std::string::npos, !windows) << listing;
    }
}
