// The per-user folders the environment names, the system program folders,
// and the write test of a folder.
#include <cstdlib>
#include <optional>

#include "platform/scratch.h"

namespace {

// Sets or clears variables for one check and puts the old values back.
class Environment {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // unset variable is saved as nullopt, so it is later unset again rather than left empty.
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // Undone newest first: if one name was set twice, its earliest saved value is written last and
    // wins.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1) : unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(UserFolders, WhatTheEnvironmentNames) {
    using V = std::optional<std::string>;
    struct Case {
        V home, data, config;
        std::string data_dir, config_dir;
    };
    // Trailing slashes collapse, so "/srv/data//" gives "\srv\data\LumoMTX\". The two folders are
    // worked out independently: in the last case the data folder is found without a home, while
    // the config folder comes back empty.
    const Case cases[] = {
        {"/home/ann", {}, {}, "\\home\\ann\\.local\\share\\LumoMTX\\", "\\home\\ann\\.config\\LumoMTX\\"},
        {"/home/ann/", {}, {}, "\\home\\ann\\.local\\share\\LumoMTX\\", "\\home\\ann\\.config\\LumoMTX\\"},
        {"/home/ann", "/srv/data//", "/etc/ann", "\\srv\\data\\LumoMTX\\", "\\etc\\ann\\LumoMTX\\"},
        // Relative and empty values are passed over.
        {"/home/ann", "data", "", "\\home\\ann\\.local\\share\\LumoMTX\\", "\\home\\ann\\.config\\LumoMTX\\"},
        {"/", {}, {}, "\\.local\\share\\LumoMTX\\", "\\.config\\LumoMTX\\"},
        {"/", "/", "/", "\\LumoMTX\\", "\\LumoMTX\\"},
        // No home at all, or one a Windows-form path cannot carry.
        {{}, {}, {}, "", ""},
        {"", {}, {}, "", ""},
        {"relative/home", {}, {}, "", ""},
        {"/home/a\\b", {}, {}, "", ""},
        {{}, "/srv/data", {}, "\\srv\\data\\LumoMTX\\", ""},
    };
    for (const Case& c : cases) {
        // Made anew on each pass, so its destructor restores the three variables before the next
        // case sets them.
        Environment env;
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.data);
        env.set("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(user_data_directory("LumoMTX"), c.data_dir) << c.home.value_or("(unset)");
        EXPECT_EQ(user_config_directory("LumoMTX"), c.config_dir) << c.home.value_or("(unset)");
    }
}

TEST(UserFolders, SystemProgramFolders) {
    for (const char* system : {"\\usr\\bin\\", "\\usr\\local\\bin\\", "\\bin\\"})
        EXPECT_TRUE(is_system_program_folder(system)) << system;
    for (const char* other : {"\\usr\\bin\\lumo\\", "\\usr\\lib\\lumomtx\\", "\\opt\\bin\\", "\\home\\ann\\bin\\",
                              "\\usr\\local\\", "\\", "\\USR\\BIN\\"})
        EXPECT_FALSE(is_system_program_folder(other)) << other;
}

class WriteTest : public ScratchTest {};

TEST_F(WriteTest, LeavesNothingBehindAndSaysWhetherAFileCanBeMade) {
    // Joining an empty name leaves a separator at the end, so this folder is passed with two
    // backslashes and must still be accepted.
    EXPECT_TRUE(can_create_file_in(win("") + "\\", "LumoMTX.db"));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(can_create_file_in(win("missing") + "\\", "LumoMTX.db"));
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    // Others need to pass through the scratch folder itself; without this the later check could
    // fail here and prove nothing about "locked".
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The user may not write there; root could, which is why the program
    // folders of the system are named rather than tested.
    fs::create_directory(dir / "mine");
    const std::string locked = win("locked") + "\\";
    as_unprivileged_user(dir / "mine", [&] { EXPECT_FALSE(can_create_file_in(locked, "LumoMTX.db")); });
}

TEST_F(WriteTest, MakesEveryMissingLevelAndFollowsALink) {
    EXPECT_TRUE(create_directory_path(win("a/b/c") + "\\"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // A level made on the way gets owner-only access as well, not just the last one.
    EXPECT_EQ(fs::status(dir / "a/b").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(create_directory_path(win("a/b/c")));   // there already
    fs::create_directory(dir / "real");
    // Unlike create_directory, which stops at a link, this call goes through it, and the new
    // folder appears under "real".
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_TRUE(create_directory_path(win("link/LumoMTX") + "\\"));
    EXPECT_TRUE(fs::is_directory(dir / "real/LumoMTX"));
    write_file(dir / "file", "x");
    // A plain file fails both as a middle level and as the last one: a name that already exists is
    // success only when it is a directory.
    EXPECT_FALSE(create_directory_path(win("file/LumoMTX") + "\\"));
    EXPECT_FALSE(create_directory_path(win("file")));
}
