// The built-in table and its lookups.
#include <gtest/gtest.h>

#include "support/lumo_test.h"

TEST(TestSupport, ForcedCrcImagesCarryTheWantedCrc) {
    for (int entry : {0, 8, 59, 97}) {
        std::string image = image_with_crc(catalogue_crc(entry), 3000 + size_t(entry), unsigned(entry));
        EXPECT_EQ(crc32_of(image), catalogue_crc(entry));
        EXPECT_EQ(image.size(), 3000u + size_t(entry));
    }
}
