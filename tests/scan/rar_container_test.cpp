// RAR containers as a user meets them: archives of the 1.5/2.x generation,
// made by the archivers of the time and by the tests' own writer, in every
// mode; newer archives; members that cannot be unpacked or unpack short,
// with their lines in Lumo_RAR.txt.
#include <gtest/gtest.h>

#include "scan/container_support.h"
#include "support/rar_writer.h"

using namespace container_support;
using rarw::RarArchiveBuilder;

namespace {

const std::string AGRO_RAR = AGRO + ".rar";

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR), 9000, 4); }
std::string arca_image() { return image_with_crc(catalogue_crc(ARCAZION), 5000, 5); }

std::string as_text(const rarw::Bytes& b) { return std::string(b.begin(), b.end()); }

// An archive of the given members, each compressed unless `stored`.
std::string rar_of(const std::vector<std::pair<std::string, std::string>>& members, bool solid = false,
                   bool stored = false, rarw::MemberOptions options = {}) {
    RarArchiveBuilder b(solid);
    for (const auto& [name, data] : members) {
        if (stored)
            b.add_stored(name, rarw::to_bytes(data), options);
        else
            EXPECT_TRUE(b.add_compressed(name, rarw::to_bytes(data), options));
    }
    return as_text(b.bytes());
}

}  // namespace

// A single-image archive, compressed or stored, in every mode: scanned by
// its computed CRC, counted, renamed or moved whole, collected; the
// archive's bytes never change.
TEST(RarContainer, SingleImageInEveryMode) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "compressed");
        expect_one_image_in_every_mode("game.rar", rar_of({{"GAMES\\AGRO.MTX", agro_image()}}, false, stored),
                                       AGRO_RAR, "game");
    }
}

// The archives made by the real archivers of the time and by an
// independent writer: every member is unpacked in a scan and comes out
// with the CRC its archiver recorded.
TEST(RarContainer, ArchivesMadeElsewhere) {
    struct Case {
        const char* file;
        std::string after_preamble;
        std::string listing;
    };
    const Case cases[] = {
        {"lz_basic.rar", "", "\"10c6728a x\",\n\"b6034a75 x\",\n\"522b482b x\",\n"},
        {"audio.rar", "", "\"7b692648 x\",\n\"0a7a3118 x\",\n\"11154e84 x\",\n\"5c2195f3 x\",\n\"565ac3fb x\",\n"},
        {"solid.rar", "",
         "\"cdb9d026 x\",\n\"8efe63d8 x\",\n\"5f6d5ead x\",\n\"e888fb53 x\",\n\"4b6d8e2c x\",\n\"07b4e4a0 x\",\n"},
        // Members named .TXT: nothing to look at, and a scan says nothing.
        {"rar202-comment-nopsw.rar", "", ""},
        {"rar2-unix-owner.rar", "", ""},
        {"testfile.rar3.rar", "", ""},
        {"testfile.rar5.rar", "x.rar is not a RAR file\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Scenario s;
        const std::string archive = read_file(fs::path(LUMO_SHARED_DIR) / "rar" / c.file);
        s.write("x.rar", archive);
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.after_preamble);
        EXPECT_EQ(s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : "", c.listing);
        EXPECT_EQ(s.read("x.rar"), archive);
    }
}

// With an extension list that takes every name, the text members of the
// archives of the time qualify too; each is too small for an image and is
// rejected on its listed size without being unpacked.
TEST(RarContainer, TextMembersWhenEveryNameIsAnImage) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nEXT=.\n");
    s.write("x.rar", read_file(fs::path(LUMO_SHARED_DIR) / "rar" / "rar202-comment-nopsw.rar"));
    s.write("y.rar", read_file(fs::path(LUMO_SHARED_DIR) / "rar" / "testfile.rar3.rar"));
    LumoResult r = s.run({"scan"});
    std::string x = "Unrecognized image size in x.rar\nUnrecognized image size in x.rar\n";
    std::string y = "Unrecognized image size in y.rar\n";
    std::vector<std::string> order = walk_order(s);
    std::string expected = preamble(s, ".");
    for (const std::string& name : order) expected += name == "x.rar" ? x : y;
    EXPECT_RUN_OUTPUT(r, expected);
}

