// ZIP archives for the tests, built byte by byte, with every field that the
// reader looks at open to be set wrong on purpose.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zt {


inline void put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}
inline void patch16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
inline void patch32(std::string& s, size_t at, uint32_t v) {
    patch16(s, at, uint16_t(v & 0xFFFF));
    patch16(s, at + 2, uint16_t(v >> 16));
}

inline uint32_t crc_of(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Raw deflate (no zlib header), as ZIP members carry it.
inline std::string deflate_raw(const std::string& data, int level = 6) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, uLong(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A deflate stream of stored blocks (5 bytes of header each, at most 65535
// data bytes), so that the compressed size can be chosen to the byte.
inline std::string deflate_stored_blocks(const std::string& data) {
    std::string out;
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(65535, data.size() - at);
        bool last = at + n == data.size();
        out += char(last ? 1 : 0);
        put16(out, uint16_t(n));
        put16(out, uint16_t(~n));
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    return out;
}

inline std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen() & 0xFF);
    return s;
}

// Text that deflates well but not to nothing.
inline std::string text_bytes(size_t n, unsigned seed) {
    static const char* words[] = {"tape ", "block ", "MTX ", "loader ", "basic ", "header ", "\n"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += words[gen() % 7];
    s.resize(n);
    return s;
}

struct Member {
    std::string name;
    std::string data;      // the uncompressed bytes
    uint16_t method = 8;   // 0 and 8 are written as such; others store `data`
    std::optional<std::string> packed;   // written as the member's bytes instead
    // Central directory fields; those not set follow from the data.
    std::optional<uint32_t> compressed_size, uncompressed_size, crc;
    std::optional<uint16_t> name_length;
    std::optional<uint32_t> local_offset;   // where the central header says the local one is
    uint16_t version_made = 20;
    uint8_t host_system = 0;
    uint16_t version_needed = 20;   // low byte the version, high byte the system
    uint16_t flags = 0;
    uint16_t mod_time = 0, mod_date = 0;
    uint16_t start_disk = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    std::string extra, comment;     // central
    std::string local_name;         // when set, the local header's name
    std::string local_extra;

    std::string member_bytes() const {
        if (packed) return *packed;
        return method == 8 ? deflate_raw(data) : data;
    }
};

struct Archive {
    std::vector<Member> members;
    std::string comment;
    std::string prefix;                   // before the first local header
    bool members_after_directory = false; // local headers between directory and end record
    std::optional<uint16_t> disk, directory_disk, entries_on_disk, total_entries, comment_length;
    std::optional<uint32_t> directory_size, directory_offset;
};

struct Built {
    std::string bytes;
    std::vector<uint32_t> local_offsets;
    uint32_t directory_offset = 0;
    uint32_t directory_size = 0;
    uint32_t end_offset = 0;   // where the end record starts
};

inline Built build(const Archive& a) {
    Built b;
    std::vector<std::string> locals;
    std::vector<std::string> packed;
    for (const Member& m : a.members) {
        std::string p = m.member_bytes();
        const std::string& lname = m.local_name.empty() ? m.name : m.local_name;
        std::string l = "PK\3\4";
        put16(l, m.version_needed);
        put16(l, m.flags);
        put16(l, m.method);
        put16(l, m.mod_time);
        put16(l, m.mod_date);
        put32(l, m.crc.value_or(crc_of(m.data)));
        put32(l, uint32_t(p.size()));
        put32(l, uint32_t(m.data.size()));
        put16(l, uint16_t(lname.size()));
        put16(l, uint16_t(m.local_extra.size()));
        l += lname + m.local_extra + p;
        locals.push_back(l);
        packed.push_back(p);
    }
    auto write_locals = [&](uint32_t start) {
        std::string out;
        for (const std::string& l : locals) {
            b.local_offsets.push_back(start + uint32_t(out.size()));
            out += l;
        }
        return out;
    };
    std::string directory;
    auto write_directory = [&]() {
        for (size_t k = 0; k < a.members.size(); ++k) {
            const Member& m = a.members[k];
            std::string& c = directory;
            c += "PK\1\2";
            c += char(m.version_made);
            c += char(m.host_system);
            put16(c, m.version_needed);
            put16(c, m.flags);
            put16(c, m.method);
            put16(c, m.mod_time);
            put16(c, m.mod_date);
            put32(c, m.crc.value_or(crc_of(m.data)));
            put32(c, m.compressed_size.value_or(uint32_t(packed[k].size())));
            put32(c, m.uncompressed_size.value_or(uint32_t(m.data.size())));
            put16(c, m.name_length.value_or(uint16_t(m.name.size())));
            put16(c, uint16_t(m.extra.size()));
            put16(c, uint16_t(m.comment.size()));
            put16(c, m.start_disk);
            put16(c, m.internal_attributes);
            put32(c, m.external_attributes);
            put32(c, m.local_offset.value_or(b.local_offsets[k]));
            c += m.name + m.extra + m.comment;
        }
    };
    b.bytes = a.prefix;
    if (!a.members_after_directory) {
        b.bytes += write_locals(uint32_t(b.bytes.size()));
        b.directory_offset = uint32_t(b.bytes.size());
        write_directory();
        b.bytes += directory;
    } else {
        b.directory_offset = uint32_t(b.bytes.size());
        // The directory's size does not depend on the offsets it holds.
        b.local_offsets.assign(a.members.size(), 0);
        write_directory();
        uint32_t after = b.directory_offset + uint32_t(directory.size());
        b.local_offsets.clear();
        std::string l = write_locals(after);
        directory.clear();
        write_directory();
        b.bytes += directory + l;
    }
    b.directory_size = uint32_t(directory.size());
    b.end_offset = uint32_t(b.bytes.size());
    std::string& e = b.bytes;
    e += "PK\5\6";
    put16(e, a.disk.value_or(0));
    put16(e, a.directory_disk.value_or(0));
    put16(e, a.entries_on_disk.value_or(uint16_t(a.members.size())));
    put16(e, a.total_entries.value_or(uint16_t(a.members.size())));
    put32(e, a.directory_size.value_or(b.directory_size));
    put32(e, a.directory_offset.value_or(b.directory_offset));
    put16(e, a.comment_length.value_or(uint16_t(a.comment.size())));
    e += a.comment;
    return b;
}

}  // namespace zt
