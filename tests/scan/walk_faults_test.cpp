// The walk while the tree changes under it: folders swapped for links to
// elsewhere, files removed, cut short or replaced by folders between the
// listing and the read. The walk never leaves the start tree, never
// counts or writes anything outside it, and every file left alone is
// identified whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "scan_support.h"

using namespace scan_support;

namespace {

// Runs `change` over and over on its own thread while it lives.
class Meddler {
public:
    explicit Meddler(std::function<void()> change)
        : thread_([this, change] {
              while (!stop_) change();
          }) {}
    ~Meddler() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// "sub" is a folder and, moments later, a link to a folder outside the
// start tree that holds an image and a multipart set, then a folder again.
// However the moments fall, no run counts the outside image, lists it or
// writes its joined ".smd" file there.
TEST(WalkFaults, FolderSwappedForALinkIsNeverFollowed) {
    ScanScenario s(".mtx.1.078");
    s.write("sub/inside.mtx", image_with_crc(catalogue_crc(10)));
    const fs::path outside = s.root / "outside";
    fs::create_directory(outside);
    write_file(outside / "far.mtx", image_with_crc(catalogue_crc(20)));
    write_file(outside / "sfgame.1", image_with_crc(0x1111, 4096));
    write_file(outside / "sfgame.2", std::string(4096, 'x'));
    const std::string far_name = catalogue_name(20);
    char far_crc[9];
    std::snprintf(far_crc, sizeof far_crc, "%08x", catalogue_crc(20));

    const fs::path sub = s.start_dir / "sub", away = s.start_dir / ".sub.away";
    int swaps = 0, skips_seen = 0;
    {
        Meddler swapper([&] {
            std::error_code ec;
            fs::rename(sub, away, ec);
            fs::create_directory_symlink(outside, sub, ec);
            usleep(50);
            fs::remove(sub, ec);
            fs::rename(away, sub, ec);
            ++swaps;
        });
        for (int k = 0; k < 100; ++k) {
            SCOPED_TRACE(k);
            LumoResult r = s.run({k % 2 ? "listd" : "scand"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.find("far.mtx"), std::string::npos) << r.out;
            // A folder that turned into a link after it was listed is
            // named as it is skipped.
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("Skipping ", 0) != 0) continue;
                ++skips_seen;
                EXPECT_EQ(line, "Skipping .\\sub: it is no longer a directory (replaced by a link or file)");
            }
            if (s.exists("MTXHave.txt")) {
                EXPECT_EQ(s.read("MTXHave.txt").find(far_name), std::string::npos);
            }
            EXPECT_EQ(s.listing().find(far_crc), std::string::npos);
            EXPECT_FALSE(fs::exists(outside / "sfgame.smd"));
            EXPECT_FALSE(fs::exists(outside / "MTXScan.txt"));
        }
    }
    EXPECT_GT(swaps, 0);
    std::printf("%d of 100 runs met the folder swapped after it was listed\n", skips_seen);
    std::error_code ec;
    if (!fs::is_directory(sub, ec) || fs::is_symlink(sub, ec)) {
        fs::remove(sub, ec);
        fs::rename(away, sub, ec);
    }
}

// Beside twenty images left alone lie files that are cut short, removed,
// replaced by a folder and restored over and over while list and rename
// runs walk the tree. Every run ends normally and says what it met, the
// untouched images are all counted, and in rename runs each is moved whole.
TEST(WalkFaults, FilesChangingDuringTheWalk) {
    for (const char* mode : {"listd", "rename"}) {
        SCOPED_TRACE(mode);
        ScanScenario s;
        std::vector<std::string> stable;
        for (int k = 0; k < 20; ++k) {
            stable.push_back(image_with_crc(catalogue_crc(30 + k), 3000 + size_t(k) * 11, unsigned(k)));
            s.write("keep" + std::to_string(k) + ".mtx", stable.back());
        }
        const std::string victim = image_with_crc(catalogue_crc(60), 5000);
        std::vector<fs::path> victims;
        for (int k = 0; k < 6; ++k) victims.push_back(s.start_dir / ("v" + std::to_string(k) + ".mtx"));
        for (const fs::path& v : victims) write_file(v, victim);
        int step = 0;
        for (int k = 0; k < 25; ++k) {
            SCOPED_TRACE(k);
            LumoResult r;
            {
                Meddler meddler([&] {
                    const fs::path& v = victims[size_t(step) % victims.size()];
                    std::error_code ec;
                    switch (step++ % 4) {
                    case 0: fs::resize_file(v, 100, ec); break;
                    case 1: fs::remove(v, ec); break;
                    case 2: fs::create_directory(v, ec); break;
                    case 3:
                        fs::remove(v, ec);
                        // Windows may refuse the name while the run still
                        // holds the removed file open; the next step tries
                        // again.
                        std::ofstream(v, std::ios::binary) << victim;
                        break;
                    }
                });
                r = s.run({mode});
            }
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::string have = s.read("MTXHave.txt");
            for (int e = 0; e < 20; ++e) EXPECT_NE(have.find(catalogue_name(30 + e)), std::string::npos) << e;
            if (std::string(mode) == "rename") {
                for (int e = 0; e < 20; ++e)
                    EXPECT_EQ(s.read("MTXRen/" + catalogue_name(30 + e) + ".mtx"), stable[size_t(e)]);
                // Put them back for the next round.
                for (int e = 0; e < 20; ++e)
                    fs::rename(s.start_dir / "MTXRen" / (catalogue_name(30 + e) + ".mtx"),
                               s.start_dir / ("keep" + std::to_string(e) + ".mtx"));
            }
            for (const fs::path& v : victims) {
                std::error_code ec;
                fs::remove_all(v, ec);
                write_file(v, victim);
            }
            if (HasFailure()) break;
        }
    }
}
