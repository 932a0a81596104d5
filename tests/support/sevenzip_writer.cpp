// The test 7z writer (see sevenzip_writer.h).
#include "support/sevenzip_writer.h"

#include <zlib.h>

namespace szw {

namespace {

// Seeds zlib's CRC-32 with 0. The length is passed as a uInt, so the input must fit in that type.
uint32_t crc_of(std::string_view bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Packs flags from the highest bit down, so flag 0 is 0x80 of the first byte. Nine flags take two
// bytes, and the unused low bits of the last byte stay zero.
std::string bits(const std::vector<bool>& v) {
    std::string out((v.size() + 7) / 8, '\0');
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i]) out[i / 8] = char(uint8_t(out[i / 8]) | (0x80 >> (i % 8)));
    return out;
}

// The size in front of the data lets a reader skip a property whose id it does not know.
std::string property(uint8_t id, const std::string& data) { return std::string(1, char(id)) + number(data.size()) + data; }

}  // namespace

std::string number(uint64_t value) {
    // Count the bytes that follow: each removes 8 bits, and the first byte
    // keeps what is left of 7 - n bits after n leading ones.
    for (int n = 0; n < 8; ++n) {
        // With n bytes following, 7 * (n + 1) bits are available. 300 (0x12C) is too big for n = 0
        // but fits n = 1, giving 0x81 (marker 0x80 plus the high bits 0x01) and then 0x2C.
        if (value < (uint64_t(1) << (7 * (n + 1)))) {
            std::string out(1, char(uint8_t(0xFF00 >> n) | uint8_t(value >> (8 * n))));
            for (int i = 0; i < n; ++i) out += char(uint8_t(value >> (8 * i)));
            return out;
        }
    }
    // Values of 2^56 and above leave no room in the first byte, which is then all marker bits.
    return "\xFF" + le64(value);
}

std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
    return out;
}
std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

std::string coder(std::string_view id, std::string_view properties) {
    // The low bits hold the id length and 0x20 announces properties, so an id must stay below 16
    // bytes or its length would run into the flags.
    std::string out(1, char(id.size() | (properties.empty() ? 0 : 0x20)));
    out += id;
    if (!properties.empty()) out += number(properties.size()) + std::string(properties);
    return out;
}

std::string lzma2_raw(std::string_view data) {
    std::string out;
    bool first = true;
    // A raw chunk stores its size minus one in 16 bits, high byte first, hence the 65536 limit.
    // 70000 bytes become a chunk of 65536 (FF FF) and one of 4464 (11 6F). Empty data yields just
    // the end byte.
    for (size_t at = 0; at < data.size(); at += 65536) {
        size_t n = std::min<size_t>(65536, data.size() - at);
        out += char(first ? 1 : 2);
        out += char(uint8_t((n - 1) >> 8));
        out += char(uint8_t(n - 1));
        out += data.substr(at, n);
        first = false;
    }
    return out + '\0';
}

// Fills in what does not depend on the coding; the callers add the packed stream and, unless it is
// a plain copy, the coder record.
static Folder folder_of(const std::vector<std::string>& members) {
    Folder f;
    for (const std::string& m : members) {
        f.unpack_size += m.size();
        f.sizes.push_back(m.size());
        f.crcs.push_back(crc_of(m));
    }
    return f;
}

Folder copy_folder(const std::vector<std::string>& members) {
    Folder f = folder_of(members);
    for (const std::string& m : members) f.packed += m;
    return f;
}

Folder lzma2_folder(const std::vector<std::string>& members, uint8_t dictionary_property) {
    Folder f = folder_of(members);
    // Members are joined before chunking, so a chunk may span several of them.
    std::string all;
    for (const std::string& m : members) all += m;
    f.packed = lzma2_raw(all);
    f.coders = "\x01" + coder(LZMA2_ID, std::string(1, char(dictionary_property)));
    return f;
}

std::string streams_info(const std::vector<Folder>& folders, uint64_t pack_pos) {
    // One pack stream is declared per folder, in folder order, so the packed data must be laid out
    // in that same order.
    std::string s = "\x06" + number(pack_pos) + number(folders.size()) + "\x09";
    for (const Folder& f : folders) s += number(f.packed.size());
    s += '\0';
    s += "\x07\x0B" + number(folders.size()) + '\0';
    for (const Folder& f : folders) s += f.coders;
    s += "\x0C";
    for (const Folder& f : folders) {
        s += number(f.unpack_size);
        for (uint64_t size : f.more_unpack_sizes) s += number(size);
    }
    s += '\0';
    s += "\x08\x0D";
    for (const Folder& f : folders) s += number(f.sizes.size());
    s += "\x09";
    // The last size of each folder is left out because the reader gets it by subtracting the
    // others from the unpack size. For 5, 7 and 9 only 5 and 7 are written.
    for (const Folder& f : folders)
        for (size_t k = 0; k + 1 < f.sizes.size(); ++k) s += number(f.sizes[k]);
    // The 0x01 says that every CRC is present. No folder CRC was declared above, so a CRC is due
    // for each member, even a folder's only one, and crcs must be as long as sizes.
    s += "\x0A\x01";
    for (const Folder& f : folders)
        for (uint32_t crc : f.crcs) s += le32(crc);
    return s + '\0' + '\0';
}

