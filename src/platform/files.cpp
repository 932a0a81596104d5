// PLACEHOLDER: replaced by the real implementation before this lands.
#include "platform/platform.h"
File::File(File&& o) noexcept { *this = std::move(o); }
File& File::operator=(File&& o) noexcept { std::swap(fp_, o.fp_); return *this; }
File::~File() {}
size_t File::read(void*, size_t) { return 0; }
bool File::read_line(std::string&, size_t) { return false; }
bool File::write(const void*, size_t) { return false; }
bool File::write_text(std::string_view) { return false; }
bool File::seek(long, int) { return false; }
long File::tell() { return -1; }
bool File::close() { return false; }
File open_file(const std::string&, const char*) { return File(); }
