// Path translation, the current directory and the program path.
#include "scratch.h"

// A drive is one letter, a colon and a backslash: "C:\" becomes "/mnt/c/", the letter in lower
// case. "c:game.mtx" has no backslash after the colon and "1:\x" no letter before it, so neither
// is mapped under /mnt, though the second still gets its slash turned.
TEST(Paths, WindowsFormToNative) {
    const struct {
        const char* windows;
        const char* native;
    } cases[] = {
        {"MTXRen\\Agrovator (1985) (Syntaxsoft).mtx", "MTXRen/Agrovator (1985) (Syntaxsoft).mtx"},
        {".\\sub\\*", "./sub/*"},
        {"C:\\", "/mnt/c/"},
        {"h:\\temp\\x.txt", "/mnt/h/temp/x.txt"},
        {"c:game.mtx", "c:game.mtx"},
        {"1:\\x", "1:/x"},
        {"\\home\\ann", "/home/ann"},
        {"a/b\\c", "a/b/c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_native_path(c.windows), c.native) << c.windows;
    EXPECT_EQ(to_windows_path("/home/ann/roms"), "\\home\\ann\\roms");
    EXPECT_EQ(to_windows_path("rel/x.mtx"), "rel\\x.mtx");
}

class CurrentDirectory : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        saved = fs::current_path();
    }
    // The old directory is restored before the base class removes the scratch folder; otherwise
    // the process would stand in a deleted directory and the next fs::current_path() would fail.
    void TearDown() override {
        fs::current_path(saved);
        ScratchTest::TearDown();
    }
    fs::path saved;
};

TEST_F(CurrentDirectory, ReadAndChangedInWindowsForm) {
    fs::create_directory(dir / "sub");
    ASSERT_TRUE(set_current_directory(win("sub")));
    std::string cwd;
    ASSERT_TRUE(get_current_directory(cwd));
    // The system reports the current directory with links resolved, so the expected value is made
    // canonical too.
    EXPECT_EQ(cwd, to_windows_path(fs::canonical(dir / "sub").string()));
    EXPECT_EQ(cwd.find('/'), std::string::npos);
    ASSERT_TRUE(set_current_directory(".."));
    EXPECT_EQ(fs::current_path(), fs::canonical(dir));
    EXPECT_FALSE(set_current_directory("missing"));
    EXPECT_FALSE(set_current_directory(""));
}

// A backslash in the directory's own name would come back as a different
// path, so the directory is not reported at all.
TEST_F(CurrentDirectory, DirectoryNamedWithBackslashIsRefused) {
    fs::create_directory(dir / "a\\b");
    // Entered natively, because in Windows form this one name would read as "b" inside "a".
    fs::current_path(dir / "a\\b");
    std::string cwd = "unchanged";
    EXPECT_FALSE(get_current_directory(cwd));
}

TEST(Paths, ProgramPathInWindowsForm) {
    std::string path;
    ASSERT_TRUE(get_program_path(path));
    EXPECT_EQ(path, to_windows_path(fs::canonical("/proc/self/exe").string()));
    EXPECT_EQ(path.substr(path.rfind('\\')), "\\test_platform");
}
