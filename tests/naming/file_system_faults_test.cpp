// Runs on file systems that refuse writes: a program directory the user
// may not write, and a start directory on a small RAM disk that fills up
// while the run writes joined images and lists. Nothing is lost or cut,
// the lists and database stay old or become new, and the run says what it
// could not write.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <map>

#include "naming/rename_fixture.h"
#include "support/archives.h"
#include "support/rar_writer.h"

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
        if (mounted_ && umount2(dir_.c_str(), MNT_DETACH) != 0) ADD_FAILURE() << "could not unmount " << dir_;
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

// The program directory cannot be written: the images are renamed and the
// lists written as ever, the database beside the program keeps its bytes,
// and the collection goes to the user's own folder.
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
    // The database moves to the user's own folder; the one beside the
    // program is only read.
    EXPECT_TRUE(contains_line(r.out, "Database: " + reported_path(s.home_dir / ".local/share/LumoMTX/LumoMTX.db")))
        << r.out;
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), old_db);
    EXPECT_EQ(read_file(s.home_dir / ".local/share/LumoMTX/LumoMTX.db").size(), 12u);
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

// ---- Appended files on a full disk -------------------------------------

namespace {

const char* const APPENDED[] = {"MTXScan.txt", "MTXLog.txt", "MTXMsgs.txt", "Lumo_ZIP.txt", "Lumo_RAR.txt",
                                "MTXDupesL.txt"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string without_lines_starting(const std::string& text, const std::vector<std::string>& starts) {
    std::string kept;
    for (const std::string& line : lines_of(text)) {
        bool drop = false;
        for (const std::string& start : starts) drop = drop || line.rfind(start, 0) == 0;
        if (!drop) kept += line;
    }
    return kept;
}

// Bytes a text takes in a file of the program under test (CR LF on Windows).
size_t on_disk(const std::string& text) {
    return text.size() + (program_under_test().windows ? size_t(count_of(text, "\n")) : 0);
}

// Whole lines of exactly `length` bytes.
std::string old_text(const std::string& name, size_t length) {
    std::string text;
    const std::string line = "an older line of " + name + "\n";
    while (text.size() + line.size() + 8 <= length) text += line;
    return text + std::string(length - text.size() - 1, '.') + "\n";
}

// The collection every run below meets: two copies of one known image (a
// duplicate of this run), another known image and an unknown one, a ZIP
// whose member cannot be inflated and a RAR whose member unpacks short.
void make_collection(const Scenario& s) {
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\n");
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR), 4096, 1);
    s.write("agro one.mtx", agro);
    s.write("agro two.mtx", agro);
    s.write("arca.mtx", image_with_crc(catalogue_crc(ARCAZION), 4096, 2));
    s.write("mine.mtx", image_with_crc(0x12345678, 4096, 3));
    for (const char* name : {"x.zip", "z.zip"}) {
        ZipMember member = zip_member("u.mtx", image_with_crc(0x0badcafe));
        member.packed = "not deflate data at all";
        s.write(name, make_zip({member}));
    }
    for (const char* name : {"w.rar", "y.rar"}) {
        rarw::RarArchiveBuilder rar(false);
        const std::string short_image = image_with_crc(0x0ddba11, 5000, 4);
        rarw::MemberOptions longer;
        longer.unp_size = uint32_t(short_image.size() + 100);
        rar.add_stored("S.MTX", rarw::to_bytes(short_image), longer);
        const rarw::Bytes bytes = rar.bytes();
        s.write(name, std::string(bytes.begin(), bytes.end()));
    }
}

// How much room a file is given in its last page: its first line (a
// record of its own in every file but the duplicates) and one byte more,
// so that the next record is cut; for the duplicates, their block less a
// byte.
struct Room {
    size_t bytes = 0;
    std::string fits;   // what fits whole
};

Room room_for(const std::string& name, const std::string& records) {
    Room room;
    if (name == "MTXDupesL.txt") {
        room.bytes = on_disk(records) - 1;
        return room;
    }
    const std::vector<std::string> lines = lines_of(records);
    EXPECT_GE(lines.size(), 2u) << name << " has too few records to cut one";
    room.fits = lines[0];
    room.bytes = on_disk(room.fits) + 1;
    return room;
}

}  // namespace

