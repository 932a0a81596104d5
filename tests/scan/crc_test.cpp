// The program's CRC-32 against zlib's crc32, the value every catalogue
// entry and scan listing line is made of, over sizes and alignments that
// reach each of the fast paths' head, body and tail handling.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "scan/scan.h"

namespace {

uint32_t zlib_crc(const uint8_t* data, size_t size) {
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), data, uInt(size)));
}

}  // namespace

TEST(ImageCrc32, MatchesZlibOnEverySizeAndAlignment) {
    std::vector<uint8_t> block(200000 + 64);
    std::mt19937 rng(7);
    for (uint8_t& b : block) b = uint8_t(rng());

    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 600; ++n) sizes.push_back(n);
    for (size_t p = 1024; p <= 131072; p *= 2)
        for (size_t d : {size_t(0), size_t(1), size_t(15), size_t(63)}) {
            sizes.push_back(p - d);
            sizes.push_back(p + d);
        }
    for (size_t n : {size_t(2999), size_t(3000), size_t(47024), size_t(47025), size_t(200000)}) sizes.push_back(n);

    for (size_t offset = 0; offset < 64; ++offset)
        for (size_t n : sizes) {
            const uint8_t* data = block.data() + offset;
            ASSERT_EQ(image_crc32(data, n), zlib_crc(data, n)) << "size " << n << " offset " << offset;
        }
}

// Blocks whose bytes are all alike catch a table or folding constant that
// random data would hide, and the check value of the standard CRC-32.
TEST(ImageCrc32, UniformBlocksAndTheCheckValue) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(image_crc32(check, sizeof check), 0xcbf43926u);
    EXPECT_EQ(image_crc32(nullptr, 0), 0u);
    for (int value : {0x00, 0xff, 0x55, 0x80}) {
        std::vector<uint8_t> block(47024, uint8_t(value));
        for (size_t n : {size_t(1), size_t(255), size_t(4096), size_t(47024)})
            EXPECT_EQ(image_crc32(block.data(), n), zlib_crc(block.data(), n)) << value << " " << n;
    }
}
