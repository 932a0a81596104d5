// Symbolic links planted in place of the program's own files and folders,
// as a collection unpacked from someone else's archive can carry them: no
// run writes or moves anything through one. The link and what it points
// at stay as they were, the run names the link once and carries on, and
// an image that could not be moved stays where it is and still counts.
#include <gtest/gtest.h>

#include <functional>

#include "naming/rename_fixture.h"
#include "support/archives.h"
#include "support/rar_writer.h"

using namespace rename_fixture;

namespace {

const std::string VICTIM = "victim bytes\n";

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR)); }

// A RAR archive whose one member unpacks shorter than it is listed: a
// scan run logs it to Lumo_RAR.txt.
std::string short_rar() {
    rarw::RarArchiveBuilder b;
    rarw::MemberOptions longer;
    const std::string agro = agro_image();
    longer.unp_size = uint32_t(agro.size() + 100);
    EXPECT_TRUE(b.add_compressed("A.MTX", rarw::to_bytes(agro), longer));
    rarw::Bytes bytes = b.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A ZIP archive whose one member is no deflate data: a scan run logs it to
// Lumo_ZIP.txt.
std::string broken_zip() {
    ZipMember member = zip_member("agro.mtx", agro_image());
    member.packed = "not deflate data at all";
    return make_zip({member});
}

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

std::vector<std::string> names_below(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// One planted link: where it stands (below the start or the program
// directory), whether it stands for a folder, the collection and run around
// it, the line the run must print once, and what the run must still do.
struct Row {
    const char* planted;
    bool in_program_dir;
    bool folder;
    std::function<void(Scenario&)> collection;
    std::vector<std::string> args;
    std::string message;
    std::function<void(const Scenario&, const LumoResult&)> carried_on;
};

void two_copies(Scenario& s) {
    s.write("agro.mtx", agro_image());
    s.write("copy.mtx", agro_image());
}

void one_copy(Scenario& s) { s.write("agro.mtx", agro_image()); }

void expect_file(const Scenario& s, const std::string& name) { EXPECT_TRUE(s.exists(name)) << name; }

void expect_counted(const LumoResult& r) {
    EXPECT_EQ(count_lines(r.out, "You have 1 of 98 known Memotech MTX Images (1.02)"), 1) << r.out;
}

// The image stayed in the start directory, whole.
void expect_stayed(const Scenario& s, const std::string& name) { EXPECT_EQ(s.read(name), agro_image()) << name; }

const Row ROWS[] = {
    {"MTXHave.txt", false, false, two_copies, {"list"}, "MTXHave.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) { expect_file(s, "MTXMiss.txt"); }},
    {"MTXMiss.txt", false, false, two_copies, {"list"}, "MTXMiss.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult& r) {
         expect_counted(r);
         expect_file(s, "MTXHave.txt");
     }},
    {"MTXDupesG.txt", false, false, two_copies, {"list"}, "MTXDupesG.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) {
         expect_file(s, "MTXHave.txt");
         expect_file(s, "MTXDupesL.txt");
     }},
    {"MTXDupesL.txt", false, false, two_copies, {"list"}, "MTXDupesL.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) {
         expect_file(s, "MTXHave.txt");
         expect_file(s, "MTXDupesG.txt");
     }},
    {"MTXScan.txt", false, false, two_copies, {"scan"}, "MTXScan.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult& r) {
         EXPECT_EQ(r.out, preamble(s) + "MTXScan.txt is a symbolic link: not written\n");
     }},
    {"MTXLog.txt", false, false, two_copies, {"list", "changes"}, "MTXLog.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult& r) {
         EXPECT_EQ(count_lines(r.out, "New: \"" + AGRO + "\"  Old: \"copy\""), 1) << r.out;
         expect_file(s, "MTXHave.txt");
     }},
    {"MTXMsgs.txt", false, false, two_copies, {"list", "logmsgs"}, "MTXMsgs.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult& r) {
         expect_counted(r);
         expect_file(s, "MTXHave.txt");
     }},
    {"Lumo_ZIP.txt", false, false, [](Scenario& s) { s.write("x.zip", broken_zip()); one_copy(s); }, {"scan"},
     "Lumo_ZIP.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) { expect_file(s, "MTXScan.txt"); }},
    {"Lumo_RAR.txt", false, false, [](Scenario& s) { s.write("x.rar", short_rar()); one_copy(s); }, {"scan"},
     "Lumo_RAR.txt is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) { expect_file(s, "MTXScan.txt"); }},
    {"tape.smd", false, false,
     [](Scenario& s) {
         write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nEXT=.mtx.1\n");
         const std::string joined = image_with_crc(catalogue_crc(AGROVATOR), 8192);
         s.write("tape.1", joined.substr(0, 4096));
         s.write("tape.2", joined.substr(4096));
         one_copy(s);
     },
     {"listd"}, "tape.smd is a symbolic link: not written",
     [](const Scenario& s, const LumoResult& r) {
         expect_counted(r);
         expect_file(s, "MTXHave.txt");
     }},
    {"LumoMTX.db", true, false, two_copies, {"list"}, "LumoMTX.db is a symbolic link: not written",
     [](const Scenario& s, const LumoResult&) { expect_file(s, "MTXHave.txt"); }},
    {"MTXRen", false, true, two_copies, {"rename"}, "MTXRen is a symbolic link: nothing moved into it",
     [](const Scenario& s, const LumoResult& r) {
         expect_counted(r);
         expect_stayed(s, "agro.mtx");
         expect_stayed(s, "copy.mtx");
     }},
    {"MTXDupes", false, true, two_copies, {"rename"}, "MTXDupes is a symbolic link: nothing moved into it",
     [](const Scenario& s, const LumoResult& r) {
         expect_counted(r);
         // The first copy met is renamed; the second, a duplicate, stays.
         const std::string second = walk_order(s).back();
         expect_stayed(s, second);
         EXPECT_EQ(names_in(s.start_dir), with_lists({"MTXDupes", "MTXDupesG.txt", "MTXDupesL.txt", "MTXRen", second}));
         EXPECT_EQ(names_in(s.start_dir / "MTXRen"), (std::vector<std::string>{AGRO + ".mtx"}));
     }},
    {"MTXRen/Games", false, true,
     [](Scenario& s) {
         write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgro:Games\\Arcade\nArca:Puzzles\n");
         fs::create_directory(s.start_dir / "MTXRen");
         s.write("arca.mtx", image_with_crc(catalogue_crc(ARCAZION)));
         one_copy(s);
     },
     {"rename", "dirs"}, "MTXRen\\Games is a symbolic link: nothing moved into it",
     [](const Scenario& s, const LumoResult& r) {
         EXPECT_EQ(count_lines(r.out, "You have 2 of 98 known Memotech MTX Images (1.02)"), 1) << r.out;
         expect_stayed(s, "agro.mtx");
         EXPECT_EQ(s.read("MTXRen/Puzzles/" + ARCA + ".mtx"), image_with_crc(catalogue_crc(ARCAZION)));
     }},
};

}  // namespace

