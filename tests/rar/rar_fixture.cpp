// Helpers for the RAR reader's tests (see rar_fixture.h).
#include "rar_fixture.h"

#include <gtest/gtest.h>

#include "support/lumo_test.h"

std::string shared_rar(const std::string& file) {
    return read_file(fs::path(LUMO_SHARED_DIR) / "rar" / file);
}

ByteSource source_of(const std::string& bytes) {
    return memory_byte_source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

static void expect_same(const RarExtraction& pass, const RarExtraction& single) {
    EXPECT_EQ(pass.found, single.found);
    EXPECT_EQ(pass.unsupported_version, single.unsupported_version);
    EXPECT_EQ(pass.produced, single.produced);
    EXPECT_TRUE(pass.output == single.output);
}

void expect_pass_matches_extract(const std::string& archive) {
    ByteSource source = source_of(archive);
    RarList list;
    rar_list(source, list);
    std::vector<bool> first_of_name(list.size(), true);
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (names_match(list[i].name, list[j].name)) first_of_name[i] = false;

    RarPass pass;
    rar_pass_start(pass, source, list);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!first_of_name[i]) continue;
        SCOPED_TRACE("member " + std::to_string(i) + " " + list[i].name);
        RarExtraction by_pass, single;
        bool pass_ok = rar_pass_extract(pass, i, by_pass);
        bool single_ok = rar_extract(source, list[i].name, single);
        EXPECT_EQ(pass_ok, single_ok);
        expect_same(by_pass, single);
    }
    // Each member alone, from a fresh pass, and one index past the list.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !first_of_name[i]) continue;
        RarPass alone;
        rar_pass_start(alone, source, list);
        RarExtraction by_pass;
        bool pass_ok = rar_pass_extract(alone, i, by_pass);
        if (i == list.size()) {
            EXPECT_FALSE(pass_ok);
            EXPECT_FALSE(by_pass.found);
            continue;
        }
        RarExtraction single;
        bool single_ok = rar_extract(source, list[i].name, single);
        EXPECT_EQ(pass_ok, single_ok);
        expect_same(by_pass, single);
    }
}
