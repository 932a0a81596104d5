// Containers the user may not read, met by a program that runs as an
// ordinary user (the tests drop to one in the child when they run as root).
#include <gtest/gtest.h>
#include <unistd.h>

#include "scan/container_support.h"
#include "support/archives.h"
#include "support/rar_writer.h"
#include "support/sevenzip_writer.h"

using namespace container_support;

namespace {

// Makes `name` unreadable to the program: owned by root when the tests run
// as root, with no permissions at all.
void lock_away(Scenario& s, const std::string& name) {
    s.share_with_unprivileged_user();
    s.unprivileged = true;
    if (geteuid() == 0) {
        ASSERT_EQ(chown((s.start_dir / name).c_str(), 0, 0), 0);
    }
    fs::permissions(s.start_dir / name, fs::perms::none);
}

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR), 6000, 1); }

}  // namespace

TEST(UnreadableContainers, ZipIsTheFileSystemsFault) {
    Scenario s;
    s.write("x.zip", make_zip({zip_member("agro.mtx", agro_image())}));
    lock_away(s, "x.zip");
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "Error in zipfile x.zip\nYour filesystem seems to be corrupt, please check it\n"
                                       "x.zip is not a ZIP file\n");
    EXPECT_EQ(s.read("Lumo_ZIP.txt"), "Error in zipfile x.zip: Opening for reading\n");
}

TEST(UnreadableContainers, SevenZipIsTheFileSystemsFault) {
    Scenario s;
    s.write("x.7z", szw::one_member("agro.mtx", agro_image()));
    lock_away(s, "x.7z");
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "Error in 7z file x.7z\nYour filesystem seems to be corrupt, please check it\n"
                                       "x.7z is not a 7z file\n");
    EXPECT_EQ(s.read("Lumo_7Z.txt"), "Error in 7z file x.7z: Opening archive\n");
}

TEST(UnreadableContainers, RarIsNoRarFile) {
    Scenario s;
    rarw::RarArchiveBuilder b;
    ASSERT_TRUE(b.add_compressed("A.MTX", rarw::to_bytes(agro_image())));
    const rarw::Bytes bytes = b.bytes();
    s.write("x.rar", std::string(bytes.begin(), bytes.end()));
    lock_away(s, "x.rar");
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "x.rar is not a RAR file\n");
}

// A gzip file that cannot be opened is passed over without a word.
TEST(UnreadableContainers, GzIsPassedOver) {
    Scenario s;
    s.write("x.gz", gzip_bytes(agro_image()));
    lock_away(s, "x.gz");
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s));
}
