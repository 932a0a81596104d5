// Names on Windows: UTF-8 above the layer and the wide API below it, so
// names outside the ANSI code page are reached, renamed and listed as they
// are; drive-letter paths; names Windows refuses to create.
#include "win32/win32_scratch.h"

#include <zlib.h>

namespace {

// Greek, Japanese and an emoji (outside the basic plane): none of them is
// in an ANSI code page.
const char* const NON_ANSI[] = {"\xce\x91\xce\xb3\xcf\x81\xce\xbf\xce\xb2\xce\xac\xcf\x84\xce\xbf\xcf\x81.mtx",
                                "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0.mtx", "\xf0\x9f\x8e\xae game.mtx"};
const wchar_t* const NON_ANSI_WIDE[] = {L"\u0391\u03b3\u03c1\u03bf\u03b2\u03ac\u03c4\u03bf\u03c1.mtx",
                                        L"\u30b2\u30fc\u30e0.mtx", L"\U0001F3AE game.mtx"};

std::string gzip_of(const std::string& data) {
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(data.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

using Names = Win32Scratch;

// The layer takes UTF-8 and speaks UTF-16 to the system: it does not lean
// on a UTF-8 code page (the process runs with an ANSI one, where these
// names have no spelling at all), and the names on disk are exactly the
// wide ones.
TEST_F(Names, NonAnsiNamesAreWrittenReadRenamedAndListedAsTheyAre) {
    EXPECT_NE(GetACP(), UINT(CP_UTF8));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(NON_ANSI[i]);
        File f = open_file(at(NON_ANSI[i]), "wb");
        ASSERT_TRUE(f.is_open());
        ASSERT_TRUE(f.write_text("image"));
        ASSERT_TRUE(f.close());
        EXPECT_EQ(get(NON_ANSI_WIDE[i]), "image");
        // The ANSI API has no name for it.
        EXPECT_EQ(GetFileAttributesA(at(NON_ANSI[i]).c_str()), INVALID_FILE_ATTRIBUTES);
        uint8_t buffer[16];
        WholeFileResult whole = read_whole_file(at(NON_ANSI[i]), buffer);
        EXPECT_EQ(whole.count, 5u);
    }
    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(at("*"), entries), PLATFORM_OK);
    std::vector<std::string> listed;
    for (auto& e : entries)
        if (!e.is_directory) listed.push_back(e.name);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected(std::begin(NON_ANSI), std::end(NON_ANSI));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // Renamed from one script to another, and found under the new name.
    ASSERT_EQ(move_file(at(NON_ANSI[0]), at(NON_ANSI[1]) + ".mtx"), PLATFORM_OK);
    EXPECT_TRUE(exists(std::wstring(NON_ANSI_WIDE[1]) + L".mtx"));
    EXPECT_FALSE(exists(NON_ANSI_WIDE[0]));

    // Byte sources and the gzip reader open them too.
    put(NON_ANSI_WIDE[2], gzip_of("inside"));
    ByteSource source = open_byte_source(at(NON_ANSI[2]));
    EXPECT_TRUE(source.is_open());
    GzipStream gz = open_gzip_stream(at(NON_ANSI[2]));
    ASSERT_TRUE(gz.is_open());
    char text[16] = {};
    EXPECT_EQ(gz.read(text, sizeof text), 6);
    EXPECT_EQ(std::string(text), "inside");

    // The current directory comes back in UTF-8 as well.
    ASSERT_EQ(create_directory(at(NON_ANSI[1]) + "dir"), PLATFORM_OK);
    ASSERT_TRUE(set_current_directory(at(NON_ANSI[1]) + "dir"));
    std::string cwd;
    ASSERT_TRUE(get_current_directory(cwd));
    EXPECT_EQ(cwd, at(NON_ANSI[1]) + "dir");
}

// Paths are native: drive letters and backslashes go to the system as they
// are; the current directory and the program path come from it with their
// drive.
TEST_F(Names, DriveLetterPathsAreNative) {
    for (const char* path : {"C:\\", "h:\\temp\\x.txt", "c:game.mtx", "MTXRen\\a.mtx"})
        EXPECT_EQ(to_native_path(path), path);
    EXPECT_EQ(to_windows_path("a/b\\c"), "a\\b\\c");
    std::string program;
    ASSERT_TRUE(get_program_path(program));
    ASSERT_GE(program.size(), 3u);
    EXPECT_EQ(program.substr(1, 2), ":\\") << program;
    EXPECT_EQ(program.substr(program.size() - 4), ".exe");
    ASSERT_TRUE(set_current_directory(utf8(dir)));
    std::string cwd;
    ASSERT_TRUE(get_current_directory(cwd));
    EXPECT_EQ(cwd, utf8(dir));
    ASSERT_EQ(create_directory("sub"), PLATFORM_OK);
    ASSERT_TRUE(set_current_directory("sub"));
    ASSERT_TRUE(get_current_directory(cwd));
    EXPECT_EQ(cwd, at("sub"));
    ASSERT_TRUE(set_current_directory(".."));
    ASSERT_TRUE(get_current_directory(cwd));
    EXPECT_EQ(cwd, utf8(dir));
    EXPECT_FALSE(set_current_directory("missing"));
    // The drive's root in the drive-relative form of the walk's pattern.
    std::vector<DirEntry> entries;
    EXPECT_EQ(list_directory(utf8(dir).substr(0, 2) + "\\*", entries), PLATFORM_OK);
    EXPECT_FALSE(entries.empty());
}

// Names Windows refuses to create (devices, a trailing dot or blank) are
// refused as targets with a code of their own, and nothing moves; met on
// disk (made by another system), they are files like any other.
TEST_F(Names, RefusedNamesAsTargetsAndOnDisk) {
    put(L"game.mtx", "image");
    for (const char* target : {"CON", "aux.mtx", "Nul.txt", "com1", "LPT9.mtx", "trailing.", "blank ", "aux .mtx"}) {
        SCOPED_TRACE(target);
        uint32_t error = move_file(at("game.mtx"), at(target));
        EXPECT_NE(error, PLATFORM_OK);
        EXPECT_NE(error, ERROR_ALREADY_EXISTS);
        EXPECT_NE(error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(get(L"game.mtx"), "image");
        EXPECT_NE(create_directory(at(target)), PLATFORM_OK);
        File f = open_file(at(std::string(target) + "x."), "w");
        EXPECT_FALSE(f.is_open());
    }
    EXPECT_EQ(names(), std::vector<std::wstring>{L"game.mtx"});
    // Such names made elsewhere: listed, read as files (aux.mtx is no
    // device here) and renamed to a name Windows takes.
    put(L"aux.mtx", "auxiliary");
    put(L"dot.", "dotted");
    put(L"blank ", "blank");
    std::vector<DirEntry> entries;
    ASSERT_EQ(list_directory(at("*"), entries), PLATFORM_OK);
    std::vector<std::string> listed;
    for (auto& e : entries) listed.push_back(e.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "aux.mtx", "blank ", "dot.", "game.mtx"}));
    uint8_t buffer[32];
    EXPECT_EQ(read_whole_file(at("aux.mtx"), buffer).count, 9u);
    EXPECT_EQ(read_whole_file(at("dot."), buffer).count, 6u);
    ASSERT_EQ(move_file(at("aux.mtx"), at("auxiliary.mtx")), PLATFORM_OK);
    ASSERT_EQ(move_file(at("dot."), at("dot.mtx")), PLATFORM_OK);
    ASSERT_EQ(move_file(at("blank "), at("blank.mtx")), PLATFORM_OK);
    EXPECT_EQ(get(L"auxiliary.mtx"), "auxiliary");
    EXPECT_EQ(get(L"dot.mtx"), "dotted");
    EXPECT_EQ(get(L"blank.mtx"), "blank");
}

