// Building ZIP and gzip files for tests, and running the real archivers.
#include "support/archives.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

ZipMember zip_member(std::string name, std::string data, uint16_t method) {
    ZipMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.method = method;
    return m;
}

std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
    ZipLayout archive = layout;
    archive.members = members;
    return zt::build(archive).bytes;
}

std::string gzip_bytes(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("gzip");
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("gzip");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int run_tool(const fs::path& dir, const std::string& command) {
    std::string line = "cd " + shell_quote(dir.string()) + " && " + command;
    int status = std::system(line.c_str());
#ifdef _WIN32
    int code = status;
#else
    int code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
    EXPECT_EQ(code, 0) << "command failed: " << command;
    return code;
}
