// Archives from the test writer, extracted by the system's unar: every
// symbol kind and mode of the version 2.0 stream must come back as exactly
// the bytes the writer meant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rar/writer/rar_writer.h"

namespace fs = std::filesystem;
using namespace rarw;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output and error together
};

// Runs a program without a shell, so no name needs quoting.
ToolRun run_tool(const std::vector<std::string>& argv) {
    ToolRun r;
    int pipefd[2];
    if (::pipe(pipefd) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class UnarTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "lumo-rarwriter-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path write_archive(const Bytes& archive) {
        fs::path p = dir / ("a" + std::to_string(++count) + ".rar");
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        return p;
    }

    // Extracts with unar into a new folder; every regular file found, by
    // its path relative to that folder.
    std::map<std::string, Bytes> extract(const Bytes& archive, ToolRun* run = nullptr) {
        fs::path a = write_archive(archive);
        fs::path out = dir / ("out" + std::to_string(count));
        fs::create_directory(out);
        ToolRun r = run_tool({"unar", "-q", "-f", "-D", "-nr", "-o", out.string(), a.string()});
        if (run) *run = r;
        std::map<std::string, Bytes> files;
        for (auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            files[fs::relative(e.path(), out).string()] = b;
        }
        return files;
    }

    // lsar -t: unar's own integrity test (checks the stored CRCs).
    ToolRun test_archive(const Bytes& archive) { return run_tool({"lsar", "-t", write_archive(archive).string()}); }

    // The archive extracts without complaint to exactly these members, and
    // its CRCs check.
    void expect_extracts(const Bytes& archive, const std::map<std::string, Bytes>& want) {
        ToolRun r;
        auto got = extract(archive, &r);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(got.size(), want.size()) << r.out;
        for (auto& [name, bytes] : want) {
            auto it = got.find(name);
            if (it == got.end()) {
                ADD_FAILURE() << "missing member " << name << "\n" << r.out;
                continue;
            }
            EXPECT_EQ(it->second.size(), bytes.size()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        ToolRun t = test_archive(archive);
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_NE(t.out.find(" 0 failed"), std::string::npos) << t.out;
    }

    fs::path dir;
    int count = 0;
};

Bytes text(const std::string& s) { return to_bytes(s); }

Bytes random_bytes(size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng() % unsigned(alphabet));
    return b;
}

}  // namespace

TEST_F(UnarTest, StoredMember) {
    RarArchiveBuilder b;
    b.add_stored("A.MTX", text("hello"));
    expect_extracts(b.bytes(), {{"A.MTX", text("hello")}});
}

TEST_F(UnarTest, LiteralsAndOneMatch) {
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    s.tables(TableSet::lz_all(), false);
    s.literal('A');
    s.match_class(10, 1);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.output(), Bytes(11, 'A'));
    b.add_stream("A.MTX", s);
    expect_extracts(b.bytes(), {{"A.MTX", Bytes(11, 'A')}});
}

TEST_F(UnarTest, GreedyCompressor) {
    RarArchiveBuilder b;
    Bytes data = random_bytes(20000, 1, 4);
    ASSERT_TRUE(b.add_compressed("A.MTX", data));
    expect_extracts(b.bytes(), {{"A.MTX", data}});
}
