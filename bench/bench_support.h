// Helpers for the benchmarks: running a program with its wall time and peak
// memory (directly, or from a launcher forked while the bench is small),
// writing files, splitting long argument lists, medians, a scratch folder,
// and installing the program in a directory of its own.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/scratch_folder.h"

namespace bench {

struct Timing {
    double seconds = 0;
    long max_rss_kb = 0;
    int status = -1;
};

// Starts argv in dir with standard input from /dev/null and both outputs
// discarded. Returns the child's id, or -1.
inline pid_t start_program(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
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
    return pid;
}

// Waits for one child (or any child with -1); the exit status, or -1 when
// it did not exit normally.
inline int wait_program(pid_t pid, struct rusage* usage = nullptr, pid_t* which = nullptr) {
    int status = 0;
    struct rusage ignored;
    pid_t got;
    while ((got = wait4(pid, &status, 0, usage ? usage : &ignored)) < 0 && errno == EINTR) {
    }
    if (which) *which = got;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs argv in dir; wall time measured here, peak memory from wait4.
inline Timing run_program(const std::vector<std::string>& args, const std::string& dir) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = start_program(args, dir);
    Timing t;
    if (pid < 0) return t;
    struct rusage usage {};
    t.status = wait_program(pid, &usage);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.max_rss_kb = usage.ru_maxrss;
    return t;
}

// Runs each command in turn; the times add up, the worst status and the
// largest peak are kept.
inline Timing run_programs(const std::vector<std::vector<std::string>>& commands, const std::string& dir) {
    Timing total;
    total.status = 0;
    for (const auto& cmd : commands) {
        Timing t = run_program(cmd, dir);
        total.seconds += t.seconds;
        total.max_rss_kb = std::max(total.max_rss_kb, t.max_rss_kb);
        if (t.status != 0) total.status = t.status;
    }
    return total;
}

// Writes or reads exactly n bytes on a socket; false when it ends.
inline bool send_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool receive_all(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t k = read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Starts programs from a process forked before the bench grows: a child's
// peak resident size counts the pages of the process it was forked from,
// so one forked from the bench, with its trees and archives, would not show
// the program's own. run() runs the commands of one request in turn (as
// run_programs) and answers with their Timing. A request is the folder,
// then the count of commands, each as its count of words and the words
// (a length and the bytes).
struct Launcher {
    int fd = -1;
    pid_t pid = -1;

    static bool receive_word(int fd, std::string& w) {
        uint32_t n = 0;
        if (!receive_all(fd, &n, sizeof n)) return false;
        w.assign(n, '\0');
        return n == 0 || receive_all(fd, w.data(), n);
    }

    [[noreturn]] static void serve(int fd) {
        for (;;) {
            std::string dir;
            uint32_t commands = 0;
            if (!receive_word(fd, dir) || !receive_all(fd, &commands, sizeof commands)) _exit(0);
            std::vector<std::vector<std::string>> list(commands);
            for (auto& cmd : list) {
                uint32_t words = 0;
                if (!receive_all(fd, &words, sizeof words)) _exit(0);
                cmd.resize(words);
                for (std::string& word : cmd)
                    if (!receive_word(fd, word)) _exit(0);
            }
            Timing t = run_programs(list, dir);
            if (!send_all(fd, &t, sizeof t)) _exit(0);
        }
    }

    bool start() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        std::fflush(nullptr);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(pair[0]);
            serve(pair[1]);
        }
        close(pair[1]);
        fd = pair[0];
        return true;
    }

    bool send_word(const std::string& w) const {
        uint32_t n = uint32_t(w.size());
        return send_all(fd, &n, sizeof n) && send_all(fd, w.data(), w.size());
    }

    // Ends the bench when the launcher has gone.
    Timing run(const std::vector<std::vector<std::string>>& commands, const std::string& dir) const {
        bool sent = send_word(dir);
        uint32_t count = uint32_t(commands.size());
        sent = sent && send_all(fd, &count, sizeof count);
        for (const auto& cmd : commands) {
            uint32_t words = uint32_t(cmd.size());
            sent = sent && send_all(fd, &words, sizeof words);
            for (const std::string& w : cmd) sent = sent && send_word(w);
        }
        Timing t;
        if (!sent || !receive_all(fd, &t, sizeof t)) {
            std::fprintf(stderr, "the launcher has gone\n");
            std::exit(1);
        }
        return t;
    }

    ~Launcher() {
        if (fd < 0) return;
        close(fd);
        wait_program(pid);
    }
};

