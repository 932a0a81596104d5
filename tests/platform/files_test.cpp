// File: text and binary reads, line reads, and rewrites that keep the old
// file until they are committed whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/test_seams.h"
#include "scratch.h"

using FilesTest = ScratchTest;

static std::vector<std::string> all_lines(File& f, size_t max_chars) {
    std::vector<std::string> lines;
    std::string line;
    while (f.read_line(line, max_chars)) lines.push_back(line);
    return lines;
}

TEST_F(FilesTest, TextModeFoldsCrLfOnlyAndBinaryKeepsBytes) {
    const std::string bytes("a\r\nb\rc\n\r\r\nd\0e\r", 14);
    write_file(dir / "t.txt", bytes);
    {
        File f = open_file(win("t.txt"), "r");
        ASSERT_TRUE(f);
        EXPECT_EQ(all_lines(f, 255), (std::vector<std::string>{"a\n", "b\rc\n", "\r\n", std::string("d\0e\r", 4)}));
    }
    {
        File f = open_file(win("t.txt"), "r");
        char buffer[32];
        size_t n = f.read(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), std::string("a\nb\rc\n\r\nd\0e\r", 12));
    }
    File f = open_file(win("t.txt"), "rb");
    char buffer[32];
    size_t n = f.read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), bytes);
    ASSERT_TRUE(f.seek(2, SEEK_SET));
    EXPECT_EQ(all_lines(f, 255), (std::vector<std::string>{"\n", "b\rc\n", "\r\r\n", std::string("d\0e\r", 4)}));
}

// A CR LF pair folds wherever it falls: across the pieces of read() and
// read_line() and across the stream's own buffer refills.
TEST_F(FilesTest, TextModeFoldsPairsSplitBetweenReads) {
    for (size_t at : {size_t(2), size_t(4095), size_t(8191), size_t(65535)}) {
        SCOPED_TRACE(at);
        std::string body(at, 'x');
        write_file(dir / "t.txt", body + "\r\ny\r\n");
        {
            File f = open_file(win("t.txt"), "r");
            std::string got(at + 1, '\0');
            ASSERT_EQ(f.read(got.data(), at), at);
            ASSERT_EQ(f.read(got.data() + at, 1), 1u);
            EXPECT_EQ(got, body + "\n");
            char rest[8];
            EXPECT_EQ(std::string(rest, f.read(rest, sizeof rest)), "y\n");
        }
        File f = open_file(win("t.txt"), "r");
        EXPECT_EQ(all_lines(f, at), (std::vector<std::string>{body, "\n", "y\n"}));
    }
}

// read_line takes what fgets takes with a buffer of max_chars + 1.
TEST_F(FilesTest, LongLinesComeInPieces) {
    write_file(dir / "l.txt", "abcdefg\nxyz\n12");
    File f = open_file(win("l.txt"), "rb");
    EXPECT_EQ(all_lines(f, 3), (std::vector<std::string>{"abc", "def", "g\n", "xyz", "\n", "12"}));
}

TEST_F(FilesTest, OpenFailures) {
    fs::create_directory(dir / "d");
    EXPECT_FALSE(open_file(win("missing"), "rb"));
    EXPECT_FALSE(open_file(win("d"), "r"));
    EXPECT_FALSE(open_file(win("d"), "w"));
    EXPECT_FALSE(open_file(win("nodir\\x.txt"), "w"));
    EXPECT_FALSE(open_file(win("x.txt"), "r+"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"d"});
}

TEST_F(FilesTest, PipesAreNotOpenedForReadingOrAppending) {
    // Opening a pipe without a writer would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "LumoMTX.db").c_str(), 0600), 0);
    EXPECT_FALSE(open_file(win("LumoMTX.db"), "rb"));
    EXPECT_FALSE(open_file(win("LumoMTX.db"), "r"));
    EXPECT_FALSE(open_file(win("LumoMTX.db"), "a"));
    EXPECT_FALSE(open_file("/dev/null", "a"));
}

