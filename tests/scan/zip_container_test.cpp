// ZIP containers as a user meets them: archives made by the archivers a
// collector has, in every mode; archives of several images, emulator
// distributions and archives without images; and every reader failure a
// file can produce, with its messages and its line in Lumo_ZIP.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "scan/container_support.h"
#include "support/archives.h"

using namespace container_support;

namespace {

const std::string AGRO_ZIP = AGRO + ".zip";
const char U2[] = "The zipfile seems to be corrupt, please check it";
const char U3[] = "The format of this zipfile is not supported, please recompress it";

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR), 6000, 1); }

// One way of making game.zip holding one image, with the real tools.
struct Archiver {
    const char* what;
    std::string command;   // run in a folder holding agro.mtx (and dir/agro.mtx)
};

const Archiver ARCHIVERS[] = {
    {"zip, deflated", "zip -q game.zip agro.mtx"},
    {"zip, stored", "zip -q -0 game.zip agro.mtx"},
    {"zip to a pipe (data descriptor)", "zip -q - agro.mtx | cat > game.zip"},
    {"zip with a long comment", "printf '%05000d' 0 | zip -q -z game.zip agro.mtx"},
    {"zip with a directory entry", "zip -q -r game.zip dir"},
    {"zip, best", "zip -q -9 game.zip agro.mtx"},
    {"7-Zip", "7zz a -tzip -bso0 -bsp0 game.zip agro.mtx"},
    {"bsdtar", "bsdtar --format zip -cf game.zip agro.mtx"},
};

// Makes game.zip with the archiver in a folder of its own and returns it.
std::string make_with(const Archiver& archiver, const Scenario& s) {
    fs::path work = s.root / "work";
    fs::remove_all(work);
    fs::create_directories(work / "dir");
    write_file(work / "agro.mtx", agro_image());
    write_file(work / "dir" / "agro.mtx", agro_image());
    run_tool(work, archiver.command);
    return read_file(work / "game.zip");
}

}  // namespace

// Every archiver's single-image archive, in every mode: scanned by its
// computed CRC, counted, renamed or moved whole, collected; never changed.
TEST(ZipContainer, ArchiversInEveryMode) {
    for (const Archiver& archiver : ARCHIVERS) {
        SCOPED_TRACE(archiver.what);
        Scenario maker;
        expect_one_image_in_every_mode("game.zip", make_with(archiver, maker), AGRO_ZIP, "game");
    }
}

// Archives of several members made by the real tools: an emulator
// distribution (an ".exe" beside the image) and two images. In every mode
// the archive stays where it is, unchanged; scan and list still take every
// image, collect gathers each, and the moving modes say why they skip it.
TEST(ZipContainer, DistributionsAndSeveralImagesFromTheArchivers) {
    const std::string agro = agro_image(), arca = image_with_crc(catalogue_crc(ARCAZION), 5000, 2);
    struct Content {
        const char* what;
        std::vector<std::string> files;   // agro.mtx, arca.mtb or emu.exe, in archive order
        int images;
        std::string skip_lines;   // what rename, move and inplace print
    };
    const Content contents[] = {
        {"distribution", {"emu.exe", "agro.mtx"}, 1,
         "Please don't rename emulator distros ... skipping game.zip\nMultiple ROMS found in game.zip ... skipping\n"},
        {"two images", {"agro.mtx", "arca.mtb"}, 2, "Multiple ROMS found in game.zip ... skipping\n"},
    };
    for (const Content& content : contents) {
        std::string names;
        for (const std::string& f : content.files) names += " " + f;
        for (const std::string& command : {"zip -q game.zip" + names, "7zz a -tzip -bso0 -bsp0 game.zip" + names}) {
            SCOPED_TRACE(command);
            Scenario maker;
            fs::path work = maker.root / "work";
            fs::create_directories(work);
            write_file(work / "agro.mtx", agro);
            write_file(work / "arca.mtb", arca);
            write_file(work / "emu.exe", "MZ emulator");
            run_tool(work, command);
            const std::string archive = read_file(work / "game.zip");

            std::string listing = scan_line(catalogue_crc(AGROVATOR), "game");
            if (content.images == 2) listing += scan_line(catalogue_crc(ARCAZION), "game");
            std::string gathered;
            for (int k = 0; k < content.images; ++k) gathered += collect_attempts("game.zip");
            struct Mode {
                const char* arg;
                std::string after_preamble;
                std::vector<std::string> tree;
            };
            const Mode modes[] = {
                {"scan", "", {"MTXScan.txt", "game.zip"}},
                {"list", summaries(content.images), with_lists({"game.zip"})},
                {"rename", content.skip_lines + summaries(0), with_lists({"game.zip"}, false)},
                {"move", content.skip_lines + summaries(0), with_lists({"game.zip"}, false)},
                {"inplace", content.skip_lines + summaries(0), with_lists({"game.zip"}, false)},
                {"moveit", gathered, {"MTXScan.txt", "game.zip"}},
            };
            for (const Mode& mode : modes) {
                SCOPED_TRACE(mode.arg);
                Scenario s;
                s.write("game.zip", archive);
                LumoResult r = s.run({mode.arg});
                EXPECT_RUN_OUTPUT(r, preamble(s) + mode.after_preamble);
                EXPECT_EQ(s.tree(), mode.tree);
                EXPECT_EQ(s.read("game.zip"), archive);
                if (std::string(mode.arg) == "scan") {
                    EXPECT_EQ(s.read("MTXScan.txt"), listing);
                }
            }
        }
    }
}

