// What the walk asks of the system, seen with strace: each folder is opened
// once and entered, listed and left through that one descriptor, "." and
// ".." are never examined, a marker is looked for only when the listing
// holds its name, and the files read ahead (on a cold cache) are exactly
// those the walk then reads, in its order, each opened once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "scan_support.h"
#include "support/archives.h"

using namespace scan_support;

namespace {

// The system calls of one run of the program in start_dir, one a line.
std::vector<std::string> traced_calls(const Scenario& s, const std::string& args, const std::string& calls) {
    const fs::path trace = s.root / "trace.txt";
    // The leak checker of a sanitized build cannot run under a tracer.
    run_tool(s.start_dir, "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq -e trace=" + calls + " -o " + shell_quote(trace.string()) + " " +
                              shell_quote((s.program_dir / s.program_name()).string()) + " " + args +
                              " </dev/null >/dev/null 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(read_file(trace));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
    std::regex re(pattern);
    size_t n = 0;
    for (const std::string& line : lines) n += std::regex_search(line, re);
    return n;
}

}  // namespace

TEST(WalkCalls, OneOpenPerFolderAndNoExaminationOfDotsOrAbsentMarkers) {
    ScanScenario s;
    s.write("a/one.mtx", image_with_crc(catalogue_crc(8)));
    s.write("a/deeper/two.mtx", image_with_crc(catalogue_crc(9)));
    s.write("b/notes.txt", "text");
    s.write("c/_noscan.Lumo", "");
    s.write("c/hidden.mtx", image_with_crc(catalogue_crc(10)));
    const std::vector<std::string> all =
        traced_calls(s, "scand", "openat,open,getcwd,chdir,fchdir,newfstatat,fstatat64,statx,stat,lstat,access");
    // From the walk's open of the start directory on.
    auto walk_start = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.rfind("openat(AT_FDCWD, \".\", O_RDONLY", 0) == 0;
    });
    ASSERT_NE(walk_start, all.end());
    const std::vector<std::string> calls(walk_start, all.end());
    for (const char* folder : {"\"a\"", "\"deeper\"", "\"b\"", "\"c\""})
        EXPECT_EQ(count_matching(calls, std::string("^openat\\(.*") + folder + ", O_RDONLY"), 1u) << folder;
    // Into each folder and back out of it, by descriptor only.
    EXPECT_EQ(count_matching(calls, "^fchdir\\("), 8u);
    EXPECT_EQ(count_matching(calls, "^chdir\\("), 1u);   // the driver's return to the start directory
    EXPECT_EQ(count_matching(calls, "^getcwd\\("), 0u);
    EXPECT_EQ(count_matching(calls, "\"\\.\\.?\""), 1u);   // the walk's own open of "."
    // The marker is opened where it is listed, never looked for elsewhere.
    EXPECT_EQ(count_matching(calls, "_noscan"), 2u);   // one examination and one open, in c
    EXPECT_EQ(count_matching(calls, "hidden\\.mtx"), 0u);
}

// The read-ahead covers the images the walk reads whole, in walk order, and
// nothing else: no container, no file of another extension, no image whose
// size no image has. Each image is opened once.
TEST(WalkCalls, ReadAheadAsksOnlyForWhatTheWalkReads) {
    ScanScenario s;
    std::vector<std::string> images;
    for (int i = 0; i < 40; ++i) {
        std::string name = "g" + std::to_string(100 + i) + ".mtx";
        s.write(name, image_with_crc(catalogue_crc(i % 90), 4000 + i));
        images.push_back(name);
    }
    s.write("big.mtx", std::string(60000, 'x'));
    s.write("small.mtx", std::string(100, 'x'));
    s.write("other.txt", std::string(5000, 'x'));
    s.write("sub/inner.mtx", image_with_crc(catalogue_crc(95)));
    // Out of the page cache, as after a reboot: the first read finds the
    // disk cold, and from the next file on the walk reads ahead.
    for (auto& e : fs::recursive_directory_iterator(s.start_dir)) {
        if (!e.is_regular_file()) continue;
        int fd = open(e.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
    const std::vector<std::string> calls = traced_calls(s, "scand", "openat,fadvise64");
    std::vector<std::string> advised;
    std::regex open_re("^openat\\([^,]*, \"([^\"]+)\""), advise_re("^fadvise64\\((\\d+), 0, (\\d+), POSIX_FADV_WILLNEED");
    std::map<std::string, std::string> name_of_fd;
    std::map<std::string, int> opens;
    for (const std::string& line : calls) {
        std::smatch m;
        if (std::regex_search(line, m, open_re)) {
            ++opens[m[1]];
            size_t eq = line.rfind("= ");
            if (eq != std::string::npos) name_of_fd[line.substr(eq + 2)] = m[1];
        } else if (std::regex_search(line, m, advise_re)) {
            advised.push_back(name_of_fd[m[1]]);
        }
    }
    // Walk order is the listing's order. The subfolder's one image is read
    // without asking ahead: alone in its folder, its read asks for as much.
    std::vector<std::string> expected;
    for (auto& e : fs::directory_iterator(s.start_dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(images.begin(), images.end(), name) != images.end()) expected.push_back(name);
    }
    EXPECT_EQ(std::count(advised.begin(), advised.end(), "inner.mtx"), 0);
    // All but the first, which finds the cache cold, and the odd one read
    // as it comes to look at the cache again; none out of turn.
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.begin());
    size_t matched = 0;
    for (const std::string& name : expected)
        if (matched < advised.size() && advised[matched] == name) ++matched;
    EXPECT_EQ(matched, advised.size()) << "asked ahead out of walk order";
    EXPECT_GE(advised.size(), expected.size() - 2);
    for (const std::string& name : images) EXPECT_EQ(opens[name], 1) << name;
    for (const char* name : {"big.mtx", "small.mtx", "other.txt"})
        EXPECT_EQ(std::count(advised.begin(), advised.end(), name), 0) << name;
    EXPECT_EQ(sorted_lines(s.listing()).size(), images.size() + 1);

    // With every file in memory now, nothing is asked ahead.
    s.forget_listing();
    const std::vector<std::string> warm = traced_calls(s, "scand", "fadvise64");
    EXPECT_EQ(count_matching(warm, "^fadvise64\\("), 0u);
    EXPECT_EQ(sorted_lines(s.listing()).size(), images.size() + 1);
}
