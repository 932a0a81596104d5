// Many copies of one image in one run: each lands where trying every name
// in turn would put it, with the same messages, though the run remembers
// which names it already found taken.
#include <gtest/gtest.h>

#include "naming/rename_fixture.h"

using namespace rename_fixture;

namespace {

// The n-th name of the duplicate sequence: the path itself, then the last
// two characters counted from .mt0 to .m99.
std::string sequence_name(const std::string& stem, int n) {
    if (n == 0) return stem + ".mtx";
    int i = n - 1;
    return stem + ".m" + (i < 10 ? "t" + std::to_string(i) : std::to_string(i));
}

}  // namespace

// 130 copies of Agrovator and two of Arcazion, met in listing order, with
// one temporary name and the plain duplicate name of Arcazion taken before
// the run: the first Agrovator takes its target, the next 100 the free names
// of the sequence, the rest stay with "Out of temp filenames!".
TEST(DuplicateNames, CopiesPastTheLastFreeNameStayWithTheSameMessages) {
    Scenario s;
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR)), arca = image_with_crc(catalogue_crc(ARCAZION));
    for (int i = 0; i < 130; ++i) s.write("c" + std::to_string(1000 + i) + ".mtx", agro);
    s.write("a1.mtx", arca);
    s.write("a2.mtx", arca);
    s.write("MTXDupes/" + sequence_name(AGRO, 4), "blocker");
    s.write("MTXDupes/" + sequence_name(ARCA, 0), "blocker");

    std::string expected = preamble(s);
    std::vector<std::string> tree = {"MTXDupes/", "MTXRen/", "MTXDupes/" + sequence_name(AGRO, 4),
                                     "MTXDupes/" + sequence_name(ARCA, 0)};
    int agro_seen = 0, agro_next = 0, arca_seen = 0, arca_next = 0;
    for (const std::string& name : walk_order(s)) {
        bool is_agro = name[0] == 'c';
        const std::string& stem = is_agro ? AGRO : ARCA;
        int& seen = is_agro ? agro_seen : arca_seen;
        int& next = is_agro ? agro_next : arca_next;
        if (seen++ == 0) {
            tree.push_back("MTXRen/" + stem + ".mtx");
            continue;
        }
        expected += "File MTXRen\\" + stem + ".mtx already exists (Original: " + name + ")\n";
        // Names taken before the run are passed over.
        while (next < 101 && (is_agro ? next == 4 : next == 0)) ++next;
        if (next < 101) {
            tree.push_back("MTXDupes/" + sequence_name(stem, next++));
        } else {
            expected += "Out of temp filenames!\n";
            tree.push_back(name);
        }
    }
    ASSERT_EQ(agro_seen, 130);
    LumoResult r = s.run({"rename"});
    ASSERT_EQ(r.out.compare(0, expected.size(), expected), 0) << r.out.substr(0, 3000);
    EXPECT_EQ(r.out.substr(expected.size(), summaries(2).size()), summaries(2));
    tree.push_back("MTXDupesG.txt");
    tree.push_back("MTXDupesL.txt");
    EXPECT_EQ(s.tree(), with_lists(tree));
    EXPECT_EQ(s.read("MTXDupes/" + sequence_name(AGRO, 4)), "blocker");
    EXPECT_EQ(s.read("MTXDupes/" + sequence_name(AGRO, 100)), agro);
}

// A copy that is a second name (hard link) of the file already at its
// target is that file: its name goes, with no message; a copy of its own
// is a duplicate. A taken target goes unexamined only for a file of one
// name, so the second name is never taken for another file.
TEST(DuplicateNames, SecondNameOfTheTargetIsNoDuplicate) {
    Scenario s;
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR), 4096, 1);
    const std::string other = image_with_crc(catalogue_crc(AGROVATOR), 4096, 2);
    s.write("MTXRen/" + AGRO + ".mtx", agro);
    fs::create_hard_link(s.start_dir / "MTXRen" / (AGRO + ".mtx"), s.start_dir / "link.mtx");
    s.write("copy.mtx", other);
    LumoResult r = s.run({"rename"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "File MTXRen\\" + AGRO + ".mtx already exists (Original: copy.mtx)\n" +
                             summaries(1) + multiple_copies(AGRO, 2));
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), agro);
    EXPECT_EQ(s.read("MTXDupes/" + AGRO + ".mtx"), other);
    EXPECT_EQ(s.tree(), with_lists({"MTXDupes/", "MTXDupes/" + AGRO + ".mtx", "MTXDupesG.txt", "MTXDupesL.txt",
                                    "MTXRen/", "MTXRen/" + AGRO + ".mtx"}));
}
