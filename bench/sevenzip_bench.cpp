// The 7z reader on hostile archives of up to 1 MiB: each is opened and
// every member a handler would decode (3,000 to 47,024 bytes) extracted in
// one pass, in a fresh process, and that process's CPU time and peak
// resident size are reported against the program's bounds (20 s, 32 MiB).
//
//   cmake --build build --target sevenzip_bench && build/bench/sevenzip_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sevenzip/sevenzip.h"
#include "support/scratch_folder.h"
#include "support/sevenzip_writer.h"

using namespace szw;

namespace {

constexpr size_t MIB = size_t(1) << 20;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What one run does: open, list, extract what a handler would.
int run_one(const std::string& path) {
    SevenZipReader reader;
    SevenZipResult r = sevenzip_open(reader, path);
    const std::string opened = reader.detail;
    std::string refusal;
    size_t decoded = 0, refused = 0;
    if (r == SevenZipResult::OK) {
        std::vector<size_t> wanted;
        for (size_t i = 0; i < reader.members.size(); ++i)
            if (reader.members[i].size >= 3000 && reader.members[i].size <= 47024) wanted.push_back(i);
        SevenZipPass pass;
        sevenzip_pass_start(pass, reader, wanted);
        std::vector<uint8_t> buffer(47024);
        for (size_t i : wanted) {
            size_t produced = 0;
            if (sevenzip_extract(pass, i, buffer, produced) == SevenZipResult::OK) {
                ++decoded;
            } else {
                ++refused;
                refusal = reader.detail;
            }
        }
    }
    std::printf("open %d%s%s, %zu members, %zu decoded, %zu refused%s%s; ", int(r), opened.empty() ? "" : " ",
                opened.c_str(), reader.members.size(), decoded, refused, refusal.empty() ? "" : " ", refusal.c_str());
    return 0;
}

// The archiver's own archive of `count` empty files: a packed header that
// unpacks to many times its size.
std::string empty_files(const std::string& dir, size_t count) {
    const std::string in = dir + "/empty" + std::to_string(count);
    std::string make = "mkdir -p " + in + " && cd " + in + " && seq -f 'e%06g.mtx' 1 " + std::to_string(count) +
                       " | xargs touch && 7zz a -bd ../e.7z . >/dev/null";
    if (std::system(make.c_str()) != 0) return {};
    std::string bytes = slurp(dir + "/e.7z");
    std::string clean = "rm -rf " + in + " " + dir + "/e.7z";
    (void)std::system(clean.c_str());
    return bytes;
}

// The largest probability tables LZMA allows (lc 8, lp 4) and the largest
// dictionary, filled before the image is reached.
std::string widest_lzma(const std::string& dir) {
    std::string make = "cd " + dir + " && head -c 62914560 /dev/zero > a.bin && head -c 4000 /dev/urandom > z.mtx && "
                       "7zz a -bd -m0=LZMA:d=16m:lc=8:lp=4 w.7z a.bin z.mtx >/dev/null";
    if (std::system(make.c_str()) != 0) return {};
    std::string bytes = slurp(dir + "/w.7z");
    std::string clean = "cd " + dir + " && rm -f a.bin z.mtx w.7z";
    (void)std::system(clean.c_str());
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return run_one(argv[2]);

    const ScratchFolder scratch("lumo-sevenzip-bench", "/tmp");
    const std::string dir = scratch.path.string();
    const std::string chunks = slurp(std::string(LUMO_SOURCE_DIR) + "/tests/sevenzip/zeros_chunks.bin");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"LZMA2 zero chunks, 16 MiB dictionary, an image every 2 MiB", zero_chunk_bomb(chunks, 24, MIB)},
        {"LZMA2 zero chunks, 4 GiB dictionary declared, an image every 2 MiB", zero_chunk_bomb(chunks, 40, MIB)},
        {"plain header listing 50,000 members", many_stored_members(50000)},
        {"7zz archive of 20,000 empty files", empty_files(dir, 20000)},
        {"7zz archive of 100,000 empty files", empty_files(dir, 100000)},
        {"7zz LZMA, lc 8 and lp 4, 16 MiB dictionary, an image after 60 MiB of zeros", widest_lzma(dir)},
    };
    int status = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/case.7z";
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::printf("%s (%zu bytes): ", c.what, c.bytes.size());
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--one", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        struct rusage usage {};
        wait4(pid, &st, 0, &usage);
        double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::printf("%.2f s CPU, %.1f MiB peak resident\n", cpu, double(usage.ru_maxrss) / 1024.0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || cpu > 20 || usage.ru_maxrss > 32 * 1024) status = 1;
    }
    return status;
}
