// Archives written by the archivers installed by scripts/setup.sh: each is
// listed and every member read back equal to the file it was made from.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "support/lumo_test.h"
#include "zip_builder.h"

using namespace zt;

namespace {

// Each test runs an archiver through shell() on the files SetUp() wrote, reads the result back
// with read_all(), and compares it with the in-memory originals through expect_files(). GoogleTest
// builds a new fixture for each test, so archives from one test are not seen by another.
class ZipToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_scratch_folder("lumo-zip-tools");
        files["game.mtx"] = text_bytes(20000, 1);
        files["noise.mtb"] = random_bytes(50000, 2);
        files["tiny.txt"] = "tiny\n";
        files["sub/inner.mtx"] = text_bytes(3000, 3);
        // The folder has to exist before the loop below writes sub/inner.mtx into it.
        fs::create_directory(dir / "sub");
        for (auto& [name, bytes] : files) write_file(dir / name, bytes);
        // Kept out of the files map because it is input for an archive comment, not a member to
        // compare.
        write_file(dir / "comment.txt", std::string(5000, 'c'));
    }
    void TearDown() override { remove_scratch_folder(dir); }

    // Runs a shell command in the scratch directory; true on exit status 0.
    bool shell(const std::string& command) const {
        // The braces make the redirection cover the whole command, pipelines included, while a
        // redirection inside the command still applies. A failed cd skips the command and yields a
        // nonzero status.
        std::string full = "cd '" + dir.string() + "' && { " + command + "; } >/dev/null 2>&1";
        int status = std::system(full.c_str());
        // The value is a wait status, not an exit code: -1 means no child was started, and a shell
        // killed by a signal has no exit status. A tool that is not installed gives 127, hence
        // false.
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Opens the archive from its file and reads every member; names ending
    // in a slash are directories and must be empty.
    std::map<std::string, std::string> read_all(const std::string& archive, std::vector<ZipEntry>* listed = nullptr) {
        std::map<std::string, std::string> got;
        ZipReader reader;
        // EXPECT rather than ASSERT, since ASSERT macros return without a value and this function
        // returns a map.
        EXPECT_EQ(zip_open(reader, to_windows_path((dir / archive).string())), ZipResult::OK) << reader.failure.detail;
        auto entries = list_all(reader);
        // list_all() stops at the first null entry, so the failure state is what tells a normal
        // end from an error.
        EXPECT_FALSE(reader.failure.pending) << reader.failure.detail;
        for (const ZipEntry& e : entries) {
            std::string out;
            EXPECT_EQ(read_member(reader, e, out), ZipResult::OK) << e.name << ": " << reader.failure.detail;
            EXPECT_EQ(e.crc, crc_of(out)) << e.name;
            got[e.name] = out;
        }
        zip_close(reader);
        // The list keeps directory order and repeated names, whereas the map holds one result per
        // name.
        if (listed) *listed = entries;
        return got;
    }

    // Matched names are erased from want, so whatever is left at the end is missing from the
    // archive. Directory entries are checked for emptiness but never required.
    void expect_files(const std::map<std::string, std::string>& got, const std::vector<std::string>& names) {
        std::map<std::string, std::string> want;
        for (const std::string& n : names) want[n] = files.at(n);
        for (auto& [name, bytes] : got) {
            if (!name.empty() && name.back() == '/') {
                EXPECT_TRUE(bytes.empty()) << name;
                continue;
            }
            auto it = want.find(name);
            if (it == want.end()) {
                ADD_FAILURE() << "unexpected member " << name;
                continue;
            }
            EXPECT_EQ(bytes, it->second) << name;
            want.erase(it);
        }
        for (auto& [name, bytes] : want) ADD_FAILURE() << "missing member " << name;
    }

    fs::path dir;
    std::map<std::string, std::string> files;
};

}  // namespace

TEST_F(ZipToolsTest, ZipDeflatedAndStored) {
    ASSERT_TRUE(shell("zip -q plain.zip game.mtx noise.mtb tiny.txt"));
    expect_files(read_all("plain.zip"), {"game.mtx", "noise.mtb", "tiny.txt"});
    ASSERT_TRUE(shell("zip -q -0 stored.zip game.mtx noise.mtb"));
    std::vector<ZipEntry> listed;
    expect_files(read_all("stored.zip", &listed), {"game.mtx", "noise.mtb"});
    // Method 0 is stored. The content check alone would also pass if the archiver had compressed
    // the members.
    for (const ZipEntry& e : listed) EXPECT_EQ(e.method, 0) << e.name;
}

