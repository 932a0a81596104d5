// move_file: never replacing, moves onto the same file, the link and copy
// fallbacks, and the error codes the rename step acts on.
#include <sys/mount.h>
#include <sys/stat.h>

#include "platform/test_seams.h"
#include "scratch.h"

namespace {
class MovesTest : public ScratchTest {
protected:
    void TearDown() override {
        set_move_path_for_testing(MovePath::NORMAL);
        ScratchTest::TearDown();
    }
    std::vector<std::string> names() const { return names_in(dir); }
};

const MovePath ALL_PATHS[] = {MovePath::NORMAL, MovePath::LINK_FALLBACK, MovePath::COPY_FALLBACK};

ino_t inode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}
}  // namespace

TEST_F(MovesTest, EveryPathMovesAndNeverReplaces) {
    for (MovePath path : ALL_PATHS) {
        SCOPED_TRACE(int(path));
        set_move_path_for_testing(path);
        write_file(dir / "a.mtx", "source\0bytes");
        write_file(dir / "b.mtx", std::string("target\r\n", 8));
        EXPECT_EQ(move_file(win("a.mtx"), win("b.mtx")), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(read_file(dir / "a.mtx"), "source\0bytes");
        EXPECT_EQ(read_file(dir / "b.mtx"), std::string("target\r\n", 8));
        EXPECT_EQ(names(), (std::vector<std::string>{"a.mtx", "b.mtx"}));

        ino_t before = inode_of(dir / "a.mtx");
        fs::permissions(dir / "a.mtx", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directory(dir / "MTXRen");
        EXPECT_EQ(move_file(win("a.mtx"), win("MTXRen\\Agro (1985).mtx")), PLATFORM_OK);
        EXPECT_EQ(read_file(dir / "MTXRen" / "Agro (1985).mtx"), "source\0bytes");
        EXPECT_EQ(fs::status(dir / "MTXRen" / "Agro (1985).mtx").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        // Only the copy makes a new file; the others keep the same one.
        EXPECT_EQ(inode_of(dir / "MTXRen" / "Agro (1985).mtx") == before, path != MovePath::COPY_FALLBACK);
        EXPECT_EQ(names(), (std::vector<std::string>{"MTXRen", "b.mtx"}));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "MTXRen"), fs::directory_iterator()), 1);
        fs::remove_all(dir / "MTXRen");
        fs::remove(dir / "b.mtx");
    }
}

