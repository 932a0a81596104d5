// Message output and the naming of output files.
#include <gtest/gtest.h>

#include <memory>

#include "platform/test_seams.h"
#include "messages/messages.h"
#include "state/run_state.h"
#include "support/lumo_test.h"

// Follows output from its name to the file: output_file_path picks directory and full name,
// open_output_file opens the file or refuses, and msg_printf writes to the console and, with
// logmsgs set, to MTXMsgs.txt. Each test makes its own Run and sets the directories it needs
// before the first call, since the paths are built from them. Where a message log is checked, it
// is closed before the file is read back.
TEST(OutputFilePath, NamesAndDirectories) {
    auto run = std::make_unique<::Run>();
    run->messages.dirs.start_directory = "\\home\\ann\\roms";
    run->messages.dirs.program_directory = "\\opt\\lumo\\";
    EXPECT_EQ(output_file_path(run->messages, "MTXHave"), "\\home\\ann\\roms\\MTXHave.txt");
    EXPECT_EQ(output_file_path(run->messages, "notes.txt.old"), "\\home\\ann\\roms\\notes.txt.old");
    EXPECT_EQ(output_file_path(run->messages, "LumoMTX.db"), "\\opt\\lumo\\LumoMTX.db");
    // The name only has to contain ".db" to go to the program directory.
    EXPECT_EQ(output_file_path(run->messages, "x.dbase"), "\\opt\\lumo\\x.dbase");
    // A drive root already ends in a backslash, so no second one is put before the file name.
    run->messages.dirs.start_directory = "C:\\";
    EXPECT_EQ(output_file_path(run->messages, "MTXMiss"), "C:\\MTXMiss.txt");
}

TEST(MsgPrintf, QuietLogAndLimit) {
    Scenario s;
    auto run = std::make_unique<::Run>();
    run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());

    testing::internal::CaptureStdout();
    msg_printf(run->messages, "%s %d\n", "shown", 1);
    run->messages.quiet = true;
    msg_printf(run->messages, "hidden\n");
    run->messages.logmsgs = true;
    // quiet silences the console but not the log. The two messages before this one are missing
    // from the log because logmsgs was still off.
    msg_printf(run->messages, "logged only\n");
    run->messages.quiet = false;
    // A message is cut to 511 characters, and console and log get the same cut text.
    msg_printf(run->messages, "%s", std::string(600, 'x').c_str());
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "shown 1\n" + std::string(511, 'x'));
    EXPECT_TRUE(run->messages.message_log.close());
    EXPECT_EQ(s.read("MTXMsgs.txt"), "logged only\n" + std::string(511, 'x'));
}

TEST(OpenOutputFile, DatabaseNeverFallsBack) {
    Scenario s;
    auto run = std::make_unique<::Run>();
    run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());
    // This directory does not exist while the start directory does, so falling back to it would
    // succeed and be noticed. The refusal prints nothing.
    run->messages.dirs.program_directory = to_windows_path((s.root / "missing").string()) + "\\";
    testing::internal::CaptureStdout();
    File db = open_output_file(run->messages, "LumoMTX.db", "wb");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(db.is_open());
    EXPECT_EQ(out, "");

    File have = open_output_file(run->messages, "MTXHave", "w");
    ASSERT_TRUE(have.is_open());
    ASSERT_TRUE(have.write_text("x\n"));
    ASSERT_TRUE(have.close());
    EXPECT_EQ(s.read("MTXHave.txt"), "x\n");
}

TEST(OpenOutputFile, PathBeyondTheLimitIsRefusedAloud) {
    if (fs::exists("/mnt/c")) GTEST_SKIP() << "drive C is mounted here";
    Scenario s;
    // A start directory of 499 characters, the longest the driver accepts.
    fs::path dir = s.start_dir;
    while (dir.string().size() + 61 < 499) dir /= std::string(60, 'd');
    dir /= std::string(499 - dir.string().size() - 1, 'e');
    ASSERT_EQ(dir.string().size(), 499u);
    fs::create_directories(dir);
    auto run = std::make_unique<::Run>();
    run->messages.dirs.start_directory = to_windows_path(dir.string());

    testing::internal::CaptureStdout();
    File have = open_output_file(run->messages, "MTXHave", "w");  // 511 characters: fits
    // 499 characters, a separator and the 13 of MTXDupesG.txt make 513, two over the limit.
    File dupes = open_output_file(run->messages, "MTXDupesG", "w");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(have.is_open());
    EXPECT_FALSE(dupes.is_open());
    EXPECT_EQ(out, "Cannot open MTXDupesG.txt: its path is longer than 511 characters\n");
}

// A message log that fills up keeps its whole messages; it is named once,
// on the console and never in itself, and is not tried again in the run.
TEST(MsgPrintf, MessageLogThatFailsIsNamedOnceAndLeftAlone) {
    Scenario s;
    auto run = std::make_unique<::Run>();
    run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());
    run->messages.logmsgs = true;
    testing::internal::CaptureStdout();
    msg_printf(run->messages, "first\n");
    // The next message needs seven bytes and finds room for three. It is left out of the log
    // whole, while the console still shows it.
    limit_append_room_for_testing(3);
    msg_printf(run->messages, "second\n");
    // With room again, the absence of "third" from the log shows that the log was given up and not
    // that it failed anew.
    limit_append_room_for_testing(UINT64_MAX);
    msg_printf(run->messages, "third\n");
    msg_printf(run->messages, "fourth\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "first\nsecond\nUnable to write MTXMsgs.txt\nthird\nfourth\n");
    // close() still reports the earlier failure, although nothing was written after it.
    EXPECT_FALSE(run->messages.message_log.close());
    EXPECT_EQ(s.read("MTXMsgs.txt"), "first\n");
}
