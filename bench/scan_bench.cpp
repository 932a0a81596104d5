// Times LumoMTX against a yardstick on the same files, median of several
// warm-cache rounds and, where the caches can be dropped (as root), the
// median of several cold pairs (caches dropped before each run); reports
// every time, the ratios and the peak memory of LumoMTX alone. LumoMTX and
// the walker are both run from stripped copies, as a package installs them.
//   images: "scand" over a tree of loose images against a minimal walker
//           of our own that lists the tree, reads each file one after the
//           other (no read-ahead) and takes its CRC-32 with libdeflate
//           (cat, rhash --crc32 -r and cksfv -R shown alongside);
//   mixed:  "scand" over a drive-like tree of many files of every kind, a
//           few of them images, against the minimal walker reading only
//           the images, and find with the same name test (fdfind alongside);
//   dupes:  "rename" of many copies of one known image against "rename" of
//           as many different images;
//   empty:  "scan" of an empty folder, the whole run's wall time (true, a
//           process that does nothing, shown alongside).
// The yardsticks shown alongside are run only where installed (Debian
// packages rhash, cksfv, fd-find); they are not needed by the tests or CI.
//
// Usage: scan_bench [--case images|mixed|dupes|empty|all] [--files N] [--mixed N]
//                   [--copies N] [--rounds R] [--cold-rounds C] [--lumo PATH]
//                   [--dir D] [--keep]
//        scan_bench walk DIR         (the minimal walker itself)
//        scan_bench walk-images DIR  (the same, reading only *.mtx, *.mtb)
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "bench_support.h"

#ifndef LUMO_BINARY
#define LUMO_BINARY "LumoMTX"
#endif

namespace {

using namespace bench;

constexpr uint32_t MIN_SIZE = 3000;
constexpr uint32_t MAX_SIZE = 47024;
constexpr int FILES_PER_SUBDIRECTORY = 100;
constexpr double TARGET_WALKER_RATIO = 1.2;
constexpr double TARGET_COLD_WALKER_RATIO = 0.75;
constexpr double TARGET_COLD_IMAGE_WALKER_RATIO = 1.0;
constexpr double TARGET_FIND_RATIO = 1.2;
constexpr double TARGET_DUPES_RATIO = 1.3;
constexpr double TARGET_PEAK_MB = 16.0;
constexpr double TARGET_EMPTY_MS = 5.0;

// ---- The minimal walker ----------------------------------------------------

struct WalkTotals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
    uint32_t crc_xor = 0;
};

// Reads each file whole into one buffer of 64 KiB (every image fits; a
// larger file is taken in pieces) and takes its CRC-32. The buffer is
// cache-line aligned: the kernel copies into a misaligned buffer markedly
// slower on some machines, and the baseline should be the best case.
constexpr size_t WALK_BUFFER_SIZE = 65536;

// Whether a name ends in ".mtx" or ".mtb", letter case ignored.
bool image_name(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4 || name[n - 4] != '.' || (name[n - 3] | 0x20) != 'm' || (name[n - 2] | 0x20) != 't') return false;
    char last = char(name[n - 1] | 0x20);
    return last == 'x' || last == 'b';
}

void walk_tree(const std::string& dir, unsigned char* buffer, WalkTotals& totals, bool images_only) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = dir + "/" + e->d_name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            walk_tree(path, buffer, totals, images_only);
            continue;
        }
        if (type != DT_REG || (images_only && !image_name(e->d_name))) continue;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        uint32_t crc = 0;
        ssize_t n;
        while ((n = read(fd, buffer, WALK_BUFFER_SIZE)) > 0) {
            crc = libdeflate_crc32(crc, buffer, size_t(n));
            totals.bytes += size_t(n);
        }
        close(fd);
        totals.crc_xor ^= crc;
        ++totals.files;
    }
    closedir(d);
}

int minimal_walker(const char* dir, bool images_only) {
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(64, WALK_BUFFER_SIZE));
    if (!buffer) return 1;
    WalkTotals totals;
    walk_tree(dir, buffer, totals, images_only);
    std::free(buffer);
    std::printf("%lu files, %llu bytes, crc xor %08lx\n", totals.files, totals.bytes,
                static_cast<unsigned long>(totals.crc_xor));
    return 0;
}

