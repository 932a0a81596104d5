// Console output and the one line of console input, through the C streams
// so that the output of every part of the program keeps its order.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/unique_fd.h"

// A standard stream the run was started without is opened on /dev/null
// first: otherwise the next file opened takes its number, and console
// output would land in a list or log. A write past the file-size limit
// (ulimit -f) then fails as one to a full disk does, instead of ending the
// run with a record cut in two.
void prepare_console() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        UniqueFd null(::open("/dev/null", O_RDWR));
        // Opened on the missing number itself, it is the stream now.
        if (null.get() == fd)
            (void)null.release();
        else if (null)
            ::dup2(null.get(), fd);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void flush_console() {
    std::fflush(stdout);
    std::fflush(stderr);
}

bool read_stdin_line(std::string& line, size_t max_chars) {
    line.clear();
    bool got_any = false;
    for (;;) {
        int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin) && errno == EINTR) {
                std::clearerr(stdin);
                continue;
            }
            return got_any;
        }
        got_any = true;
        if (c == '\n') return true;
        if (line.size() < max_chars) line.push_back(char(c));
    }
}
