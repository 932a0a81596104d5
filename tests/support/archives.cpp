// Building ZIP and gzip files for tests, and running the real archivers.
#include "support/archives.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace {

void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

ZipMember zip_member(std::string name, std::string data, uint16_t method) {
    ZipMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.method = method;
    return m;
}

std::string deflate_raw(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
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

std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
    std::string out = layout.before, directory;
    for (const ZipMember& m : members) {
        std::string payload = m.replace_payload ? m.payload_override : m.method == 8 ? deflate_raw(m.data) : m.data;
        uint32_t crc = m.crc.value_or(crc32_of(m.data));
        uint32_t csize = m.compressed_size.value_or(uint32_t(payload.size()));
        uint32_t usize = m.uncompressed_size.value_or(uint32_t(m.data.size()));
        uint32_t offset = m.local_offset.value_or(uint32_t(out.size()));
        put32(out, 0x04034b50);
        put16(out, m.version_needed);
        put16(out, 0);
        put16(out, m.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, csize);
        put32(out, usize);
        put16(out, uint32_t(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += payload;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, m.version_needed);
        put16(directory, 0);
        put16(directory, m.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, csize);
        put32(directory, usize);
        put16(directory, m.name_length.value_or(uint16_t(m.name.size())));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, m.start_disk);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += m.name;
    }
    uint32_t directory_offset = uint32_t(out.size());
    out += directory;
    uint16_t count = uint16_t(members.size());
    put32(out, 0x06054b50);
    put16(out, layout.disk);
    put16(out, layout.directory_disk);
    put16(out, layout.entries_on_disk.value_or(count));
    put16(out, layout.total_entries.value_or(count));
    put32(out, layout.directory_size.value_or(uint32_t(directory.size())));
    put32(out, layout.directory_offset.value_or(directory_offset));
    put16(out, layout.comment_length.value_or(uint16_t(layout.comment.size())));
    out += layout.comment;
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
