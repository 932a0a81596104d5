// 7z containers as a user meets them: archives made by the archivers a
// collector has, in every mode, with the lines and the tree the ZIP handler
// gives for the same content; archives of several images, distributions,
// directories and empty files; and the reader's failures with their
// messages and their lines in Lumo_7Z.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "scan/container_support.h"
#include "support/archives.h"
#include "support/sevenzip_writer.h"

using namespace container_support;

namespace {

const std::string AGRO_7Z = AGRO + ".7z";
const char V2[] = "The 7z file seems to be corrupt, please check it";
const char V3[] = "The format of this 7z file is not supported, please recompress it";

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR), 6000, 1); }
std::string arca_image() { return image_with_crc(catalogue_crc(ARCAZION), 5000, 2); }

// The error line and the detail logged for a failure of x.7z.
std::string error_lines(const char* user) { return "Error in 7z file x.7z\n" + std::string(user) + "\n"; }
std::string logged(const std::string& detail) { return "Error in 7z file x.7z: " + detail + "\n"; }
const std::string SKIPPING = "Error reading x.7z ... skipping\n";
const std::string NOT_7Z = "x.7z is not a 7z file\n";

// Runs `command` in a fresh folder holding `files` and returns the archive
// `made` it leaves there.
std::string make_with(const Scenario& s, const std::map<std::string, std::string>& files, const std::string& command,
                      const std::string& made = "game.7z") {
    fs::path work = s.root / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& [name, bytes] : files) {
        fs::create_directories((work / name).parent_path());
        write_file(work / name, bytes);
    }
    run_tool(work, command + " >/dev/null");
    return read_file(work / made);
}

// The lines of a text, sorted: a scan listing of a solid archive follows
// the order the archiver chose for its members.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Makes x.7z, runs the program on it and checks what it printed, that the
// archive is unchanged and what Lumo_7Z.txt holds.
void expect_run(const std::string& archive, const std::vector<std::string>& args, const std::string& after_preamble,
                const std::string& log = "") {
    Scenario s;
    s.write("x.7z", archive);
    LumoResult r = s.run(args);
    EXPECT_RUN_OUTPUT(r, preamble(s) + after_preamble);
    EXPECT_EQ(s.exists("Lumo_7Z.txt") ? s.read("Lumo_7Z.txt") : "", log);
    EXPECT_EQ(s.read("x.7z"), archive);
    EXPECT_FALSE(s.exists("MTXRen"));
}

}  // namespace

// Every archiver's single-image archive, in every mode: scanned by its
// computed CRC, counted, renamed or moved whole, collected; never changed.
TEST(SevenZipContainer, ArchiversInEveryMode) {
    const std::string bsdtar = "bsdtar --format 7zip --options 7zip:compression=";
    const std::string commands[] = {
        "7zz a game.7z agro.mtx",            // solid LZMA2, packed header
        "7zz a -m0=LZMA game.7z agro.mtx",   "7zz a -m0=Copy game.7z agro.mtx",
        "7zz a -mx=0 game.7z agro.mtx",      "7zz a -mhc=off game.7z agro.mtx",
        "7zz a -ms=off game.7z agro.mtx",    "7zz a game.7z dir",   // with its directory entry
        "bsdtar --format 7zip -cf game.7z agro.mtx",
        bsdtar + "store -cf game.7z agro.mtx", bsdtar + "lzma2 -cf game.7z agro.mtx",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        Scenario maker;
        const std::string archive = make_with(maker, {{"agro.mtx", agro_image()}, {"dir/agro.mtx", agro_image()}}, command);
        expect_one_image_in_every_mode("game.7z", archive, AGRO_7Z, "game");
    }
}