// Archives that keep their name, in rename and list runs, and the
// messages of members that cannot be unpacked.
TEST(RarContainer, ArchivesThatKeepTheirName) {
    const std::string agro = agro_image(), arca = arca_image();
    rarw::MemberOptions newer;
    newer.unp_ver = 29;
    struct Case {
        const char* what;
        std::string archive;
        std::vector<std::string> args;
        std::string after_preamble;
    };
    const Case cases[] = {
        {"two images, solid, rename", rar_of({{"A.MTX", agro}, {"B.MTB", arca}}, true), {"rename"},
         "Multiple ROMS found in x.rar ... skipping\n" + summaries(0)},
        {"two images, solid, list", rar_of({{"A.MTX", agro}, {"B.MTB", arca}}, true), {"list"}, summaries(2)},
        {"distribution, rename", rar_of({{"EMU.EXE", "MZ emulator"}, {"A.MTX", agro}}), {"rename"},
         "Please don't rename emulator distros ... skipping x.rar\nMultiple ROMS found in x.rar ... skipping\n" +
             summaries(0)},
        {"no image, rename", rar_of({{"README.TXT", "words"}}), {"rename"},
         "NO Memotech MTX Images found in x.rar\n" + summaries(0)},
        {"newer method, rename", rar_of({{"A.MTX", image_with_crc(0x12345678)}}, false, false, newer), {"rename"},
         "Error reading x.rar ... skipping\nCannot process RAR3 format for A.MTX\n" + summaries(0)},
        {"newer method, known CRC, rename", rar_of({{"A.MTX", agro}}, false, false, newer), {"rename"},
         summaries(1)},
        {"not an archive", "Rar!\x1a\x07", {"rename"}, "x.rar is not a RAR file\n" + summaries(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.write("x.rar", c.archive);
        LumoResult r = s.run(c.args);
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.after_preamble);
        if (std::string(c.what) != "newer method, known CRC, rename") {
            EXPECT_EQ(s.read("x.rar"), c.archive);
        }
    }
}

// Under quiet a RAR without images says nothing, not even to the message
// log, where a ZIP's "NO ... found" line still goes.
TEST(RarContainer, NoImageLineIsDroppedUnderQuiet) {
    Scenario s;
    s.write("x.rar", rar_of({{"README.TXT", "words"}}));
    LumoResult r = s.run({"rename", "quiet", "logmsgs"});
    EXPECT_RUN_OUTPUT(r, "");
    EXPECT_EQ(s.read("MTXMsgs.txt").find("NO Memotech"), std::string::npos);
}

// A scan unpacks every image of a solid archive once and in order; two
// entries of one name both give the first one's bytes; a list run trusts
// the stored CRC of a known image and unpacks only the unknown ones.
TEST(RarContainer, ScanAndListOfASolidArchive) {
    const std::string agro = agro_image(), arca = arca_image(), unknown = image_with_crc(0x12345678, 4000);
    const std::string archive = rar_of({{"A.MTX", agro}, {"B.MTX", arca}, {"C.MTX", unknown}, {"a.mtx", arca}}, true);
    {
        Scenario s;
        s.write("x.rar", archive);
        LumoResult r = s.run({"scan"});
        // a.mtx yields A.MTX's 9000 bytes where 5000 are listed.
        EXPECT_RUN_OUTPUT(r, preamble(s) + "unrar: error unpacking x.rar\n");
        EXPECT_EQ(s.read("MTXScan.txt"), scan_line(catalogue_crc(AGROVATOR), "x") +
                                              scan_line(catalogue_crc(ARCAZION), "x") + scan_line(0x12345678, "x") +
                                              scan_line(crc32_of(agro.substr(0, arca.size())), "x"));
    }
    {
        Scenario s;
        s.write("x.rar", archive);
        LumoResult r = s.run({"list"});
        // a.mtx carries Arcazion's stored CRC, so it is counted unread:
        // Arcazion is held twice.
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(2) + multiple_copies(ARCA, 2));
    }
}