// Appends take whole records only, each straight to the file; plain
// writes, which could leave part of a line, are refused.
TEST_F(FilesTest, AppendAddsWholeRecordsToTheEnd) {
    write_file(dir / "a.txt", "one\n");
    File f = open_file(win("a.txt"), "a");
    ASSERT_TRUE(f.append_record("two\n"));
    EXPECT_EQ(read_file(dir / "a.txt"), "one\ntwo\n");
    EXPECT_FALSE(f.write_text("three\n"));
    EXPECT_TRUE(f.append_record("three\nfour\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read_file(dir / "a.txt"), "one\ntwo\nthree\nfour\n");
    File r = open_file(win("a.txt"), "r");
    EXPECT_FALSE(r.append_record("x\n"));
}

// A record the system takes only part of is taken back whole, and the file
// takes nothing more. Two ways to a short write: the size limit a process
// may write to (the kernel's own short write, then EFBIG), and the test
// fault the Windows layer is tried with.
TEST_F(FilesTest, AppendCutShortLeavesTheFileAsItWas) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, old_action;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    write_file(dir / "log.txt", "kept line\n");
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    File f = open_file(win("log.txt"), "a");
    ASSERT_TRUE(f);
    const bool fitted = f.append_record("abc\n");
    const bool cut = f.append_record("a line too long\n");
    const bool after = f.append_record("x\n");
    const bool closed = f.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_TRUE(fitted);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(after);   // it would fit, but the file is given up
    EXPECT_FALSE(closed);
    EXPECT_EQ(read_file(dir / "log.txt"), "kept line\nabc\n");

    File g = open_file(win("log.txt"), "a");
    limit_append_room_for_testing(5);
    const bool first = g.append_record("1234\n");
    const bool second = g.append_record("5\n");
    limit_append_room_for_testing(UINT64_MAX);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(read_file(dir / "log.txt"), "kept line\nabc\n1234\n");
}

// A rewrite's temporary keeps the start of a long name, so that its own
// name still fits, and reads back as a temporary; each takes a new name.
TEST_F(FilesTest, TemporaryOfALongNameKeepsItsStartAndReadsBack) {
    const std::string long_name = std::string(240, 'n') + ".txt";
    File first = open_file(win(long_name), "w");
    File second = open_file(win(long_name), "w");
    ASSERT_TRUE(first && second);
    const std::vector<std::string> names = names_in(dir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("." + std::string(190, 'n') + ".tmp" + std::to_string(::getpid()), 0), 0u);
        EXPECT_TRUE(is_temporary_name(name));
    }
}

TEST_F(FilesTest, RewriteTakesTheNameOnlyWhenClosed) {
    write_file(dir / "list.txt", "old\r\n");
    File f = open_file(win("list.txt"), "w");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.write_text("new\n"));
    EXPECT_EQ(read_file(dir / "list.txt"), "old\r\n");
    std::vector<std::string> during = names_in(dir);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".list.txt.tmp", 0), 0u);

    File moved = std::move(f);
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(moved.close());
    EXPECT_EQ(read_file(dir / "list.txt"), "new\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"list.txt"});

    {
        File g = open_file(win("list.txt"), "wb");
        ASSERT_TRUE(g.write("\0\1", 2));
    }   // dropped without close(): discarded, the previous file stays
    EXPECT_EQ(read_file(dir / "list.txt"), "new\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"list.txt"});
    {
        File g = open_file(win("list.txt"), "w");
        ASSERT_TRUE(g.write_text("cut"));
        g = open_file(win("other.txt"), "w");   // assigned over: the same
        ASSERT_TRUE(g.write_text("other"));
        EXPECT_TRUE(g.close());
    }
    EXPECT_EQ(read_file(dir / "list.txt"), "new\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.txt", "other.txt"}));
    {
        File g = open_file(win("fresh.txt"), "w");
        ASSERT_TRUE(g.write_text("never published"));
    }
    EXPECT_FALSE(fs::exists(dir / "fresh.txt"));
}

// A rewrite whose writes fail (here: the file-size limit) leaves the old
// file as it was and no temporary file behind.
TEST_F(FilesTest, FailedRewriteKeepsTheOldFile) {
    write_file(dir / "db", "previous");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, old_action;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    File f = open_file(win("db"), "wb");
    ASSERT_TRUE(f);
    std::string big(100000, 'x');
    const bool written = f.write(big.data(), big.size());
    bool closed = f.close();

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(closed);
    EXPECT_EQ(read_file(dir / "db"), "previous");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"db"});
}

// A rewrite is refused where writing the file itself would be, and never
// replaces what is not a regular file: a pipe is written where it is.
TEST_F(FilesTest, RewriteOfReadOnlyFilesAndPipes) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(open_file(win("pipe"), "w"));   // no reader: refused, not waited for
    int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        File f = open_file(win("pipe"), "w");
        ASSERT_TRUE(f);
        EXPECT_TRUE(f.write_text("through"));
        EXPECT_TRUE(f.close());
    }
    char buffer[16];
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "through");
    EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"pipe"});

    write_file(dir / "kept.txt", "old");
    fs::permissions(dir / "kept.txt", fs::perms::owner_read);
    as_unprivileged_user(dir, [&] {
        EXPECT_FALSE(open_file(win("kept.txt"), "w"));
        EXPECT_EQ(read_file(dir / "kept.txt"), "old");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"kept.txt", "pipe"}));
    });
}

