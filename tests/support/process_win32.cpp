// Test helpers on Windows: running the program with CreateProcess, its
// standard streams in files beside the scenario.
#ifdef _WIN32
#include "support/lumo_test.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// No other user to share with on Windows; modes of files do not apply.
void Scenario::share_with_unprivileged_user() const {}

// One argument quoted the way the C runtime splits a command line.
static std::wstring quoted(const std::wstring& arg) {
    // Backslashes are held back until the next character is known, because they are special only
    // in front of a quote.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // In front of a quote, n backslashes become 2n + 1, so one backslash and a quote come out
        // as three backslashes and the quote. In front of other characters they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote follows, so trailing backslashes are doubled; otherwise the last one would
    // escape it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

static HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle one that a child process can inherit, which the standard streams need.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

LumoResult Scenario::run_once(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
                              long kill_after_us) const {
    fs::path dir = cwd.empty() ? start_dir : start_dir / cwd;
    fs::path program = program_dir / program_name();
    std::wstring command = quoted(program.wstring());
    for (const auto& a : args) command += L" " + quoted(fs::u8path(a).wstring());
    fs::path in_path = root / "stdin.run", out_path = root / "stdout.run", err_path = root / "stderr.run";
    write_file(in_path, input);
    HANDLE in = inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    // The run's own variables are set here for the child to inherit, and
    // the test's values put back once it has started.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    std::vector<bool> was_set;
    for (const auto& [name, value] : environment) {
        std::wstring wide_name = fs::u8path(name).wstring();
        std::wstring old(32767, L'\0');
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), old.data(), DWORD(old.size()));
        old.resize(n);
        saved.push_back({wide_name, old});
        was_set.push_back(n > 0);
        SetEnvironmentVariableW(wide_name.c_str(), fs::u8path(value).wstring().c_str());
    }
    // CreateProcessW may write into the command line, so it gets a mutable buffer. The null
    // environment gives the child the parent's variables, which hold the run's values at this
    // moment.
    BOOL started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, nullptr, dir.wstring().c_str(), &si, &pi);
    // Going backwards matters when a name is listed twice: its second saved value is the first
    // override, so the original has to be put back last. A null value removes the variable.
    for (size_t i = saved.size(); i-- > 0;)
        SetEnvironmentVariableW(saved[i].first.c_str(), was_set[i] ? saved[i].second.c_str() : nullptr);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("CreateProcess failed");
    LumoResult result;
    // Whole milliseconds: 1500 becomes 1, and a value below 1000 becomes 0, which kills a program
    // that has not ended by the time of the check.
    DWORD wait = kill_after_us > 0 ? DWORD(kill_after_us / 1000) : INFINITE;
    bool killed = false;
    if (WaitForSingleObject(pi.hProcess, wait) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 9);
        // TerminateProcess only starts the end of the process; this wait keeps the output files
        // from being read too early.
        WaitForSingleObject(pi.hProcess, INFINITE);
        killed = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // -9 matches the "-signal" form of LumoResult::status.
    result.status = killed ? -9 : int(code);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::error_code ec;
    fs::remove(in_path, ec);
    fs::remove(out_path, ec);
    fs::remove(err_path, ec);
    return result;
}
#endif
