// Opening a 7z archive: the signature header, the next header (plain, or
// packed and decoded first), its streams, folders and substreams, and the
// file entries that become the member list.
//
// Every count in a header is checked against the bytes left to hold it
// before anything is sized by it, and the tables are bounded by the
// header's length, so a header can only cost memory in proportion to
// itself; a packed header is decoded to no more than the file's size
// justifies.
#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "sevenzip/sevenzip_internal.h"

namespace {

constexpr uint8_t SIGNATURE[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// 6 signature bytes, 2 version bytes, a 4-byte CRC, then the 20 bytes it covers: next header
// offset (8), size (8) and CRC (4). Offsets stored in the archive count from the end of these 32
// bytes.
constexpr size_t SIGNATURE_HEADER_SIZE = 32;
// Levels 0 to 3 may each be an encoded header. One still encoded at level 4 is refused as a bad
// header, which bounds the decode loop.
constexpr int MAX_HEADER_LEVELS = 4;
// With the stream limit below, a folder has at most 64 * 64 = 4096 streams on either side, so the
// totals cannot overflow and the bound-stream tables stay small.
constexpr uint64_t MAX_CODERS = 64;
constexpr uint64_t MAX_CODER_STREAMS = 64;

enum : uint8_t {
    ID_END = 0x00,
    ID_HEADER = 0x01,
    ID_ARCHIVE_PROPERTIES = 0x02,
    ID_ADDITIONAL_STREAMS = 0x03,
    ID_MAIN_STREAMS = 0x04,
    ID_FILES = 0x05,
    ID_PACK_INFO = 0x06,
    ID_UNPACK_INFO = 0x07,
    ID_SUBSTREAMS = 0x08,
    ID_SIZE = 0x09,
    ID_CRC = 0x0A,
    ID_FOLDER = 0x0B,
    ID_UNPACK_SIZE = 0x0C,
    ID_UNPACK_STREAMS = 0x0D,
    ID_EMPTY_STREAM = 0x0E,
    ID_EMPTY_FILE = 0x0F,
    ID_ANTI = 0x10,
    ID_NAMES = 0x11,
    ID_ATTRIBUTES = 0x15,
    ID_ENCODED_HEADER = 0x17,
};

constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
// When this bit is set, the upper 16 bits of the attributes are read as a Unix mode.
constexpr uint32_t ATTRIBUTE_UNIX_EXTENSION = 0x8000;

// Needs four readable bytes. Each byte is widened before its shift, so a high top byte never
// shifts into a sign bit.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// zlib takes its length as a uInt, so the data is fed in pieces of at most 1 GiB; a longer size_t
// length would otherwise be cut short. No data gives 0.
uint32_t crc_of(const uint8_t* p, size_t n) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        uInt k = uInt(std::min<size_t>(n, 1u << 30));
        crc = crc32(crc, p, k);
        p += k;
        n -= k;
    }
    return uint32_t(crc);
}