// A link planted in place of one of the program's folders, at any level of
// the target path, or dangling: no move goes through it on any path, and no
// directory is made through it. The code names the level that is the link.
TEST_F(MovesTest, NeverThroughALinkedFolder) {
    fs::create_directory(dir / "outside");
    fs::create_directory(dir / "outside" / "Games");
    write_file(dir / "outside" / "Games" / "keep.mtx", "victim");
    fs::create_directory(dir / "tree");
    fs::create_directory(dir / "tree" / "Real");
    fs::create_symlink("../outside", dir / "tree" / "MTXRen");
    fs::create_symlink("../../outside", dir / "tree" / "Real" / "Games");
    fs::create_symlink("../gone", dir / "tree" / "Dangling");
    const struct {
        const char* target;
        const char* link;
    } cases[] = {
        {"tree\\MTXRen\\x.mtx", "tree\\MTXRen"},
        {"tree\\MTXRen\\Games\\x.mtx", "tree\\MTXRen"},
        {"tree\\Real\\Games\\x.mtx", "tree\\Real\\Games"},
        {"tree\\Dangling\\x.mtx", "tree\\Dangling"},
    };
    for (MovePath path : ALL_PATHS) {
        set_move_path_for_testing(path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.target) + " " + std::to_string(int(path)));
            write_file(dir / "a.mtx", "source");
            std::string link;
            EXPECT_EQ(move_file(win("a.mtx"), win(c.target), &link), ERROR_STOPPED_ON_SYMLINK);
            EXPECT_EQ(link, win(c.link));
            EXPECT_EQ(read_file(dir / "a.mtx"), "source");
        }
    }
    const struct {
        const char* directory;
        const char* link;
    } made[] = {
        {"tree\\MTXRen", "tree\\MTXRen"},
        {"tree\\MTXRen\\", "tree\\MTXRen"},
        {"tree\\MTXRen\\New", "tree\\MTXRen"},
        {"tree\\Real\\Games", "tree\\Real\\Games"},
        {"tree\\Real\\Games\\New", "tree\\Real\\Games"},
        {"tree\\Dangling", "tree\\Dangling"},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.directory);
        std::string link;
        EXPECT_EQ(create_directory(win(c.directory), &link), ERROR_STOPPED_ON_SYMLINK);
        EXPECT_EQ(link, win(c.link));
    }
    EXPECT_EQ(names_in(dir / "outside"), (std::vector<std::string>{"Games"}));
    EXPECT_EQ(names_in(dir / "outside" / "Games"), (std::vector<std::string>{"keep.mtx"}));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_EQ(names_in(dir / "tree"), (std::vector<std::string>{"Dangling", "MTXRen", "Real"}));
    // A real folder of the same shape still takes the move and the directory.
    EXPECT_EQ(create_directory(win("tree\\Real\\Sport")), PLATFORM_OK);
    EXPECT_EQ(create_directory(win("tree\\Real\\Sport")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(move_file(win("a.mtx"), win("tree\\Real\\Sport\\x.mtx")), PLATFORM_OK);
    EXPECT_EQ(read_file(dir / "tree" / "Real" / "Sport" / "x.mtx"), "source");
}

TEST_F(MovesTest, MovesOntoTheSameFile) {
    write_file(dir / "Game.mtx", "data");
    // The same name, or the same entry spelt another way: nothing happens.
    EXPECT_EQ(move_file(win("Game.mtx"), win("Game.mtx")), PLATFORM_OK);
    EXPECT_EQ(move_file(win("Game.mtx"), win(".\\Game.mtx")), PLATFORM_OK);
    fs::create_directory(dir / "sub");
    EXPECT_EQ(move_file(win("Game.mtx"), win("sub\\..\\Game.mtx")), PLATFORM_OK);
    EXPECT_EQ(read_file(dir / "Game.mtx"), "data");
    // A change of case alone is an ordinary rename here.
    EXPECT_EQ(move_file(win("Game.mtx"), win("GAME.MTX")), PLATFORM_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"GAME.MTX", "sub"}));
    // Two hard links (as an interrupted link fallback leaves them): the
    // source name goes, the file stays under the target name.
    fs::create_hard_link(dir / "GAME.MTX", dir / "sub" / "Game.mtx");
    EXPECT_EQ(move_file(win("GAME.MTX"), win("sub\\Game.mtx")), PLATFORM_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
    EXPECT_EQ(read_file(dir / "sub" / "Game.mtx"), "data");
    // Two links in one directory whose names differ in case only: on a
    // case-sensitive system they are two entries, and the source goes.
    fs::create_hard_link(dir / "sub" / "Game.mtx", dir / "sub" / "GAME.MTX");
    EXPECT_EQ(move_file(win("sub\\GAME.MTX"), win("sub\\Game.mtx")), PLATFORM_OK);
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"Game.mtx"});
    EXPECT_EQ(read_file(dir / "sub" / "Game.mtx"), "data");
    EXPECT_EQ(move_file(win("missing"), win("missing")), ERROR_FILE_NOT_FOUND);
}