TEST_F(ZipToolsTest, ZipWithDirectoryEntryAndLongComment) {
    ASSERT_TRUE(shell("zip -q -r tree.zip sub game.mtx"));
    // With -z the archiver takes the archive comment from standard input.
    ASSERT_TRUE(shell("zip -q -z tree.zip < comment.txt"));
    ZipReader reader;
    ASSERT_EQ(zip_open(reader, to_windows_path((dir / "tree.zip").string())), ZipResult::OK);
    EXPECT_GE(reader.comment_length, 5000);
    // The end record sits before the 5000-byte comment, so a backward search from the end of the
    // file must cover more than 4096 bytes to find it.
    EXPECT_GT(reader.window_bytes_read, 4096u);   // beyond the second window
    zip_close(reader);
    std::vector<ZipEntry> listed;
    auto got = read_all("tree.zip", &listed);
    // Checked here because expect_files() accepts a tree without its directory entry.
    EXPECT_EQ(got.count("sub/"), 1u);
    expect_files(got, {"sub/inner.mtx", "game.mtx"});
}

// Written to a pipe, the archiver cannot go back to fill in the local
// header, so sizes follow the data in a descriptor; the directory has them.
TEST_F(ZipToolsTest, ZipFromAPipeWithDataDescriptor) {
    // The final cat keeps zip's output a pipe instead of a seekable file. The option -fz- turns
    // Zip64 off, and input from a pipe is named "-".
    ASSERT_TRUE(shell("cat game.mtx | zip -q -fz- - - | cat > piped.zip"));
    std::vector<ZipEntry> listed;
    auto got = read_all("piped.zip", &listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].method, 8);
    EXPECT_NE(listed[0].flags & 8, 0);
    EXPECT_EQ(got["-"], files["game.mtx"]);

    // Left to choose, it marks a streamed member as needing version 4.5,
    // which a deflated member may not.
    ASSERT_TRUE(shell("cat game.mtx | zip -q - - | cat > piped45.zip"));
    ZipReader reader;
    ASSERT_EQ(zip_open(reader, to_windows_path((dir / "piped45.zip").string())), ZipResult::OK);
    const ZipEntry* e = zip_next_entry(reader);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->version_needed, 45);
    std::string out;
    // The refusal comes only on reading: opening and listing the same archive succeed.
    EXPECT_EQ(read_member(reader, *e, out), ZipResult::UNSUPPORTED);
    EXPECT_EQ(reader.failure.detail, "Version too new");
    EXPECT_STREQ(zip_user_text(reader.failure.user), zip_user_text(ZipUserText::FORMAT));
}

TEST_F(ZipToolsTest, ZipEncryptedStoredMemberIsRefusedBySize) {
    ASSERT_TRUE(shell("zip -q -0 -P secret locked.zip game.mtx"));
    ZipReader reader;
    ASSERT_EQ(zip_open(reader, to_windows_path((dir / "locked.zip").string())), ZipResult::OK);
    const ZipEntry* e = zip_next_entry(reader);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->flags & 1, 0);
    std::string out;
    // Traditional encryption puts a 12-byte header before the data, so a stored 20000-byte member
    // takes 20012 bytes and the two sizes differ.
    EXPECT_EQ(read_member(reader, *e, out), ZipResult::CORRUPT);
    EXPECT_EQ(reader.failure.detail, "Wrong uncompressed size in store compression");
}

TEST_F(ZipToolsTest, SevenZipArchive) {
    ASSERT_TRUE(shell("7zz a -tzip -bso0 -bsp0 seven.zip game.mtx noise.mtb tiny.txt sub"));
    expect_files(read_all("seven.zip"), {"game.mtx", "noise.mtb", "tiny.txt", "sub/inner.mtx"});
    ASSERT_TRUE(shell("7zz a -tzip -mx0 -bso0 -bsp0 seven0.zip game.mtx noise.mtb"));
    expect_files(read_all("seven0.zip"), {"game.mtx", "noise.mtb"});
}

TEST_F(ZipToolsTest, BsdtarArchive) {
    ASSERT_TRUE(shell("bsdtar --format zip -cf tar.zip game.mtx noise.mtb tiny.txt sub"));
    std::vector<ZipEntry> listed;
    expect_files(read_all("tar.zip", &listed), {"game.mtx", "noise.mtb", "tiny.txt", "sub/inner.mtx"});
    // One entry with flag bit 3 (value 8) is enough, as directory entries need no descriptor.
    bool descriptor = false;
    for (const ZipEntry& e : listed) descriptor = descriptor || (e.flags & 8) != 0;
    EXPECT_TRUE(descriptor);
}