// Reads header fields from a block in memory. The first failure sticks:
// later reads give zeros and nothing, so loops bounded by checked counts
// run out quickly and the caller tests ok() where it matters.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    bool ok() const { return result_ == SevenZipResult::OK; }
    size_t left() const { return left_; }
    SevenZipResult result() const { return result_; }
    const char* detail() const { return detail_; }

    // Keeps only the first failure, so a later and less exact message cannot replace it. Zeroing
    // left_ is what makes later reads of one byte or more fail too.
    void fail(SevenZipResult result, const char* detail) {
        if (!ok()) return;
        result_ = result;
        detail_ = detail;
        left_ = 0;
    }
    void corrupt(const char* detail = "Bad header") { fail(SevenZipResult::CORRUPT, detail); }

    // Returns a pointer into the caller's block, not a copy, so the block must outlive its use.
    // The length is compared as 64 bits before it is narrowed, so a huge n fails here and does not
    // wrap.
    const uint8_t* take(uint64_t n) {
        if (n > left_) {
            corrupt("Header ends early");
            return nullptr;
        }
        const uint8_t* at = p_;
        p_ += n;
        left_ -= size_t(n);
        return at;
    }
    // A failed read gives 0, the same value as ID_END, so a caller that must tell an end mark from
    // a failure also tests ok().
    uint8_t byte() {
        const uint8_t* at = take(1);
        return at ? *at : 0;
    }
    uint32_t u32() {
        const uint8_t* at = take(4);
        return at ? get32(at) : 0;
    }
    // The header's variable-length number: the leading one bits of the
    // first byte count the little-endian bytes that follow, and the rest of
    // the first byte gives the top bits.
    uint64_t number() {
        uint8_t first = byte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
            value |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A number used to size a table: at most `limit`.
    uint64_t count(uint64_t limit) {
        uint64_t n = number();
        if (n > limit) {
            corrupt("Count too large");
            return 0;
        }
        return n;
    }
    // A vector of n bits, highest bit of each byte first.
    std::vector<bool> bits(uint64_t n) {
        std::vector<bool> out;
        const uint8_t* at = take((n + 7) / 8);
        if (!at) return out;
        out.resize(size_t(n));
        for (size_t i = 0; i < n; ++i) out[i] = (at[i / 8] >> (7 - i % 8)) & 1;
        return out;
    }
    // "All defined" as a byte, else a bit vector.
    std::vector<bool> defined(uint64_t n) {
        if (byte() != 0) return std::vector<bool>(size_t(n), true);
        return bits(n);
    }

private:
    const uint8_t* p_;
    size_t left_;
    SevenZipResult result_ = SevenZipResult::OK;
    const char* detail_ = "";
};

struct Digests {
    std::vector<bool> defined;
    std::vector<uint32_t> crc;
};

// If the bit vector cannot be read, crc comes back empty; if a CRC is cut off, crc has n entries
// with zeros at the end. Entries that are not defined take no bytes in the header and stay 0.
Digests read_digests(Cursor& c, uint64_t n) {
    Digests d;
    d.defined = c.defined(n);
    if (!c.ok()) return d;
    d.crc.assign(size_t(n), 0);
    for (size_t i = 0; i < n && c.ok(); ++i)
        if (d.defined[i]) d.crc[i] = c.u32();
    return d;
}

struct FolderInfo {
    SevenZipFolder folder;
    uint64_t packed_streams = 0;   // packed streams the folder takes
    uint64_t out_streams = 0;
    uint64_t main_out = 0;         // the out stream no bind pair consumes
    bool has_crc = false;
    uint32_t crc = 0;
};

// sizes, has_crc and crcs share one index, which runs through the members of folder 0, then folder
// 1, and so on. Their length is the sum of substreams once parsing has succeeded.
struct StreamsInfo {
    uint64_t pack_pos = 0;
    std::vector<uint64_t> pack_sizes;
    std::vector<FolderInfo> folders;
    // Per folder, how many members its output holds, then per substream
    // (folder by folder) its size and CRC.
    std::vector<uint64_t> substreams;
    std::vector<uint64_t> sizes;
    std::vector<bool> has_crc;
    std::vector<uint32_t> crcs;
};

// The methods return nothing: a failure is recorded in the shared cursor, and callers test c.ok()
// before relying on what was filled in. They call each other in the order the header stores its
// sections, so each leaves the cursor just past its own part.
struct Parser {
    Cursor& c;
    uint64_t item_limit;   // most files, folders or streams this header can list

    void pack_info(StreamsInfo& s) {
        s.pack_pos = c.number();
        uint64_t n = c.count(item_limit);
        s.pack_sizes.assign(size_t(n), 0);
        for (;;) {
            uint8_t id = c.byte();
            if (!c.ok() || id == ID_END) return;
            if (id == ID_SIZE) {
                for (auto& size : s.pack_sizes) size = c.number();
            } else if (id == ID_CRC) {
                // The CRCs of packed streams are read only to move past them.
                read_digests(c, n);
            } else {
                // No return is needed: the next byte() fails at once and the loop ends through the
                // ok() test.
                c.corrupt();
            }
        }
    }

