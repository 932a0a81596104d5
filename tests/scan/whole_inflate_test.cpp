// The one-call inflate against the chunked zlib inflate alone: over the fuzz
// corpora of the ZIP reader, the ZIP handler and the GZ handler, and over
// damaged copies of every one of their files (cut short, single bits
// flipped, bytes overwritten), each outcome with the one-call inflate must
// be exactly the outcome without it: codes, failure texts and bytes read
// for ZIP; messages, listing, counts and files left for GZ. Then the one
// case where the two are allowed to differ, pinned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/archives.h"
#include "support/scratch_folder.h"
#include "text/system_profile.h"
#include "zip/whole_inflate.h"
#include "zip/zip.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> corpus(const char* name) {
    std::vector<std::string> files;
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(fs::path(LUMO_SOURCE_DIR) / "fuzz" / "corpus" / name))
        if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) files.push_back(read_bytes(p));
    return files;
}

// Each input as it is and damaged: cut at eight places, a bit flipped and
// a byte overwritten at up to 24 places spread over the file (more densely
// in a small one), and the last eight bytes cleared.
std::vector<std::string> damaged_copies(const std::string& bytes) {
    std::vector<std::string> out = {bytes};
    const size_t n = bytes.size();
    for (size_t k = 1; k < 8 && n > 0; ++k) out.push_back(bytes.substr(0, n * k / 8));
    const size_t step = std::max<size_t>(1, n / 24);
    for (size_t at = 0; at < n; at += step) {
        std::string flipped = bytes;
        flipped[at] = char(uint8_t(flipped[at]) ^ (1u << (at % 8)));
        out.push_back(flipped);
        std::string stored = bytes;
        stored[at] = char(0xFF - (at & 0x3F));
        out.push_back(stored);
    }
    if (n >= 8) out.push_back(bytes.substr(0, n - 8) + std::string(8, '\0'));
    return out;
}

struct InflateSwitch {
    explicit InflateSwitch(bool on) { set_whole_inflate_enabled(on); }
    ~InflateSwitch() { set_whole_inflate_enabled(true); }
};

// ---- ZIP: the reader's outcome for every entry -----------------------------

std::string zip_outcome(ZipReader& reader, bool opened) {
    std::string text = opened ? "open\n" : "not open: " + reader.failure.detail + "\n";
    if (!opened) return text;
    std::vector<ZipEntry> entries;
    while (const ZipEntry* e = zip_next_entry(reader)) entries.push_back(*e);
    text += "listed " + std::to_string(entries.size()) + ", " + reader.failure.detail + "\n";
    std::vector<uint8_t> room;
    for (const ZipEntry& e : entries) {
        reader.failure = {};
        if (e.uncompressed_size > 65536) continue;
        room.assign(e.uncompressed_size, 0xA5);
        ZipResult code = zip_read_entry(reader, e, room);
        text += e.name + ": " + std::to_string(int(code)) + " " + reader.failure.detail + " " +
                std::to_string(int(reader.failure.user)) + "\n";
        if (code == ZipResult::OK) text += std::string(room.begin(), room.end()) + "\n";
    }
    zip_close(reader);
    return text;
}

std::string zip_outcome_in_memory(const std::string& bytes) {
    ZipReader reader;
    bool opened = zip_open_source(reader, memory_byte_source(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                             bytes.size()),
                                  "x.zip") == ZipResult::OK;
    return zip_outcome(reader, opened);
}

std::string zip_outcome_from_file(const fs::path& file) {
    ZipReader reader;
    bool opened = zip_open(reader, file.string()) == ZipResult::OK;
    return zip_outcome(reader, opened);
}

// ---- GZ: the handler as a run meets it --------------------------------------

enum class Mode { SCAN, LIST, RENAME };

struct Scratch {
    ScratchFolder folder{"lumo-whole"};
    fs::path root = folder.path, prog = root / "prog", start = root / "start";
    Scratch() {
        fs::create_directories(prog);
        fs::create_directories(start);
    }
};

const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue made;
        parse_catalogue(made);
        return made;
    }();
    return c;
}

