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