    // Reads the coders, then the pairs that bind one coder's input to another's output, then the
    // packed stream indices. The whole layout is read even for folders that cannot be decoded,
    // since the header gives no length by which to skip one. Only a folder of one plain coder gets
    // a decodable method.
    void folder(FolderInfo& f) {
        uint64_t coders = c.number();
        if (coders == 0 || coders > MAX_CODERS) return c.corrupt("Bad folder");
        uint64_t in_total = 0, out_total = 0;
        bool encrypted = false;
        uint64_t method_id = 0;
        size_t id_size = 0;
        bool simple = true;
        const uint8_t* props = nullptr;
        uint64_t props_size = 0;
        for (uint64_t k = 0; k < coders && c.ok(); ++k) {
            uint8_t flags = c.byte();
            // The low four bits give the id length, and at most 8 bytes fit in method_id. 0x10
            // says stream counts follow, 0x20 says properties follow, and the top two bits are
            // refused.
            if ((flags & 0x0F) > 8 || (flags & 0xC0) != 0) return c.corrupt("Bad coder");
            id_size = flags & 0x0F;
            const uint8_t* id = c.take(id_size);
            if (!id) return;
            method_id = 0;
            // The first id byte is the most significant, so 03 01 01 becomes 0x030101. The length
            // is compared as well later, because leading zero bytes do not change the value.
            for (size_t i = 0; i < id_size; ++i) method_id = method_id << 8 | id[i];
            uint64_t ins = 1, outs = 1;
            if (flags & 0x10) {
                ins = c.number();
                outs = c.number();
                if (ins > MAX_CODER_STREAMS || outs > MAX_CODER_STREAMS) return c.corrupt("Bad coder");
                simple = simple && ins == 1 && outs == 1;
            }
            // Reset for each coder, so after the loop these describe the last one. They are used
            // only when there is a single coder.
            props_size = 0;
            props = nullptr;
            if (flags & 0x20) {
                props_size = c.number();
                props = c.take(props_size);
            }
            // One such coder anywhere in the folder marks the whole folder as encrypted.
            if (id_size == 4 && method_id == 0x06F10701) encrypted = true;
            in_total += ins;
            out_total += outs;
        }
        if (!c.ok()) return;
        if (out_total == 0) return c.corrupt("Bad folder");
        f.out_streams = out_total;
        std::vector<bool> in_bound(size_t(in_total), false), out_bound(size_t(out_total), false);
        // All outputs but one are bound, each to a different input. Two chained coders with one
        // input and one output each have a single pair, which leaves 2 - 1 = 1 packed stream and
        // one free output. Refusing repeats ensures that exactly one output stays free to become
        // main_out.
        for (uint64_t k = 0; k + 1 < out_total && c.ok(); ++k) {
            uint64_t in = c.number(), out = c.number();
            if (in >= in_total || out >= out_total || in_bound[in] || out_bound[out]) return c.corrupt("Bad folder");
            in_bound[in] = out_bound[out] = true;
        }
        // Keeps the subtraction below from wrapping.
        if (in_total < out_total - 1) return c.corrupt("Bad folder");
        f.packed_streams = in_total - (out_total - 1);
        // The index is stored only when there are several packed streams. The indices are range
        // checked but not kept.
        if (f.packed_streams > 1)
            for (uint64_t k = 0; k < f.packed_streams && c.ok(); ++k)
                if (c.number() >= in_total) return c.corrupt("Bad folder");
        for (uint64_t k = 0; k < out_total; ++k)
            if (!out_bound[k]) f.main_out = k;

        SevenZipFolder& d = f.folder;
        d.method = SevenZipMethod::UNSUPPORTED;
        if (encrypted) {
            d.method = SevenZipMethod::ENCRYPTED;
        } else if (coders == 1 && simple) {
            if (id_size == 1 && method_id == 0x00) d.method = SevenZipMethod::COPY;
            if (id_size == 3 && method_id == 0x030101) d.method = SevenZipMethod::LZMA;
            if (id_size == 1 && method_id == 0x21) d.method = SevenZipMethod::LZMA2;
            if (d.method == SevenZipMethod::LZMA || d.method == SevenZipMethod::LZMA2) {
                // Properties of another length are refused when decoding.
                if (props_size <= sizeof d.properties) {
                    d.property_size = uint8_t(props_size);
                    if (props_size) std::memcpy(d.properties, props, size_t(props_size));
                } else {
                    // A length that does not fit must not be narrowed: 261 would become 5 and look
                    // like an ordinary length.
                    d.property_size = 0xFF;
                }
            }
        }
    }