// A link planted in place of a file the program writes: to a file outside,
// to nothing yet, to a folder. No write mode goes through it; the link, and
// what it names, stay as they were, and no temporary file is left.
TEST_F(FilesTest, WritesNeverGoThroughALinkInTheFilesPlace) {
    fs::create_directory(dir / "outside");
    write_file(dir / "outside" / "victim.txt", "victim bytes");
    fs::create_directory(dir / "here");
    const struct {
        const char* what;
        const char* points_at;
    } links[] = {{"file", "../outside/victim.txt"}, {"nothing", "../outside/new.txt"}, {"folder", "../outside"}};
    for (const auto& link : links) {
        for (const char* mode : {"a", "ab", "w", "wb"}) {
            SCOPED_TRACE(std::string(link.what) + " " + mode);
            fs::create_symlink(link.points_at, dir / "here" / "list.txt");
            uint32_t error = PLATFORM_OK;
            File f = open_file(win("here\\list.txt"), mode, &error);
            EXPECT_FALSE(f.is_open());
            EXPECT_EQ(error, ERROR_STOPPED_ON_SYMLINK);
            EXPECT_FALSE(f.write_text("through"));
            EXPECT_FALSE(f.close());
            EXPECT_EQ(fs::read_symlink(dir / "here" / "list.txt"), link.points_at);
            EXPECT_EQ(names_in(dir / "here"), (std::vector<std::string>{"list.txt"}));
            EXPECT_EQ(names_in(dir / "outside"), (std::vector<std::string>{"victim.txt"}));
            EXPECT_EQ(read_file(dir / "outside" / "victim.txt"), "victim bytes");
            fs::remove(dir / "here" / "list.txt");
        }
    }
    // Reading through a link is no write: it still reads the file.
    fs::create_symlink("../outside/victim.txt", dir / "here" / "list.txt");
    uint32_t error = PLATFORM_OK;
    File f = open_file(win("here\\list.txt"), "r", &error);
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(error, PLATFORM_OK);
}

// A rewrite whose name is swapped for a link while it is being written:
// the new file does not take the link's place, the link and its file stay,
// and the temporary file goes.
TEST_F(FilesTest, RewriteWhoseNameTurnsIntoALinkIsDropped) {
    write_file(dir / "victim.txt", "victim bytes");
    write_file(dir / "list.txt", "old list");
    File f = open_file(win("list.txt"), "w");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f.write_text("new list"));
    fs::rename(dir / "list.txt", dir / "moved.txt");
    fs::create_symlink("victim.txt", dir / "list.txt");
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(fs::is_symlink(dir / "list.txt"));
    EXPECT_EQ(read_file(dir / "victim.txt"), "victim bytes");
    EXPECT_EQ(read_file(dir / "moved.txt"), "old list");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.txt", "moved.txt", "victim.txt"}));
}

TEST_F(FilesTest, StdinLineKeepsAtMostMaxChars) {
    write_file(dir / "in", "abcdefghijklmnopqrstuvwxyz\nsecond\nlast");
    ASSERT_NE(std::freopen((dir / "in").c_str(), "r", stdin), nullptr);
    std::string line;
    EXPECT_TRUE(read_stdin_line(line, 15));
    EXPECT_EQ(line, "abcdefghijklmno");
    EXPECT_TRUE(read_stdin_line(line, 15));
    EXPECT_EQ(line, "second");
    EXPECT_TRUE(read_stdin_line(line, 15));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(read_stdin_line(line, 15));
    std::freopen("/dev/null", "r", stdin);
}

static void raise_flag(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

// The wait ends once the thread has run through, and a second wait (or one
// for a thread never started) returns at once.
TEST(Thread, JoinWaitsForTheThreadToEnd) {
    std::atomic<bool> flag{false};
    ThreadHandle thread;
    ASSERT_EQ(start_thread(raise_flag, &flag, thread), PLATFORM_OK);
    join_thread(thread);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(thread.native, nullptr);
    join_thread(thread);
    ThreadHandle never;
    join_thread(never);
}