// Archives that are not renamed: what each mode prints and counts.
TEST(ZipContainer, ArchivesThatKeepTheirName) {
    const std::string agro = agro_image(), arca = image_with_crc(catalogue_crc(ARCAZION), 5000, 2);
    const std::string emu = "MZ emulator";
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        std::vector<std::string> args;
        std::string after_preamble;
    };
    const std::vector<ZipMember> distro = {zip_member("emu.exe", emu), zip_member("agro.mtx", agro)};
    const std::vector<ZipMember> two = {zip_member("a.mtx", agro), zip_member("b.mtb", arca)};
    const std::vector<ZipMember> none = {zip_member("readme.txt", "words")};
    const std::vector<ZipMember> exe_only = {zip_member("emu.exe", emu)};
    const Case cases[] = {
        {"distribution, rename", distro, {"rename"},
         "Please don't rename emulator distros ... skipping x.zip\nMultiple ROMS found in x.zip ... skipping\n" +
             summaries(0)},
        {"distribution, list counts the image", distro, {"list"}, summaries(1)},
        {"two images, rename", two, {"rename"}, "Multiple ROMS found in x.zip ... skipping\n" + summaries(0)},
        {"two images, list", two, {"list"}, summaries(2)},
        {"no image, rename", none, {"rename"}, "NO Memotech MTX Images found in x.zip\n" + summaries(0)},
        {"no image, list", none, {"list"}, summaries(0)},
        {"emulator alone, rename", exe_only, {"rename"}, summaries(0)},
        // The empty first member does not count, but is the one the second
        // pass takes, and its size rejects it.
        {"empty member first", {zip_member("a.mtx", "", 0), zip_member("b.mtx", agro)}, {"rename"},
         "Unrecognized image size in x.zip\n" + summaries(0)},
        // An unknown image is read and identified by its stored CRC: not
        // in the catalogue, so the archive stays.
        {"unknown image", {zip_member("u.mtx", image_with_crc(0x12345678))}, {"rename"}, summaries(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        const std::string archive = make_zip(c.members);
        s.write("x.zip", archive);
        LumoResult r = s.run(c.args);
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.after_preamble);
        EXPECT_EQ(s.read("x.zip"), archive);
        EXPECT_FALSE(s.exists("MTXRen"));
    }
}