    // All folder layouts come first, then all sizes, then the optional CRCs. The sizes can only be
    // read once each folder's out_streams is known.
    void unpack_info(StreamsInfo& s) {
        if (c.byte() != ID_FOLDER) return c.corrupt();
        uint64_t n = c.count(item_limit);
        if (c.byte() != 0) return c.fail(SevenZipResult::UNSUPPORTED, "External header data");
        s.folders.assign(size_t(n), FolderInfo{});
        for (auto& f : s.folders) {
            if (!c.ok()) return;
            folder(f);
        }
        if (c.byte() != ID_UNPACK_SIZE) return c.corrupt();
        for (auto& f : s.folders)
            for (uint64_t k = 0; k < f.out_streams && c.ok(); ++k) {
                uint64_t size = c.number();
                // Sizes of outputs that feed another coder are read and dropped; the free output's
                // size is the size of the folder's data.
                if (k == f.main_out) f.folder.unpack_size = size;
            }
        for (;;) {
            uint8_t id = c.byte();
            if (!c.ok() || id == ID_END) return;
            if (id != ID_CRC) return c.corrupt();
            Digests d = read_digests(c, n);
            // Runs over d.crc, not over n, because a failed read can leave the digests empty.
            for (size_t i = 0; i < d.crc.size(); ++i) {
                s.folders[i].has_crc = d.defined[i];
                s.folders[i].crc = d.crc[i];
            }
        }
    }

    // The caller must first set s.substreams to one entry per folder. id carries the section last
    // read from step to step, as each section is optional, and must be ID_END when the method
    // finishes.
    void substreams(StreamsInfo& s, uint8_t& id) {
        id = c.byte();
        if (id == ID_UNPACK_STREAMS) {
            uint64_t total = 0;
            for (auto& n : s.substreams) {
                n = c.count(item_limit);
                total += n;
                // Tested after every addition: both terms are at most item_limit, so total cannot
                // overflow before it is refused.
                if (total > item_limit) return c.corrupt("Count too large");
            }
            id = c.byte();
        }
        s.sizes.clear();
        for (size_t f = 0; f < s.folders.size() && c.ok(); ++f) {
            uint64_t n = s.substreams[f], folder_size = s.folders[f].folder.unpack_size;
            if (n == 0) continue;
            uint64_t sum = 0;
            // The last member's size is not stored but is what remains of the folder. A folder of
            // 100 with three members stores 30 and 50, and the last gets 20.
            if (id == ID_SIZE) {
                for (uint64_t k = 0; k + 1 < n && c.ok(); ++k) {
                    uint64_t size = c.number();
                    // sum never exceeds folder_size, so this subtraction cannot wrap, while adding
                    // size to sum first could.
                    if (size > folder_size - sum) return c.corrupt("Member sizes exceed their folder");
                    sum += size;
                    s.sizes.push_back(size);
                }
            } else if (n > 1) {
                // Without stored sizes there is no way to split a folder among several members. A
                // single member takes the whole folder.
                return c.corrupt();
            }
            s.sizes.push_back(folder_size - sum);
        }
        if (id == ID_SIZE) id = c.byte();
        // Must come before the CRC section, which fills in only the members that get no CRC from
        // their folder.
        fill_crcs(s);
        if (id == ID_CRC) {
            // Digests are stored only for members whose CRC is not already known. A one-member
            // folder with a CRC followed by a folder of three members gives 3 digests, not 4.
            uint64_t unknown = 0;
            for (size_t f = 0; f < s.folders.size(); ++f)
                if (!(s.substreams[f] == 1 && s.folders[f].has_crc)) unknown += s.substreams[f];
            Digests d = read_digests(c, unknown);
            if (!c.ok()) return;
            // at counts all members while next counts only stored digests, so a known member moves
            // at forward and leaves next alone.
            size_t next = 0, at = 0;
            for (size_t f = 0; f < s.folders.size(); ++f) {
                bool known = s.substreams[f] == 1 && s.folders[f].has_crc;
                for (uint64_t k = 0; k < s.substreams[f]; ++k, ++at) {
                    if (known) continue;
                    s.has_crc[at] = d.defined[next];
                    s.crcs[at] = d.crc[next];
                    ++next;
                }
            }
            id = c.byte();
        }
        if (id != ID_END) c.corrupt();
    }

