// Directory snapshots, file information and directory creation.
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "scratch.h"

using DirectoriesTest = ScratchTest;

static std::map<std::string, DirEntry> by_name(const std::vector<DirEntry>& entries) {
    std::map<std::string, DirEntry> map;
    for (const DirEntry& e : entries) EXPECT_TRUE(map.emplace(e.name, e).second) << "twice: " << e.name;
    return map;
}

TEST_F(DirectoriesTest, EntriesAsTheProgramSeesThem) {
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / ".hidden_dir");
    write_file(dir / "game.mtx", std::string(3000, 'x'));
    write_file(dir / ".dotfile", "ab");
    write_file(dir / "..\\victim.mtx", "x");
    fs::create_symlink("game.mtx", dir / "link.mtx");
    fs::create_symlink("sub", dir / "loop");
    fs::create_symlink("gone", dir / "dangling.mtx");
    ASSERT_EQ(::mkfifo((dir / "pipe.mtx").c_str(), 0600), 0);
    // A sparse file just over 4 GiB reports the low 32 bits of its size.
    write_file(dir / "big.bin", "");
    fs::resize_file(dir / "big.bin", (uint64_t(1) << 32) + 5);

    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(win("") + "*", entries), PLATFORM_OK);
    auto map = by_name(entries);
    std::vector<std::string> names;
    for (auto& [name, e] : map) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".dotfile", ".hidden_dir", "big.bin", "game.mtx",
                                               "link.mtx", "sub"}));
    EXPECT_TRUE(map["."].is_directory);
    EXPECT_TRUE(map["sub"].is_directory);
    EXPECT_FALSE(map["sub"].hidden);
    EXPECT_TRUE(map[".hidden_dir"].hidden);
    EXPECT_TRUE(map[".dotfile"].hidden);
    EXPECT_FALSE(map[".dotfile"].is_directory);
    EXPECT_EQ(map[".dotfile"].size, 2u);
    EXPECT_EQ(map["game.mtx"].size, 3000u);
    EXPECT_FALSE(map["link.mtx"].is_directory);
    EXPECT_EQ(map["link.mtx"].size, 3000u);
    EXPECT_EQ(map["big.bin"].size, 5u);

    DirEntry info;
    ASSERT_TRUE(get_file_info(win("link.mtx"), info));
    EXPECT_EQ(info.name, "link.mtx");
    EXPECT_EQ(info.size, 3000u);
    EXPECT_FALSE(get_file_info(win("loop"), info));
    EXPECT_FALSE(get_file_info(win("dangling.mtx"), info));
    EXPECT_FALSE(get_file_info(win("missing"), info));
}

// Renaming every file while going through the listing (as an in-place
// rename does) hands each original name on exactly once and none of the
// new names.
TEST_F(DirectoriesTest, SnapshotIsNotDisturbedByRenames) {
    const int count = 400;
    for (int i = 0; i < count; ++i) write_file(dir / ("f" + std::to_string(i)), "x");
    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(win("") + "*", entries), PLATFORM_OK);
    int seen = 0;
    for (const DirEntry& e : entries) {
        if (e.is_directory) continue;
        ASSERT_EQ(e.name[0], 'f') << e.name;
        ++seen;
        std::string renamed = "renamed to a much longer name " + e.name;
        ASSERT_EQ(move_file(win(e.name), win(renamed)), PLATFORM_OK);
    }
    EXPECT_EQ(seen, count);
    by_name(entries);
}

TEST_F(DirectoriesTest, UnreadableDirectories) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(list_directory(win("missing") + "\\*", entries), ERROR_PATH_NOT_FOUND);
    write_file(dir / "file", "x");
    EXPECT_EQ(list_directory(win("file") + "\\*", entries), ERROR_PATH_NOT_FOUND);
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::none);
    EXPECT_EQ(list_directory(win("locked") + "\\*", entries), ERROR_ACCESS_DENIED);
}

TEST_F(DirectoriesTest, CreateDirectory) {
    EXPECT_EQ(create_directory(win("MTXRen")), PLATFORM_OK);
    EXPECT_TRUE(fs::is_directory(dir / "MTXRen"));
    EXPECT_EQ(create_directory(win("MTXRen\\Games")), PLATFORM_OK);
    EXPECT_TRUE(fs::is_directory(dir / "MTXRen" / "Games"));
    EXPECT_EQ(create_directory(win("MTXRen")), ERROR_ALREADY_EXISTS);
    write_file(dir / "plain", "x");
    EXPECT_EQ(create_directory(win("plain")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_directory(win("no\\such")), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(remove_file(win("plain")));
    EXPECT_FALSE(remove_file(win("plain")));
}

namespace {

bool wants_mtx(const void*, std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".mtx";
}

}  // namespace

// A filtered snapshot is the full one with the unwanted files taken out:
// the same entries in the same order with the same fields, directories of
// every name kept, links judged by what they point to.
TEST_F(DirectoriesTest, FilteredSnapshotIsTheFullOneWithoutUnwantedFiles) {
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "dir.mtx");
    fs::create_directory(dir / ".hidden_dir");
    write_file(dir / "game.mtx", std::string(3000, 'x'));
    write_file(dir / ".hidden.mtx", std::string(4000, 'x'));
    write_file(dir / "notes.txt", "abc");
    write_file(dir / "archive.zip", "abcd");
    for (int i = 0; i < 50; ++i) write_file(dir / ("f" + std::to_string(i) + (i % 3 ? ".bin" : ".mtx")), std::string(size_t(i), 'y'));
    fs::create_symlink("game.mtx", dir / "link.mtx");
    fs::create_symlink("game.mtx", dir / "alias.bin");
    fs::create_symlink("sub", dir / "loop.mtx");
    fs::create_symlink("gone", dir / "dangling.mtx");
    ASSERT_EQ(::mkfifo((dir / "pipe.mtx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);

    std::vector<DirEntry> all, filtered;
    ASSERT_EQ(list_directory(win("") + "*", all), PLATFORM_OK);
    ASSERT_EQ(list_directory(win("") + "*", filtered, NameFilter{wants_mtx, nullptr}), PLATFORM_OK);

    std::vector<DirEntry> expected;
    for (const DirEntry& e : all)
        if (e.is_directory || wants_mtx(nullptr, e.name)) expected.push_back(e);
    ASSERT_EQ(filtered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(filtered[i].name, expected[i].name);
        EXPECT_EQ(filtered[i].is_directory, expected[i].is_directory);
        EXPECT_EQ(filtered[i].hidden, expected[i].hidden);
        EXPECT_EQ(filtered[i].size, expected[i].size);
    }
    std::vector<std::string> names;
    for (auto& [name, e] : by_name(filtered)) names.push_back(name);
    std::vector<std::string> wanted_names = {".", "..", ".hidden.mtx", ".hidden_dir", "dir.mtx", "game.mtx", "link.mtx",
                                             "sub"};
    for (int i = 0; i < 50; i += 3) wanted_names.push_back("f" + std::to_string(i) + ".mtx");
    std::sort(wanted_names.begin(), wanted_names.end());
    EXPECT_EQ(names, wanted_names);
    EXPECT_EQ(by_name(filtered)["f3.mtx"].size, 3u);
}
