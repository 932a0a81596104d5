// An in-place rename killed at many moments: whatever the moment, every
// image is still there exactly once and whole, the lists and the database
// are the old or the new version, and one more run settles everything.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "naming/kill_fixture.h"
#include "support/kill_moments.h"
#include "support/lumo_test.h"

using namespace kill_fixture;

namespace {

struct Original {
    std::string name;   // where it lies before the run
    int entry;
    std::string content;
};

// Some three hundred images: cycles of files that carry each other's
// canonical names (so the run has to park), files with plain names, files
// already named right, and two further copies of every entry.
std::vector<Original> make_collection() {
    std::vector<Original> files;
    unsigned seed = 0;
    auto add = [&](const std::string& name, int entry) {
        size_t size = 3000 + (seed * 37) % 1500;
        files.push_back({name, entry, image_with_crc(catalogue_crc(entry), size, seed++)});
    };
    for (int first = 0; first < 60; first += 3)
        for (int k = 0; k < 3; ++k) add(catalogue_name(first + (k + 1) % 3) + ".mtx", first + k);
    for (int entry = 60; entry < 90; ++entry) add("f" + std::to_string(entry) + ".MTX", entry);
    for (int entry = 90; entry < CATALOGUE_SIZE; ++entry) add(catalogue_name(entry) + ".mtx", entry);
    for (int copy = 0; copy < 2; ++copy)
        for (int entry = 0; entry < CATALOGUE_SIZE; ++entry)
            add("d" + std::to_string(copy) + "_" + std::to_string(entry) + ".mtx", entry);
    return files;
}

void set_up(const Scenario& s, const std::vector<Original>& files) {
    for (const Original& f : files) s.write(f.name, f.content);
    set_up_outputs(s);
}

bool is_dupe_name(const std::string& name, const std::string& stem) {
    // The duplicate name, or one of its counted temporary names.
    if (name.size() != stem.size() + 4 || name.compare(0, stem.size(), stem) != 0) return false;
    std::string tail = name.substr(stem.size());
    return tail == ".mtx" || tail == ".MTX" || (tail.size() == 4 && tail[0] == '.' && tail[3] >= '0' && tail[3] <= '9');
}

// Every original is found exactly once and whole, under a name it may have
// at this stage: before settling also its own name or its parking name.
// Hard links left by an interrupted move count as one file.
void check_images(const Scenario& s, const std::vector<Original>& files, bool settled) {
    std::map<std::string, size_t> by_content;
    for (size_t i = 0; i < files.size(); ++i) by_content[files[i].content] = i;
    std::vector<std::set<std::pair<dev_t, ino_t>>> seen(files.size());
    std::set<std::string> canonical_taken;

    for (auto& e : fs::recursive_directory_iterator(s.start_dir)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const std::string parent = fs::relative(e.path().parent_path(), s.start_dir).string();
        if (name[0] == '.') continue;   // the platform's temporary files
        if (parent == "." && (name == "MTXHave.txt" || name == "MTXMiss.txt" || name == "MTXDupesG.txt" ||
                              name == "MTXDupesL.txt"))
            continue;
        auto found = by_content.find(read_file(e.path()));
        ASSERT_NE(found, by_content.end()) << "cut or unknown file " << parent << "/" << name;
        const Original& original = files[found->second];
        const std::string canonical = catalogue_name(original.entry);
        bool allowed = (parent == "." && name == canonical + ".mtx") ||
                       (parent == "MTXDupes" && is_dupe_name(name, canonical));
        if (!settled) allowed = allowed || (parent == "." && (name == original.name || name == "{Lumo}" + canonical + ".mtx"));
        EXPECT_TRUE(allowed) << original.name << " found as " << parent << "/" << name;
        if (parent == "." && name == canonical + ".mtx") canonical_taken.insert(canonical);
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        seen[found->second].insert({st.st_dev, st.st_ino});
    }
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(seen[i].size(), 1u) << files[i].name << " is there " << seen[i].size() << " times";
    // Settled, every entry has one copy under its canonical name.
    if (settled) {
        EXPECT_EQ(canonical_taken.size(), size_t(CATALOGUE_SIZE));
    }
}

void check_outputs(const Scenario& s, const Outputs& fresh, bool settled) {
    const Outputs now = read_outputs(s);
    if (settled) {
        EXPECT_EQ(now.have, fresh.have);
        EXPECT_EQ(now.miss, fresh.miss);
        EXPECT_EQ(now.database, fresh.database);
        return;
    }
    EXPECT_TRUE(now.have == OLD_HAVE || now.have == fresh.have) << now.have;
    EXPECT_TRUE(now.miss == OLD_MISS || now.miss == fresh.miss) << now.miss;
    EXPECT_TRUE(now.database == old_database() || now.database == fresh.database);
}

}  // namespace

TEST(KillInPlace, EveryMomentLeavesEachImageOnceAndWhole) {
    const std::vector<Original> files = make_collection();

    // One run to its end: what a finished run leaves, and how long it takes
    // once the program's first start (cold caches) is behind us.
    {
        Scenario warm_up;
        set_up(warm_up, files);
        warm_up.run({"inplace"});
    }
    Outputs fresh;
    long duration_us = 0;
    {
        Scenario s;
        set_up(s, files);
        LumoResult r;
        duration_us = time_us([&] { r = s.run({"inplace"}); });
        ASSERT_EQ(r.status, 0);
        check_images(s, files, true);
        fresh = read_outputs(s);
        ASSERT_NE(fresh.have, OLD_HAVE);
    }

    const int KILLS = 40;
    int killed = kill_at_moments(duration_us, KILLS, [&](long delay) {
        Scenario s;
        set_up(s, files);
        LumoResult r;
        long run_us = time_us([&] { r = s.run({"inplace"}, "\n", {}, delay); });
        check_images(s, files, r.status == 0);
        check_outputs(s, fresh, r.status == 0);

        LumoResult again = s.run({"inplace"});
        EXPECT_EQ(again.status, 0);
        check_images(s, files, true);
        check_outputs(s, fresh, true);
        return KillAttempt{r.status < 0, run_us};
    });
    // Most delays fall inside the run, or the test would show nothing.
    EXPECT_GE(killed, KILLS / 2);
}