    // CRCs a folder of one member gives that member.
    static void fill_crcs(StreamsInfo& s) {
        s.has_crc.assign(s.sizes.size(), false);
        s.crcs.assign(s.sizes.size(), 0);
        size_t at = 0;
        for (size_t f = 0; f < s.folders.size(); ++f) {
            // A read that failed partway leaves sizes shorter than the substream counts promise,
            // hence the bound on at.
            if (s.substreams[f] == 1 && s.folders[f].has_crc && at < s.sizes.size()) {
                s.has_crc[at] = true;
                s.crcs[at] = s.folders[f].crc;
            }
            at += size_t(s.substreams[f]);
        }
    }

    // Every section is optional, but their order is fixed. A section out of place is left in id
    // and refused by the final test.
    void streams(StreamsInfo& s) {
        uint8_t id = c.byte();
        if (id == ID_PACK_INFO) {
            pack_info(s);
            id = c.byte();
        }
        if (id == ID_UNPACK_INFO) {
            unpack_info(s);
            id = c.byte();
        }
        // One member per folder unless the substreams section says otherwise.
        s.substreams.assign(s.folders.size(), 1);
        if (id == ID_SUBSTREAMS) {
            substreams(s, id);
            if (!c.ok()) return;
            id = c.byte();
        } else {
            for (auto& f : s.folders) s.sizes.push_back(f.folder.unpack_size);
            fill_crcs(s);
        }
        if (c.ok() && id != ID_END) c.corrupt();
    }
};

// Where each folder's packed stream lies in the file; CORRUPT when a
// folder lacks its streams or a stream reaches past the file's end.
bool place_folders(StreamsInfo& s, uint64_t file_length, Cursor& c) {
    uint64_t start = SIGNATURE_HEADER_SIZE;
    if (s.pack_pos > file_length - start) {
        c.corrupt("Packed data outside the file");
        return false;
    }
    start += s.pack_pos;
    size_t next = 0;
    for (auto& f : s.folders) {
        if (f.packed_streams > s.pack_sizes.size() - next) {
            c.corrupt("Folder without packed data");
            return false;
        }
        f.folder.pack_offset = start;
        // Only the first packed stream's size is kept. A folder with more than one has no
        // decodable method, but its other streams are still checked and passed over.
        f.folder.pack_size = f.packed_streams ? s.pack_sizes[next] : 0;
        for (uint64_t k = 0; k < f.packed_streams; ++k, ++next) {
            if (s.pack_sizes[next] > file_length - start) {
                c.corrupt("Packed data outside the file");
                return false;
            }
            start += s.pack_sizes[next];
        }
    }
    return true;
}

