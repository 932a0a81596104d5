// The loose-file handler on files that changed after the directory was
// listed, and on listed sizes no image can have.
#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"
#include "scan/scan.h"
#include "scan_support.h"
#include "state/run_state.h"

using namespace scan_support;

namespace {

struct LooseFileFixture : testing::Test {
    Scenario s;
    std::unique_ptr<::Run> run = std::make_unique<::Run>();
    std::string saved;

    LooseFileFixture() {
        parse_catalogue(run->catalogue);
        run->messages.dirs.program_directory = to_windows_path(s.program_dir.string()) + "\\";
        run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());
        run->rules.scan_extensions = ".mtx";
        run->options.scan = true;
        get_current_directory(saved);
        set_current_directory(run->messages.dirs.start_directory);
        ensure_image_buffer(run->image, run->messages, INITIAL_IMAGE_SIZE);
    }
    ~LooseFileFixture() override {
        run->streams.scan_listing = File();
        set_current_directory(saved);
    }
    std::string read_loose(const std::string& name, uint32_t listed_size) {
        testing::internal::CaptureStdout();
        read_loose_file(*run, name, listed_size);
        flush_console();
        return testing::internal::GetCapturedStdout();
    }
    std::string listing() {
        run->streams.scan_listing = File();
        return s.exists("MTXScan.txt") ? s.read("MTXScan.txt") : std::string();
    }
};

}  // namespace

// A file that shrank after the listing is identified on its listed size:
// what it no longer holds reads as zeros, never as the previous image.
TEST_F(LooseFileFixture, ShrunkFileIsIdentifiedOnItsListedSize) {
    s.write("before.mtx", image_with_crc(catalogue_crc(60), 8192));
    EXPECT_EQ(read_loose("before.mtx", 8192), "");
    std::string now = image_with_crc(catalogue_crc(61), 4096);
    s.write("shrunk.mtx", now);
    EXPECT_EQ(read_loose("shrunk.mtx", 8192), "");
    EXPECT_EQ(listing(), listed(catalogue_crc(60), "before") + "\n" +
                             listed(crc32_of(now + std::string(4096, '\0')), "shrunk") + "\n");
}

TEST_F(LooseFileFixture, VanishedFileAndSizesNoImageHas) {
    EXPECT_EQ(read_loose("gone.mtx", 5000), "Cannot open gone.mtx\n");
    // Rejected before anything is read or allocated.
    for (uint32_t size : {0u, 2999u, 47025u, 0xFFFFFFFFu}) {
        EXPECT_EQ(read_loose("gone.mtx", size), "Unrecognized image size in gone.mtx\n") << size;
        EXPECT_EQ(run->image.capacity, INITIAL_IMAGE_SIZE) << size;
    }
    // Names outside the extension list are not looked at at all.
    EXPECT_EQ(read_loose("gone.bin", 5000), "");
    EXPECT_EQ(listing(), "");
}

// A file that grew is read up to its listed size only.
TEST_F(LooseFileFixture, GrownFileIsReadToItsListedSize) {
    std::string image = image_with_crc(catalogue_crc(62), 5000);
    s.write("grown.mtx", image + std::string(3000, 'z'));
    EXPECT_EQ(read_loose("grown.mtx", 5000), "");
    EXPECT_EQ(listing(), listed(catalogue_crc(62), "grown") + "\n");
}

// A multipart part that delivers fewer bytes than its listed size (here a
// kernel file, listed at a page but holding a few bytes) still counts at
// that size, and what it did not deliver reads as zeros, as for a loose
// file, never as what an earlier image left in the buffer.
TEST_F(LooseFileFixture, MultipartPartThatReadsShortIsZeroFilled) {
    const fs::path kernel_file = "/sys/devices/system/cpu/online";
    ASSERT_TRUE(fs::exists(kernel_file)) << "a kernel file that reads short is needed";
    const std::string holds = read_file(kernel_file);
    ASSERT_LT(holds.size(), 4096u);
    fs::create_symlink(kernel_file, s.start_dir / "game.2");
    std::fill(run->image.data.begin(), run->image.data.end(), uint8_t(0xEE));   // an earlier image
    const std::string first = image_with_crc(catalogue_crc(50), 4096);
    std::copy(first.begin(), first.end(), run->image.data.begin());

    testing::internal::CaptureStdout();
    uint32_t joined = join_multipart(run->image, run->messages, "game.1", 4096);
    flush_console();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(joined, 8192u);
    const std::string expected = first + holds + std::string(4096 - holds.size(), '\0');
    EXPECT_EQ(std::string(run->image.data.begin(), run->image.data.begin() + 8192), expected);
    EXPECT_EQ(s.read("game.smd"), expected);
}