TEST(ZipContainer, ScanListsEveryImageUnderTheArchiveName) {
    Scenario s;
    const std::string agro = agro_image(), arca = image_with_crc(catalogue_crc(ARCAZION), 5000, 2);
    std::string unknown = image_with_crc(0x12345678);
    std::string not_tape = unknown;
    not_tape[0] = 0;
    s.write("x.zip", make_zip({zip_member("a.mtx", agro), zip_member("emu.exe", "MZ"), zip_member("b.MTB", arca, 0), zip_member("c.mtx", unknown),
                               zip_member("d.mtx", not_tape), zip_member("e.txt", "text")}));
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "NOT in Memotech MTX Format --> x.zip\n");
    EXPECT_EQ(s.read("MTXScan.txt"),
              scan_line(catalogue_crc(AGROVATOR), "x") + scan_line(catalogue_crc(ARCAZION), "x") +
                  scan_line(0x12345678, "x"));
}

// collect gathers a distribution of several images: every image is
// identified and no skip line is printed.
TEST(ZipContainer, CollectTakesEveryImageOfADistribution) {
    Scenario s;
    s.write("x.zip", make_zip({zip_member("emu.exe", "MZ"), zip_member("a.mtx", agro_image()),
                               zip_member("b.mtx", image_with_crc(catalogue_crc(ARCAZION)))}));
    LumoResult r = s.run({"moveit"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + collect_attempts("x.zip") + collect_attempts("x.zip"));
}

// quiet keeps "NO ... found" off the console but not out of the message log.
TEST(ZipContainer, NoImageLineReachesTheMessageLogUnderQuiet) {
    Scenario s;
    s.write("x.zip", make_zip({zip_member("readme.txt", "words")}));
    LumoResult r = s.run({"rename", "quiet", "logmsgs"});
    EXPECT_RUN_OUTPUT(r, "");
    std::string log = s.read("MTXMsgs.txt");
    EXPECT_NE(log.find("NO Memotech MTX Images found in x.zip\n"), std::string::npos) << log;
}

// A known stored CRC identifies the member without reading it: a member
// whose data is garbage is renamed all the same, in rename and list runs,
// while a scan reads it and reports the failure.
TEST(ZipContainer, KnownStoredCrcIsTrustedOutsideScans) {
    ZipMember member = zip_member("agro.mtx", agro_image());
    member.packed = "not deflate data at all";
    const std::string archive = make_zip({member});
    {
        Scenario s;
        s.write("x.zip", archive);
        LumoResult r = s.run({"rename"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
        EXPECT_EQ(read_file(s.start_dir / "MTXRen" / AGRO_ZIP), archive);
    }
    {
        Scenario s;
        s.write("x.zip", archive);
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "Error in zipfile x.zip\n" + U2 + "\nError reading x.zip ... skipping\n");
        EXPECT_EQ(s.read("Lumo_ZIP.txt"), "Error in zipfile x.zip: Inflating compressed data\n");
    }
}

// A stored CRC the catalogue does not know is no reason to skip the
// member: list and rename runs read it, so a member that cannot be read
// is reported there too.
TEST(ZipContainer, UnknownStoredCrcIsReadInListAndRenameRuns) {
    ZipMember member = zip_member("u.mtx", image_with_crc(0x12345678));
    member.packed = "not deflate data at all";
    const std::string archive = make_zip({member});
    for (const char* mode : {"list", "rename"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        s.write("x.zip", archive);
        LumoResult r = s.run({mode});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "Error in zipfile x.zip\n" + U2 + "\nError reading x.zip ... skipping\n" +
                                 summaries(0));
        EXPECT_EQ(s.read("Lumo_ZIP.txt"), "Error in zipfile x.zip: Inflating compressed data\n");
        EXPECT_EQ(s.read("x.zip"), archive);
    }
}

// Every reader failure a file on disk can cause: the user text on the
// console, the detail in Lumo_ZIP.txt, and what the handler says after it.
TEST(ZipContainer, ReaderFailures) {
    const std::string image = agro_image();
    const std::string not_zip = " is not a ZIP file\n", skipping = "Error reading x.zip ... skipping\n";
    auto member = [&](auto change) {
        ZipMember m = zip_member("agro.mtx", image);
        change(m);
        return make_zip({m});
    };
    auto layout = [&](auto change) {
        ZipLayout l;
        change(l);
        return make_zip({zip_member("agro.mtx", image)}, l);
    };
    struct Case {
        const char* detail;
        std::string archive;
        const char* user;
        std::string after;   // what the handler prints after the report
        std::string listing = "";   // the scan listing the run leaves
    };
    std::string cut_name = make_zip({zip_member("agro.mtx", image), zip_member("b.mtx", image)});
    {
        // The second central header's name length points past the directory.
        size_t second = cut_name.rfind("PK\x01\x02");
        cut_name[second + 28] = char(0xFF);
    }
    const Case cases[] = {
        {"Empty file", "", U2, "x.zip" + not_zip},
        {"Reading ECD", "0123456789", U2, "x.zip" + not_zip},
        {"Reading ECD", std::string(70000, 'z'), U2, "x.zip" + not_zip},
        {"Cannot span disks", make_zip({}), U3, "x.zip" + not_zip},
        {"Cannot span disks", layout([](ZipLayout& l) { l.disk = 1; }), U3, "x.zip" + not_zip},
        {"Cannot span disks", layout([](ZipLayout& l) { l.total_entries = 2; }), U3, "x.zip" + not_zip},
        {"Reading central directory", layout([](ZipLayout& l) { l.directory_offset = 0x7FFFFF00; }), U2,
         "x.zip" + not_zip},
        {"Reading central directory", layout([](ZipLayout& l) { l.directory_size = 0xFFFFFFF0; }), U2,
         "x.zip" + not_zip},
        // The member listed before the broken header is still scanned.
        {"Invalid filename length in directory", cut_name, U2, "", scan_line(catalogue_crc(AGROVATOR), "x")},
        {"Reading header", member([](ZipMember& m) { m.local_offset = 0x00FFFFFF; }), U2, skipping},
        {"Reading compressed data",
         member([&](ZipMember& m) {
             m.method = 0;
             m.compressed_size = m.uncompressed_size = 40000;
         }),
         U2, skipping},
        {"Wrong uncompressed size in store compression",
         member([](ZipMember& m) {
             m.method = 0;
             m.compressed_size = 5999;
         }),
         U2, skipping},
        {"Version too new", member([](ZipMember& m) { m.version_needed = 45; }), U3, skipping},
        {"OS not supported", member([](ZipMember& m) { m.version_needed = 0x0314; }), U3, skipping},
        {"Cannot span disks", member([](ZipMember& m) { m.start_disk = 1; }), U3, skipping},
        {"Inflating compressed data", member([](ZipMember& m) { m.uncompressed_size = 5999; }), U2, skipping},
        {"Inflating compressed data", member([](ZipMember& m) { m.uncompressed_size = 6001; }), U2, skipping},
        {"Compression method unsupported", member([](ZipMember& m) { m.method = 12; }), U3, skipping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        Scenario s;
        s.write("x.zip", c.archive);
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "Error in zipfile x.zip\n" + c.user + "\n" + c.after);
        EXPECT_EQ(s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : "", c.listing);
        EXPECT_EQ(s.read("Lumo_ZIP.txt"), std::string("Error in zipfile x.zip: ") + c.detail + "\n");
        EXPECT_EQ(s.read("x.zip"), c.archive);
    }
}

// Entries that share one member cost inflate no more than twice the
// archive's size and 64 KiB in one pass: the member is read as often as
// that allows, the next entry gets the damaged-member report, and the rest
// are skipped without a line on the console or in Lumo_ZIP.txt.
TEST(ZipContainer, EntriesSharingOneMemberWithinTheInflateBudget) {
    const std::string image = image_with_crc(0x12345678, 47024, 3);
    const std::string archive = shared_member_zip(deflate_raw(image, 9), 47024, 0x12345678, 48000);
    ASSERT_GT(archive.size(), 47900u);   // 16 entries, room for three reads
    const std::string report = "Error in zipfile x.zip\n" + std::string(U2) + "\nError reading x.zip ... skipping\n";
    const std::string logged = "Error in zipfile x.zip: Inflating compressed data\n";
    {
        Scenario s;
        s.write("x.zip", archive);
        EXPECT_RUN_OUTPUT(s.run({"scan"}), preamble(s) + report);
        EXPECT_RUN_OUTPUT(s.run({"scan"}), preamble(s) + report);
        const std::string three = scan_line(0x12345678, "x") + scan_line(0x12345678, "x") + scan_line(0x12345678, "x");
        EXPECT_EQ(s.read("MTXScan.txt"), three + three);
        EXPECT_EQ(s.read("Lumo_ZIP.txt"), logged + logged);
    }
    {
        Scenario s;
        s.write("x.zip", archive);
        EXPECT_RUN_OUTPUT(s.run({"list"}), preamble(s) + report + summaries(0));
        EXPECT_EQ(s.read("Lumo_ZIP.txt"), logged);
        EXPECT_EQ(s.read("x.zip"), archive);
    }
}

// The largest image, incompressible, as the archivers store it: a deflate
// stream a few bytes longer than the image itself is read like any other.
TEST(ZipContainer, LargestIncompressibleImageFromTheArchivers) {
    const struct {
        const char* command;
        uint32_t packed;
    } archivers[] = {{"zip -q -9 game.zip agro.mtx", 47034}, {"bsdtar --format zip -cf game.zip agro.mtx", 47039}};
    for (const auto& archiver : archivers) {
        SCOPED_TRACE(archiver.command);
        Scenario maker;
        fs::path work = maker.root / "work";
        fs::create_directories(work);
        write_file(work / "agro.mtx", image_with_crc(catalogue_crc(AGROVATOR), 47024, 1));
        run_tool(work, archiver.command);
        const std::string archive = read_file(work / "game.zip");
        const size_t central = archive.rfind("PK\x01\x02");
        ASSERT_NE(central, std::string::npos);
        EXPECT_EQ(archive.substr(central + 20, 4), le32(archiver.packed));
        expect_one_image_in_every_mode("game.zip", archive, AGRO_ZIP, "game");
    }
}

// Under quiet the console stays silent; the log still gets every detail,
// and it grows from run to run.
TEST(ZipContainer, ErrorLogUnderQuietAndAcrossRuns) {
    Scenario s;
    s.write("x.zip", "0123456789");
    s.write("Lumo_ZIP.txt", "earlier\n");
    EXPECT_RUN_OUTPUT(s.run({"scan", "quiet"}), "");
    EXPECT_RUN_OUTPUT(s.run({"scan", "quiet"}), "");
    EXPECT_EQ(s.read("Lumo_ZIP.txt"), "earlier\nError in zipfile x.zip: Reading ECD\nError in zipfile x.zip: Reading ECD\n");
}

// Members whose header claims a size no image has are not read at all:
// they are rejected on their size, as a loose file would be.
TEST(ZipContainer, ImpossibleSizesAreNotRead) {
    Scenario s;
    ZipMember huge = zip_member("huge.mtx", agro_image());
    huge.uncompressed_size = 0xFFFFFFFF;
    ZipMember tiny = zip_member("tiny.mtx", "abc");
    s.write("x.zip", make_zip({huge, tiny}));
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "Unrecognized image size in x.zip\nUnrecognized image size in x.zip\n");
    EXPECT_FALSE(s.exists("Lumo_ZIP.txt"));
}

// Names that only look like containers, and archives the reader does not
// take apart: each gets its message and nothing moves.
TEST(ZipContainer, OddArchivesAndNames) {
    {
        // A folder named like an archive is walked as a folder.
        Scenario s;
        fs::create_directories(s.start_dir / "x.zip");
        s.write("x.zip/agro.mtx", agro_image());
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s));
    }
    {
        // Encrypted members: the flags are not looked at, so the data fails
        // to inflate in a scan and the stored CRC still names it elsewhere.
        Scenario s;
        fs::path work = s.root / "work";
        fs::create_directories(work);
        write_file(work / "agro.mtx", agro_image());
        run_tool(work, "zip -q -P secret x.zip agro.mtx");
        s.write("x.zip", read_file(work / "x.zip"));
        LumoResult r = s.run({"list"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
    }
    {
        // A ZIP64 archive records its sizes elsewhere; the sizes this reader
        // sees are impossible for an image.
        Scenario s;
        fs::path work = s.root / "work";
        fs::create_directories(work);
        write_file(work / "agro.mtx", agro_image());
        run_tool(work, "zip -q -fz x.zip agro.mtx");
        s.write("x.zip", read_file(work / "x.zip"));
        LumoResult r = s.run({"scan"});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(s.exists("MTXRen"));
    }
}


// Hostile and broken containers side by side in one folder: the run ends
// normally, nothing is moved or changed, the pipe is never opened, and
// every cut archive is reported (others may pass as archives without
// images, or be skipped as a gzip file too large for an image).
TEST(ZipContainer, BadInputTable) {
    Scenario s;
    // Compressible: the archives stay small, so every length can be tried.
    std::string image = image_with_crc(0x12345678, 4096);
    std::fill(image.begin() + 2, image.end() - 4, '\0');
    force_crc(image.erase(image.size() - 4), 0x12345678);
    const std::string good = make_zip({zip_member("agro.mtx", image)});
    std::map<std::string, std::string> files;
    for (size_t n = 0; n < good.size(); ++n) files["cut" + std::to_string(n) + ".zip"] = good.substr(0, n);
    for (uint32_t offset : {0u, 1u, 29u, 30u, uint32_t(good.size() - 22), 0xFFFFFFFFu}) {
        ZipLayout l;
        l.directory_offset = offset;
        files["offset" + std::to_string(offset) + ".zip"] = make_zip({zip_member("agro.mtx", image)}, l);
    }
    for (uint16_t count : {uint16_t(0), uint16_t(65535)}) {
        ZipLayout l;
        l.entries_on_disk = l.total_entries = count;
        files["count" + std::to_string(count) + ".zip"] = make_zip({zip_member("agro.mtx", image)}, l);
    }
    ZipMember huge = zip_member("agro.mtx", image);
    huge.uncompressed_size = huge.compressed_size = 0xFFFFFFFF;
    files["huge.zip"] = make_zip({huge});
    files["longname.zip"] = make_zip({zip_member(std::string(65535 - 4, 'n') + ".mtx", image)});
    ZipMember early = zip_member("agro.mtx", image);
    early.packed = deflate_raw(image).substr(0, 10);
    files["early.zip"] = make_zip({early});
    ZipMember late = zip_member("agro.mtx", image);
    late.packed = deflate_raw(image) + "trailing bytes";
    files["late.zip"] = make_zip({late});
    for (size_t n = 0; n <= 17; ++n) files["short" + std::to_string(n) + ".gz"] = gzip_bytes(image).substr(0, n);
    files["cut.gz"] = gzip_bytes(image).substr(0, 30) + gzip_bytes(image).substr(gzip_bytes(image).size() - 8);
    files["garbage.rar"] = "Rar!\x1a\x07\x00" + std::string(500, '\x55');
    for (const auto& [name, bytes] : files) s.write(name, bytes);
    fs::create_directories(s.start_dir / "dir.zip");
    ASSERT_EQ(mkfifo((s.start_dir / "pipe.gz").c_str(), 0644), 0);

    for (const char* mode : {"scan", "list", "rename"}) {
        SCOPED_TRACE(mode);
        LumoResult r = s.run({mode});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, BANNER);
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(s.read(name), bytes) << name;
            bool cut_zip = name.rfind("cut", 0) == 0 && name.find(".zip") != std::string::npos;
            bool short_gz = name.rfind("short", 0) == 0 && bytes.size() < 10;
            if (cut_zip || short_gz) {
                EXPECT_NE(r.out.find(name + " is not a"), std::string::npos) << name;
            }
        }
        EXPECT_FALSE(s.exists("MTXRen"));
        EXPECT_EQ(r.out.find("pipe.gz"), std::string::npos);
    }
}