// Works in two passes: first the properties, which may name, flag or mark files, then a walk that
// gives each file with data the next substream. The walk has to wait because it needs the complete
// empty-stream flags.
void files_info(Parser& p, const StreamsInfo& s, std::vector<SevenZipMember>& members) {
    Cursor& c = p.c;
    uint64_t n = c.count(p.item_limit);
    if (!c.ok()) return;
    members.assign(size_t(n), SevenZipMember{});
    // All false to begin with, so every file has data if the header has no empty-stream property.
    std::vector<bool> empty_stream(size_t(n), false), empty_file, anti;
    size_t empty_count = 0;
    bool named = false;
    for (;;) {
        uint8_t type = c.byte();
        if (!c.ok() || type == ID_END) break;
        uint64_t size = c.number();
        const uint8_t* data = c.take(size);
        if (!data) return;
        // Each property gets its own cursor over exactly its declared bytes. c is already past
        // them, so unknown properties and unread bytes are skipped without upsetting the next one.
        Cursor field(data, size_t(size));
        switch (type) {
        case ID_EMPTY_STREAM:
            empty_stream = field.bits(n);
            empty_count = size_t(std::count(empty_stream.begin(), empty_stream.end(), true));
            break;
        case ID_EMPTY_FILE:
            // This vector and the anti one have a bit per empty member, not per file, so they
            // depend on the empty-stream property having come before them.
            empty_file = field.bits(empty_count);
            break;
        case ID_ANTI:
            anti = field.bits(empty_count);
            break;
        case ID_NAMES: {
            if (field.byte() != 0) return c.fail(SevenZipResult::UNSUPPORTED, "External header data");
            size_t units = field.left() / 2;
            const uint8_t* text = field.take(units * 2);
            size_t at = 0;
            for (auto& m : members) {
                size_t end = at;
                while (end < units && (text[2 * end] | text[2 * end + 1]) != 0) ++end;
                // Each name must end in a zero unit inside the property, so running out of units
                // means a missing terminator or too few names.
                if (end == units) return c.corrupt("Bad names");
                m.name = utf16le_to_utf8(text + 2 * at, end - at);
                at = end + 1;
            }
            named = true;
            break;
        }
        case ID_ATTRIBUTES: {
            std::vector<bool> defined = field.defined(n);
            if (field.byte() != 0) return c.fail(SevenZipResult::UNSUPPORTED, "External header data");
            for (size_t i = 0; i < n && field.ok(); ++i) {
                if (!defined[i]) continue;
                uint32_t a = field.u32();
                // Either the Windows directory bit or a Unix directory mode is enough. In
                // 0x41ED8000 the upper half is 0x41ED, octal 040755, whose type bits are 0040000,
                // so it is a directory.
                if ((a & ATTRIBUTE_DIRECTORY) ||
                    ((a & ATTRIBUTE_UNIX_EXTENSION) && ((a >> 16) & 0170000) == 0040000))
                    members[i].directory = true;
            }
            break;
        }
        default:
            break;   // times, start positions, padding: not needed
        }
        if (!field.ok()) return c.corrupt(field.detail());
    }
    if (!c.ok()) return;
    (void)named;

    size_t stream = 0, empty_index = 0, folder = 0;
    uint64_t in_folder = 0, offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        SevenZipMember& m = members[i];
        if (empty_stream[i]) {
            m.empty = true;
            // An empty member is a directory unless its empty-file bit is set. A missing vector
            // therefore makes all empty members directories.
            if (empty_index >= empty_file.size() || !empty_file[empty_index]) m.directory = true;
            if (empty_index < anti.size() && anti[empty_index]) m.anti = true;
            ++empty_index;
            continue;
        }
        // A loop and not a single test, because folders may hold no members: with counts 0 and 2
        // the first file belongs to folder 1.
        while (folder < s.folders.size() && in_folder == s.substreams[folder]) {
            ++folder;
            in_folder = 0;
            offset = 0;
        }
        // Some file with data has no substream left. The opposite case, substreams left over, is
        // caught after the loop.
        if (folder == s.folders.size() || stream >= s.sizes.size()) return c.corrupt("Files and streams disagree");
        m.folder = uint32_t(folder);
        m.method = s.folders[folder].folder.method;
        // The offset is within the folder's unpacked output, so sizes 30, 50 and 20 give offsets
        // 0, 30 and 80.
        m.offset = offset;
        m.size = s.sizes[stream];
        m.has_crc = s.has_crc[stream];
        m.crc = s.crcs[stream];
        offset += m.size;
        ++in_folder;
        ++stream;
    }
    if (stream != s.sizes.size()) c.corrupt("Files and streams disagree");
}

// Empties both lists, so a failure partway never leaves the reader with a partial listing.
SevenZipResult fail(SevenZipReader& reader, SevenZipResult result, const std::string& detail) {
    reader.detail = detail;
    reader.members.clear();
    reader.folders.clear();
    return result;
}

