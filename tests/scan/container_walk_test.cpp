// The container walk over a scripted adapter: which members count, which
// are read and which trusted by their stored CRC in each mode, the skip
// lines, and which member the rename pass takes, with the order of the
// adapter's calls. No archive format is involved, so the rule shows alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "messages/messages.h"
#include "scan/container_walk.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// The test writes KNOWN into the first catalogue entry before each walk. UNKNOWN is put nowhere,
// so the cases rely on it matching no entry.
constexpr uint32_t KNOWN = 0x11111111;
constexpr uint32_t UNKNOWN = 0x22222222;

// The index is left for open to fill in, since it depends on the member's place in the script. A
// case passes a CRC of 0 where it wants a member that the first pass does not count.
ContainerMember member(const std::string& name, uint32_t crc, uint64_t size = 4000) {
    ContainerMember m;
    m.name = name;
    m.crc = crc;
    m.size = size;
    return m;
}
// Takes its member by value, as the next two helpers do, so blank(exe) marks a copy and the exe
// shared by other cases stays as it was.
ContainerMember blank(ContainerMember m) {
    m.blank = true;
    return m;
}
ContainerMember directory(ContainerMember m) {
    m.directory = true;
    return m;
}
ContainerMember empty(ContainerMember m) {
    m.empty = true;
    return m;
}

// Writes down every call of the walk, and what the plan named at the open.
class ScriptedAdapter final : public ContainerAdapter {
public:
    // The log is held by reference and must outlive the adapter. The test hands the same string to
    // LoggedImages, which puts reads, closes and identifications into one sequence.
    ScriptedAdapter(std::vector<ContainerMember> members, bool opens, std::string& log)
        : members_(std::move(members)), opens_(opens), log_(log) {}

    // Shows up in the refusal line "x.arc is not a TEST file".
    const char* format_word() const override { return "TEST"; }
    bool logs_no_images_when_quiet() const override { return true; }
    // Each index is set before the plan is asked, so the plan sees a complete member. The plan is
    // asked even when the open is about to be refused.
    bool open(const std::string&, const FirstPassPlan& plan) override {
        for (size_t i = 0; i < members_.size(); ++i) {
            members_[i].index = i;
            if (plan.decodes(members_[i])) planned.push_back(members_[i].name);
        }
        return opens_;
    }
    // Hands out a copy and leaves the cursor one past it, which is why read compares the index
    // with cursor_ - 1.
    bool next(ContainerMember& m) override {
        if (cursor_ >= members_.size()) return false;
        m = members_[cursor_++];
        return true;
    }
    // The result always carries CRC 0, whatever the member's stored CRC. In the log "identify
    // 00000000" therefore means the member was read, while "identify 11111111" means its stored
    // CRC was trusted. Reading any member but the last one listed adds a line that no case
    // expects, so the comparison of calls fails.
    MemberImage read(const ContainerMember& m) override {
        log_ += "read " + m.name + "\n";
        if (m.index != cursor_ - 1) log_ += "read asked for a member other than the last one listed\n";
        if (!second_pass_) first_pass_reads.push_back(m.name);
        return MemberImage::by_crc(0, uint32_t(m.size));
    }
    void first_pass_done() override { log_ += "first pass done\n"; }
    // Rewinds to the first member, so the second pass sees the whole list again. From here on
    // reads are still logged but no longer added to first_pass_reads.
    bool start_second_pass() override {
        log_ += "second pass\n";
        cursor_ = 0;
        second_pass_ = true;
        return true;
    }
    // Logged so that the rename cases can show the archive is released before the image is
    // identified.
    void close() override { log_ += "close\n"; }

    // Names in script order, so the two lists can be compared directly.
    std::vector<std::string> planned, first_pass_reads;

private:
    // The adapter's own copy, because open writes the indexes into it while the case table stays
    // const.
    std::vector<ContainerMember> members_;
    bool opens_;
    std::string& log_;
    size_t cursor_ = 0;
    bool second_pass_ = false;
};

class LoggedImages final : public ContainerImages {
public:
    explicit LoggedImages(std::string& log) : log_(log) {}
    // An image that does not come by CRC leaves a line no case expects. For the member of 1 << 33
    // bytes the expected size is 4294967295, the largest 32-bit value; merely dropping the high
    // bits would print 0.
    void identify(const MemberImage& image) override {
        if (image.kind != MemberImage::Kind::BY_CRC) {
            log_ += "identify of another kind\n";
            return;
        }
        // The longest line is 9 + 8 + 1 + 10 + 1 = 29 characters and a terminator, well within 64.
        char line[64];
        std::snprintf(line, sizeof line, "identify %08x %u\n", unsigned(image.crc), unsigned(image.size));
        log_ += line;
    }

private:
    std::string& log_;
};

enum class Mode { LIST, SCAN, RENAME, COLLECT };

// Both texts are compared whole, so an extra, absent or reordered call fails the case. Only the
// refused archive sets opens to false.
struct WalkCase {
    const char* what;
    Mode mode;
    std::vector<ContainerMember> members;
    std::string calls;     // the adapter's and the identification's, in order
    std::string printed;   // what the walk printed
    bool opens = true;
};