// Every appended file on a RAM disk with no page to spare, each file ending
// a few bytes short of a page, so that the run can write part of a record
// and no more: each file keeps its old text and this run's records that fit
// whole, the first that does not is taken back, and the file is named once
// ("Unable to write ..."). Everything else the run says is what it says on
// a roomy disk. The next run, with room again, appends its whole records
// after the last whole line: nothing is glued to a cut one.
TEST(FullDisk, AppendedRecordsAreWholeOrAbsentAndTheFileIsNamedOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "a RAM disk can only be mounted as root";
    const long page = sysconf(_SC_PAGESIZE);
    const std::vector<std::vector<std::string>> runs = {
        {"scan", "logmsgs"}, {"list", "changes", "logmsgs"}, {"rename", "changes-", "logmsgs"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        // What two runs write on a disk with room (a RAM disk too, which
        // lists a folder in the same order).
        Scenario roomy;
        RamDisk roomy_disk(roomy.start_dir, 1024 * 1024);
        ASSERT_TRUE(roomy_disk.mounted());
        make_collection(roomy);
        const LumoResult first = roomy.run(args);
        std::map<std::string, std::string> records, second_records;
        for (const char* name : APPENDED) records[name] = roomy.exists(name) ? roomy.read(name) : "";
        const LumoResult second = roomy.run(args);
        for (const char* name : APPENDED)
            second_records[name] = (roomy.exists(name) ? roomy.read(name) : "").substr(records[name].size());

        Scenario s;
        RamDisk disk(s.start_dir, 1024 * 1024);
        ASSERT_TRUE(disk.mounted());
        make_collection(s);
        std::map<std::string, std::string> old;
        std::map<std::string, Room> room;
        for (const char* name : APPENDED) {
            if (records[name].empty()) continue;
            room[name] = room_for(name, records[name]);
            old[name] = old_text(name, size_t(page) - room[name].bytes);
            s.write(name, old[name]);
        }
        fill_up(s.start_dir, 0);
        ASSERT_EQ(fs::space(s.start_dir).available, 0u);

        const LumoResult full = s.run(args);
        EXPECT_EQ(full.status, 0);
        EXPECT_EQ(full.err, BANNER);
        const std::vector<std::string> notices = {"Unable to write "};
        EXPECT_EQ(without_lines_starting(full.out, notices), without_lines_starting(first.out, notices));
        for (const auto& [name, r] : room) {
            SCOPED_TRACE(name);
            EXPECT_EQ(s.read(name), old[name] + r.fits);
            EXPECT_EQ(count_of(full.out, "Unable to write " + name + "\n"), 1u) << full.out;
        }
        // The message log keeps the messages before the one it could not
        // hold, which is seen on the console; its own failure is not logged.
        if (room.count("MTXMsgs.txt")) {
            const std::string logged = s.read("MTXMsgs.txt").substr(old["MTXMsgs.txt"].size());
            const std::string shown = without_lines_starting(full.out, {"New: ", "Old: "});
            EXPECT_EQ(shown.rfind(logged, 0), 0u) << logged;
        }

        fs::remove(s.start_dir / "filler.bin");
        const LumoResult again = s.run(args);
        EXPECT_EQ(again.out, second.out);
        for (const auto& [name, r] : room) {
            SCOPED_TRACE(name);
            EXPECT_EQ(s.read(name), old[name] + r.fits + second_records[name]);
        }
    }
}

// A scan run makes nothing but its listing, so a listing it cannot write
// is named, once, however many images it meets: on a full disk, where the
// new listing stays empty, and where no listing can be opened at all.
TEST(FullDisk, ScanRunNamesTheListingItCannotWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "a RAM disk can only be mounted as root";
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full disk" : "a folder in the listing's place");
        Scenario s;
        RamDisk disk(s.start_dir, 256 * 1024);
        ASSERT_TRUE(disk.mounted());
        for (int k = 0; k < 3; ++k) s.write("t" + std::to_string(k) + ".mtx", image_with_crc(0x1000u + unsigned(k)));
        if (full)
            fill_up(s.start_dir, 0);
        else
            fs::create_directory(s.start_dir / "MTXScan.txt");
        EXPECT_RUN_OUTPUT(s.run({"scan"}), preamble(s) + "Unable to write MTXScan.txt\n");
        if (full) {
            EXPECT_EQ(s.read("MTXScan.txt"), "");
        } else {
            EXPECT_TRUE(fs::is_directory(s.start_dir / "MTXScan.txt"));
        }
    }
}

// ---- A file-size limit --------------------------------------------------

// A file-size limit (ulimit -f) below what the run writes acts like a full
// disk, never like a fatal signal: the listing keeps its old whole lines and
// is named once, the lists keep their previous version, and the run ends
// normally with status 0. The database, smaller than the limit, is written.
TEST(FileSizeLimit, WritesPastItFailAsOnAFullDisk) {
    Scenario s;
    const std::string old_listing = "\"01234567 older\",\n";
    s.write("MTXScan.txt", old_listing);
    s.write("MTXHave.txt", "old have\n");
    s.write("MTXMiss.txt", "old miss\n");
    s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
    s.write("unknown.mtx", image_with_crc(0x12345678));
    s.limits.file_size_bytes = long(old_listing.size()) + 5;

    EXPECT_RUN_OUTPUT(s.run({"scan"}), preamble(s) + "Unable to write MTXScan.txt\n");
    EXPECT_EQ(s.read("MTXScan.txt"), old_listing);

    EXPECT_RUN_OUTPUT(s.run({"list"}), preamble(s) + "You are missing 97 of 98 known Memotech MTX Images (1.02)\n\n"
                                                    "Unable to write MTXMiss.txt\n"
                                                    "You have 1 of 98 known Memotech MTX Images (1.02)\n\n"
                                                    "Unable to write MTXHave.txt\n");
    EXPECT_EQ(s.read("MTXHave.txt"), "old have\n");
    EXPECT_EQ(s.read("MTXMiss.txt"), "old miss\n");
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db").size(), 12u);
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXHave.txt", "MTXMiss.txt", "MTXScan.txt", "agro.mtx", "unknown.mtx"}));
}