// Decodes the packed header described by `s` into `out`.
SevenZipResult decode_header(SevenZipReader& reader, const StreamsInfo& s, std::vector<uint8_t>& out) {
    if (s.folders.empty()) return fail(reader, SevenZipResult::CORRUPT, "Bad header");
    const FolderInfo& f = s.folders[0];
    const SevenZipFolder& folder = f.folder;
    if (folder.method == SevenZipMethod::ENCRYPTED)
        return fail(reader, SevenZipResult::ENCRYPTED_HEADER, "Encrypted header");
    if (folder.method != SevenZipMethod::LZMA && folder.method != SevenZipMethod::LZMA2 &&
        folder.method != SevenZipMethod::COPY)
        return fail(reader, SevenZipResult::UNSUPPORTED, "Header method unsupported");
    const uint64_t bound = std::max(SEVENZIP_HEADER_MIN, SEVENZIP_HEADER_FACTOR * reader.length);
    // Both limits are tested before any memory is taken, and the second also keeps the subtraction
    // from budget_left from wrapping. What is subtracted is not given back if decoding fails.
    if (folder.unpack_size > bound || folder.unpack_size > reader.budget_left)
        return fail(reader, SevenZipResult::CORRUPT, "Header too large");
    const size_t size = size_t(folder.unpack_size);
    reader.budget_left -= size;
    std::string detail;
    SevenZipResult r = SevenZipResult::OK;
    PackedInput in(reader.source, folder.pack_offset, folder.pack_size);
    if (folder.method == SevenZipMethod::COPY) {
        if (folder.pack_size < size) return fail(reader, SevenZipResult::CORRUPT, "Header ends early");
        out.assign(size, 0);
        ReadResult got = reader.source.read_at(folder.pack_offset, out.data(), size);
        if (got.outcome != ReadOutcome::COMPLETE) return fail(reader, SevenZipResult::READ_ERROR, "Reading header");
    } else {
        // The output grows only as it is decoded, through a dictionary no
        // larger than the stream declares.
        StreamDecoder decoder;
        uint64_t dictionary = std::max<uint64_t>(folder_dictionary_size(folder), 4096);
        // No match can reach back further than the output is long, so the dictionary is cut to
        // size: a 1000-byte header needs 1000 bytes, not 4096. The floor of 1 covers a size of 0.
        dictionary = std::max<uint64_t>(1, std::min<uint64_t>(dictionary, size));
        r = decoder.start(folder.method, folder.properties, folder.property_size, size_t(dictionary), detail);
        out.clear();
        while (r == SevenZipResult::OK && out.size() < size) {
            const uint8_t* piece = nullptr;
            size_t count = 0;
            r = decoder.produce(in, size - out.size(), piece, count, detail);
            // An OK result with no bytes would repeat this loop forever, so it is taken as the end
            // of the packed data.
            if (r == SevenZipResult::OK && count == 0) {
                r = SevenZipResult::CORRUPT;
                detail = "Header ends early";
            }
            if (r == SevenZipResult::OK) out.insert(out.end(), piece, piece + count);
        }
        if (r != SevenZipResult::OK) return fail(reader, r, "Decoding header: " + detail);
    }
    if (f.has_crc && crc_of(out.data(), out.size()) != f.crc)
        return fail(reader, SevenZipResult::CORRUPT, "Header CRC");
    return SevenZipResult::OK;
}

}  // namespace