// A full path past 259 characters is refused as a whole, never cut down
// to a shorter name that could be another file's.
TEST_F(Names, FullPathsPastTheClassicLimitAreRefused) {
    std::string base(259 - utf8(dir).size() - 1, 'a');   // exactly at the limit
    put(L"a.mtx", "image");
    put(L"b.mtx", "other");
    ASSERT_EQ(move_file(at("a.mtx"), at(base)), PLATFORM_OK);
    ASSERT_EQ(move_file(at(base), at("a.mtx")), PLATFORM_OK);
    std::string longer = base + "b.mtx";
    EXPECT_EQ(move_file(at("a.mtx"), at(longer)), uint32_t(ERROR_FILENAME_EXCED_RANGE));
    File f = open_file(at(longer), "w");
    EXPECT_FALSE(f.is_open());
    EXPECT_NE(create_directory(at(longer)), PLATFORM_OK);
    EXPECT_FALSE(set_current_directory(at(longer)));
    uint8_t buffer[8];
    EXPECT_EQ(read_whole_file(at(longer), buffer).outcome, WholeFileOutcome::NOT_OPENED);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"a.mtx", L"b.mtx"}));
    EXPECT_EQ(get(L"a.mtx"), "image");
    EXPECT_EQ(get(L"b.mtx"), "other");
}