// Starts the runs whose peak memory is measured: forked before the trees
// are made, so a peak is the program's own (see bench::Launcher).
const Launcher* launcher = nullptr;

// ---- The generated tree ----------------------------------------------------

// Half of the images lie loose in start, the rest in subdirectories of
// FILES_PER_SUBDIRECTORY each. Every image begins FF 10, so it passes the
// format test and is listed. Returns the relative paths written.
std::vector<std::string> generate_tree(const std::string& start, int files) {
    std::mt19937 rng(1984);
    std::uniform_int_distribution<uint32_t> size_of(MIN_SIZE, MAX_SIZE);
    std::vector<std::string> written;
    std::vector<unsigned char> data;
    int loose = files / 2;
    for (int i = 0; i < files; ++i) {
        std::string relative;
        char name[32];
        std::snprintf(name, sizeof name, "g%05d.mtx", i);
        if (i < loose) {
            relative = name;
        } else {
            char sub[16];
            std::snprintf(sub, sizeof sub, "d%03d", (i - loose) / FILES_PER_SUBDIRECTORY);
            mkdir((start + "/" + sub).c_str(), 0755);
            relative = std::string(sub) + "/" + name;
        }
        data.resize(size_of(rng));
        for (size_t k = 0; k < data.size(); k += 4) {
            uint32_t x = rng();
            std::memcpy(data.data() + k, &x, std::min<size_t>(4, data.size() - k));
        }
        data[0] = 0xFF;
        data[1] = 0x10;
        if (!write_whole(start + "/" + relative, data.data(), data.size())) {
            std::fprintf(stderr, "cannot write %s\n", relative.c_str());
            std::exit(1);
        }
        written.push_back(relative);
    }
    return written;
}

std::vector<std::vector<std::string>> cat_commands(const std::vector<std::string>& files) {
    return batch_commands({"cat"}, files);
}

// Appends the four bytes that give data the wanted CRC-32: the register
// after a byte is (reg >> 8) ^ T[(reg ^ byte) & 0xff] and the top bytes of
// T differ, so the table indices can be read off backwards from the wanted
// register and the bytes forwards from the present one.
void force_crc(std::vector<unsigned char>& data, uint32_t wanted) {
    uint32_t table[256];
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        index_of_top[c >> 24] = uint8_t(i);
    }
    uint32_t reg = ~libdeflate_crc32(0, data.data(), data.size());
    uint8_t idx[4];
    uint32_t r = ~wanted;
    for (int k = 3; k >= 0; --k) {
        idx[k] = index_of_top[r >> 24];
        r = (r ^ table[idx[k]]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        data.push_back(uint8_t((reg ^ idx[k]) & 0xff));
        reg = (reg >> 8) ^ table[idx[k]];
    }
}

// Empties the page cache so that the next run reads from the disk. Only
// root may; false (and nothing printed) otherwise.
bool drop_caches() {
    sync();
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, "3\n", 2) == 2;
    return close(fd) == 0 && ok;
}

// A scratch root with the program in a directory of its own (so no database
// or classification file from elsewhere changes what it does) and an empty
// start directory.
struct Bench : ScratchRoot {
    std::string prog, start, program, walker;
    Bench() { what = "tree"; }
};

bool make_bench(Bench& b, const std::string& base, const std::string& lumo, const char* name) {
    if (!b.make(base, std::string("scan-bench-") + name)) return false;
    b.prog = b.root + "/prog";
    b.start = b.root + "/start";
    mkdir(b.prog.c_str(), 0755);
    mkdir(b.start.c_str(), 0755);
    // Both programs are timed as installed, stripped alike; the walker
    // sits beside the program, outside the tree it walks.
    b.program = b.prog + "/LumoMTX";
    b.walker = b.prog + "/walker";
    if (!install_stripped(lumo, b.program) || !install_stripped(self_path("scan_bench"), b.walker)) {
        std::fprintf(stderr, "cannot install %s or the walker\n", lumo.c_str());
        return false;
    }
    return true;
}

void remove_outputs(const Bench& b, const std::string& dir) {
    for (const char* f : {"MTXScan.txt", "MTXHave.txt", "MTXMiss.txt", "MTXDupesG.txt", "MTXDupesL.txt"})
        unlink((dir + "/" + f).c_str());
    unlink((b.prog + "/LumoMTX.db").c_str());
}