// Runs handle_gz on `bytes` as "game.mtx.gz" in a fresh start directory
// and gives what it printed, the listing, the counts and the files left.
std::string gz_outcome(const Scratch& s, const std::string& bytes, Mode mode) {
    for (const auto& e : fs::directory_iterator(s.start)) fs::remove_all(e.path());
    write_bytes(s.start / "game.mtx.gz", bytes);
    const fs::path printed = s.root / "printed.txt";
    std::string text;
    {
        Run run;
        run.messages.dirs.start_directory = to_windows_path(s.start.string());
        run.messages.dirs.program_directory = to_windows_path(s.prog.string()) + "\\";
        run.catalogue = catalogue();
        run.options.system_tag = SYSTEM.default_system_tag;
        run.options.scan = mode == Mode::SCAN;
        run.options.list = mode == Mode::LIST;
        run.options.rename = mode != Mode::SCAN;
        run.rules.scan_extensions = SYSTEM.default_extensions;
        ensure_image_buffer(run.image, run.messages, INITIAL_IMAGE_SIZE);
        const fs::path was = fs::current_path();
        EXPECT_TRUE(set_current_directory(to_windows_path(s.start.string())));
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        FILE* sink = std::fopen(printed.c_str(), "wb");
        dup2(fileno(sink), STDOUT_FILENO);
        handle_gz(run, "game.mtx.gz", nullptr);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::fclose(sink);
        run.streams.scan_listing = File();
        fs::current_path(was);
        for (int k = 0; k < CATALOGUE_SIZE; ++k)
            if (run.collection.have[size_t(k)] != 0)
                text += "have " + std::to_string(k) + " " + std::to_string(run.collection.have[size_t(k)]) + "\n";
    }
    text += "printed:\n" + read_bytes(printed);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(s.start)) {
        std::string name = fs::relative(e.path(), s.start).string();
        left.push_back(name + (e.is_regular_file() ? ": " + read_bytes(e.path()) : "/"));
    }
    std::sort(left.begin(), left.end());
    for (const std::string& l : left) text += l + "\n";
    return text;
}

// ---- Deflate streams written bit by bit --------------------------------------

struct Bits {
    std::string bytes;
    int used = 0;   // bits of the last byte taken
    void put(uint32_t value, int count) {   // least significant bit first
        for (int i = 0; i < count; ++i) {
            if (used == 0) bytes.push_back('\0');
            bytes.back() = char(uint8_t(bytes.back()) | (((value >> i) & 1u) << used));
            used = (used + 1) % 8;
        }
    }
    void code(uint32_t value, int length) {   // a Huffman code, most significant bit first
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    }
};

// One dynamic block of literals ending the stream, whose header declares
// `lengths` literal/length and `distances` distance codes, each code
// complete (zlib refuses an incomplete one): 512 - lengths symbols get 8
// bits and the rest 9, 32 - distances distance codes 4 bits and the rest 5.
std::string dynamic_block(const std::string& data, int lengths, int distances) {
    Bits b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(uint32_t(lengths - 257), 5);
    b.put(uint32_t(distances - 1), 5);
    // The code-length code gives lengths 4, 5, 8 and 9 two bits each (codes
    // 00, 01, 10, 11), sent in the format's order 16 17 18 0 8 7 9 6 10 5 11 4.
    const int order_lengths[12] = {0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2};
    b.put(12 - 4, 4);
    for (int l : order_lengths) b.put(uint32_t(l), 3);
    const int short_lengths = 512 - lengths, short_distances = 32 - distances;
    for (int sym = 0; sym < lengths; ++sym) b.code(sym < short_lengths ? 2 : 3, 2);
    for (int d = 0; d < distances; ++d) b.code(d < short_distances ? 0 : 1, 2);
    auto literal = [&](int sym) {
        if (sym < short_lengths)
            b.code(uint32_t(sym), 8);
        else
            b.code(uint32_t(2 * short_lengths + sym - short_lengths), 9);
    };
    for (unsigned char c : data) literal(c);
    literal(256);
    return b.bytes;
}

std::string gzip_around(const std::string& deflated, const std::string& data) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflated;
    zt::put32(out, zt::crc_of(data));
    zt::put32(out, uint32_t(data.size()));
    return out;
}

std::string image(size_t n) {
    std::string d = zt::text_bytes(n, 7);
    d[0] = char(0xFF);
    d[1] = char(0x10);
    return d;
}

}  // namespace

TEST(WholeInflate, ZipOutcomesEqualTheChunkedInflateOverCorporaAndDamage) {
    Scratch s;
    size_t inputs = 0, fast = 0;
    for (const char* name : {"zip_reader", "zip_handler"}) {
        for (const std::string& original : corpus(name)) {
            for (const std::string& bytes : damaged_copies(original)) {
                ++inputs;
                write_bytes(s.root / "x.zip", bytes);
                std::string chunked_memory, chunked_file;
                {
                    InflateSwitch off(false);
                    chunked_memory = zip_outcome_in_memory(bytes);
                    chunked_file = zip_outcome_from_file(s.root / "x.zip");
                }
                ASSERT_EQ(zip_outcome_in_memory(bytes), chunked_memory) << name << ", input " << inputs;
                ASSERT_EQ(zip_outcome_from_file(s.root / "x.zip"), chunked_file) << name << ", input " << inputs;
                fast += chunked_memory.find(": 0  ") != std::string::npos;
            }
        }
    }
    // The corpora must reach the members, not only the directory checks.
    EXPECT_GT(inputs, 1000u);
    EXPECT_GT(fast, 100u);
}

