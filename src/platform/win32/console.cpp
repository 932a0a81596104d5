// Console output and the one line of console input. Output goes through the
// C streams so that it keeps its order; on a real console the UTF-8 text is
// written as UTF-16, so names show as they are whatever the code page.
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <io.h>

#include "platform/win32/platform_internal.h"

// Whether a standard handle is a console, and not redirected.
static bool is_console(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

static bool stdout_console = false;
static bool stderr_console = false;

void prepare_console() {
    // No dialog box for a drive without a disk; the run must go on alone.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    stdout_console = is_console(STD_OUTPUT_HANDLE);
    stderr_console = is_console(STD_ERROR_HANDLE);
}

// Writes to a console as UTF-16; a console that went away fails quietly.
static void write_console(std::FILE* stream, DWORD which, std::string_view text) {
    std::fflush(stream);
    std::wstring wide;
    if (!widen(text, wide)) {
        // Not UTF-8 (a byte name from elsewhere): each byte as it is.
        wide.clear();
        for (unsigned char c : text) wide.push_back(wchar_t(c));
    }
    HANDLE h = ::GetStdHandle(which);
    size_t done = 0;
    while (done < wide.size()) {
        DWORD put = 0;
        DWORD ask = DWORD(std::min<size_t>(wide.size() - done, 8192));
        if (!::WriteConsoleW(h, wide.data() + done, ask, &put, nullptr) || put == 0) return;
        done += put;
    }
}

// A closed or redirected standard stream makes these writes fail; the C
// runtime reports that as an error of the stream and nothing more.
void write_stdout(std::string_view text) {
    if (stdout_console)
        write_console(stdout, STD_OUTPUT_HANDLE, text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_stderr(std::string_view text) {
    if (stderr_console)
        write_console(stderr, STD_ERROR_HANDLE, text);
    else
        std::fwrite(text.data(), 1, text.size(), stderr);
}

void flush_console() {
    std::fflush(stdout);
    std::fflush(stderr);
}

bool read_stdin_line(std::string& line, size_t max_chars) {
    line.clear();
    bool got_any = false;
    for (;;) {
        int c = std::getc(stdin);
        if (c == EOF) return got_any;
        got_any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r' && line.size() <= max_chars) line.pop_back();
            return true;
        }
        if (line.size() < max_chars) line.push_back(char(c));
    }
}