// Runs the program and removes what the run wrote, so that every round
// starts alike: the listing and lists in start, the database beside it.
Timing run_lumo(const Bench& b, const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> argv = {b.program};
    argv.insert(argv.end(), args.begin(), args.end());
    Timing t = run_program(argv, dir);
    remove_outputs(b, dir);
    return t;
}

// The program's own peak memory in one run through the launcher, in KB.
long lumo_peak_kb(const Bench& b, const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> argv = {b.program};
    argv.insert(argv.end(), args.begin(), args.end());
    Timing t = launcher->run({argv}, dir);
    remove_outputs(b, dir);
    return t.max_rss_kb;
}

bool installed(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Warm median of a yardstick shown alongside, when it is installed.
void alongside(const char* name, const std::vector<std::string>& argv, const std::string& dir, int rounds,
               double lumo_median) {
    if (!installed(argv[0].c_str())) {
        std::printf("  %s: not installed, left out\n", name);
        return;
    }
    run_program(argv, dir);
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) t.push_back(run_program(argv, dir).seconds);
    std::printf("  %s (alongside), warm median %.3f s; LumoMTX / it %.2f\n", name, median(t), lumo_median / median(t));
}

int count_lines(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    int lines = 0;
    if (f) {
        for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
        std::fclose(f);
    }
    return lines;
}

struct Verdict {
    bool met = true;
    void check(const char* what, double value, double limit, const char* unit = "x") {
        bool ok = value <= limit;
        std::printf("  %-44s %7.2f%s (target at most %.2f%s): %s\n", what, value, unit, limit, unit,
                    ok ? "met" : "NOT met");
        met = met && ok;
    }
};

// Rounds of (yardstick, LumoMTX) pairs, warm, then cold pairs (caches
// dropped before each run) when the caches can be dropped; prepare(lumo)
// readies the run that comes next, LumoMTX's or the yardstick's. Returns the
// median ratios; the peak is measured apart (lumo_peak_kb).
struct PairResult {
    double median_ratio = 0, cold_ratio = -1, lumo_median = 0;
};

template <typename Yard, typename Lumo, typename Prepare>
PairResult time_pairs(const char* yard_name, const char* lumo_name, int rounds, Yard yard, Lumo lumo,
                      Prepare prepare, int cold_rounds) {
    PairResult result;
    std::vector<double> t_yard, t_lumo, ratios;
    // Odd rounds run LumoMTX first, so that whatever the first run of a pair
    // leaves behind (write-back, a warmer processor) falls on both alike.
    auto pair = [&](int r, bool cold, Timing& y, Timing& l) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool yard_turn = (turn == 0) == (r % 2 == 0);
            prepare(!yard_turn);
            if (cold && !drop_caches()) return false;
            if (yard_turn) y = yard();
            else l = lumo();
        }
        return true;
    };
    for (int r = 0; r < rounds; ++r) {
        Timing y, l;
        pair(r, false, y, l);
        t_yard.push_back(y.seconds);
        t_lumo.push_back(l.seconds);
        ratios.push_back(l.seconds / y.seconds);
        std::printf("  round %d: %s %.3f s, %s %.3f s (%.2fx), exit %d/%d\n", r + 1, yard_name, y.seconds,
                    lumo_name, l.seconds, ratios.back(), y.status, l.status);
        std::fflush(stdout);
    }
    result.median_ratio = median(ratios);
    result.lumo_median = median(t_lumo);
    std::printf("  median over %d warm rounds: %s %.3f s, %s %.3f s, ratio %.2f\n", rounds, yard_name,
                median(t_yard), lumo_name, median(t_lumo), result.median_ratio);
    std::vector<double> c_yard, c_lumo, c_ratios;
    for (int r = 0; r < cold_rounds; ++r) {
        Timing y, l;
        if (!pair(r, true, y, l)) break;
        c_yard.push_back(y.seconds);
        c_lumo.push_back(l.seconds);
        c_ratios.push_back(l.seconds / y.seconds);
        std::printf("  cold round %d: %s %.3f s, %s %.3f s (%.2fx)\n", r + 1, yard_name, y.seconds, lumo_name,
                    l.seconds, c_ratios.back());
        std::fflush(stdout);
    }
    if (!c_ratios.empty()) {
        result.cold_ratio = median(c_ratios);
        std::printf("  median over %zu cold rounds: %s %.3f s, %s %.3f s, ratio %.2f\n", c_ratios.size(), yard_name,
                    median(c_yard), lumo_name, median(c_lumo), result.cold_ratio);
    }
    return result;
}

