// Identification of loose files as a user meets it: the size limits, the
// format test, the listing line, and files and names that could trip the
// walk up.
#include <gtest/gtest.h>

#include <unistd.h>

#include "scan_support.h"

using namespace scan_support;

TEST(IdentifyScenario, SizeLimitsAndFormatTest) {
    ScanScenario s;
    s.write("low.mtx", image_with_crc(catalogue_crc(20), 3000));
    s.write("high.mtx", image_with_crc(catalogue_crc(21), 47024));
    s.write("below.mtx", image_with_crc(catalogue_crc(22), 2999));
    s.write("above.mtx", image_with_crc(catalogue_crc(23), 47025));
    s.write("empty.mtx", "");
    std::string not_tape = image_with_crc(catalogue_crc(24), 4096);
    not_tape[0] = 0x00;
    s.write("tape.mtx", not_tape);
    // Found by a later rule than the first bytes: "A.KEY" at offset 8.
    std::string keyed(5000, '\0');
    keyed.replace(8, 5, "A.KEY");
    s.write("keyed.MTB", keyed);

    LumoResult r = s.run({"scan"});
    EXPECT_EQ(after_preamble(r.out), sorted({"Unrecognized image size in below.mtx",
                                             "Unrecognized image size in above.mtx",
                                             "Unrecognized image size in empty.mtx",
                                             "NOT in Memotech MTX Format --> tape.mtx"}));
    EXPECT_EQ(sorted_lines(s.listing()), sorted({listed(catalogue_crc(20), "low"), listed(catalogue_crc(21), "high"),
                                                 listed(crc32_of(keyed), "keyed")}));
}

// Names keep their own letters and only lose the last extension; a name
// without a dot stays whole (it reaches identification only when the
// list accepts every name).
TEST(IdentifyScenario, ListingNames) {
    ScanScenario s(".");
    s.write("Game.MTX", image_with_crc(catalogue_crc(8)));
    s.write("two.dots.mtx", image_with_crc(catalogue_crc(9)));
    s.write("noext", image_with_crc(catalogue_crc(10)));
    s.write("trail.", image_with_crc(catalogue_crc(11)));
    LumoResult r = s.run({"scan"});
    EXPECT_EQ(r.out, preamble("."));
    EXPECT_EQ(sorted_lines(s.listing()), sorted({"\"9d7538c3 Game\",", listed(catalogue_crc(9), "two.dots"),
                                                 listed(catalogue_crc(10), "noext"),
                                                 listed(catalogue_crc(11), "trail")}));
}

// Percent signs and bytes above 127 pass through messages and the listing
// as they are; a name of 255 bytes is listed whole.
TEST(IdentifyScenario, AwkwardNames) {
    ScanScenario s;
    const std::string percent = "100%s%n%d", latin = "Caf\xe9 \xff", longest = std::string(251, 'L');
    s.write(percent + ".mtx", image_with_crc(catalogue_crc(30)));
    s.write(latin + ".MTX", image_with_crc(catalogue_crc(31)));
    s.write(longest + ".mtx", image_with_crc(catalogue_crc(32)));
    s.write("%s short.mtx", "x");
    s.write("50% off/%n.mtx", image_with_crc(catalogue_crc(33)));
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_preamble(r.out), sorted({"Unrecognized image size in %s short.mtx",
                                             "Scanning .\\50% off\\*.mtb.mtx"}));
    EXPECT_EQ(sorted_lines(s.listing()),
              sorted({listed(catalogue_crc(30), percent), listed(catalogue_crc(31), latin),
                      listed(catalogue_crc(32), longest), listed(catalogue_crc(33), "%n")}));
}

// Files that are not plain files of their listed size: a sparse file of
// exactly 4 GiB lists as 0 bytes and is rejected unread; one 4 KiB longer
// lists as 4096 bytes and only those are read; a 1 GiB file is rejected
// without being read; a named pipe is never opened (that would wait for a
// writer), whether the listing leaves it out or its size rejects it;
// dangling links and links to
// directories are passed over; a link to a file is read as that file.
TEST(IdentifyScenario, FilesThatAreNotWhatTheySeem) {
    ScanScenario s;
    const uint64_t GIB = uint64_t(1) << 30;
    s.write("four.mtx", "");
    fs::resize_file(s.start_dir / "four.mtx", 4 * GIB);
    s.write("four_plus.mtx", "");
    fs::resize_file(s.start_dir / "four_plus.mtx", 4 * GIB + 4096);
    s.write("one.mtx", "");
    fs::resize_file(s.start_dir / "one.mtx", GIB);
    ASSERT_EQ(mkfifo((s.start_dir / "pipe.mtx").c_str(), 0644), 0);
    fs::create_symlink("nowhere.mtx", s.start_dir / "dangling.mtx");
    s.write("sub/real.mtx", image_with_crc(catalogue_crc(40)));
    fs::create_symlink("sub/real.mtx", s.start_dir / "link.mtx");
    fs::create_directory_symlink("..", s.start_dir / "sub" / "loop");
    fs::create_directory_symlink(".", s.start_dir / "self");

    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_preamble(r.out), sorted({"Unrecognized image size in four.mtx",
                                             "NOT in Memotech MTX Format --> four_plus.mtx",
                                             "Unrecognized image size in one.mtx", "Scanning .\\sub\\*.mtb.mtx"}));
    EXPECT_EQ(sorted_lines(s.listing()), sorted({listed(catalogue_crc(40), "link"), listed(catalogue_crc(40), "real")}));
}

// Without the right to read a file or enter a directory: the file is
// reported, the directory skipped without a word. (Root may read
// anything, so this only means something for other users.)
TEST(IdentifyScenario, UnreadableFileAndDirectory) {
    ScanScenario s;
    s.unprivileged = true;
    s.write("locked.mtx", image_with_crc(catalogue_crc(41)));
    fs::permissions(s.start_dir / "locked.mtx", fs::perms::none);
    s.write("closed/inside.mtx", image_with_crc(catalogue_crc(42)));
    fs::permissions(s.start_dir / "closed", fs::perms::none);
    s.share_with_unprivileged_user();
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(after_preamble(r.out), sorted({"Cannot open locked.mtx", "Scanning .\\closed\\*.mtb.mtx"}));
    EXPECT_EQ(s.listing(), "");
}
