// Directories on Windows: entering a subdirectory only when it is a plain
// directory, and clearing the temporary files of runs that are gone while
// those of running ones stay.
#include "win32/win32_scratch.h"

using Directories = Win32Scratch;

// A directory is entered; a file and a missing name are not, each with its
// own code, and the current directory stays where it was.
TEST_F(Directories, EntersOnlyAPlainDirectory) {
    ASSERT_TRUE(CreateDirectoryW(wat(L"sub").c_str(), nullptr));
    put(L"file.mtx", "x");
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    EXPECT_EQ(enter_subdirectory("file.mtx"), ERROR_DIRECTORY);
    EXPECT_EQ(enter_subdirectory("missing"), ERROR_PATH_NOT_FOUND);
    wchar_t cwd[MAX_PATH + 1];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH + 1, cwd), 0u);
    EXPECT_EQ(std::wstring(cwd), dir);
    ASSERT_EQ(enter_subdirectory("sub"), PLATFORM_OK);
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH + 1, cwd), 0u);
    EXPECT_EQ(std::wstring(cwd), wat(L"sub"));
}

// A process that exists but does nothing, for as long as the test holds it.
static PROCESS_INFORMATION start_idle_process() {
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                   &process);
    return process;
}

// The machine's name as the temporaries carry it.
static std::wstring host_tag() {
    wchar_t name[256];
    DWORD size = 256;
    EXPECT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name, &size));
    std::wstring tag(name, std::min<DWORD>(size, 32));
    for (wchar_t& c : tag)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-'))
            c = L'_';
    return tag;
}

// Only names of the layer's own pattern whose writer has gone, and only
// plain files, are removed: an unknown process id, one that has ended;
// never one of this process or of a running one, a directory of such a
// name or a name of another pattern.
TEST_F(Directories, RemovesOnlyTemporariesOfProcessesThatAreGone) {
    PROCESS_INFORMATION running = start_idle_process();
    ASSERT_NE(running.hProcess, nullptr);
    PROCESS_INFORMATION ended = start_idle_process();
    ASSERT_NE(ended.hProcess, nullptr);
    TerminateProcess(ended.hProcess, 0);
    WaitForSingleObject(ended.hProcess, INFINITE);
    const std::wstring own = std::to_wstring(GetCurrentProcessId());
    put(L".MTXHave.txt.tmp999999996-0", "unknown process");
    put(L".MTXHave.txt.tmp" + std::to_wstring(ended.dwProcessId) + L"-3", "ended process");
    put(L".MTXHave.txt.tmp" + std::to_wstring(running.dwProcessId) + L"-1", "running process");
    put(L".MTXHave.txt.tmp" + own + L"-2", "this process");
    put(L".MTXHave.txt.tmp999999996-x", "another pattern");
    const std::wstring host = host_tag(), ended_id = std::to_wstring(ended.dwProcessId),
                       running_id = std::to_wstring(running.dwProcessId);
    put(L".MTXScan.txt.tmp" + ended_id + L"@" + host + L"-5", "ended process, this machine");
    put(L".MTXScan.txt.tmp" + running_id + L"@" + host + L"-6", "running process, this machine");
    put(L".MTXScan.txt.tmp" + ended_id + L"@other-machine-7", "another machine's");
    put(L"MTXHave.txt.tmp999999996-0", "not hidden");
    ASSERT_TRUE(CreateDirectoryW(wat(L".game.mtx.tmp999999996-4").c_str(), nullptr));
    EXPECT_EQ(remove_stale_temporaries(utf8(dir)), 3);
    std::vector<std::wstring> expected = {L".MTXScan.txt.tmp" + running_id + L"@" + host + L"-6",
                                          L".MTXScan.txt.tmp" + ended_id + L"@other-machine-7",
                                          L".MTXHave.txt.tmp" + std::to_wstring(running.dwProcessId) + L"-1",
                                          L".MTXHave.txt.tmp" + own + L"-2", L".MTXHave.txt.tmp999999996-x",
                                          L".game.mtx.tmp999999996-4", L"MTXHave.txt.tmp999999996-0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, INFINITE);
    for (PROCESS_INFORMATION* p : {&running, &ended}) {
        CloseHandle(p->hThread);
        CloseHandle(p->hProcess);
    }
}