// ---- The cases --------------------------------------------------------------

bool images_case(const std::string& base, const std::string& lumo, int files, int rounds, int cold_rounds, bool keep) {
    std::printf("\n== images: LumoMTX scand on %d loose images vs minimal walk+read+CRC ==\n", files);
    Bench b;
    b.keep = keep;
    if (!make_bench(b, base, lumo, "images")) return false;
    std::vector<std::string> written = generate_tree(b.start, files);
    unsigned long long bytes = 0;
    for (const std::string& f : written) {
        struct stat st;
        if (stat((b.start + "/" + f).c_str(), &st) == 0) bytes += uint64_t(st.st_size);
    }
    auto cats = cat_commands(written);
    auto run_cat = [&] {
        Timing total;
        for (const auto& cmd : cats) {
            Timing t = run_program(cmd, b.start);
            total.seconds += t.seconds;
            total.status = t.status;
        }
        return total;
    };
    auto walk = [&] { return run_program({b.walker, "walk", "."}, b.start); };
    auto scan = [&] { return run_lumo(b, {"scand"}, b.start); };

    // One unmeasured round fills the cache and checks the listing.
    run_cat();
    walk();
    Timing check = run_program({b.program, "scand"}, b.start);
    int lines = count_lines(b.start + "/MTXScan.txt");
    unlink((b.start + "/MTXScan.txt").c_str());
    std::printf("  %d images, %.1f MB; warm-up: LumoMTX exit %d, %d listing lines\n", files, double(bytes) / 1e6,
                check.status, lines);
    std::vector<double> t_cat;
    for (int r = 0; r < rounds; ++r) t_cat.push_back(run_cat().seconds);
    std::printf("  cat (for comparison), median %.3f s in %zu command(s)\n", median(t_cat), cats.size());

    PairResult p = time_pairs("walker", "scand", rounds, walk, scan, [](bool) {}, cold_rounds);
    alongside("rhash --crc32 -r", {"rhash", "--crc32", "-r", "."}, b.start, rounds, p.lumo_median);
    alongside("cksfv -R", {"cksfv", "-q", "-R", "."}, b.start, rounds, p.lumo_median);
    long peak_kb = lumo_peak_kb(b, {"scand"}, b.start);
    Verdict v;
    v.check("scand / walker, warm median", p.median_ratio, TARGET_WALKER_RATIO);
    if (p.cold_ratio >= 0) v.check("scand / walker, cold median", p.cold_ratio, TARGET_COLD_WALKER_RATIO);
    else std::printf("  cold rounds skipped (caches cannot be dropped)\n");
    v.check("peak memory of LumoMTX", double(peak_kb) / 1024.0, TARGET_PEAK_MB, " MB");
    return v.met && lines == files;
}

// Folders of equal size; every (total / images)-th file is an image, the
// rest small files of the kinds a drive holds.
void generate_mixed(const std::string& start, int total, int folders, int images, int& images_written) {
    static const char* const KINDS[] = {".txt", ".jpg", ".dat", ".c", ".h", ".png", ".html", ".bin", ".doc", ""};
    std::mt19937 rng(2024);
    std::uniform_int_distribution<uint32_t> small(0, 512), image_size(MIN_SIZE, MAX_SIZE);
    int per_folder = total / folders, every = std::max(1, total / images);
    images_written = 0;
    std::vector<unsigned char> data;
    for (int i = 0; i < total; ++i) {
        char sub[16], name[48];
        std::snprintf(sub, sizeof sub, "/f%04d", i / per_folder);
        std::string folder = start + sub;
        if (i % per_folder == 0) mkdir(folder.c_str(), 0755);
        bool image = i % every == 0 && images_written < images;
        if (image) {
            std::snprintf(name, sizeof name, "/game%06d.%s", i, images_written % 2 ? "MTB" : "mtx");
            data.resize(image_size(rng));
            ++images_written;
        } else {
            std::snprintf(name, sizeof name, "/file%06d%s", i, KINDS[i % 10]);
            data.resize(small(rng));
        }
        for (auto& c : data) c = (unsigned char)rng();
        if (image) {
            data[0] = 0xFF;
            data[1] = 0x10;
        }
        if (!write_whole(folder + name, data.data(), data.size())) {
            std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
            std::exit(1);
        }
    }
}

