// Runs on file systems that refuse writes: a program directory the user
// may not write, and a start directory on a small RAM disk that fills up
// while the run writes joined images and lists. Nothing is lost or cut,
// the lists and database stay old or become new, and the run says what it
// could not write.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include "naming/rename_fixture.h"

using namespace rename_fixture;

namespace {

bool contains_line(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

// A RAM disk of `bytes` mounted over a directory while it lives.
class RamDisk {
public:
    RamDisk(const fs::path& dir, size_t bytes) : dir_(dir) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = geteuid() == 0 && mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~RamDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path dir_;
    bool mounted_ = false;
};

// Fills the file system holding dir up to the last `spare` bytes.
void fill_up(const fs::path& dir, uintmax_t spare) {
    const uintmax_t free_now = fs::space(dir).available;
    std::string filler(free_now > spare ? size_t(free_now - spare) : 0, 'f');
    write_file(dir / "filler.bin", filler);
}

}  // namespace

// The program directory belongs to another user: the images are renamed
// and the lists written as ever, the database keeps its previous bytes, and
// the run says it was not updated.
TEST(FileSystemFaults, ProgramDirectoryThatCannotBeWritten) {
    Scenario s;
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", agro);
    const std::string old_db = std::string("LUMO\0\0\0\x19", 8);
    write_file(s.program_dir / "LumoMTX.db", old_db);
    s.unprivileged = true;
    s.share_with_unprivileged_user();
    fs::permissions(s.program_dir / "LumoMTX.db", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::others_read);
    // Readable and searchable for everyone, writable for nobody (the
    // program runs as another user than the directory's owner, or as the
    // owner without the right).
    fs::permissions(s.program_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    LumoResult r = s.run({"rename"});
    fs::permissions(s.program_dir, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains_line(r.out, "Unable to write LumoMTX.db, it was not updated")) << r.out;
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), old_db);
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), agro);
    EXPECT_NE(s.read("MTXHave.txt").find(AGRO), std::string::npos);
    for (auto& e : fs::directory_iterator(s.program_dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
}

// A list run of a tree of multipart sets on a RAM disk with a few pages
// free: the joined files fill it during the run. Each joined file is whole
// or absent, the parts and images untouched, the lists the old ones or the
// new ones, and every file that could not be written is named.
TEST(FileSystemFaults, StartDirectoryThatFillsUpDuringTheRun) {
    Scenario s;
    RamDisk disk(s.start_dir, 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "a RAM disk can only be mounted as root";
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nEXT=.mtb.mtx.1.078\n");
    std::vector<std::pair<std::string, std::string>> originals;
    for (int k = 0; k < 8; ++k) {
        const std::string image = image_with_crc(catalogue_crc(10 + k), 4096, unsigned(k));
        const std::string second = std::string(8192, char('a' + k));
        originals.push_back({"sets/sf" + std::to_string(k) + ".1", image});
        originals.push_back({"sets/sf" + std::to_string(k) + ".2", second});
        originals.push_back({"loose" + std::to_string(k) + ".mtx", image_with_crc(catalogue_crc(40 + k), 3000, unsigned(k))});
    }
    for (const auto& [name, bytes] : originals) s.write(name, bytes);
    const std::string old_have = "an older Have list\n", old_miss = "an older Miss list\n";
    s.write("MTXHave.txt", old_have);
    s.write("MTXMiss.txt", old_miss);
    // Room for a few joined files of 12 KiB, not for all eight and the lists.
    fill_up(s.start_dir, 40 * 1024);

    LumoResult r = s.run({"listd"});
    EXPECT_EQ(r.status, 0);
    for (const auto& [name, bytes] : originals) EXPECT_EQ(s.read(name), bytes) << name;
    int joined = 0, refused = 0;
    for (int k = 0; k < 8; ++k) {
        const std::string smd = "sets/sf" + std::to_string(k) + ".smd";
        if (s.exists(smd)) {
            ++joined;
            EXPECT_EQ(s.read(smd), originals[size_t(3 * k)].second + originals[size_t(3 * k + 1)].second) << smd;
        }
        if (contains_line(r.out, "Unable to write sf" + std::to_string(k) + ".smd")) ++refused;
    }
    EXPECT_EQ(joined + refused, 8) << r.out;
    EXPECT_GT(refused, 0) << "the disk never filled up";
    const std::string have = s.read("MTXHave.txt"), miss = s.read("MTXMiss.txt");
    EXPECT_TRUE(have == old_have || have.find(catalogue_name(40)) != std::string::npos) << have;
    EXPECT_TRUE(miss == old_miss || miss.rfind(" You are missing", 0) == 0) << miss;
    if (have == old_have) {
        EXPECT_TRUE(contains_line(r.out, "Unable to write MTXHave.txt")) << r.out;
    }
    if (miss == old_miss) {
        EXPECT_TRUE(contains_line(r.out, "Unable to write MTXMiss.txt")) << r.out;
    }
    for (auto& e : fs::recursive_directory_iterator(s.start_dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
}

// A rename run on a full RAM disk: moving needs no room, so every image
// gets its name; the lists cannot be written and keep their old text.
TEST(FileSystemFaults, FullStartDirectoryStillRenamesAndKeepsTheOldLists) {
    Scenario s;
    RamDisk disk(s.start_dir, 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "a RAM disk can only be mounted as root";
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", agro);
    s.write("MTXHave.txt", "old have\n");
    s.write("MTXMiss.txt", "old miss\n");
    fill_up(s.start_dir, 0);
    LumoResult r = s.run({"rename"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), agro);
    EXPECT_EQ(s.read("MTXHave.txt"), "old have\n");
    EXPECT_EQ(s.read("MTXMiss.txt"), "old miss\n");
    EXPECT_TRUE(contains_line(r.out, "Unable to write MTXMiss.txt")) << r.out;
    EXPECT_TRUE(contains_line(r.out, "Unable to write MTXHave.txt")) << r.out;
}