// head followed by every argument, on one command line where the system
// allows it, else in as few commands as fit.
inline std::vector<std::vector<std::string>> batch_commands(const std::vector<std::string>& head,
                                                            const std::vector<std::string>& args) {
    long arg_max = sysconf(_SC_ARG_MAX);
    size_t budget = arg_max > 0 ? size_t(arg_max) / 2 : 65536;
    size_t head_cost = 16;
    for (const std::string& h : head) head_cost += h.size() + 1 + sizeof(char*);
    std::vector<std::vector<std::string>> commands;
    size_t used = budget;
    for (const std::string& a : args) {
        size_t cost = a.size() + 1 + sizeof(char*);
        if (used + cost > budget) {
            commands.push_back(head);
            used = head_cost;
        }
        commands.back().push_back(a);
        used += cost;
    }
    return commands;
}

inline bool write_whole(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, data, size) == ssize_t(size);
    return close(fd) == 0 && ok;
}

// Reads a whole file into out (resized to fit). False when it cannot.
inline bool read_whole(const std::string& path, std::vector<unsigned char>& out) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    size_t used = 0;
    for (;;) {
        if (out.size() - used < 65536) out.resize(used + 65536);
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            out.resize(used);
            return n == 0;
        }
        used += size_t(n);
    }
}

// Sums what the disks have written and discarded so far, from
// /proc/diskstats (0 where it cannot be read).
inline uint64_t disk_writes_so_far() {
    std::ifstream stats("/proc/diskstats");
    uint64_t total = 0;
    std::string line;
    while (std::getline(stats, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string field; in >> field;) fields.push_back(field);
        // After major, minor and name: writes completed is the fifth field,
        // discards completed the twelfth (kernels since 4.18).
        for (size_t field : {size_t(7), size_t(14)})
            if (fields.size() > field) total += std::strtoull(fields[field].c_str(), nullptr, 10);
    }
    return total;
}

// Waits until the disks have written and discarded nothing for a second,
// at most half a minute: a removed tree of many files keeps the file
// system writing back and discarding for a while, which would otherwise
// land in the timed runs of whatever comes next.
inline void settle_disks() {
    sync();
    uint64_t last = disk_writes_so_far();
    for (int second = 0; second < 30; ++second) {
        sleep(1);
        uint64_t now = disk_writes_so_far();
        if (now == last) return;
        last = now;
    }
}

// A scratch folder under a base directory, removed with all it holds when
// the benchmark ends, or kept and named (as `what`) for a look afterwards.
struct ScratchRoot {
    std::string root;
    bool keep = false;
    const char* what = "files";

    bool make(const std::string& base, const std::string& prefix) {
        try {
            root = make_scratch_folder(prefix, base).string();
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return false;
        }
    }
    ~ScratchRoot() {
        if (root.empty()) return;
        if (keep) {
            std::printf("%s kept in %s\n", what, root.c_str());
            return;
        }
        if (!remove_scratch_folder(root)) std::fprintf(stderr, "could not remove %s\n", root.c_str());
        settle_disks();
    }
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A hard link where possible, so the program in the benchmark is the very
// file that was built; a copy otherwise.
inline bool copy_binary(const std::string& from, const std::string& to, bool may_link = true) {
    if (may_link && link(from.c_str(), to.c_str()) == 0) return true;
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

// Installs a program as a package does: a copy without its symbols and
// debug information, which a cold run would otherwise read from disk with
// the code. Says so and keeps the copy as built when strip fails.
inline bool install_stripped(const std::string& from, const std::string& to) {
    unlink(to.c_str());
    if (!copy_binary(from, to, false)) return false;
    if (run_program({"strip", to}, ".").status != 0)
        std::fprintf(stderr, "strip failed; %s is timed as built\n", to.c_str());
    return true;
}

inline std::string self_path(const char* fallback) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return fallback;
    buf[n] = '\0';
    return buf;
}

// The lines of a scan listing and the xor of the CRCs they give.
inline bool read_listing(const std::string& path, unsigned long& lines, uint32_t& crc_xor) {
    std::vector<unsigned char> text;
    lines = 0;
    crc_xor = 0;
    if (!read_whole(path, text)) return false;
    std::string s(text.begin(), text.end());
    for (size_t at = 0; at < s.size();) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        if (nl - at > 9 && s[at] == '"') {
            crc_xor ^= uint32_t(std::strtoul(s.substr(at + 1, 8).c_str(), nullptr, 16));
            ++lines;
        }
        at = nl + 1;
    }
    return true;
}

}  // namespace bench