bool mixed_case(const std::string& base, const std::string& lumo, int total, int rounds, int cold_rounds, bool keep) {
    const int folders = std::max(1, total / 100), images = std::max(1, total / 300);
    std::printf("\n== mixed: LumoMTX scand on %d files in %d folders vs find with the same name test ==\n", total,
                folders);
    Bench b;
    b.keep = keep;
    if (!make_bench(b, base, lumo, "mixed")) return false;
    int written = 0;
    generate_mixed(b.start, total, folders, images, written);
    auto find = [&] { return run_program({"find", ".", "-iname", "*.mtx", "-o", "-iname", "*.mtb"}, b.start); };
    auto scan = [&] { return run_lumo(b, {"scand"}, b.start); };
    auto walk = [&] { return run_program({b.walker, "walk-images", "."}, b.start); };
    find();
    walk();
    Timing check = run_program({b.program, "scand"}, b.start);
    int lines = count_lines(b.start + "/MTXScan.txt");
    unlink((b.start + "/MTXScan.txt").c_str());
    std::printf("  %d images among them; warm-up: LumoMTX exit %d, %d listing lines\n", written, check.status, lines);
    std::printf("  -- against the walker that reads the same images\n");
    PairResult w = time_pairs("image walker", "scand", rounds, walk, scan, [](bool) {}, cold_rounds);
    std::printf("  -- against find\n");
    PairResult p = time_pairs("find", "scand", rounds, find, scan, [](bool) {}, cold_rounds);
    alongside("fdfind", {"fdfind", "-u", "-e", "mtx", "-e", "mtb", ".", "."}, b.start, rounds, p.lumo_median);
    long peak_kb = lumo_peak_kb(b, {"scand"}, b.start);
    Verdict v;
    if (w.cold_ratio >= 0) v.check("scand / image walker, cold median", w.cold_ratio, TARGET_COLD_IMAGE_WALKER_RATIO);
    else std::printf("  cold rounds skipped (caches cannot be dropped)\n");
    v.check("scand / find, warm median", p.median_ratio, TARGET_FIND_RATIO);
    if (p.cold_ratio >= 0) v.check("scand / find, cold median", p.cold_ratio, TARGET_FIND_RATIO);
    v.check("peak memory of LumoMTX", double(peak_kb) / 1024.0, TARGET_PEAK_MB, " MB");
    return v.met && lines == written;
}

// CRC of catalogue entry 3, "Agrovator (1985) (Syntaxsoft)".
constexpr uint32_t KNOWN_CRC = 0x9d64a3e2;

void fill_start(const std::string& dir, int count, bool copies) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    mkdir(dir.c_str(), 0755);
    std::mt19937 rng(77);
    std::vector<unsigned char> image(16000);
    for (auto& c : image) c = (unsigned char)rng();
    image[0] = 0xFF;
    image[1] = 0x10;
    image.resize(image.size() - 4);
    force_crc(image, KNOWN_CRC);
    for (int i = 0; i < count; ++i) {
        if (!copies) {
            for (size_t k = 2; k < image.size(); ++k) image[k] = (unsigned char)rng();
        }
        char name[32];
        std::snprintf(name, sizeof name, "/copy%05d.mtx", i);
        if (!write_whole(dir + name, image.data(), image.size())) {
            std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
            std::exit(1);
        }
    }
}

