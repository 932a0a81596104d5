// PLACEHOLDER: replaced by the real implementation before this lands.
#include "platform/platform.h"
#include <cstdio>
// Sends text to the C streams by pointer and length, so a view needs no terminating null; buffered
// text may wait until flush_console pushes it out.
void write_stdout(std::string_view t) { fwrite(t.data(), 1, t.size(), stdout); }
void write_stderr(std::string_view t) { fwrite(t.data(), 1, t.size(), stderr); }
void flush_console() { fflush(stdout); fflush(stderr); }
bool read_stdin_line(std::string&, size_t) { return false; }
uint32_t start_thread(void (*)(void*), void*) { return ERROR_OTHER; }
void show_information_box(const std::string&, const std::string&) {}
void sleep_milliseconds(unsigned) {}
