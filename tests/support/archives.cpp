// Building ZIP and gzip files for tests, and running the real archivers.
#include "support/archives.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

ZipMember zip_member(std::string name, std::string data, uint16_t method) {
    ZipMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.method = method;
    return m;
}

// The members set in `layout` are replaced; its other fields reach the writer as given.
std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
    ZipLayout archive = layout;
    archive.members = members;
    return zt::build(archive).bytes;
}

namespace {

// Bits in the order a deflate stream takes them: fields from their lowest
// bit, Huffman codes from their highest.
class DeflateBits {
public:
    // The value 2 in two bits goes out as 0, then 1; code() sends it as 1, then 0.
    void field(uint32_t value, int bits) {
        for (int k = 0; k < bits; ++k) bit((value >> k) & 1);
    }
    void code(uint32_t value, int bits) {
        for (int k = bits; k-- > 0;) bit((value >> k) & 1);
    }
    size_t bytes() const { return out_.size() + (used_ != 0 ? 1 : 0); }
    // Pads the last byte with zero bits. They stay pending, so a second call would append that
    // byte again: call it once, after the last block.
    std::string finish() {
        if (used_ != 0) out_ += char(pending_);
        return out_;
    }

private:
    void bit(uint32_t b) {
        pending_ = uint8_t(pending_ | (b << used_));
        if (++used_ == 8) {
            out_ += char(pending_);
            pending_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    uint8_t pending_ = 0;
    int used_ = 0;
};

void empty_fixed_block(DeflateBits& w, bool final) {
    w.field(final, 1);
    w.field(1, 2);
    w.code(0, 7);   // end of block
}

// 257 literal/length codes of which only the end of block has a length,
// one distance code of none; the code lengths sent with a code of three.
void empty_dynamic_block(DeflateBits& w, bool final) {
    // Counts are sent less their minimum: 0 means 257 literal codes, 0 one distance code, 14
    // eighteen code lengths. The zero runs are 11 + 127 = 138 and 11 + 107 = 118, together the 256
    // literals. The whole block takes 92 bits.
    w.field(final, 1);
    w.field(2, 2);
    w.field(0, 5);
    w.field(0, 5);
    w.field(14, 4);
    // In the order the lengths are sent: 18 gets 1 bit, 0 and 1 get 2.
    const uint32_t lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (uint32_t l : lengths) w.field(l, 3);
    w.code(0, 1);   // 138 zeros
    w.field(127, 7);
    w.code(0, 1);   // 118 zeros
    w.field(107, 7);
    w.code(3, 2);   // end of block: length 1
    w.code(2, 2);   // the distance code: length 0
    w.code(0, 1);   // end of block
}

}  // namespace

std::string empty_blocks_stream(size_t size, bool dynamic) {
    DeflateBits w;
    // A block's length in bytes, rounded up from 92 or 10 bits. The loop adds one while two still
    // fit below `size`, which leaves room for the final block. That block is written even when
    // `size` is smaller than it.
    const size_t block = dynamic ? 12 : 2;
    while (w.bytes() + 2 * block < size) (dynamic ? empty_dynamic_block : empty_fixed_block)(w, false);
    (dynamic ? empty_dynamic_block : empty_fixed_block)(w, true);
    return w.finish();
}

std::string shared_member_zip(const std::string& packed, uint32_t uncompressed_size, uint32_t crc, size_t total,
                              unsigned vary) {
    using zt::put16;
    using zt::put32;
    std::string zip;
    const std::string first = "a.mtx";
    put32(zip, 0x04034B50);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, 8);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, uint32_t(packed.size()));
    put32(zip, uncompressed_size);
    put16(zip, uint16_t(first.size()));
    put16(zip, 0);
    zip += first + packed;
    const uint32_t directory_offset = uint32_t(zip.size());
    size_t count = 0;
    // An entry is 46 bytes and a nine-character name, for which ten are allowed; 22 are kept for
    // the end record. The count must fit its 16-bit field.
    while (zip.size() + 46 + 10 + 22 < total && count < 65535) {
        char name[16];
        std::snprintf(name, sizeof name, "%05zu.mtx", count);
        put32(zip, 0x02014B50);
        put16(zip, 20);
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, 8);
        put32(zip, 0);
        put32(zip, crc);
        // With `vary` 3, entries 0 to 3 state the size less 0, 1, 2 and 0. `vary` must not be 0,
        // and a `packed` shorter than `vary` - 1 bytes would wrap.
        put32(zip, uint32_t(packed.size() - count % vary));
        put32(zip, uncompressed_size);
        put16(zip, 9);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0);
        put32(zip, 0);
        put32(zip, 0);
        zip += std::string(name, 9);
        ++count;
    }
    const uint32_t directory_size = uint32_t(zip.size()) - directory_offset;
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, uint16_t(count));
    put16(zip, uint16_t(count));
    put32(zip, directory_size);
    put32(zip, directory_offset);
    put16(zip, 0);
    return zip;
}

std::string gzip_bytes(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("gzip");
    // Room for the worst case, so that a single Z_FINISH call can reach the end of the stream.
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

// A quote inside the text closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int run_tool(const fs::path& dir, const std::string& command) {
    // The command stays unquoted, so its globs and redirections work. With `&&` it does not run
    // when the folder cannot be entered.
    std::string line = "cd " + shell_quote(dir.string()) + " && " + command;
    int status = std::system(line.c_str());
#ifdef _WIN32
    int code = status;
#else
    // -1 means no shell could be started, 128 that it was ended by a signal.
    int code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
    EXPECT_EQ(code, 0) << "command failed: " << command;
    return code;
}
