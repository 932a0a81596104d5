// Times "LumoMTX scand" over a generated tree of loose images against two
// baselines run on the same files with a warm cache: cat, and a minimal
// walker of our own that only lists the tree, reads each file and takes
// its CRC-32. Reports median times, median ratios and LumoMTX's peak memory.
//
// Usage: scan_bench [--files N] [--rounds R] [--lumo PATH] [--dir D] [--keep]
//        scan_bench walk DIR      (the minimal walker itself)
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

#include <zlib.h>

#ifndef LUMO_BINARY
#define LUMO_BINARY "LumoMTX"
#endif

namespace {

constexpr uint32_t MIN_SIZE = 3000;
constexpr uint32_t MAX_SIZE = 47024;
constexpr int FILES_PER_SUBDIRECTORY = 100;
constexpr double TARGET_RATIO = 1.5;
constexpr double TARGET_PEAK_MB = 16.0;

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

void walk_tree(const std::string& dir, unsigned char* buffer, WalkTotals& totals) {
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
            walk_tree(path, buffer, totals);
            continue;
        }
        if (type != DT_REG) continue;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        uLong crc = crc32(0L, Z_NULL, 0);
        ssize_t n;
        while ((n = read(fd, buffer, WALK_BUFFER_SIZE)) > 0) {
            crc = crc32(crc, buffer, uInt(n));
            totals.bytes += size_t(n);
        }
        close(fd);
        totals.crc_xor ^= uint32_t(crc);
        ++totals.files;
    }
    closedir(d);
}

int minimal_walker(const char* dir) {
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(64, WALK_BUFFER_SIZE));
    if (!buffer) return 1;
    WalkTotals totals;
    walk_tree(dir, buffer, totals);
    std::free(buffer);
    std::printf("%lu files, %llu bytes, crc xor %08lx\n", totals.files, totals.bytes,
                static_cast<unsigned long>(totals.crc_xor));
    return 0;
}

// ---- Running a program -----------------------------------------------------

struct Timing {
    double seconds = 0;
    long max_rss_kb = 0;
    int status = -1;
};

// Runs argv in dir with standard input from /dev/null and both outputs
// discarded; wall time measured here, peak memory from wait4.
Timing run_program(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Timing t;
    if (pid < 0) return t;
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.max_rss_kb = usage.ru_maxrss;
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

// ---- The generated tree ----------------------------------------------------

bool write_whole(const std::string& path, const std::vector<unsigned char>& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
    return close(fd) == 0 && ok;
}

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
        if (!write_whole(start + "/" + relative, data)) {
            std::fprintf(stderr, "cannot write %s\n", relative.c_str());
            std::exit(1);
        }
        written.push_back(relative);
    }
    return written;
}

