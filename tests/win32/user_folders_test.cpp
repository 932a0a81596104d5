// The per-user folder under the local application data, the program
// folders of the system, and the write test of a folder.
#include <optional>

#include "win32_scratch.h"

namespace {

// Sets or clears variables for one check and puts the old values back.
class Environment {
public:
    void set(const wchar_t* name, std::optional<std::wstring> value) {
        // 32767 characters is the longest value Windows holds, so one call fetches it whole. The
        // returned count leaves out the terminator, and the resize cuts the buffer to the value
        // itself.
        std::wstring old(32767, L'\0');
        DWORD n = GetEnvironmentVariableW(name, old.data(), DWORD(old.size()));
        old.resize(n);
        // A count of 0 is kept as no value, which the destructor turns into removing the variable.
        saved_.push_back({name, n ? std::optional<std::wstring>(old) : std::nullopt});
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~Environment() {
        // Newest first: a name set twice has two records, and only the older one holds the value
        // from before the test, so it has to be written last. LOCALAPPDATA is set and then cleared
        // below, which makes two.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace

TEST(Win32UserFolders, LocalApplicationData) {
    Environment env;
    env.set(L"LOCALAPPDATA", L"C:\\Users\\ann\\AppData\\Local\\");
    EXPECT_EQ(user_data_directory("LumoMTX"), "C:\\Users\\ann\\AppData\\Local\\LumoMTX\\");
    EXPECT_EQ(user_config_directory("LumoMTX"), "C:\\Users\\ann\\AppData\\Local\\LumoMTX\\");
    env.set(L"LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(user_data_directory("LumoMTX"), "");
    EXPECT_EQ(user_config_directory("LumoMTX"), "");
}

TEST(Win32UserFolders, SystemProgramFolders) {
    Environment env;
    env.set(L"ProgramFiles", L"C:\\Program Files");
    env.set(L"ProgramFiles(x86)", L"C:\\Program Files (x86)\\");
    env.set(L"SystemRoot", L"C:\\Windows");
    // These match with and without a closing backslash in the variable, in other letter case and
    // at deeper levels.
    for (const char* system : {"C:\\Program Files\\", "c:\\program files\\LumoMTX\\",
                               "C:\\Program Files (x86)\\Lumo\\Tools\\", "C:\\WINDOWS\\System32\\"})
        EXPECT_TRUE(is_system_program_folder(system)) << system;
    // A shared prefix is not enough: the match has to end at a folder boundary, so Program Files
    // Extra and Windows.old stay outside, as does the root above them.
    for (const char* other : {"C:\\Program Files Extra\\", "C:\\Tools\\LumoMTX\\", "D:\\Program Files\\",
                              "C:\\Windows.old\\", "C:\\"})
        EXPECT_FALSE(is_system_program_folder(other)) << other;
    env.set(L"ProgramFiles", std::nullopt);
    env.set(L"ProgramFiles(x86)", std::nullopt);
    env.set(L"SystemRoot", std::nullopt);
    EXPECT_FALSE(is_system_program_folder("C:\\Program Files\\LumoMTX\\"));
}

class Win32WriteTest : public Win32Scratch {};

TEST_F(Win32WriteTest, LeavesNothingBehindAndSaysWhetherAFileCanBeMade) {
    EXPECT_TRUE(can_create_file_in(at(""), "LumoMTX.db"));
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(can_create_file_in(at("missing\\"), "LumoMTX.db"));
}

TEST_F(Win32WriteTest, MakesEveryMissingLevel) {
    EXPECT_TRUE(create_directory_path(at("a\\b\\c\\")));
    EXPECT_TRUE(exists(L"a\\b\\c"));
    EXPECT_TRUE(create_directory_path(at("a\\b\\c")));
    // A plain file blocks the path both as a middle level and as the last one.
    put(L"file", "x");
    EXPECT_FALSE(create_directory_path(at("file\\LumoMTX\\")));
    EXPECT_FALSE(create_directory_path(at("file")));
}