// Letter case: GAME.7Z is an archive whatever the extension list says, and
// gets ".7z" when renamed, as a ZIP gets ".zip"; a folder named like an
// archive is walked as a folder.
TEST(SevenZipContainer, NamesInAnyLetterCaseAndFoldersNamedLikeArchives) {
    Scenario maker;
    const std::string archive = make_with(maker, {{"agro.mtx", agro_image()}}, "7zz a game.7z agro.mtx");
    {
        Scenario s;
        s.write("GAME.7Z", archive);
        LumoResult r = s.run({"rename"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
        EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/" + AGRO_7Z}));
    }
    {
        Scenario s;
        s.write("GAME.7Z", archive);
        LumoResult r = s.run({"move"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
        EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/GAME.7Z"}));
    }
    {
        Scenario s;
        fs::create_directories(s.start_dir / "x.7z");
        s.write("x.7z/agro.mtx", agro_image());
        LumoResult r = s.run({"listd"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "Scanning .\\x.7z\\*.mtb.mtx\n" + summaries(1));
        EXPECT_EQ(s.tree(), with_lists({"x.7z/", "x.7z/agro.mtx"}));
    }
}

// A second archive of the same image is a duplicate: it keeps its present
// extension, letter case and all, as a ZIP's does.
TEST(SevenZipContainer, DuplicateArchiveKeepsItsOwnExtension) {
    Scenario maker;
    const std::string archive = make_with(maker, {{"agro.mtx", agro_image()}}, "7zz a game.7z agro.mtx");
    Scenario s;
    s.write("a.7Z", archive);
    s.write("b.7Z", archive);
    const std::string second = walk_order(s).back();
    LumoResult r = s.run({"rename"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "File MTXRen\\" + AGRO_7Z + " already exists (Original: " + second + ")\n" +
                             summaries(1) + multiple_copies(AGRO, 2));
    std::vector<std::string> tree = with_lists({"MTXDupes/", "MTXDupes/" + AGRO + ".7Z", "MTXDupesG.txt",
                                                "MTXDupesL.txt", "MTXRen/", "MTXRen/" + AGRO_7Z});
    EXPECT_EQ(s.tree(), tree);
}

// One solid archive of many images holding an emulator, directories and
// empty files, and one of two images: they keep their names in every
// mode; scan and list still take every image and collect gathers each.
TEST(SevenZipContainer, SolidArchivesOfManyImagesDistributionsAndEmptyMembers) {
    std::map<std::string, std::string> files;
    std::string listing;
    for (int k = 0; k < 12; ++k) {
        const int entry = 10 + k;
        files["disks/side" + std::to_string(k) + (k % 2 ? ".mtx" : ".MTB")] =
            image_with_crc(catalogue_crc(entry), 3000 + size_t(k) * 3500, unsigned(k));
        listing += scan_line(catalogue_crc(entry), "game");
    }
    files["empty.mtx"] = "";
    files["disks/blank/empty.mtb"] = "";
    files["readme.txt"] = "How to load the tapes";
    std::map<std::string, std::string> distro = files;
    distro["emu.exe"] = "MZ emulator";
    struct Content {
        const char* what;
        std::map<std::string, std::string> files;
        int images;
        std::string skip_lines;
    };
    const Content contents[] = {
        {"distribution", distro, 12,
         "Please don't rename emulator distros ... skipping game.7z\nMultiple ROMS found in game.7z ... skipping\n"},
        {"many images", files, 12, "Multiple ROMS found in game.7z ... skipping\n"},
    };
    for (const Content& content : contents) {
        for (const char* command : {"7zz a game.7z *", "bsdtar --format 7zip -cf game.7z *"}) {
            SCOPED_TRACE(std::string(content.what) + ": " + command);
            Scenario maker;
            const std::string archive = make_with(maker, content.files, command);
            std::string gathered;
            for (int k = 0; k < content.images; ++k) gathered += collect_attempts("game.7z");
            struct Mode {
                const char* arg;
                std::string after_preamble;
                std::vector<std::string> tree;
            };
            const Mode modes[] = {
                {"scan", "", {"MTXScan.txt", "game.7z"}},
                {"list", summaries(content.images), with_lists({"game.7z"})},
                {"rename", content.skip_lines + summaries(0), with_lists({"game.7z"}, false)},
                {"move", content.skip_lines + summaries(0), with_lists({"game.7z"}, false)},
                {"inplace", content.skip_lines + summaries(0), with_lists({"game.7z"}, false)},
                {"moveit", gathered, {"MTXScan.txt", "game.7z"}},
            };
            for (const Mode& mode : modes) {
                SCOPED_TRACE(mode.arg);
                Scenario s;
                s.write("game.7z", archive);
                LumoResult r = s.run({mode.arg});
                EXPECT_RUN_OUTPUT(r, preamble(s) + mode.after_preamble);
                EXPECT_EQ(s.tree(), mode.tree);
                EXPECT_EQ(s.read("game.7z"), archive);
                if (s.exists("MTXScan.txt")) {
                    EXPECT_EQ(sorted_lines(s.read("MTXScan.txt")), sorted_lines(listing));
                }
            }
        }
    }
}

// Directories and empty files, which 7z lists before the files, never
// stand for the archive: an empty a.mtx or a folder named disk.mtx ahead of
// the one image leaves the archive to be renamed after that image, with a
// plain header or a packed one.
TEST(SevenZipContainer, DirectoriesAndEmptyMembersNeverBlockARename) {
    using namespace szw;
    const std::string agro = agro_image();
    const Folder folder = lzma2_folder({agro});
    const std::string cases[] = {
        archive({folder}, {Entry("a.mtx", false, true), Entry("b.mtx")}),
        archive({folder}, {Entry("disk.mtx", false), Entry("disk.mtx/b.mtx")}),
        archive({folder}, {Entry("disk.mtx", false, false, 0x10), Entry("b.mtx")}),
        encoded_archive({folder}, {Entry("a.mtb", false, true), Entry("z.mtx", false), Entry("b.mtx")}),
    };
    for (const std::string& bytes : cases) {
        for (const char* mode : {"rename", "inplace"}) {
            SCOPED_TRACE(mode);
            Scenario s;
            s.write("x.7z", bytes);
            LumoResult r = s.run({mode});
            EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
            const bool into_folder = std::string(mode) == "rename";
            EXPECT_EQ(s.tree(), into_folder ? with_lists({"MTXRen/", "MTXRen/" + AGRO_7Z}) : with_lists({AGRO_7Z}));
            EXPECT_EQ(read_file(s.start_dir / (into_folder ? "MTXRen/" + AGRO_7Z : AGRO_7Z)), bytes);
        }
    }
}

// Archives that are not renamed, made field by field: what each mode
// prints and counts.
TEST(SevenZipContainer, ArchivesThatKeepTheirName) {
    using namespace szw;
    const std::string agro = agro_image(), arca = arca_image(), emu = "MZ emulator";
    struct Case {
        const char* what;
        std::string archive;
        std::vector<std::string> args;
        std::string after_preamble;
    };
    const std::string distro = archive({lzma2_folder({emu, agro})}, {Entry("emu.exe"), Entry("agro.mtx")});
    const std::string two = archive({copy_folder({agro}), lzma2_folder({arca})}, {Entry("a.mtx"), Entry("b.mtb")});
    const std::string none = archive({copy_folder({"words"})}, {Entry("readme.txt")});
    const Case cases[] = {
        {"distribution, rename", distro, {"rename"},
         "Please don't rename emulator distros ... skipping x.7z\nMultiple ROMS found in x.7z ... skipping\n" +
             summaries(0)},
        {"distribution, list counts the image", distro, {"list"}, summaries(1)},
        {"two images in two folders, rename", two, {"rename"},
         "Multiple ROMS found in x.7z ... skipping\n" + summaries(0)},
        {"two images, list", two, {"list"}, summaries(2)},
        {"no image, rename", none, {"rename"}, "NO Memotech MTX Images found in x.7z\n" + summaries(0)},
        {"no image, list", none, {"list"}, summaries(0)},
        {"nothing at all, rename", archive("", ""), {"rename"}, "NO Memotech MTX Images found in x.7z\n" + summaries(0)},
        {"only directories and empty files", archive({}, {Entry("a.mtx", false, true), Entry("d.mtx", false)}),
         {"rename"}, "NO Memotech MTX Images found in x.7z\n" + summaries(0)},
        {"emulator alone, rename", archive({copy_folder({emu})}, {Entry("emu.exe")}), {"rename"}, summaries(0)},
        {"unknown image, rename", archive({copy_folder({image_with_crc(0x12345678)})}, {Entry("u.mtx")}), {"rename"},
         summaries(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_run(c.archive, c.args, c.after_preamble);
    }
}

// Every image of an archive is listed under its name; one that fails the
// format test is named, and members of other kinds are passed over.
TEST(SevenZipContainer, ScanListsEveryImageUnderTheArchiveName) {
    using namespace szw;
    const std::string unknown = image_with_crc(0x12345678);
    std::string not_tape = unknown;
    not_tape[0] = 0;
    Scenario s;
    s.write("x.7z", archive({lzma2_folder({agro_image(), "MZ", arca_image(), unknown, not_tape, "text"})},
                            {Entry("a.mtx"), Entry("emu.exe"), Entry("b.MTB"), Entry("c.mtx"), Entry("d.mtx"),
                             Entry("e.txt")}));
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "NOT in Memotech MTX Format --> x.7z\n");
    EXPECT_EQ(s.read("MTXScan.txt"), scan_line(catalogue_crc(AGROVATOR), "x") +
                                         scan_line(catalogue_crc(ARCAZION), "x") + scan_line(0x12345678, "x"));
}

// A known stored CRC identifies the member without decoding it, in list
// and rename runs: an AES member or one of a method the reader lacks is
// counted and renamed, while a scan, which decodes, reports it.
TEST(SevenZipContainer, KnownStoredCrcIsTrustedOutsideScans) {
    struct Case {
        const char* command;
        const char* detail;
    };
    const Case cases[] = {
        {"7zz a -psecret game.7z agro.mtx", "Encrypted member"},
        {"7zz a -m0=PPMd game.7z agro.mtx", "Method unsupported"},
        {"7zz a -m0=BZip2 game.7z agro.mtx", "Method unsupported"},
        {"bsdtar --format 7zip --options 7zip:compression=deflate -cf game.7z agro.mtx", "Method unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scenario maker;
        const std::string archive = make_with(maker, {{"agro.mtx", agro_image()}}, c.command);
        {
            Scenario s;
            s.write("x.7z", archive);
            EXPECT_RUN_OUTPUT(s.run({"rename"}), preamble(s) + summaries(1));
            EXPECT_EQ(read_file(s.start_dir / "MTXRen" / AGRO_7Z), archive);
        }
        expect_run(archive, {"list"}, summaries(1));
        expect_run(archive, {"scan"}, error_lines(V3) + SKIPPING, logged(c.detail));
    }
}

// A stored CRC the catalogue does not know is no reason to skip the
// member: list and rename runs decode it, so a member that cannot be
// decoded is reported there too.
TEST(SevenZipContainer, UnknownStoredCrcIsDecodedInListAndRenameRuns) {
    Scenario maker;
    const std::string archive = make_with(maker, {{"u.mtx", image_with_crc(0x12345678)}}, "7zz a -psecret game.7z u.mtx");
    for (const char* mode : {"list", "rename"}) {
        SCOPED_TRACE(mode);
        expect_run(archive, {mode}, error_lines(V3) + SKIPPING + summaries(0), logged("Encrypted member"));
    }
}

// An encrypted header hides the whole listing: the format is not
// supported, and the file is no 7z file to the handler.
TEST(SevenZipContainer, EncryptedHeader) {
    Scenario maker;
    const std::string archive =
        make_with(maker, {{"agro.mtx", agro_image()}}, "7zz a -psecret -mhe=on game.7z agro.mtx");
    expect_run(archive, {"scan"}, error_lines(V3) + NOT_7Z, logged("Encrypted header"));
    expect_run(archive, {"rename"}, error_lines(V3) + NOT_7Z + summaries(0), logged("Encrypted header"));
}

// Every kind of reader failure a file can cause: the user text on the
// console, the detail in Lumo_7Z.txt, and what the handler says after it.
TEST(SevenZipContainer, ReaderFailures) {
    using namespace szw;
    const std::string image = agro_image();
    const std::string good = archive({copy_folder({image})}, {Entry("agro.mtx")});
    std::string start_crc = good;
    start_crc[8] ^= 1;
    std::string next_crc = good;
    next_crc.back() ^= 1;
    std::string version = good;
    version[6] = 1;
    Folder cut = copy_folder({image});
    cut.packed.resize(4000);
    Folder bad_lzma2 = lzma2_folder({image});
    bad_lzma2.packed[0] = 0x05;
    Folder wrong_crc = copy_folder({image});
    wrong_crc.crcs[0] = catalogue_crc(ARCAZION);   // known, so only a scan decodes it
    Folder bcj = copy_folder({image});
    bcj.coders = "\x01" + coder("\x03\x03\x01\x03");
    // The image lies 20 MB into a folder of a 1 GiB dictionary; nothing of
    // that is decoded, so the data need not be there.
    Folder big_dictionary = lzma2_folder({image}, 36);
    big_dictionary.sizes = {20000000, image.size()};
    big_dictionary.crcs = {0, crc32_of(image)};
    big_dictionary.unpack_size = 20000000 + image.size();

    struct Case {
        const char* what;
        std::string archive;
        std::string after;   // what the run prints after the preamble
        std::string log;
        std::string listing = "";
    };
    const Case cases[] = {
        {"empty file", "", error_lines(V2) + NOT_7Z, logged("No 7z signature")},
        {"no signature", std::string(100, 'z'), error_lines(V2) + NOT_7Z, logged("No 7z signature")},
        {"start header CRC", start_crc, error_lines(V2) + NOT_7Z, logged("Start header CRC")},
        {"next header CRC", next_crc, error_lines(V2) + NOT_7Z, logged("Next header CRC")},
        {"version", version, error_lines(V3) + NOT_7Z, logged("Version too new")},
        {"bad header", archive(image, "\x42"), error_lines(V2) + NOT_7Z, logged("Bad header")},
        {"stored member cut short", archive({cut}, {Entry("agro.mtx")}), error_lines(V2) + SKIPPING,
         logged("Packed data ends early")},
        {"damaged LZMA2", archive({bad_lzma2}, {Entry("agro.mtx")}), error_lines(V2) + SKIPPING,
         logged("Bad LZMA2 control byte")},
        {"bytes without their CRC", archive({wrong_crc}, {Entry("agro.mtx")}), error_lines(V2) + SKIPPING,
         logged("CRC mismatch")},
        {"filter chain", archive({bcj}, {Entry("agro.mtx")}), error_lines(V3) + SKIPPING, logged("Method unsupported")},
        {"dictionary past the bound", archive({big_dictionary}, {Entry("zeros"), Entry("agro.mtx")}),
         error_lines(V3) + SKIPPING, logged("Dictionary over 16 MiB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.write("x.7z", c.archive);
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.after);
        EXPECT_EQ(s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : "", c.listing);
        EXPECT_EQ(s.read("Lumo_7Z.txt"), c.log);
        EXPECT_EQ(s.read("x.7z"), c.archive);
    }
}

// Damage inside one member of a solid folder: the members before it are
// still scanned, it and those after it are reported one by one.
TEST(SevenZipContainer, DamageInASolidFolderSparesTheMembersBeforeIt) {
    using namespace szw;
    const std::string a = agro_image(), b = arca_image(), c = image_with_crc(catalogue_crc(20), 4000, 3);
    Folder folder = lzma2_folder({a, b, c});
    // The first member in a chunk of its own, then a control byte no
    // chunk has.
    folder.packed = "\x01" + std::string(1, char((a.size() - 1) >> 8)) + char((a.size() - 1) & 0xFF) + a + "\x05" + b + c;
    Scenario s;
    const std::string bytes = archive({folder}, {Entry("a.mtx"), Entry("b.mtx"), Entry("c.mtx")});
    s.write("x.7z", bytes);
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + error_lines(V2) + SKIPPING + error_lines(V2) + SKIPPING);
    EXPECT_EQ(s.read("MTXScan.txt"), scan_line(catalogue_crc(AGROVATOR), "x"));
    EXPECT_EQ(s.read("Lumo_7Z.txt"), logged("Bad LZMA2 control byte") + logged("Bad LZMA2 control byte"));
}

// Members whose header claims a size no image has are not decoded at all:
// they are rejected on their size, however the data is damaged.
TEST(SevenZipContainer, ImpossibleSizesAreNotDecoded) {
    using namespace szw;
    Folder huge = lzma2_folder({"garbage"});
    huge.packed = "\x05 not LZMA2 at all";
    huge.unpack_size = huge.sizes[0] = uint64_t(4) << 30;
    Folder tiny = copy_folder({"abc"});
    Folder large = copy_folder({std::string(47025, 'x')});
    expect_run(archive({huge, tiny, large}, {Entry("huge.mtx"), Entry("tiny.mtx"), Entry("large.mtx")}), {"scan"},
               "Unrecognized image size in x.7z\nUnrecognized image size in x.7z\nUnrecognized image size in x.7z\n");
}

// Under quiet the console stays silent; the log still gets every detail,
// and it grows from run to run.
TEST(SevenZipContainer, ErrorLogUnderQuietAndAcrossRuns) {
    Scenario s;
    s.write("x.7z", "0123456789");
    s.write("Lumo_7Z.txt", "earlier\n");
    EXPECT_RUN_OUTPUT(s.run({"scan", "quiet"}), "");
    EXPECT_RUN_OUTPUT(s.run({"scan", "quiet", "logmsgs"}), "");
    EXPECT_EQ(s.read("Lumo_7Z.txt"), "earlier\n" + logged("No 7z signature") + logged("No 7z signature"));
    EXPECT_EQ(s.read("MTXMsgs.txt").find("x.7z is not a 7z file\n") != std::string::npos, true);
}

// Hostile and broken archives side by side in one folder: the run ends
// normally, nothing is moved or changed, the pipe is never opened, and
// every archive cut short of its header is reported as no 7z file.
TEST(SevenZipContainer, BadInputTable) {
    using namespace szw;
    // Compressible, so that every length can be tried.
    std::string image = image_with_crc(0x12345678, 4096);
    std::fill(image.begin() + 2, image.end() - 4, '\0');
    force_crc(image.erase(image.size() - 4), 0x12345678);
    std::map<std::string, std::string> files;
    Scenario maker;
    const std::string real = make_with(maker, {{"agro.mtx", image}}, "7zz a game.7z agro.mtx");
    for (size_t n = 0; n < real.size(); ++n) files["cut" + std::to_string(n) + ".7z"] = real.substr(0, n);
    const std::string plain = archive({copy_folder({image})}, {Entry("agro.mtx")});
    // Each header byte in turn set to values that make counts, sizes and
    // offsets huge or zero; the CRCs are mended so that the parser sees it.
    const std::string next = plain.substr(32 + image.size());
    for (size_t at = 0; at < next.size(); ++at)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            std::string h = next;
            h[at] = char(value);
            files["field" + std::to_string(at) + "_" + std::to_string(value) + ".7z"] = archive(image, h);
        }
    Folder huge = copy_folder({image});
    huge.unpack_size = huge.sizes[0] = ~uint64_t(0);
    files["huge.7z"] = archive({huge}, {Entry("agro.mtx")});
    Folder dictionary = lzma2_folder({image}, 40);
    files["dictionary.7z"] = archive({dictionary}, {Entry("agro.mtx")});
    for (int control = 0; control < 256; ++control) {
        Folder f = lzma2_folder({image});
        f.packed[0] = char(control);
        files["control" + std::to_string(control) + ".7z"] = archive({f}, {Entry("agro.mtx")});
    }
    Folder garbage = lzma2_folder({"\x01\x04\x06garbage that is no header"});
    files["garbage_header.7z"] = archive(garbage.packed, "\x17" + streams_info({garbage}));
    for (const auto& [name, bytes] : files) maker.write(name, bytes);
    ASSERT_EQ(mkfifo((maker.start_dir / "pipe.7z").c_str(), 0644), 0);

    for (const char* mode : {"scan", "list", "rename"}) {
        SCOPED_TRACE(mode);
        LumoResult r = maker.run({mode});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, BANNER);
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(maker.read(name), bytes) << name;
            if (name.rfind("cut", 0) == 0) {
                EXPECT_NE(r.out.find(name + " is not a 7z file\n"), std::string::npos) << name;
            }
        }
        EXPECT_FALSE(maker.exists("MTXRen"));
        // Wine shows the host's pipe as a file that cannot be read; the
        // POSIX walk passes over it without a word.
        if (program_under_test().windows) {
            EXPECT_NE(r.out.find("pipe.7z is not a 7z file\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.out.find("pipe.7z"), std::string::npos);
        }
    }
}

// A solid folder of zero chunks, an image every 2 MiB of output: decoding
// stops at the archive's budget of 64 MiB of output. The first image past
// it is reported, the rest pass in silence (the log must not grow with a
// hostile member count), and none is identified from bytes it does not have.
TEST(SevenZipContainer, ImagesPastTheOutputBudgetAreReportedOnce) {
    const std::string chunks = read_file(fs::path(LUMO_SOURCE_DIR) / "tests/sevenzip/zeros_chunks.bin");
    const std::string bomb = szw::zero_chunk_bomb(chunks, 24, 1 << 20, crc32_of(std::string(3000, '\0')));
    Scenario s;
    s.write("x.7z", bomb);
    LumoResult r = s.run({"scan"});
    const std::string not_tape = "NOT in Memotech MTX Format --> x.7z\n";
    size_t decoded = 0, refused = 0;
    for (size_t at = r.out.find(not_tape); at != std::string::npos; at = r.out.find(not_tape, at + 1)) ++decoded;
    for (size_t at = r.out.find(SKIPPING); at != std::string::npos; at = r.out.find(SKIPPING, at + 1)) ++refused;
    EXPECT_EQ(decoded, 32u);
    EXPECT_EQ(refused, 1u);
    std::string expected = preamble(s);
    for (size_t k = 0; k < decoded; ++k) expected += not_tape;
    expected += error_lines(V3) + SKIPPING;
    EXPECT_RUN_OUTPUT(r, expected);
    EXPECT_EQ(s.read("Lumo_7Z.txt"), logged("Output budget exceeded"));
}