TEST(PlantedLinks, NothingIsWrittenOrMovedThroughOne) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.planted);
        Scenario s;
        row.collection(s);
        const fs::path elsewhere = s.root / "elsewhere";
        fs::create_directory(elsewhere);
        fs::path victim = elsewhere / (row.folder ? "folder" : "victim.txt");
        if (row.folder) {
            fs::create_directory(victim);
            write_file(victim / "keep.txt", VICTIM);
        } else {
            write_file(victim, VICTIM);
        }
        const fs::path link = (row.in_program_dir ? s.program_dir : s.start_dir) / row.planted;
        fs::create_symlink(victim, link);

        LumoResult r = s.run(row.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, BANNER);
        EXPECT_EQ(count_lines(r.out, row.message), 1) << r.out;
        // The link's own line says it all: no failure of the file besides.
        EXPECT_EQ(r.out.find(std::string("Unable to write ") + fs::path(row.planted).filename().string()),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), victim);
        if (row.folder) {
            EXPECT_EQ(names_below(elsewhere), (std::vector<std::string>{"folder", "folder/keep.txt"}));
            EXPECT_EQ(read_file(victim / "keep.txt"), VICTIM);
        } else {
            EXPECT_EQ(names_below(elsewhere), (std::vector<std::string>{"victim.txt"}));
            EXPECT_EQ(read_file(victim), VICTIM);
        }
        row.carried_on(s, r);
    }
}

// The collect folder lies on drive H (/mnt/h/temp here). A mount namespace
// of the test's own gives it a /mnt where temp is a link to a folder
// elsewhere: the images stay, each tried once, and the link is named once.
TEST(PlantedLinks, CollectFolderThatIsALink) {
    Scenario s;
    s.write("agro.mtx", agro_image());
    s.write("arca.mtx", image_with_crc(catalogue_crc(ARCAZION)));
    const fs::path victim = s.root / "elsewhere";
    fs::create_directory(victim);
    write_file(victim / "keep.txt", VICTIM);
    const std::vector<std::string> order = walk_order(s);
    const std::string program = (s.program_dir / s.program_name()).string();
    const std::string command = "printf '\\n' | unshare --mount --map-root-user sh -c " +
                                shell_quote("mount -t tmpfs none /mnt && mkdir /mnt/h && ln -s " +
                                            shell_quote(victim.string()) + " /mnt/h/temp && exec " +
                                            shell_quote(program) + " moveit") +
                                " >../out 2>../err";
    ASSERT_EQ(run_tool(s.start_dir, command), 0);
    std::string expected = preamble(s);
    bool first = true;
    for (const std::string& name : order) {
        expected += "Moving [" + name + "] to [h:\\temp\\" + name + "]\n";
        if (first) expected += "h:\\temp is a symbolic link: nothing moved into it\n";
        first = false;
    }
    EXPECT_EQ(read_file(s.root / "err"), BANNER);
    EXPECT_EQ(read_file(s.root / "out"), expected);
    EXPECT_EQ(names_below(victim), (std::vector<std::string>{"keep.txt"}));
    EXPECT_EQ(read_file(victim / "keep.txt"), VICTIM);
    EXPECT_EQ(names_in(s.start_dir), (std::vector<std::string>{"MTXScan.txt", "agro.mtx", "arca.mtx"}));
    EXPECT_EQ(s.read("agro.mtx"), agro_image());
}