// Entries with a stream are matched to folder members purely by order, so their number must equal
// the total of all sizes.
std::string header(const std::vector<Folder>& folders, const std::vector<Entry>& entries, uint64_t pack_pos) {
    std::string h = "\x01";
    if (!folders.empty()) h += "\x04" + streams_info(folders, pack_pos);
    h += "\x05" + number(entries.size());
    std::vector<bool> empty_stream, empty_file;
    bool any_empty = false, any_attributes = false;
    for (const Entry& e : entries) {
        empty_stream.push_back(!e.stream);
        // This vector has one bit per entry without a stream, not one per entry. For a file, a
        // directory and an empty file the two vectors are 0x60 and 0x40.
        if (!e.stream) empty_file.push_back(e.empty_file);
        any_empty = any_empty || !e.stream;
        any_attributes = any_attributes || e.attributes;
    }
    // 0x0E has to come first, as its set bits tell the reader how many bits 0x0F holds.
    if (any_empty) h += property(0x0E, bits(empty_stream)) + property(0x0F, bits(empty_file));
    // The leading zero byte says the names follow inline; each name then ends with a two-byte
    // zero.
    std::string names(1, '\0');
    for (const Entry& e : entries) {
        for (char c : e.name) names += std::string(1, c) + '\0';
        names += std::string(2, '\0');
    }
    h += property(0x11, names);
    if (any_attributes) {
        std::vector<bool> defined;
        std::string values;
        for (const Entry& e : entries) {
            defined.push_back(bool(e.attributes));
            if (e.attributes) values += le32(*e.attributes);
        }
        // The first zero means not all entries have attributes, so the bit vector follows; the
        // second means the values are inline. Only entries whose bit is set have a value.
        h += property(0x15, '\0' + bits(defined) + '\0' + values);
    }
    // One zero ends the files section, the other the header.
    return h + '\0' + '\0';
}

std::string archive(std::string_view data, std::string_view next_header) {
    // These 20 bytes have their own CRC in front of them. The first field is the offset of the
    // next header, counted from the end of the 32-byte signature header, so it equals the data
    // size.
    std::string start = le64(data.size()) + le64(next_header.size()) + le32(crc_of(next_header));
    // The explicit length 8 is needed because the literal contains a zero byte, where the string
    // would otherwise stop.
    std::string out = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + le32(crc_of(start)) + start;
    out += data;
    out += next_header;
    return out;
}

std::string archive(const std::vector<Folder>& folders, const std::vector<Entry>& entries) {
    std::string data;
    for (const Folder& f : folders) data += f.packed;
    return archive(data, header(folders, entries));
}

std::string encoded_archive(const std::vector<Folder>& folders, const std::vector<Entry>& entries, bool lzma2) {
    std::string data;
    for (const Folder& f : folders) data += f.packed;
    const std::string plain = header(folders, entries);
    Folder h = lzma2 ? lzma2_folder({plain}) : copy_folder({plain});
    // The packed header sits behind the folders' data, so its pack position is data.size(), while
    // the header inside it still counts from 0.
    std::string next = "\x17" + streams_info({h}, data.size());
    return archive(data + h.packed, next);
}

std::string one_member(const std::string& name, const std::string& data) {
    return archive({copy_folder({data})}, {Entry{name}});
}

std::string zero_chunk_bomb(const std::string& chunks, uint8_t dictionary_property, size_t budget, uint32_t image_crc) {
    // The first 370 bytes are used once and the remainder is repeated, so chunks must be longer
    // than that or the loop below would never grow the stream. The budget must exceed 160 KiB, as
    // the subtraction there is unsigned.
    const std::string first = chunks.substr(0, 370), again = chunks.substr(370);
    const uint64_t FIRST = 2095003, AGAIN = 2095002, STEP = uint64_t(2) << 20;
    Folder f;
    f.coders = "\x01" + coder(LZMA2_ID, std::string(1, char(dictionary_property)));
    f.packed = first;
    while (f.packed.size() + again.size() < budget - 160 * 1024) f.packed += again;
    f.packed += '\0';
    // Takes off the opening part and the end byte to recover the number of repeats, from which the
    // declared unpack size follows without decoding anything.
    const uint64_t repeats = (f.packed.size() - first.size() - 1) / again.size();
    f.unpack_size = FIRST + repeats * AGAIN;
    std::vector<Entry> entries;
    uint64_t at = 0;
    // The strict comparison leaves at least one byte for the closing member. With two repeats the
    // size is 6285007, giving two lead and image pairs and a rest of 2090703 bytes.
    while (at + STEP < f.unpack_size) {
        f.sizes.push_back(STEP - 3000);
        f.sizes.push_back(3000);
        // The lead and rest members get a CRC of 0 instead of a computed one; the image's CRC
        // comes from the caller.
        f.crcs.push_back(0);
        f.crcs.push_back(image_crc);
        entries.push_back({"lead"});
        entries.push_back({"image.mtx"});
        at += STEP;
    }
    f.sizes.push_back(f.unpack_size - at);
    f.crcs.push_back(0);
    entries.push_back({"rest"});
    return archive({f}, entries);
}

std::string many_stored_members(size_t count, const std::string& name) {
    std::vector<std::string> data(count, std::string(1, 'x'));
    // All members share one folder, so the header grows with the count while the folder list stays
    // at one.
    Folder f = copy_folder(data);
    std::vector<Entry> entries;
    for (size_t i = 0; i < count; ++i) entries.push_back({name.empty() ? "m" + std::to_string(i) : name});
    return archive({f}, entries);
}

}  // namespace szw