TEST(WholeInflate, GzOutcomesEqualZlibsReaderOverCorporaAndDamage) {
    Scratch s;
    size_t inputs = 0, found = 0;
    for (const std::string& original : corpus("gz_handler")) {
        const std::vector<std::string> copies = damaged_copies(original);
        for (Mode mode : {Mode::SCAN, Mode::LIST, Mode::RENAME}) {
            for (const std::string& bytes : copies) {
                ++inputs;
                std::string zlib_only;
                {
                    InflateSwitch off(false);
                    zlib_only = gz_outcome(s, bytes, mode);
                }
                ASSERT_EQ(gz_outcome(s, bytes, mode), zlib_only) << "input " << inputs;
                found += zlib_only.find("have ") != std::string::npos;
            }
        }
    }
    EXPECT_GT(inputs, 1000u);
    EXPECT_GT(found, 50u);
}

// Headers zlib reads on its own terms: every optional field, the header
// CRC right, wrong or cut off, reserved flags, another method, and a
// second member behind the first.
TEST(WholeInflate, GzHeaderFieldsAndMembersAsZlibReadsThem) {
    const std::string data = image(9000);
    const std::string deflated = deflate_raw(data);
    auto with_header = [&](const std::string& header) {
        std::string out = header + deflated;
        zt::put32(out, zt::crc_of(data));
        zt::put32(out, uint32_t(data.size()));
        return out;
    };
    std::string fields("\x1f\x8b\x08\x1e\x00\x00\x00\x00\x00\x03", 10);
    fields += std::string("\x04\x00" "ab\x01\x02", 6) + std::string("name.mtx\0", 9) + std::string("note\0", 5);
    uint32_t header_crc = zt::crc_of(fields) & 0xFFFF;
    std::string right = fields, wrong = fields;
    zt::put16(right, uint16_t(header_crc));
    zt::put16(wrong, uint16_t(header_crc ^ 1));
    const std::string plain("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    std::vector<std::string> inputs = {
        with_header(right),
        with_header(wrong),
        with_header(fields.substr(0, 10) + std::string("\x40\x00", 2)),                 // extra longer than the file
        with_header(std::string("\x1f\x8b\x08\x20\x00\x00\x00\x00\x00\x03", 10)),      // a reserved flag
        with_header(std::string("\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\x03", 10)),      // method 7
        with_header(std::string("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03name", 14)),  // a name never ended
        with_header(plain) + gzip_bytes(data),                                          // a second member
        with_header(plain) + std::string(3, '\0'),                                      // bytes after the trailer
        with_header(plain).insert(plain.size() + deflated.size(), "xyz"),               // bytes before it
    };
    Scratch s;
    for (size_t k = 0; k < inputs.size(); ++k) {
        for (Mode mode : {Mode::SCAN, Mode::LIST}) {
            std::string zlib_only;
            {
                InflateSwitch off(false);
                zlib_only = gz_outcome(s, inputs[k], mode);
            }
            EXPECT_EQ(gz_outcome(s, inputs[k], mode), zlib_only) << "input " << k;
        }
    }
}

// A fixed-code block of literals with one reserved code in it: the
// literal/length code 286 or 287 (8 bits, 11000110 and 11000111), or a
// match of length 3 (code 257, 7 bits of zeros and a one) whose distance
// code is 30 or 31 (5 bits, then 13 extra bits of zeros).
std::string fixed_block_with(int reserved, const std::string& data) {
    Bits b;
    b.put(1, 1);
    b.put(1, 2);
    auto literal = [&b](unsigned sym) {
        if (sym < 144)
            b.code(0x30 + sym, 8);
        else if (sym < 256)
            b.code(0x190 + sym - 144, 9);
        else if (sym < 280)
            b.code(sym - 256, 7);
        else
            b.code(0xC0 + sym - 280, 8);
    };
    for (unsigned char c : data) literal(c);
    if (reserved >= 286) {
        literal(unsigned(reserved));
        b.code(0, 5);   // a distance of 1, should the code be taken for a match
    } else {
        literal(257);
        b.code(uint32_t(reserved), 5);
        b.put(0, 13);
    }
    literal(256);
    return b.bytes;
}

