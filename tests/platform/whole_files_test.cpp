// Reading a file whole: what it delivers for files longer, shorter and as
// long as the buffer, and what it refuses without waiting or touching the
// buffer.
#include <sys/stat.h>

#include <vector>

#include "scratch.h"

using WholeFilesTest = ScratchTest;

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
    return s;
}

std::string as_text(const std::vector<uint8_t>& buffer, size_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

}  // namespace

TEST_F(WholeFilesTest, DeliversWhatTheFileHoldsUpToTheBuffer) {
    struct Case {
        size_t file_size, buffer_size, count;
        WholeFileOutcome outcome;
    };
    const Case cases[] = {
        {5000, 5000, 5000, WholeFileOutcome::COMPLETE},
        {8000, 5000, 5000, WholeFileOutcome::COMPLETE},   // grown: only the buffer's worth
        {4096, 8192, 4096, WholeFileOutcome::SHORT},      // shrunk
        {0, 3000, 0, WholeFileOutcome::SHORT},
        {200000, 200000, 200000, WholeFileOutcome::COMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_size) + " into " + std::to_string(c.buffer_size));
        const std::string bytes = pattern(c.file_size);
        write_file(dir / "f.mtx", bytes);
        std::vector<uint8_t> buffer(c.buffer_size, 0xEE);
        WholeFileResult r = read_whole_file(win("f.mtx"), buffer);
        EXPECT_EQ(r.outcome, c.outcome);
        ASSERT_EQ(r.count, c.count);
        EXPECT_EQ(as_text(buffer, r.count), bytes.substr(0, c.count));
        // Nothing past what was read is touched.
        for (size_t i = r.count; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    }
    // A link to a file reads as the file.
    write_file(dir / "target.mtx", "linked");
    fs::create_symlink("target.mtx", dir / "link.mtx");
    std::vector<uint8_t> buffer(6);
    WholeFileResult r = read_whole_file(win("link.mtx"), buffer);
    EXPECT_EQ(r.outcome, WholeFileOutcome::COMPLETE);
    EXPECT_EQ(as_text(buffer, r.count), "linked");
}

// A pipe without a writer would block an ordinary open for ever.
TEST_F(WholeFilesTest, RefusesWhatIsNoPlainFile) {
    ASSERT_EQ(::mkfifo((dir / "pipe.mtx").c_str(), 0600), 0);
    fs::create_directory(dir / "sub.mtx");
    fs::create_symlink("gone", dir / "dangling.mtx");
    for (const char* name : {"pipe.mtx", "sub.mtx", "dangling.mtx", "missing.mtx"}) {
        std::vector<uint8_t> buffer(4000, 0xEE);
        WholeFileResult r = read_whole_file(win(name), buffer);
        EXPECT_EQ(r.outcome, WholeFileOutcome::NOT_OPENED) << name;
        EXPECT_EQ(r.count, 0u) << name;
        EXPECT_EQ(buffer[0], 0xEE) << name;
    }
    std::vector<uint8_t> buffer(4000);
    EXPECT_EQ(read_whole_file("/dev/null", buffer).outcome, WholeFileOutcome::NOT_OPENED);
}
