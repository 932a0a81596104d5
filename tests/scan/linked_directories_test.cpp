// Linked directories are not walked, in either build: the POSIX layer
// leaves out links to directories, the Win32 layer reparse points to them
// (junctions and directory links; wine shows the host's links as such).
#include <gtest/gtest.h>

#include "scan/scan_support.h"

using namespace scan_support;

TEST(LinkedDirectories, AreNeverEnteredSoAWalkCannotLoop) {
    ScanScenario s;
    s.write("sub/real.mtx", image_with_crc(0x51000001u));
    s.write("top.mtx", image_with_crc(0x51000002u));
    fs::create_directory_symlink("..", s.start_dir / "sub" / "up");
    fs::create_directory_symlink(s.start_dir / "sub", s.start_dir / "again");
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sorted_lines(s.listing()),
              sorted({listed(0x51000001u, "real"), listed(0x51000002u, "top")}));
    EXPECT_EQ(after_preamble(r.out), sorted({"Scanning .\\sub\\*.mtb.mtx"}));
    EXPECT_TRUE(fs::is_symlink(s.start_dir / "again"));
}
