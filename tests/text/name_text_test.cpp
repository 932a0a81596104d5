// The extension test and the cutting of names at their extension.
#include <gtest/gtest.h>

#include "text/name_text.h"

TEST(ExtensionMatches, Table) {
    struct Case {
        const char* list;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {".mtb.mtx", "GAME.MTX", true},
        {".mtb.mtx", "game.Mtb", true},
        {".mtb.mtx", "game.mtx2", false},
        {".mtb.mtx", "mtx", false},
        {".mtb.mtx", ".mtx", true},
        {".mtb.mtx", "", false},
        {".zip", "archive.ZIP", true},
        {".gz", "archive.tar.gz", true},
        {".gz", "archive.tgz", false},
        {".1.078", "part.1", true},
        {".1.078", "part.078", true},
        {".1.078", "part.2", false},
        {".1.078", "part.11", false},
        // A lone dot, from two dots in a row or a trailing dot, accepts all.
        {".mtx..", "anything.bin", true},
        {".mtx.", "noext", true},
        {".", "", true},
        {"", "game.mtx", false},
        // Text before the first dot is no extension.
        {"mtx", "game.mtx", false},
        {"bin.mtx", "game.bin", false},
        {"bin.mtx", "game.mtx", true},
        // Only ASCII letters fold: bytes above 127 compare as they are.
        {".\xC9", "game.\xE9", false},
        {".\xC9", "game.\xC9", true},
        {".a%s", "x.A%S", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extension_matches(c.list, c.name), c.expected) << "list '" << c.list << "' name '" << c.name << "'";
}

TEST(FileExtension, Table) {
    struct Case {
        const char* name;
        const char* extension;
        const char* stem;
    };
    const Case cases[] = {
        {"Game.MTX", ".MTX", "Game"},
        {"archive.tar.gz", ".gz", "archive.tar"},
        {"noext", ".", "noext"},
        {".hidden", ".", ".hidden"},
        {"game.", ".", "game"},
        {"..x", ".x", "."},
        {"", ".", ""},
        {"a.b c (1984) [a1].mtb", ".mtb", "a.b c (1984) [a1]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
        EXPECT_EQ(name_without_extension(c.name), c.stem) << c.name;
    }
}