// The one accepted difference: a block header that declares 287 or 288
// literal/length codes, or 31 or 32 distance codes, which the format
// reserves and zlib refuses ("too many length or distance symbols"). With
// the one-call inflate such a stream is read when its bytes carry the CRC
// the archive gives; no real compressor writes one. The same streams with
// the format's own counts read the same either way.
TEST(WholeInflate, ReservedCodeCountsAreTheOneAcceptedDifference) {
    const std::string data = image(4000);
    struct Case {
        int lengths, distances;
        bool reserved;
    };
    const Case cases[] = {{286, 30, false}, {287, 30, true}, {288, 30, true}, {286, 31, true}, {288, 32, true}};
    Scratch s;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lengths) + " and " + std::to_string(c.distances) + " codes");
        const std::string deflated = dynamic_block(data, c.lengths, c.distances);
        zt::Archive a;
        zt::Member m;
        m.name = "game.mtx";
        m.data = data;
        m.packed = deflated;
        a.members.push_back(m);
        const std::string zip = zt::build(a).bytes;
        std::string zlib_only;
        {
            InflateSwitch off(false);
            zlib_only = zip_outcome_in_memory(zip);
        }
        const std::string read = "game.mtx: " + std::to_string(int(ZipResult::OK)) + "  1\n" + data + "\n";
        const std::string refused =
            "game.mtx: " + std::to_string(int(ZipResult::CORRUPT)) + " Inflating compressed data 1\n";
        EXPECT_NE(zlib_only.find(c.reserved ? refused : read), std::string::npos) << zlib_only.substr(0, 80);
        const bool one_call = whole_inflate_available();
        EXPECT_NE(zip_outcome_in_memory(zip).find(c.reserved && !one_call ? refused : read), std::string::npos);

        // A GZ file with the stream: the same difference, in a scan run.
        const std::string gz = gzip_around(deflated, data);
        std::string gz_zlib;
        {
            InflateSwitch off(false);
            gz_zlib = gz_outcome(s, gz, Mode::SCAN);
        }
        EXPECT_EQ(gz_zlib.find("MTXScan.txt") == std::string::npos, c.reserved) << gz_zlib.substr(0, 80);
        std::string gz_fast = gz_outcome(s, gz, Mode::SCAN);
        EXPECT_EQ(gz_fast.find("MTXScan.txt") == std::string::npos, c.reserved && !one_call) << gz_fast.substr(0, 80);
        if (!c.reserved) {
            EXPECT_EQ(gz_fast, gz_zlib);
        }
    }
}

// The same holds for the reserved codes of the fixed code: zlib refuses
// them ("invalid literal/length code", "invalid distance code"), the
// one-call inflate reads them, and its reading counts only when the bytes
// it makes carry the archive's CRC. Damage that lands on one gives other
// bytes, so their CRC differs and zlib decides, as the corpus test shows.
TEST(WholeInflate, ReservedFixedCodesAreReadOnlyWithTheirCrc) {
    const std::string prefix = image(40000);
    for (int reserved : {286, 287, 30, 31}) {
        SCOPED_TRACE(reserved);
        const std::string deflated = fixed_block_with(reserved, prefix);
        // What the one-call inflate makes of it, where the build has it.
        std::string made(prefix.size() + 258, '\0');
        uint32_t crc = 0;
        size_t size = 0;
        for (size_t n = prefix.size(); n <= made.size() && size == 0; ++n)
            if (inflate_whole(reinterpret_cast<const uint8_t*>(deflated.data()), deflated.size(),
                              reinterpret_cast<uint8_t*>(made.data()), n, crc))
                size = n;
        ASSERT_EQ(size != 0, whole_inflate_available());
        made.resize(size != 0 ? size : prefix.size() + 3);
        for (bool right_crc : {true, false}) {
            SCOPED_TRACE(right_crc ? "the CRC of what it makes" : "another CRC");
            zt::Archive a;
            zt::Member m;
            m.name = "game.mtx";
            m.data = made;
            m.packed = deflated;
            if (!right_crc) m.crc = zt::crc_of(made) ^ 1;
            a.members.push_back(m);
            const std::string zip = zt::build(a).bytes;
            std::string zlib_only;
            {
                InflateSwitch off(false);
                zlib_only = zip_outcome_in_memory(zip);
            }
            const std::string refused =
                "game.mtx: " + std::to_string(int(ZipResult::CORRUPT)) + " Inflating compressed data 1\n";
            const std::string read = "game.mtx: " + std::to_string(int(ZipResult::OK)) + "  1\n" + made + "\n";
            EXPECT_NE(zlib_only.find(refused), std::string::npos);
            const std::string both = zip_outcome_in_memory(zip);
            if (right_crc && whole_inflate_available())
                EXPECT_NE(both.find(read), std::string::npos);
            else
                EXPECT_EQ(both, zlib_only);
        }
    }
}
