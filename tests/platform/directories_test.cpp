// Directory snapshots, file information and directory creation.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::none);
    as_unprivileged_user(dir, [&] {
        EXPECT_EQ(list_directory(win("locked") + "\\*", entries), ERROR_ACCESS_DENIED);
    });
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
        // A plain file the directory vouches for is not examined, so its
        // size is left to whoever opens it; links are examined as before.
        bool plain_file = !expected[i].is_directory && !expected[i].is_link;
        EXPECT_EQ(filtered[i].size_known, !plain_file);
        if (!plain_file) {
            EXPECT_EQ(filtered[i].size, expected[i].size);
        }
    }
    std::vector<std::string> names;
    for (auto& [name, e] : by_name(filtered)) names.push_back(name);
    std::vector<std::string> wanted_names = {".", "..", ".hidden.mtx", ".hidden_dir", "dir.mtx", "game.mtx", "link.mtx",
                                             "sub"};
    for (int i = 0; i < 50; i += 3) wanted_names.push_back("f" + std::to_string(i) + ".mtx");
    std::sort(wanted_names.begin(), wanted_names.end());
    EXPECT_EQ(names, wanted_names);
    EXPECT_FALSE(by_name(filtered)["f3.mtx"].size_known);
    EXPECT_EQ(by_name(filtered)["link.mtx"].size, 3000u);
}

// A subdirectory is entered only as a directory of its own: a link to one,
// or a file, under the listed name is refused with ERROR_DIRECTORY and the
// current directory stays where it was.
TEST_F(DirectoriesTest, EnterSubdirectoryRefusesLinksAndFiles) {
    fs::create_directories(dir / "real" / "inner");
    fs::create_symlink("real", dir / "link");
    fs::create_symlink("/", dir / "root");
    write_file(dir / "file", "x");
    const fs::path started = fs::current_path();
    std::string before;
    ASSERT_TRUE(set_current_directory(win("")));
    ASSERT_TRUE(get_current_directory(before));
    for (const char* name : {".\\link", ".\\root", ".\\file", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(enter_subdirectory(name), ERROR_DIRECTORY);
        std::string now;
        ASSERT_TRUE(get_current_directory(now));
        EXPECT_EQ(now, before);
    }
    EXPECT_EQ(enter_subdirectory(".\\missing"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(enter_subdirectory(".\\real"), PLATFORM_OK);
    std::string now;
    ASSERT_TRUE(get_current_directory(now));
    EXPECT_EQ(now, win("real"));
    // A link further up the path is the caller's to avoid: only the last
    // name is the one the walk listed.
    EXPECT_EQ(enter_subdirectory("inner"), PLATFORM_OK);

    // Searchable but unreadable: entered, as a plain change of directory
    // would; without the right to search: refused.
    ASSERT_TRUE(set_current_directory(win("")));
    fs::create_directory(dir / "search_only");
    fs::create_directory(dir / "closed");
    fs::permissions(dir / "search_only", fs::perms::owner_exec);
    fs::permissions(dir / "closed", fs::perms::none);
    as_unprivileged_user(dir, [&] {
        ASSERT_TRUE(set_current_directory(win("")));
        EXPECT_EQ(enter_subdirectory("search_only"), PLATFORM_OK);
        ASSERT_TRUE(set_current_directory(win("")));
        EXPECT_EQ(enter_subdirectory("closed"), ERROR_ACCESS_DENIED);
    });
    fs::current_path(started);
}

// Links to files are reported as the file, and flagged as links.
TEST_F(DirectoriesTest, LinksToFilesAreFlagged) {
    write_file(dir / "real.mtx", "abc");
    fs::create_symlink("real.mtx", dir / "link.mtx");
    DirEntry info;
    ASSERT_TRUE(get_file_info(win("link.mtx"), info));
    EXPECT_TRUE(info.is_link);
    EXPECT_EQ(info.size, 3u);
    ASSERT_TRUE(get_file_info(win("real.mtx"), info));
    EXPECT_FALSE(info.is_link);
    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(win("") + "*", entries), PLATFORM_OK);
    for (const DirEntry& e : entries) EXPECT_EQ(e.is_link, e.name == "link.mtx") << e.name;
}

// The machine's name as the temporaries carry it.
static std::string host_tag() {
    char name[256] = {};
    EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::string tag = std::string(name).substr(0, 32);
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return tag;
}

// Only temporary files of this layer's pattern whose writer has gone are
// removed; a live writer's, other hidden files, directories and links stay.
TEST_F(DirectoriesTest, StaleTemporariesOfGoneWritersAreRemoved) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child), alive = std::to_string(::getpid());
    const std::string host = host_tag();
    const std::vector<std::string> stale = {".MTXHave.txt.tmp" + gone + "-0", ".LumoMTX.db.tmp" + gone + "-17",
                                            ".Agrovator (1985) (Syntaxsoft).mtx.tmp" + gone + "-3",
                                            ".MTXScan.txt.tmp" + gone + "@" + host + "-4",
                                            ".a@b.mtx.tmp" + gone + "@" + host + "-5"};
    const std::vector<std::string> kept = {".MTXMiss.txt.tmp" + alive + "-2", ".notes.tmp" + gone, ".tmp" + gone + "-1",
                                           ".x.tmp" + gone + "-1a", "x.tmp" + gone + "-1", ".x.tmpabc-1",
                                           ".link.tmp" + gone + "-5", ".dir.tmp" + gone + "-6",
                                           ".MTXMsgs.txt.tmp" + alive + "@" + host + "-7",
                                           ".MTXLog.txt.tmp" + gone + "@other-machine-8",
                                           ".MTXLog.txt.tmp" + gone + "@" + host + "x-9"};
    for (const std::string& name : stale) write_file(dir / name, "partial");
    for (const std::string& name : kept) {
        if (name.rfind(".link", 0) == 0)
            fs::create_symlink("MTXHave.txt", dir / name);
        else if (name.rfind(".dir", 0) == 0)
            fs::create_directory(dir / name);
        else
            write_file(dir / name, "keep");
    }
    EXPECT_EQ(remove_stale_temporaries(win("")), int(stale.size()));
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected);
    EXPECT_EQ(remove_stale_temporaries(win("missing")), -1);
    // A link to a folder is never cleared through.
    fs::create_directory(dir / "far");
    write_file(dir / "far" / stale[0], "partial");
    fs::create_symlink("far", dir / "near");
    EXPECT_EQ(remove_stale_temporaries(win("near")), -1);
    EXPECT_TRUE(fs::exists(dir / "far" / stale[0]));
}