TEST(ContainerWalk, QualifyingMembersTrustedCrcsAndTheRenamePass) {
    const ContainerMember known = member("a.mtx", KNOWN), unknown = member("b.mtx", UNKNOWN);
    const ContainerMember exe = member("emu.exe", 0x33333333);
    // An .exe beside one image expects both lines, the distribution line first.
    const std::string skipped = "Multiple ROMS found in x.arc ... skipping\n";
    const std::string distro = "Please don't rename emulator distros ... skipping x.arc\n";
    const std::vector<WalkCase> cases = {
        {"list: a known CRC is trusted, an unknown one read; zero tests and other names pass over", Mode::LIST,
         {known, unknown, member("c.mtx", 0), blank(member("d.mtx", UNKNOWN)), member("readme.txt", UNKNOWN)},
         "identify 11111111 4000\nread b.mtx\nidentify 00000000 4000\nfirst pass done\n", ""},
        {"scan: every counted member is read", Mode::SCAN, {known, unknown, member("c.mtx", 0)},
         "read a.mtx\nidentify 00000000 4000\nread b.mtx\nidentify 00000000 4000\nfirst pass done\n", ""},
        {"list: sizes past 4 GiB are handed on whole", Mode::LIST, {member("a.mtx", KNOWN, uint64_t(1) << 33)},
         "identify 11111111 4294967295\nfirst pass done\n", ""},
        {"rename: one unknown image is read in the second pass and the archive let go first", Mode::RENAME,
         {member("readme.txt", UNKNOWN), unknown},
         "first pass done\nsecond pass\nread b.mtx\nclose\nidentify 00000000 4000\n", ""},
        {"rename: a known CRC is trusted unread", Mode::RENAME, {known},
         "first pass done\nsecond pass\nclose\nidentify 11111111 4000\n", ""},
        {"rename: two images keep the name", Mode::RENAME, {known, unknown}, "first pass done\n", skipped},
        {"rename: an image with an .exe is a distribution", Mode::RENAME, {exe, known}, "first pass done\n",
         distro + skipped},
        {"rename: an .exe alone says nothing and is left", Mode::RENAME, {exe}, "first pass done\n", ""},
        {"rename: an .exe that fails the zero tests is no distribution", Mode::RENAME,
         {blank(exe), member("emu2.exe", 0), known},
         "first pass done\nsecond pass\nclose\nidentify 11111111 4000\n", ""},
        // The second pass takes the first name the list accepts, counted or
        // not, but passes over what the adapter marks as a directory or
        // as empty.
        {"rename: an uncounted member still stands for the archive", Mode::RENAME,
         {member("a.mtx", 0, 0), unknown},
         "first pass done\nsecond pass\nread a.mtx\nclose\nidentify 00000000 0\n", ""},
        {"rename: directories and empty members are passed over", Mode::RENAME,
         {directory(member("disk.mtx", 0, 0)), empty(member("a.mtx", 0, 0)), unknown},
         "first pass done\nsecond pass\nread b.mtx\nclose\nidentify 00000000 4000\n", ""},
        {"rename: no image", Mode::RENAME, {member("readme.txt", UNKNOWN)}, "first pass done\nsecond pass\n",
         "NO Memotech MTX Images found in x.arc\n"},
        {"list: two images and an .exe are all identified, and nothing is said", Mode::LIST, {exe, known, unknown},
         "identify 11111111 4000\nread b.mtx\nidentify 00000000 4000\nfirst pass done\n", ""},
        {"collect: an .exe and two images, all read, no skip line", Mode::COLLECT, {exe, known, unknown},
         "read a.mtx\nidentify 00000000 4000\nread b.mtx\nidentify 00000000 4000\nfirst pass done\n", ""},
        {"not an archive", Mode::RENAME, {known}, "", "x.arc is not a TEST file\n", false},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.list = c.mode == Mode::LIST;
        options.scan = c.mode == Mode::SCAN || c.mode == Mode::COLLECT;   // collect scans
        options.collect = c.mode == Mode::COLLECT;
        options.rename = c.mode == Mode::RENAME;
        Catalogue catalogue;
        parse_catalogue(catalogue);
        // Set after parsing, so that parsing cannot put the entry's own CRC back.
        catalogue.entries[0].crc = KNOWN;
        ImageBuffer image;
        Messages messages;
        std::string calls;
        LoggedImages images(calls);
        const ContainerRun run{options, SYSTEM.default_extensions, catalogue, image, messages, images};
        ScriptedAdapter adapter(c.members, c.opens, calls);
        testing::internal::CaptureStdout();
        walk_container(adapter, run, "x.arc");
        // Ends the capture before the checks, as gtest reports failures on stdout too and they
        // would be swallowed.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(printed, c.printed);
        // An adapter that decodes ahead is told exactly the members the
        // first pass then reads.
        if (c.opens) {
            // In the first list case both hold just b.mtx. In the rename cases nothing is read in
            // the first pass, so the plan must name nothing either. A refused open is left out
            // because the plan was asked but no read follows.
            EXPECT_EQ(adapter.planned, adapter.first_pass_reads);
        }
    }
}

}  // namespace