// units counts 16-bit units, so data must hold twice as many bytes. Zero units are converted like
// any other and do not end the string.
std::string utf16le_to_utf8(const uint8_t* data, size_t units) {
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = uint32_t(data[2 * i]) | uint32_t(data[2 * i + 1]) << 8;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t v = uint32_t(data[2 * i + 2]) | uint32_t(data[2 * i + 3]) << 8;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400
                // + 0x200 = 0x1F600. The extra step of i skips the second half.
                u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                ++i;
            }
        }
        // Joined pairs are now 0x10000 or more, so only unpaired halves match. They become the
        // replacement character, which keeps the output valid UTF-8.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | u >> 6);
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | u >> 12);
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | u >> 18);
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Checks the signature header, loads the next header, then unpacks it level by level until a plain
// one is found and parsed. Parsing errors gather in the cursor and are turned into the reader's
// result at one place per level.
SevenZipResult read_archive_header(SevenZipReader& reader) {
    uint8_t sig[SIGNATURE_HEADER_SIZE];
    ReadResult got = reader.source.read_at(0, sig, sizeof sig);
    if (got.outcome == ReadOutcome::SEEK_ERROR || got.outcome == ReadOutcome::READ_ERROR)
        return fail(reader, SevenZipResult::READ_ERROR, "Reading signature header");
    // A file too short for the signature header is reported as not being 7z, not as a read error.
    if (got.count < sizeof sig || std::memcmp(sig, SIGNATURE, sizeof SIGNATURE) != 0)
        return fail(reader, SevenZipResult::NOT_7Z, "No 7z signature");
    if (sig[6] != 0) return fail(reader, SevenZipResult::UNSUPPORTED, "Version too new");
    // The CRC covers bytes 12 to 31, so the offset, size and CRC read next are checked before they
    // are used.
    if (crc_of(sig + 12, 20) != get32(sig + 8)) return fail(reader, SevenZipResult::CORRUPT, "Start header CRC");
    const uint64_t offset = get64(sig + 12), size = get64(sig + 20);
    const uint32_t crc = get32(sig + 28);
    const uint64_t room = reader.length - SIGNATURE_HEADER_SIZE;
    // Comparing size with what is left after offset avoids adding the two, which could overflow
    // for large stored values.
    if (offset > room || size > room - offset) return fail(reader, SevenZipResult::CORRUPT, "Next header outside the file");
    if (size == 0) return SevenZipResult::OK;   // an archive with nothing in it

    std::vector<uint8_t> header;
    try {
        header.resize(size_t(size));
        got = reader.source.read_at(SIGNATURE_HEADER_SIZE + offset, header.data(), header.size());
        if (got.outcome != ReadOutcome::COMPLETE) return fail(reader, SevenZipResult::READ_ERROR, "Reading header");
        if (crc_of(header.data(), header.size()) != crc) return fail(reader, SevenZipResult::CORRUPT, "Next header CRC");

        for (int level = 0;; ++level) {
            Cursor c(header.data(), header.size());
            // The limit grows with this level's header, with a floor of 64 so that a very short
            // header can still list a few items.
            Parser p{c, std::max<uint64_t>(64, header.size() / SEVENZIP_HEADER_BYTES_PER_ITEM)};
            uint8_t id = c.byte();
            if (id == ID_ENCODED_HEADER && level < MAX_HEADER_LEVELS) {
                StreamsInfo s;
                p.streams(s);
                if (c.ok()) place_folders(s, reader.length, c);
                if (!c.ok()) return fail(reader, c.result(), c.detail());
                std::vector<uint8_t> decoded;
                SevenZipResult r = decode_header(reader, s, decoded);
                if (r != SevenZipResult::OK) return r;
                // The cursor still points into the old buffer, so it must not be used after this.
                // The next round makes a new one over the decoded bytes.
                header.swap(decoded);
                continue;
            }
            if (id != ID_HEADER) return fail(reader, SevenZipResult::CORRUPT, "Bad header");
            id = c.byte();
            if (id == ID_ARCHIVE_PROPERTIES) {
                while (c.ok() && c.byte() != 0) c.take(c.number());
                id = c.byte();
            }
            if (id == ID_ADDITIONAL_STREAMS) return fail(reader, SevenZipResult::UNSUPPORTED, "External header data");
            StreamsInfo s;
            if (id == ID_MAIN_STREAMS) {
                p.streams(s);
                if (c.ok()) place_folders(s, reader.length, c);
                id = c.byte();
            }
            if (c.ok() && id == ID_FILES) {
                files_info(p, s, reader.members);
                id = c.byte();
            }
            if (c.ok() && id != ID_END) c.corrupt();
            // Catches every failure of the sections above. fail() also clears the members that
            // files_info wrote straight into the reader.
            if (!c.ok()) return fail(reader, c.result(), c.detail());
            // Folders reach the reader only after the whole header has parsed.
            reader.folders.clear();
            for (auto& f : s.folders) reader.folders.push_back(f.folder);
            return SevenZipResult::OK;
        }
    } catch (const std::bad_alloc&) {
        return fail(reader, SevenZipResult::CORRUPT, "Out of memory reading header");
    }
}