// cat with every file on one command line where the system allows it, else
// in as few batches as fit.
std::vector<std::vector<std::string>> cat_commands(const std::vector<std::string>& files) {
    long arg_max = sysconf(_SC_ARG_MAX);
    size_t budget = arg_max > 0 ? size_t(arg_max) / 2 : 65536;
    std::vector<std::vector<std::string>> commands;
    size_t used = budget;
    for (const std::string& f : files) {
        size_t cost = f.size() + 1 + sizeof(char*);
        if (used + cost > budget) {
            commands.push_back({"cat"});
            used = 16;
        }
        commands.back().push_back(f);
        used += cost;
    }
    return commands;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool copy_binary(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) return true;
    int in = open(from.c_str(), O_RDONLY);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    char buf[65536];
    ssize_t n;
    bool ok = out >= 0;
    while (ok && (n = read(in, buf, sizeof buf)) > 0) ok = write(out, buf, size_t(n)) == n;
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "scan_bench";
    buf[n] = '\0';
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "walk") == 0) return minimal_walker(argv[2]);

    int files = 20000, rounds = 7;
    std::string lumo = LUMO_BINARY, base = "/tmp";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--lumo" && i + 1 < argc) lumo = argv[++i];
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--rounds R] [--lumo PATH] [--dir D] [--keep]\n", argv[0]);
            return 2;
        }
    }
    if (files < 2 || rounds < 1) return 2;

    std::string root = base + "/scan-bench-XXXXXX";
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // The program gets a directory of its own, so no database or
    // classification file from elsewhere changes what it does.
    std::string prog = root + "/prog", start = root + "/start";
    mkdir(prog.c_str(), 0755);
    mkdir(start.c_str(), 0755);
    std::string program = prog + "/LumoMTX";
    if (!copy_binary(lumo, program)) {
        std::fprintf(stderr, "cannot install %s\n", lumo.c_str());
        return 1;
    }
    std::printf("generating %d images in %s\n", files, start.c_str());
    std::fflush(stdout);
    std::vector<std::string> written = generate_tree(start, files);
    auto cats = cat_commands(written);
    std::string walker = self_path();
    std::string listing = start + "/MTXScan.txt";

    auto run_cat = [&] {
        Timing total;
        for (const auto& cmd : cats) {
            Timing t = run_program(cmd, start);
            total.seconds += t.seconds;
            total.status = t.status;
        }
        return total;
    };
    auto run_walker = [&] { return run_program({walker, "walk", "."}, start); };
    // Each round starts from no listing, so every round appends the same.
    auto run_lumo = [&] {
        Timing t = run_program({program, "scand"}, start);
        unlink(listing.c_str());
        return t;
    };

    // One unmeasured round fills the cache.
    run_cat();
    run_walker();
    Timing check = run_program({program, "scand"}, start);
    FILE* f = std::fopen(listing.c_str(), "r");
    int lines = 0;
    if (f) {
        for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
        std::fclose(f);
    }
    unlink(listing.c_str());
    std::printf("warm-up: LumoMTX exit %d, %d listing lines for %d images; cat runs as %zu command(s)\n",
                check.status, lines, files, cats.size());

    std::vector<double> t_cat, t_walk, t_lumo, r_walk, r_cat;
    long peak_kb = 0;
    for (int r = 0; r < rounds; ++r) {
        Timing c = run_cat(), w = run_walker(), l = run_lumo();
        t_cat.push_back(c.seconds);
        t_walk.push_back(w.seconds);
        t_lumo.push_back(l.seconds);
        r_walk.push_back(l.seconds / w.seconds);
        r_cat.push_back(l.seconds / c.seconds);
        peak_kb = std::max(peak_kb, l.max_rss_kb);
        std::printf("round %d: cat %.3f s, walker %.3f s, LumoMTX scand %.3f s (%.2fx walker, %.2fx cat), peak %ld KB\n",
                    r + 1, c.seconds, w.seconds, l.seconds, r_walk.back(), r_cat.back(), l.max_rss_kb);
        std::fflush(stdout);
    }
    double ratio = median(r_walk), peak_mb = double(peak_kb) / 1024.0;
    std::printf("\nmedian over %d rounds: cat %.3f s, walker %.3f s, LumoMTX scand %.3f s\n", rounds,
                median(t_cat), median(t_walk), median(t_lumo));
    std::printf("median ratio LumoMTX/walker %.2f (target at most %.2f): %s\n", ratio, TARGET_RATIO,
                ratio <= TARGET_RATIO ? "met" : "NOT met");
    std::printf("median ratio LumoMTX/cat    %.2f\n", median(r_cat));
    std::printf("peak memory of LumoMTX %.1f MB (target under %.0f MB): %s\n", peak_mb, TARGET_PEAK_MB,
                peak_mb < TARGET_PEAK_MB ? "met" : "NOT met");

    if (keep) {
        std::printf("tree kept in %s\n", root.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        if (ec) std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
    return ratio <= TARGET_RATIO && peak_mb < TARGET_PEAK_MB ? 0 : 1;
}