TEST_F(MovesTest, ErrorCodes) {
    for (MovePath path : ALL_PATHS) {
        SCOPED_TRACE(int(path));
        set_move_path_for_testing(path);
        write_file(dir / "a", "a");
        EXPECT_EQ(move_file(win("missing"), win("b")), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(move_file(win("nodir\\a"), win("b")), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(move_file(win("a"), win("nodir\\b")), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(move_file(win("a\\x"), win("b")), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(names(), std::vector<std::string>{"a"});
        fs::remove(dir / "a");
    }
}

// A move is tried before the source is looked at, yet a missing source is
// still what every path reports, whatever stands in the target's way: a
// taken name, a missing folder, a folder that is a link.
TEST_F(MovesTest, MissingSourceIsReportedBeforeTheTarget) {
    write_file(dir / "taken", "t");
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink("elsewhere", dir / "linked");
    for (MovePath path : ALL_PATHS) {
        SCOPED_TRACE(int(path));
        set_move_path_for_testing(path);
        for (const char* target : {"taken", "nodir\\b", "linked\\b"}) {
            SCOPED_TRACE(target);
            std::string link;
            EXPECT_EQ(move_file(win("missing"), win(target), &link), ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(link, "");
        }
        // A present source meets each of them in turn.
        write_file(dir / "a", "a");
        EXPECT_EQ(move_file(win("a"), win("taken")), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(move_file(win("a"), win("nodir\\b")), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(move_file(win("a"), win("linked\\b")), ERROR_STOPPED_ON_SYMLINK);
        EXPECT_EQ(read_file(dir / "taken"), "t");
        EXPECT_EQ(names(), (std::vector<std::string>{"a", "elsewhere", "linked", "taken"}));
        fs::remove(dir / "a");
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// With a target directory that cannot be written, or a source that cannot
// be removed from its directory, every path fails with ERROR_ACCESS_DENIED
// and leaves the source where it was and nothing at the target.
TEST_F(MovesTest, FailuresKeepTheSource) {
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
    as_unprivileged_user(dir, [&] {
        for (MovePath path : ALL_PATHS) {
            SCOPED_TRACE(int(path));
            set_move_path_for_testing(path);
            write_file(dir / "a", "a");
            fs::create_directory(dir / "ro");
            fs::permissions(dir / "ro", read_only);
            EXPECT_EQ(move_file(win("a"), win("ro\\a")), ERROR_ACCESS_DENIED);
            EXPECT_EQ(read_file(dir / "a"), "a");
            EXPECT_TRUE(fs::is_empty(dir / "ro"));
            fs::permissions(dir / "ro", fs::perms::owner_all);
            fs::rename(dir / "a", dir / "ro" / "a");
            fs::permissions(dir / "ro", read_only);
            EXPECT_EQ(move_file(win("ro\\a"), win("b")), ERROR_ACCESS_DENIED);
            EXPECT_EQ(read_file(dir / "ro" / "a"), "a");
            EXPECT_EQ(names(), std::vector<std::string>{"ro"});
            fs::permissions(dir / "ro", fs::perms::owner_all);
            fs::remove_all(dir / "ro");
        }
    });
}

// A real move between two file systems: the RAM disk and the temporary
// directory, or, where those are one, a RAM disk mounted for the test.
TEST_F(MovesTest, AcrossFileSystems) {
    struct stat shm, tmp;
    fs::path other;
    bool mounted = false;
    ASSERT_EQ(::stat(dir.c_str(), &tmp), 0);
    if (::stat("/dev/shm", &shm) == 0 && shm.st_dev != tmp.st_dev) {
        other = make_scratch_folder("lumo-move", "/dev/shm");
    } else {
        other = dir / "ramdisk";
        fs::create_directory(other);
        mounted = ::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted) GTEST_SKIP() << "no second file system: /dev/shm is not one, and none can be mounted";
    }
    write_file(other / "image.mtx", "far away");
    write_file(dir / "taken.mtx", "here");
    std::string from = to_windows_path((other / "image.mtx").string());

    EXPECT_EQ(move_file(from, win("taken.mtx")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_file(dir / "taken.mtx"), "here");
    EXPECT_EQ(move_file(from, win("nodir\\x.mtx")), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(move_file(from, win("image.mtx")), PLATFORM_OK);
    EXPECT_EQ(read_file(dir / "image.mtx"), "far away");
    EXPECT_FALSE(fs::exists(other / "image.mtx"));
    if (mounted) {
        EXPECT_EQ(names(), (std::vector<std::string>{"image.mtx", "ramdisk", "taken.mtx"}));
        ::umount2(other.c_str(), MNT_DETACH);
    } else {
        EXPECT_EQ(names(), (std::vector<std::string>{"image.mtx", "taken.mtx"}));
        remove_scratch_folder(other);
    }
}

// A folder held for moves stays the folder that was held: renamed, or put
// aside for a link to somewhere else, it still takes the moves, and nothing
// goes through the link. A link below it is named as the folder's name
// spells it, and a link in its place is never held.
TEST_F(MovesTest, AHeldFolderIsNotRedirected) {
    const fs::path started = fs::current_path();
    ASSERT_TRUE(set_current_directory(win("")));
    fs::create_directory(dir / "MTXRen");
    fs::create_directory(dir / "elsewhere");
    HeldFolder held;
    ASSERT_EQ(hold_target_folder("MTXRen", held), PLATFORM_OK);
    fs::rename(dir / "MTXRen", dir / "aside");
    fs::create_symlink("elsewhere", dir / "MTXRen");
    for (MovePath path : ALL_PATHS) {
        SCOPED_TRACE(int(path));
        set_move_path_for_testing(path);
        const std::string name = "x" + std::to_string(int(path)) + ".mtx";
        write_file(dir / "a.mtx", "source");
        EXPECT_EQ(move_file_into("a.mtx", held, name), PLATFORM_OK);
        EXPECT_EQ(read_file(dir / "aside" / name), "source");
        write_file(dir / "a.mtx", "second");
        EXPECT_EQ(move_file_into("a.mtx", held, name, nullptr, true), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(read_file(dir / "a.mtx"), "second");
        EXPECT_EQ(move_file_into("missing.mtx", held, name, nullptr, true), ERROR_FILE_NOT_FOUND);
    }
    fs::create_symlink("../elsewhere", dir / "aside" / "Games");
    std::string link;
    EXPECT_EQ(move_file_into("a.mtx", held, "Games\\x.mtx", &link), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_EQ(link, "MTXRen\\Games");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(read_file(dir / "a.mtx"), "second");

    HeldFolder refused;
    link.clear();
    EXPECT_EQ(hold_target_folder("MTXRen", refused, &link), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_EQ(link, "MTXRen");
    EXPECT_FALSE(refused.is_held());
    fs::current_path(started);
}

// A taken name is looked at unless the caller's word settles it: a second
// link to the source is found and handled as the source's own file, and the
// word that the source has one name counts only for a source beside the
// folder where it was held (after a change of directory it may be inside).
TEST_F(MovesTest, ATakenNameInAHeldFolderThatIsTheSourcesOwnFile) {
    const fs::path started = fs::current_path();
    ASSERT_TRUE(set_current_directory(win("")));
    fs::create_directory(dir / "MTXRen");
    HeldFolder held;
    ASSERT_EQ(hold_target_folder("MTXRen", held), PLATFORM_OK);
    write_file(dir / "copy.mtx", "data");
    fs::create_hard_link(dir / "copy.mtx", dir / "MTXRen" / "Game.mtx");
    EXPECT_EQ(move_file_into("copy.mtx", held, "Game.mtx"), PLATFORM_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"MTXRen"});
    EXPECT_EQ(read_file(dir / "MTXRen" / "Game.mtx"), "data");

    ASSERT_TRUE(set_current_directory(win("MTXRen")));
    fs::create_hard_link(dir / "MTXRen" / "Game.mtx", dir / "MTXRen" / "Other.mtx");
    EXPECT_EQ(move_file_into("Other.mtx", held, "Game.mtx", nullptr, true), PLATFORM_OK);
    EXPECT_EQ(names_in(dir / "MTXRen"), std::vector<std::string>{"Game.mtx"});
    fs::current_path(started);
}