// A member that unpacks to fewer bytes than listed is logged as an
// unpacking error and identified over its listed size, the missing bytes
// as zeros; a member whose listed size no image has is not unpacked.
TEST(RarContainer, ShortMembersAndImpossibleSizes) {
    const std::string agro = agro_image();
    rarw::MemberOptions longer;
    longer.unp_size = uint32_t(agro.size() + 100);
    rarw::MemberOptions huge;
    huge.unp_size = 0xFFFFFFFF;
    {
        Scenario s;
        s.write("x.rar", rar_of({{"A.MTX", agro}}, false, true, longer));
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "unrar: error unpacking x.rar\n");
        EXPECT_EQ(s.read("Lumo_RAR.txt"), "unrar: error unpacking x.rar\n");
        EXPECT_EQ(s.read("MTXScan.txt"), scan_line(crc32_of(agro + std::string(100, '\0')), "x"));
    }
    {
        Scenario s;
        s.write("x.rar", rar_of({{"A.MTX", agro}}, false, false, huge));
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + "Unrecognized image size in x.rar\n");
        EXPECT_FALSE(s.exists("Lumo_RAR.txt"));
    }
    {
        // Listed as empty: the first pass passes it over; the second pass
        // takes it all the same and its known CRC meets the size test.
        rarw::MemberOptions empty;
        empty.unp_size = 0;
        for (const char* mode : {"scan", "list", "rename"}) {
            SCOPED_TRACE(mode);
            Scenario s;
            s.write("x.rar", rar_of({{"A.MTX", agro}}, false, false, empty));
            LumoResult r = s.run({mode});
            std::string expected = preamble(s);
            if (std::string(mode) == "list") expected += summaries(0);
            if (std::string(mode) == "rename") expected += "Unrecognized image size in x.rar\n" + summaries(0);
            EXPECT_RUN_OUTPUT(r, expected);
            EXPECT_FALSE(s.exists("Lumo_RAR.txt"));
        }
    }
}

// How the reader's failures reach the user, each in a scan run: what
// cannot be read is no RAR file; a scan that ends early keeps what it
// listed; a sub-block hides what follows it; a member that unpacks longer
// than listed is cut and logged.
TEST(RarContainer, ReaderFailures) {
    const std::string agro = agro_image(), arca = arca_image();
    const std::string listed_agro = scan_line(catalogue_crc(AGROVATOR), "x");
    auto with_blocks = [&](auto add) {
        RarArchiveBuilder b;
        EXPECT_TRUE(b.add_compressed("A.MTX", rarw::to_bytes(agro)));
        add(b);
        EXPECT_TRUE(b.add_compressed("B.MTX", rarw::to_bytes(arca)));
        return as_text(b.bytes());
    };
    std::string short_main = rar_of({{"A.MTX", agro}}).substr(0, 7 + 12);
    rarw::MemberOptions shorter;
    shorter.unp_size = uint32_t(agro.size() - 100);
    std::string overrun;
    {
        RarArchiveBuilder b;
        rarw::RarStream stream(b.state(), true);
        stream.tables(rarw::TableSet::lz_all(), false);
        stream.literal(0xFF);
        stream.literal(0x10);
        for (int k = 0; k < 25; ++k) stream.match_class(200, 2);
        EXPECT_TRUE(stream.ok()) << stream.error();
        rarw::MemberOptions listed;
        listed.unp_size = 4000;
        b.add_stream("A.MTX", stream, listed);
        overrun = as_text(b.bytes());
    }
    struct Case {
        const char* what;
        std::string archive;
        std::string after_preamble;
        std::string listing;
    };
    const Case cases[] = {
        {"marker cut short", "Rar!\x1a\x07", "x.rar is not a RAR file\n", ""},
        {"main header cut short", short_main, "x.rar is not a RAR file\n", ""},
        // A sound archive without a file is told the same way.
        {"marker and main header only", rar_of({{"A.MTX", agro}}).substr(0, 7 + 13), "x.rar is not a RAR file\n",
         ""},
        {"a block of size 0 ends the scan",
         with_blocks([](RarArchiveBuilder& b) { b.add_raw({0, 0, 0x74, 0, 0, 0, 0}); }), "", listed_agro},
        {"a sub-block ends the listing", with_blocks([](RarArchiveBuilder& b) { b.add_block(0x77, 0, {0, 0, 0}); }),
         "", listed_agro},
        {"other blocks are passed over", with_blocks([](RarArchiveBuilder& b) { b.add_block(0x75, 0, {}); }),
         "Multiple ROMS found in x.rar ... skipping\n", listed_agro + scan_line(catalogue_crc(ARCAZION), "x")},
        // Output stops at the listed size: the first listed bytes count.
        {"listed shorter than its literals", rar_of({{"A.MTX", agro}}, false, false, shorter), "",
         scan_line(crc32_of(agro.substr(0, agro.size() - 100)), "x")},
        // A flush that would pass the listed size copies nothing, so the
        // member comes out empty and is judged as zeros.
        {"a match past the listed size", overrun,
         "unrar: error unpacking x.rar\nNOT in Memotech MTX Format --> x.rar\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.write("x.rar", c.archive);
        LumoResult r = s.run({"scan"});
        std::string out = c.after_preamble;
        // Only a rename run says why it keeps an archive's name.
        if (out.rfind("Multiple", 0) == 0) out.clear();
        EXPECT_RUN_OUTPUT(r, preamble(s) + out);
        EXPECT_EQ(s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : "", c.listing);
    }
}
