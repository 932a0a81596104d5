// Rename, move, in-place and class-folder runs killed at many moments over
// a collection of loose images, ZIP, GZ and RAR containers and multipart
// sets: whatever the moment, every file is still there exactly once and
// whole, the lists and the database are the old or the new version, and
// the next run settles everything and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "support/archives.h"
#include "naming/kill_fixture.h"
#include "support/kill_moments.h"
#include "support/lumo_test.h"
#include "support/rar_writer.h"

using namespace kill_fixture;

namespace {

struct Original {
    std::string name;
    std::string content;
};

const char CLASS_FILE[] = "[MTX]\nEXT=.mtb.mtx.1.2\nA:Games\\A\nB:Games\\B\nS:Serious\n";

std::string rar_of(const std::string& member, const std::string& data, bool packed) {
    rarw::RarArchiveBuilder b;
    if (packed)
        b.add_compressed(member, rarw::to_bytes(data));
    else
        b.add_stored(member, rarw::to_bytes(data));
    rarw::Bytes bytes = b.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Loose images (some of one entry several times, so duplicates are made),
// containers of one image each of every kind, a container of two images,
// and multipart sets.
std::vector<Original> make_collection() {
    std::vector<Original> files;
    unsigned seed = 0;
    auto image = [&](int entry) {
        const size_t size = 3000 + (seed * 53) % 1400;
        return image_with_crc(catalogue_crc(entry), size, seed++);
    };
    for (int entry = 0; entry < 40; ++entry) files.push_back({"f" + std::to_string(entry) + ".mtx", image(entry)});
    for (int entry = 0; entry < 10; ++entry) files.push_back({"again" + std::to_string(entry) + ".MTB", image(entry)});
    for (int entry = 40; entry < 55; ++entry)
        files.push_back({"z" + std::to_string(entry) + ".zip", make_zip({zip_member("game.mtx", image(entry))})});
    for (int entry = 55; entry < 70; ++entry)
        files.push_back({"g" + std::to_string(entry) + ".mtx.gz", gzip_bytes(image(entry))});
    for (int entry = 70; entry < 85; ++entry)
        files.push_back({"r" + std::to_string(entry) + ".rar", rar_of("GAME.MTX", image(entry), entry % 2 == 0)});
    files.push_back({"pair.zip", make_zip({zip_member("a.mtx", image(85)), zip_member("b.mtx", image(86))})});
    for (int set = 0; set < 5; ++set) {
        files.push_back({"sf" + std::to_string(set) + ".1", image(87 + set)});
        files.push_back({"sf" + std::to_string(set) + ".2", std::string(2048, char('a' + set))});
    }
    return files;
}

void set_up(const Scenario& s, const std::vector<Original>& files) {
    for (const Original& f : files) s.write(f.name, f.content);
    set_up_outputs(s);
    write_file(s.program_dir / "LumoInfo.cfg", CLASS_FILE);
}

bool is_list(const std::string& name) {
    return name == "MTXHave.txt" || name == "MTXMiss.txt" || name == "MTXDupesG.txt" || name == "MTXDupesL.txt" ||
           name == "MTXLog.txt" || name == "Lumo_ZIP.txt" || name == "Lumo_RAR.txt";
}

// Every original is found exactly once and whole, wherever the run put it
// (hard links left by an interrupted move count as one file). Hidden files
// are the platform's temporaries: allowed while `settled` is false, and
// none may be left once a run has finished.
void check_files(const Scenario& s, const std::vector<Original>& files, bool settled) {
    std::map<std::string, size_t> by_content;
    for (size_t i = 0; i < files.size(); ++i) by_content[files[i].content] = i;
    std::vector<std::set<std::pair<dev_t, ino_t>>> seen(files.size());
    for (const fs::path& top : {s.start_dir, s.program_dir}) {
        for (auto& e : fs::recursive_directory_iterator(top)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            const std::string where = fs::relative(e.path(), s.root).string();
            if (name[0] == '.') {
                EXPECT_FALSE(settled) << "temporary file left: " << where;
                continue;
            }
            if (top == s.program_dir) continue;
            if (e.path().parent_path() == s.start_dir && is_list(name)) continue;
            auto found = by_content.find(read_file(e.path()));
            ASSERT_NE(found, by_content.end()) << "cut or unknown file " << where;
            struct stat st;
            ASSERT_EQ(stat(e.path().c_str(), &st), 0);
            seen[found->second].insert({st.st_dev, st.st_ino});
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(seen[i].size(), 1u) << files[i].name << " is there " << seen[i].size() << " times";
}

void check_outputs(const Scenario& s, const Outputs& fresh) {
    const Outputs now = read_outputs(s);
    EXPECT_TRUE(now.have == OLD_HAVE || now.have == fresh.have) << now.have;
    EXPECT_TRUE(now.miss == OLD_MISS || now.miss == fresh.miss) << now.miss;
    EXPECT_TRUE(now.database == old_database() || now.database == fresh.database);
}

}  // namespace

TEST(KillEveryMode, EveryMomentLeavesEachFileOnceAndWhole) {
    const std::vector<Original> files = make_collection();
    const std::vector<std::vector<std::string>> modes = {{"rename"}, {"move"}, {"inplace"}, {"rename", "dirs"}};
    {
        Scenario warm_up;
        set_up(warm_up, files);
        warm_up.run({"rename"});
    }
    for (const auto& mode : modes) {
        const std::string shown = mode[0] + (mode.size() > 1 ? " " + mode[1] : "");
        SCOPED_TRACE(shown);
        Outputs fresh;
        long duration_us = 0;
        {
            Scenario s;
            set_up(s, files);
            LumoResult r;
            duration_us = time_us([&] { r = s.run(mode); });
            ASSERT_EQ(r.status, 0);
            check_files(s, files, true);
            fresh = read_outputs(s);
            ASSERT_NE(fresh.have, OLD_HAVE);
        }
        const int KILLS = 24;
        int killed = kill_at_moments(duration_us, KILLS, [&](long delay) {
            Scenario s;
            set_up(s, files);
            LumoResult r;
            long run_us = time_us([&] { r = s.run(mode, "\n", {}, delay); });
            check_files(s, files, r.status == 0);
            check_outputs(s, fresh);

            LumoResult again = s.run(mode);
            EXPECT_EQ(again.status, 0);
            check_files(s, files, true);
            return KillAttempt{r.status < 0, run_us};
        });
        EXPECT_GE(killed, KILLS / 2);
    }
}