bool dupes_case(const std::string& base, const std::string& lumo, int count, int rounds, bool keep) {
    std::printf("\n== dupes: LumoMTX rename of %d copies of one image vs %d different images ==\n", count, count);
    Bench b;
    b.keep = keep;
    if (!make_bench(b, base, lumo, "dupes")) return false;
    std::string copies = b.root + "/copies", different = b.root + "/different";
    // Each run moves files, so each gets a fresh directory; filling it is
    // not timed, and a sync keeps its write-back out of the timed run.
    auto prepare = [&](bool copies_next) {
        fill_start(copies_next ? copies : different, count, copies_next);
        sync();
    };
    auto yard = [&] { return run_lumo(b, {"rename"}, different); };
    auto lumo_run = [&] { return run_lumo(b, {"rename"}, copies); };
    // Unmeasured: check where the copies end up.
    fill_start(copies, count, true);
    run_program({b.program, "rename"}, copies);
    int in_dupes = 0, left = 0;
    for (auto& e : std::filesystem::directory_iterator(copies + "/MTXDupes")) in_dupes += e.is_regular_file();
    for (auto& e : std::filesystem::directory_iterator(copies)) left += e.is_regular_file() && e.path().extension() == ".mtx";
    std::printf("  warm-up: 1 in MTXRen, %d in MTXDupes, %d left in place\n", in_dupes, left);
    // The runs are short, so one slow start moves a median of few rounds:
    // this case takes three times as many.
    PairResult p = time_pairs("rename different", "rename copies", 3 * rounds, yard, lumo_run, prepare, 0);
    fill_start(copies, count, true);
    long peak_kb = lumo_peak_kb(b, {"rename"}, copies);
    Verdict v;
    v.check("copies / different, warm median", p.median_ratio, TARGET_DUPES_RATIO);
    v.check("peak memory of LumoMTX", double(peak_kb) / 1024.0, TARGET_PEAK_MB, " MB");
    return v.met && in_dupes == 101 && left == count - 102;
}

// Many short runs, alternating with true: the median of each. Nothing is
// written, so every run starts alike.
bool empty_case(const std::string& base, const std::string& lumo, int rounds, bool keep) {
    std::printf("\n== empty: LumoMTX scan of an empty folder, %d runs ==\n", rounds * 40);
    Bench b;
    b.keep = keep;
    if (!make_bench(b, base, lumo, "empty")) return false;
    std::vector<double> t_true, t_lumo;
    long peak_kb = 0;
    for (int r = 0; r < rounds * 40; ++r) {
        t_true.push_back(run_program({"true"}, b.start).seconds);
        Timing t = run_lumo(b, {"scan"}, b.start);
        t_lumo.push_back(t.seconds);
        peak_kb = std::max(peak_kb, t.max_rss_kb);
    }
    std::printf("  median: true %.2f ms, LumoMTX %.2f ms\n", median(t_true) * 1000, median(t_lumo) * 1000);
    Verdict v;
    v.check("LumoMTX scan of an empty folder, median", median(t_lumo) * 1000, TARGET_EMPTY_MS, " ms");
    v.check("peak memory of LumoMTX", double(peak_kb) / 1024.0, TARGET_PEAK_MB, " MB");
    return v.met;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "walk") == 0) return minimal_walker(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "walk-images") == 0) return minimal_walker(argv[2], true);
    Launcher started;
    if (!started.start()) {
        std::fprintf(stderr, "cannot start the launcher\n");
        return 1;
    }
    launcher = &started;

    int files = 20000, mixed = 300000, copies = 5000, rounds = 5, cold_rounds = 9;
    std::string lumo = LUMO_BINARY, base = "/tmp", which = "all";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--mixed" && i + 1 < argc) mixed = std::atoi(argv[++i]);
        else if (a == "--copies" && i + 1 < argc) copies = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--cold-rounds" && i + 1 < argc) cold_rounds = std::atoi(argv[++i]);
        else if (a == "--case" && i + 1 < argc) which = argv[++i];
        else if (a == "--lumo" && i + 1 < argc) lumo = argv[++i];
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--case images|mixed|dupes|empty|all] [--files N] [--mixed N] [--copies N] "
                         "[--rounds R] [--cold-rounds C] [--lumo PATH] [--dir D] [--keep]\n"
                         "  (rhash, cksfv and fdfind are timed alongside where installed: Debian packages\n"
                         "  rhash, cksfv, fd-find)\n",
                         argv[0]);
            return 2;
        }
    }
    if (files < 2 || mixed < 100 || copies < 103 || rounds < 1 || cold_rounds < 0) return 2;
    bool all = which == "all", met = true;
    if (all || which == "images") met = images_case(base, lumo, files, rounds, cold_rounds, keep) && met;
    if (all || which == "mixed") met = mixed_case(base, lumo, mixed, rounds, cold_rounds, keep) && met;
    if (all || which == "dupes") met = dupes_case(base, lumo, copies, rounds, keep) && met;
    if (all || which == "empty") met = empty_case(base, lumo, rounds, keep) && met;
    std::printf("\n%s\n", met ? "all targets met" : "some target NOT met");
    return met ? 0 : 1;
}
