// Moves and directories on Windows: never replacing, case-only renames,
// read-only files, files held open by another program, a target directory
// that is a file and the hidden attribute in listings (directory links are
// the scenario tests': wine shows a host link as a reparse point, and
// cannot make a junction of its own).
#include "win32/win32_scratch.h"

#include <winioctl.h>

using Moves = Win32Scratch;

TEST_F(Moves, NeverReplacesAndReportsTheContractsCodes) {
    put(L"a.mtx", "a");
    put(L"b.mtx", "b");
    EXPECT_EQ(move_file(at("a.mtx"), at("b.mtx")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(move_file(at("a.mtx"), at("B.MTX")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(move_file(at("a.mtx"), at("missing\\a.mtx")), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(move_file(at("gone.mtx"), at("c.mtx")), ERROR_FILE_NOT_FOUND);
    // A missing source is what is reported, whatever is in the target's way.
    EXPECT_EQ(move_file(at("gone.mtx"), at("b.mtx")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(move_file(at("gone.mtx"), at("missing\\a.mtx")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(move_file(at("gone.mtx"), at("GONE.MTX")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(get(L"a.mtx"), "a");
    EXPECT_EQ(get(L"b.mtx"), "b");
    // A directory of the target's name is taken as well.
    ASSERT_EQ(create_directory(at("d.mtx")), PLATFORM_OK);
    EXPECT_EQ(create_directory(at("d.mtx")), ERROR_ALREADY_EXISTS);
    uint32_t onto_directory = move_file(at("a.mtx"), at("d.mtx"));
    EXPECT_TRUE(onto_directory == ERROR_ALREADY_EXISTS || onto_directory == ERROR_ACCESS_DENIED) << onto_directory;
    // A target directory that is a file: the directory is refused and a
    // move into it finds no directory.
    EXPECT_EQ(create_directory(at("b.mtx")), ERROR_ALREADY_EXISTS);
    uint32_t into_file = move_file(at("a.mtx"), at("b.mtx\\a.mtx"));
    EXPECT_NE(into_file, PLATFORM_OK);
    EXPECT_NE(into_file, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(get(L"a.mtx"), "a");
    EXPECT_EQ(get(L"b.mtx"), "b");
    // Moving a file onto itself is nothing to do.
    EXPECT_EQ(move_file(at("a.mtx"), at("a.mtx")), PLATFORM_OK);
}

// The same file under other letter case gets the new case.
TEST_F(Moves, CaseOnlyRenameChangesTheCase) {
    put(L"agro.mtx", "image");
    ASSERT_EQ(move_file(at("agro.mtx"), at("AGRO.MTX")), PLATFORM_OK);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"AGRO.MTX"});
    ASSERT_EQ(move_file(at("AGRO.MTX"), at("Agro.mtx")), PLATFORM_OK);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"Agro.mtx"});
    EXPECT_EQ(get(L"Agro.mtx"), "image");
}

// A read-only file is renamed like any other (Windows guards its contents,
// not its name); a file another program holds open without sharing stays
// where it is, with a code that sends it neither to the duplicates nor
// anywhere else.
TEST_F(Moves, ReadOnlyAndHeldOpenFiles) {
    put(L"ro.mtx", "ro");
    ASSERT_TRUE(SetFileAttributesW(wat(L"ro.mtx").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(move_file(at("ro.mtx"), at("Read Only.mtx")), PLATFORM_OK);
    EXPECT_EQ(get(L"Read Only.mtx"), "ro");
    EXPECT_NE(GetFileAttributesW(wat(L"Read Only.mtx").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    put(L"held.mtx", "held");
    HANDLE other = CreateFileW(wat(L"held.mtx").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    uint32_t error = move_file(at("held.mtx"), at("Moved.mtx"));
    CloseHandle(other);
    EXPECT_NE(error, PLATFORM_OK);
    EXPECT_NE(error, ERROR_ALREADY_EXISTS);
    EXPECT_NE(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(get(L"held.mtx"), "held");
    EXPECT_FALSE(exists(L"Moved.mtx"));
    // Shared for deletion, as many readers open files, it moves.
    other = CreateFileW(wat(L"held.mtx").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(move_file(at("held.mtx"), at("Moved.mtx")), PLATFORM_OK);
    CloseHandle(other);
    EXPECT_EQ(get(L"Moved.mtx"), "held");
}

// Hidden is the hidden attribute; a snapshot holds "." and "..", files and
// directories, with the low 32 bits of each size.
TEST_F(Moves, ListingShowsTheHiddenAttribute) {
    put(L"plain.mtx", std::string(70, 'x'));
    put(L"secret.mtx", "s");
    ASSERT_TRUE(SetFileAttributesW(wat(L"secret.mtx").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(CreateDirectoryW(wat(L"sub").c_str(), nullptr));
    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(at("*"), entries), PLATFORM_OK);
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    EXPECT_EQ(entries[2].name, "plain.mtx");
    EXPECT_FALSE(entries[2].hidden);
    EXPECT_EQ(entries[2].size, 70u);
    EXPECT_EQ(entries[3].name, "secret.mtx");
    EXPECT_TRUE(entries[3].hidden);
    EXPECT_EQ(entries[4].name, "sub");
    EXPECT_TRUE(entries[4].is_directory);
    DirEntry info;
    ASSERT_TRUE(get_file_info(at("secret.mtx"), info));
    EXPECT_TRUE(info.hidden);
    EXPECT_EQ(info.name, "secret.mtx");
    // The filter leaves out files, never directories.
    NameFilter only_plain{[](const void*, std::string_view name) { return name == "plain.mtx"; }, nullptr};
    ASSERT_EQ(list_directory(at("*"), entries, only_plain), PLATFORM_OK);
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(list_directory(at("missing\\*"), entries), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(list_directory(at("plain.mtx"), entries), ERROR_OTHER);
}
