// Test helpers: scratch directories, running the program, CRC-forced images.
#include "support/lumo_test.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <zlib.h>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"

const ProgramUnderTest& program_under_test() {
    // Worked out on the first call and kept, so later changes to the environment variables have no
    // effect on it.
    static const ProgramUnderTest chosen = [] {
        ProgramUnderTest p;
        p.program = LUMO_BINARY;
#ifdef _WIN32
        p.windows = true;   // the tests themselves run on Windows (or wine)
#endif
        const char* program = std::getenv("LUMO_TEST_PROGRAM");
        // An empty variable counts as unset. The runner is looked up only along with a program,
        // and a program named this way is taken to be a Windows one.
        if (program != nullptr && *program != '\0') {
            p.program = program;
            const char* runner = std::getenv("LUMO_TEST_RUNNER");
            p.runner = runner != nullptr ? runner : "";
            p.windows = true;
        }
        return p;
    }();
    return chosen;
}

std::string reported_path(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    // Wine shows the Unix root as drive Z:, so /tmp/a becomes Z:\tmp\a for a Windows program and
    // \tmp\a otherwise. A path that starts with a drive letter gets no prefix.
    if (program_under_test().windows && !text.empty() && text[0] == '\\') text = "Z:" + text;
    return text;
}

std::vector<std::string> listing_order(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // Without Windows the names keep the order the directory gives them. For Windows they are
    // compared in upper case, which decides where '_' falls: it lies between 'Z' and 'a', so "aab"
    // comes before "a_b". Only ASCII letters are folded.
    if (program_under_test().windows) {
        auto upper = [](std::string t) {
            for (char& c : t)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            return t;
        };
        std::stable_sort(names.begin(), names.end(),
                         [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    }
    return names;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorted by byte value, so capitals come before small letters; directories are listed too.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fold_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Drops a '\r' only when '\n' comes right after it: "a\r\r\n" becomes "a\r\n", and a lone '\r'
    // stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

std::string Scenario::program_name() const { return program_under_test().windows ? "LumoMTX.exe" : "LumoMTX"; }

Scenario::Scenario() {
    root = make_scratch_folder();
    program_dir = root / "prog";
    start_dir = root / "start";
    home_dir = root / "home";
    fs::create_directories(home_dir);
    fs::create_directories(program_dir);
    fs::create_directories(start_dir);
    std::error_code ec;
    const std::string& program = program_under_test().program;
    // A hard link saves copying the program for each scenario. It fails across file systems, for
    // one, and then a copy is made. A linked program shares its contents with the built one, so a
    // test must not write into it in place.
    fs::create_hard_link(program, program_dir / program_name(), ec);
    if (ec) fs::copy_file(program, program_dir / program_name());
}

Scenario::~Scenario() { remove_scratch_folder(root); }

// Wine now and then reports trouble of its own with its server as a process
// ends ("wine client error:..."); that line is the runner's, not the
// program's. So is the runner's note on a start it made again
// (scripts/wine-run.sh), which is passed on to the test's own standard
// error, so that the test logs tell how often wine needed one.
static std::string without_runner_noise(std::string err) {
    // Cuts from the message to the end of its line, newline included; text before it on that line
    // is kept and joins the next line.
    for (size_t at; (at = err.find("wine client error:")) != std::string::npos;) {
        size_t end = err.find('\n', at);
        err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    for (size_t at = 0; (at = err.find("wine-run: ", at)) != std::string::npos;) {
        // The note counts only at the start of a line; elsewhere the text is left and the search
        // moves on. After an erase `at` stays put, since the next line has moved there.
        if (at > 0 && err[at - 1] != '\n') {
            ++at;
            continue;
        }
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        std::fprintf(stderr, "%s", err.substr(at, end - at).c_str());
        err.erase(at, end - at);
    }
    return err;
}

LumoResult Scenario::run(const std::vector<std::string>& args, const std::string& input,
                         const fs::path& cwd, long kill_after_us) const {
    LumoResult result = run_once(args, input, cwd, kill_after_us);
    if (program_under_test().windows) {
        result.out = fold_crlf(result.out);
        result.err = without_runner_noise(fold_crlf(result.err));
    }
    return result;
}

#ifndef _WIN32
// The id of "nobody" on Debian.
static constexpr uid_t UNPRIVILEGED_ID = 65534;

void Scenario::share_with_unprivileged_user() const {
    // Another user must be able to pass through the scratch root to reach the folders below it.
    // This is done even when the test is not root and the ownership changes below are skipped.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(program_dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) return;
    // The iterator does not visit `start_dir` itself, hence the separate chown after the loop.
    // lchown changes a link rather than its target. What root creates here later still belongs to
    // root, so the inputs have to be written before this call.
    for (auto it = fs::recursive_directory_iterator(start_dir); it != fs::end(it); ++it)
        if (lchown(it->path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("lchown failed");
    if (chown(start_dir.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("chown failed");
    // The program's folder is the user's too, as for a program the user
    // put in a folder of their own: its database stays there.
    if (chown(program_dir.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("chown failed");
    for (auto it = fs::recursive_directory_iterator(home_dir); it != fs::end(it); ++it)
        if (lchown(it->path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("lchown failed");
    if (chown(home_dir.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("chown failed");
}

void as_unprivileged_user(const fs::path& tree, const std::function<void()>& checks) {
    // Without root there is no user to switch to, and the checks run in this process. As root they
    // run in a forked child, so whatever they change in memory is lost to the caller.
    if (geteuid() != 0) {
        checks();
        return;
    }
    if (lchown(tree.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("lchown failed");
    for (auto it = fs::recursive_directory_iterator(tree); it != fs::end(it); ++it)
        if (lchown(it->path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) throw std::runtime_error("lchown failed");
    // Buffered output would be copied by the fork and printed twice.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The user id goes last: without root the process could no longer change its groups. Exit
        // status 125 tells the parent that the switch itself failed.
        if (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED_ID) != 0 || setuid(UNPRIVILEGED_ID) != 0) _exit(125);
        checks();
        std::fflush(stdout);
        // Failures recorded in the child do not reach the parent's test result, so the exit status
        // carries them. A failure from before the fork is inherited and counts here too. _exit
        // skips the cleanup that belongs to the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 125)
        ADD_FAILURE() << "the unprivileged child could not run (status " << status << ")";
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "checks run as an ordinary user failed (see above)";
}

static void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

LumoResult Scenario::run_once(const std::vector<std::string>& args, const std::string& input,
                              const fs::path& cwd, long kill_after_us) const {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    // `cwd` is taken relative to `start_dir`; an absolute path replaces it.
    fs::path dir = cwd.empty() ? start_dir : start_dir / cwd;
    std::string program = (program_dir / program_name()).string();
    std::string runner = program_under_test().runner;
    // Holds pointers into `runner`, `program` and `copies`, which must stay unchanged until
    // execve. The first entry is the file executed, without a search of PATH, so a runner has to
    // be given as a path.
    std::vector<char*> argv;
    if (!runner.empty()) argv.push_back(runner.data());
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The run's environment is made before the fork: a test may have a
    // thread of its own busy with files, which can hold the allocator's lock
    // at the fork, and the child would then wait for it for ever.
    std::vector<std::string> variables;
    auto drop = [&](std::string_view name) {
        std::erase_if(variables, [&](const std::string& v) {
            // Matches the whole name up to '=': dropping HOME leaves a variable such as HOMEPAGE
            // alone.
            return v.size() > name.size() && v[name.size()] == '=' && v.compare(0, name.size(), name) == 0;
        });
    };
    auto put = [&](std::string_view name, const std::string& value) {
        drop(name);
        variables.push_back(std::string(name) + "=" + value);
    };
    for (char** v = environ; *v != nullptr; ++v) variables.push_back(*v);
    // Wine keeps its own HOME: its prefix and server live there.
    if (runner.empty()) {
        put("HOME", home_dir.string());
        drop("XDG_DATA_HOME");
        drop("XDG_CONFIG_HOME");
    } else if (kill_after_us == 0) {
        // A start that wine botched is made again by the runner; a run
        // that is to be killed is not, so that the signal reaches wine.
        put("LUMO_WINE_AGAIN", "1");
    } else {
        drop("LUMO_WINE_AGAIN");
    }
    // Applied last, so the scenario's own variables win over everything set above.
    for (const auto& [name, value] : environment) put(name, value);
    // Pointers are taken once `variables` is complete, since adding or erasing entries can move
    // the strings.
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals must go after the dup2 calls. A child that kept the write end of its own
        // input would never see that input end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED_ID) != 0 || setuid(UNPRIVILEGED_ID) != 0) _exit(125);
        }
        // Entered after the change of user, so the folder must be open to that user. The statuses
        // 124 to 127 mark a failed limit, user change, chdir or execve; the test sees them as the
        // program's exit status.
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (limits.cpu_seconds > 0) {
            // The soft limit sends SIGXCPU, and the hard one kills the program a second later if
            // it is still running.
            rlimit cpu{rlim_t(limits.cpu_seconds), rlim_t(limits.cpu_seconds + 1)};
            if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(124);
        }
        if (limits.address_space_mb > 0) {
            // Megabytes to bytes: 512 << 20 is 536870912.
            rlim_t bytes = rlim_t(limits.address_space_mb) << 20;
            rlimit as{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &as) != 0) _exit(124);
        }
        if (limits.file_size_bytes > 0) {
            rlimit fsize{rlim_t(limits.file_size_bytes), rlim_t(limits.file_size_bytes)};
            if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(124);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's copies of the write ends open, reading the outputs would not come to an
    // end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A program that exits without reading its input would otherwise end the test process by
    // SIGPIPE; now the write fails instead. The setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // Blocking calls could deadlock: the test stuck writing input while the program is stuck on a
    // full output pipe.
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);
    int in_fd = in_pipe[1];
    // With no input the program gets end of file at once.
    if (input.empty()) { close(in_fd); in_fd = -1; }

    LumoResult result;
    auto start = std::chrono::steady_clock::now();
    bool killed = false;
    int open_outputs = 2;
    char buffer[65536];
    int status = 0;
    rusage usage{};
    bool exited = false;
    while (open_outputs > 0) {
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        int timeout_ms = 100;
        // Until the kill is due the loop polls without waiting, since a sleep of up to 100 ms
        // would miss a moment given in microseconds.
        if (kill_after_us > 0 && !killed) timeout_ms = 0;
        // The input comes last so that a count of 2 leaves it out. A closed output is -1, which
        // poll skips.
        poll(fds, in_fd >= 0 ? 3 : 2, timeout_ms);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            else if (n == 0 || errno != EAGAIN) {
                // Reached at the end of the output or on a real error; EAGAIN merely means nothing
                // is there yet.
                close(fds[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --open_outputs;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
            // The pipe may take part of the input; the next round goes on from `written`. Closing
            // it after the last byte gives the program its end of file.
            if (n > 0) written += size_t(n);
            if (n < 0 || written == input.size()) { close(in_fd); in_fd = -1; }
        }
        if (kill_after_us > 0 && !killed) {
            auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start).count();
            // Sent before the wait4 below, and the loop ends once that has collected the process,
            // so the signal cannot hit a reused process id. After the kill the loop goes on to
            // gather the output.
            if (elapsed >= kill_after_us) { kill(pid, SIGKILL); killed = true; }
        }
        // Once the program has ended, what it wrote is all in the pipes: a
        // process it left behind (wine's own services) may keep them open,
        // so they are drained rather than read to their end.
        if (!exited && wait4(pid, &status, WNOHANG, &usage) == pid) exited = true;
        if (exited) {
            for (int* fd : {&out_pipe[0], &err_pipe[0]}) {
                if (*fd < 0) continue;
                // The pipes do not block, so this stops at EAGAIN even when another process still
                // holds the write end.
                ssize_t n;
                while ((n = ::read(*fd, buffer, sizeof buffer)) > 0) (fd == &out_pipe[0] ? result.out : result.err).append(buffer, size_t(n));
                close(*fd);
                *fd = -1;
            }
            break;
        }
    }
    if (in_fd >= 0) close(in_fd);
    // Both outputs can close before the program exits; then this waits for it.
    if (!exited) wait4(pid, &status, 0, &usage);
    result.peak_rss_kb = usage.ru_maxrss;
    result.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // An exit status is given as it is, a signal as its negative number: a run ended by SIGKILL
    // gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}
#endif  // the Windows versions are in process_win32.cpp

void Scenario::write(const fs::path& relative, std::string_view bytes) const {
    fs::path path = start_dir / relative;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

std::string Scenario::read(const fs::path& relative) const {
    std::string bytes = read_file(start_dir / relative);
    // Just .txt files have their line ends folded, so that other files are compared byte for byte.
    // The extension must be in lower case.
    if (program_under_test().windows && relative.extension() == ".txt") return fold_crlf(bytes);
    return bytes;
}

bool Scenario::exists(const fs::path& relative) const { return fs::exists(start_dir / relative); }

std::vector<std::string> Scenario::tree() const {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(start_dir)) {
        // Forward slashes on every platform, and a trailing one for directories, so an empty
        // folder shows as "sub/" and differs from a file named "sub".
        std::string rel = fs::relative(e.path(), start_dir).generic_string();
        if (e.is_directory()) rel += "/";
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path.string());
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing file throws rather than reading as empty.
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(f), {});
}

uint32_t crc32_of(std::string_view bytes) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// The CRC register after a byte is (reg >> 8) ^ T[(reg ^ byte) & 0xff], and
// the top byte of T[i] differs for every i. So from the wanted final register
// the four table indices can be read off backwards, one top byte at a time;
// running forwards with those indices gives the four bytes to append.
void force_crc(std::string& data, uint32_t wanted) {
    uint32_t table[256];
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        index_of_top[c >> 24] = uint8_t(i);
    }
    // CRC-32 inverts the register at the end, so inverting the checksum gives the register back.
    // For empty data the CRC is 0 and this gives the starting value, 0xFFFFFFFF.
    uint32_t reg = ~crc32_of(data);
    uint32_t target = ~wanted;
    uint8_t idx[4];
    uint32_t r = target;
    // Each step back loses one low byte of the register: 32 known bits, then 24, 16 and 8. The
    // lookup needs just the top byte, so four steps are as far as it can go.
    for (int k = 3; k >= 0; --k) {
        idx[k] = index_of_top[r >> 24];
        r = (r ^ table[idx[k]]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        // The index is the low byte of the register XOR the data byte, so XOR with the register
        // gives the byte to append. After the fourth, the register equals `target`.
        data.push_back(char(uint8_t((reg ^ idx[k]) & 0xff)));
        reg = (reg >> 8) ^ table[idx[k]];
    }
}

std::string image_with_crc(uint32_t crc, size_t size, unsigned seed) {
    // Leaves four bytes for force_crc, so the result is exactly `size` long. `size` must be at
    // least 6, as two fixed bytes are written first.
    std::string data(size - 4, '\0');
    data[0] = char(0xFF);
    data[1] = 0x10;
    // The same arguments give the same bytes, while another seed gives a different image with the
    // same CRC and size.
    uint32_t x = 0x9E3779B9u * (seed + 1) ^ crc;
    for (size_t i = 2; i < data.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of this generator repeat after short periods;
        // the lowest merely alternates.
        data[i] = char(x >> 24);
    }
    force_crc(data, crc);
    return data;
}

uint32_t catalogue_crc(int entry) {
    // An entry starts with its CRC as eight hexadecimal digits, so "000000FF" reads as 255.
    // `entry` is not checked against the size of the catalogue.
    return uint32_t(std::strtoul(std::string(catalogue_texts()[size_t(entry)], 8).c_str(), nullptr, 16));
}

// The name starts at character 9, after the eight digits and one separator.
std::string catalogue_name(int entry) { return catalogue_texts()[size_t(entry)] + 9; }
