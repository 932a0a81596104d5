// Helpers for the tests: a scratch program directory and start directory
// with the built program in it, a way to run it as a user would, and
// images made to carry a chosen CRC-32.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace fs = std::filesystem;

struct LumoResult {
    int status = -1;      // exit status, or -signal when it was killed
    std::string out;
    std::string err;
    long peak_rss_kb = 0;     // the run's largest resident size
    double cpu_seconds = 0;   // user and system time the run used
};

// Ceilings the system enforces on a run: more CPU time ends it with
// SIGXCPU or SIGKILL, more address space makes its allocations fail.
// Zero leaves that resource unlimited.
struct RunLimits {
    long cpu_seconds = 0;
    long address_space_mb = 0;
    long file_size_bytes = 0;   // no file may grow past this (RLIMIT_FSIZE)
};

// Which build the scenarios run. By default the program built beside the
// tests; with LUMO_TEST_PROGRAM set (a Windows build) it is started through
// LUMO_TEST_RUNNER (scripts/wine-run.sh, which also makes a start that wine
// botched again), and its output and text files are read with CR LF folded
// to LF.
struct ProgramUnderTest {
    std::string program;   // the file installed into each scenario
    std::string runner;    // started first with the program as argument, or empty
    bool windows = false;
};
const ProgramUnderTest& program_under_test();

// A host path as the program under test reports it: backslashes, and
// under wine the Z: drive that maps the host's root.
std::string reported_path(const fs::path& path);

// The plain files of a directory in the order the program under test meets
// them: the host's order, or on Windows by name with letters in upper case,
// as NTFS (and wine) list a directory.
std::vector<std::string> listing_order(const fs::path& dir);

// Every name in a directory (files, folders and links alike; no descent),
// sorted: what a run left there.
std::vector<std::string> names_in(const fs::path& dir);

// CR LF line ends as LF; a lone CR stays.
std::string fold_crlf(std::string_view text);

// A temporary root holding "prog" (with the program installed in it) and
// "start" (the directory runs start in). Removed again at the end.
class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    fs::path root, program_dir, start_dir;
    // The HOME of the runs of a native build ("home", beside "prog"), with
    // no XDG folders set, so that the user's own folders are the
    // scenario's; `environment` then sets or replaces variables of a run.
    fs::path home_dir;
    std::vector<std::pair<std::string, std::string>> environment;

    // When set, runs start the program as an ordinary user (nobody) if the
    // tests run as root, so that permission bits apply to it.
    bool unprivileged = false;
    // Applied to every run of the program.
    RunLimits limits;
    // Opens the scratch tree to that user: the program directory, the
    // start directory and the home its own (tests of a folder it may not
    // write take the right away again).
    void share_with_unprivileged_user() const;

    // Runs the program in start_dir (or in cwd, relative to start_dir).
    // kill_after_us > 0 sends SIGKILL after that many microseconds.
    LumoResult run(const std::vector<std::string>& args, const std::string& input = "\n",
                   const fs::path& cwd = {}, long kill_after_us = 0) const;

    // Files relative to start_dir. read() gives a file's bytes as they are,
    // except that the text files a Windows build writes (every one is named
    // ".txt") come with their CR LF folded to LF.
    void write(const fs::path& relative, std::string_view bytes) const;
    std::string read(const fs::path& relative) const;
    // The program's file name in program_dir.
    std::string program_name() const;
    bool exists(const fs::path& relative) const;
    // Every entry below start_dir, relative, sorted; directories end in "/".
    std::vector<std::string> tree() const;

private:
    LumoResult run_once(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
                        long kill_after_us) const;
};

// Runs checks as an ordinary user, so that permission bits bind them. As
// root: `tree` (and everything below it) is handed to that user, and the
// checks run in a forked child that has dropped to it; their failures are
// printed by the child and reported to the calling test through its exit
// status. As another user the checks simply run here.
void as_unprivileged_user(const fs::path& tree, const std::function<void()>& checks);

// Byte-exact file helpers for any path.
void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

uint32_t crc32_of(std::string_view bytes);

// Appends the four bytes that give data the wanted CRC-32.
void force_crc(std::string& data, uint32_t wanted);

// An image of size bytes (at least 8) that passes the format test (it
// begins FF 10) and has the given CRC-32. seed varies the filler.
std::string image_with_crc(uint32_t crc, size_t size = 4096, unsigned seed = 0);

// The catalogue's CRC of an entry, and its canonical name.
uint32_t catalogue_crc(int entry);
std::string catalogue_name(int entry);
