// What one crafted input of at most 1 MiB can cost: archives whose
// directories point every entry at one member (of data, or of empty deflate
// blocks), decompression bombs in each container kind, a 7z header listing
// tens of thousands of members, a solid RAR chain that declares gigabytes, wide and deep
// trees, a classification file of a hundred thousand rules. Each run must
// end normally under a ceiling on CPU time and address space that the
// system enforces, and stay under a stated peak resident size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "scan_support.h"
#include "support/archives.h"
#include "support/rar_writer.h"
#include "support/sevenzip_writer.h"

using namespace scan_support;

namespace {

constexpr size_t MIB = 1 << 20;

// The bounds the README states, for the plain build. The sanitizer build
// runs several times slower and maps a large shadow, so it gets more time
// and no address-space ceiling.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif
constexpr long CPU_SECONDS = 20;
constexpr long ADDRESS_SPACE_MB = 512;
constexpr long PEAK_RSS_MB = 32;

// A ZIP whose central directory lists as many entries as fit, all pointing
// at the one deflated member at offset 0: every entry extracts to the same
// 47,000 bytes, so the archive stays small while a run would decompress the
// member once per entry.
std::string overlapping_zip(size_t budget) {
    const std::string data = image_with_crc(0x0BADF00D, 47000);
    return shared_member_zip(deflate_raw(data, 9), uint32_t(data.size()), crc32_of(data), budget);
}

// The same with a member of 512 KiB made only of empty deflate blocks, each
// entry stating a slightly different compressed size: every entry inflated
// would cost the whole member again and produce nothing.
std::string empty_blocks_zip(size_t budget, bool dynamic) {
    return shared_member_zip(empty_blocks_stream(512 * 1024, dynamic), 47024, 0x0BADF00D, budget, 7);
}

// A solid 7z folder of LZMA2 zero chunks, about 2 MiB of output per KiB,
// with an image the walk wants every 2 MiB: a scan would decode the whole
// folder but for the output budget.
std::string sevenzip_bomb(uint8_t dictionary_property) {
    const std::string chunks = read_file(fs::path(LUMO_SOURCE_DIR) / "tests/sevenzip/zeros_chunks.bin");
    return szw::zero_chunk_bomb(chunks, dictionary_property, MIB, crc32_of(std::string(3000, '\0')));
}

std::string text(const rarw::Bytes& b) { return std::string(b.begin(), b.end()); }

// A RAR member whose packed data is a short LZ stream followed by zero
// bytes up to `packed_size`: the zero bits go on decoding as one repeated
// match, so the member decodes to as much as its header allows.
rarw::Bytes repeating_stream(size_t packed_size, rarw::EncoderState& state) {
    using namespace rarw;
    RarStream s(state, true);
    s.tables(TableSet::lz_only({SYM_REPEAT_LAST, SYM_MATCH + 27}), false);
    s.literal(0);
    s.match(255, 1);
    for (int k = 0; k < 64; ++k) s.repeat_last();
    Bytes packed = s.packed();
    packed.resize(std::max(packed.size(), packed_size), 0);
    return packed;
}

// A solid RAR: a first member declaring 2 GiB whose stream repeats for
// ever, then an image the walk wants, which needs the first decoded to
// fill the window.
std::string solid_rar_bomb(size_t budget) {
    using namespace rarw;
    RarArchiveBuilder b(true);
    EncoderState probe;
    // The checked build decodes many times slower: it gets a smaller bomb
    // of the same make, so that the run stays short.
    Bytes packed = repeating_stream((budget - 8192) / (SANITIZED ? 16 : 1), probe);
    MemberOptions big;
    big.unp_size = 0x7FFFFFFF;
    b.add_packed("huge.bin", packed, {}, big);
    b.add_stored("game.mtx", to_bytes(image_with_crc(0x0BADF00D, 4000)));
    return text(b.bytes());
}

// A RAR of as many members as fit, each a short stream that decodes to
// the largest image size.
std::string many_member_rar(size_t budget) {
    using namespace rarw;
    RarArchiveBuilder b;
    EncoderState probe;
    Bytes packed = repeating_stream(0, probe);
    size_t count = 0;
    while (b.bytes().size() + packed.size() + 64 < budget && count < 3000) {
        MemberOptions opt;
        opt.unp_size = 47024;
        char name[16];
        std::snprintf(name, sizeof name, "m%05zu.mtx", count++);
        b.add_packed(name, packed, {}, opt);
    }
    return text(b.bytes());
}

// The peak a child reports includes what it shared with this process when
// it was forked, so it is an upper bound of the program's own. In the
// checked build this process is large and the program's shadow memory
// counts too; there the checker itself enforces a resident ceiling on the
// program (hard_rss_limit_mb, see CheckedBuildCeiling), and the peak is
// only shown.
void expect_bounded(const LumoResult& r, const char* what) {
    std::printf("[ limits   ] %s: %.2f s CPU, %ld KiB peak\n", what, r.cpu_seconds, r.peak_rss_kb);
    EXPECT_EQ(r.status, 0) << what << " (killed at a ceiling, or crashed)";
    if (!SANITIZED) {
        EXPECT_LE(r.peak_rss_kb, PEAK_RSS_MB * 1024) << what;
    }
}

// Adds a resident-size ceiling to the checker's options of every run
// while it lives (the checked build only).
class CheckedBuildCeiling {
public:
    CheckedBuildCeiling() {
        if (!SANITIZED) return;
        const char* old = std::getenv("ASAN_OPTIONS");
        had_ = old != nullptr;
        if (had_) saved_ = old;
        std::string options = saved_ + (saved_.empty() ? "" : ":") + "hard_rss_limit_mb=" +
                              std::to_string(PEAK_RSS_MB * 16);
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ~CheckedBuildCeiling() {
        if (!SANITIZED) return;
        if (had_)
            setenv("ASAN_OPTIONS", saved_.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }

private:
    bool had_ = false;
    std::string saved_;
};

struct LimitScenario : ScanScenario {
    explicit LimitScenario(const std::string& extensions = "") : ScanScenario(extensions) {
        limits.cpu_seconds = SANITIZED ? CPU_SECONDS * 6 : CPU_SECONDS;
        limits.address_space_mb = SANITIZED ? 0 : ADDRESS_SPACE_MB;
    }
    CheckedBuildCeiling ceiling;
};

}  // namespace

// Each input is made, written and dropped before the runs, so that the
// test's own memory does not count in what a run's child inherits.
TEST(Limits, ContainersOfOneMebibyte) {
    struct Input {
        const char* what;
        const char* name;
        std::string (*make)();
    };
    const Input inputs[] = {
        {"ZIP, every entry one member", "overlap.zip", [] { return overlapping_zip(MIB); }},
        {"ZIP, every entry one member of fixed empty blocks", "fixed.zip", [] { return empty_blocks_zip(MIB, false); }},
        {"ZIP, every entry one member of dynamic empty blocks", "dynamic.zip",
         [] { return empty_blocks_zip(MIB, true); }},
        {"GZ of 40 MiB of zeros", "bomb.mtx.gz", [] { return gzip_bytes(std::string(40 * MIB, '\0'), 9); }},
        {"solid RAR declaring 2 GiB first", "solid.rar", [] { return solid_rar_bomb(MIB); }},
        {"RAR of many members", "many.rar", [] { return many_member_rar(MIB); }},
        {"7z of LZMA2 zero chunks, 16 MiB dictionary", "bomb.7z", [] { return sevenzip_bomb(24); }},
        {"7z of LZMA2 zero chunks, 4 GiB dictionary declared", "huge.7z", [] { return sevenzip_bomb(40); }},
        {"7z listing 40,000 members", "many.7z", [] { return szw::many_stored_members(40000, "m.mtx"); }},
    };
    for (const Input& input : inputs) {
        LimitScenario made;
        {
            const std::string bytes = input.make();
            ASSERT_LE(bytes.size(), MIB) << input.what;
            write_file(made.root / input.name, bytes);
        }
        for (const char* mode : {"list", "scan", "rename"}) {
            const std::string what = std::string(input.what) + ", " + mode;
            SCOPED_TRACE(what);
            LimitScenario s;
            fs::copy_file(made.root / input.name, s.start_dir / input.name);
            expect_bounded(s.run({mode}), what.c_str());
        }
    }
}

// Inputs that are not archives: a classification file of 100,000 rules
// (1 MiB; only the first 999 are kept) in a run sorting into class
// folders, a folder of 20,000 files, a tree 300 folders deep, a loose
// file whose size is 4 GiB and 3000 bytes (the walk sees the low 32 bits),
// and multipart sets whose parts keep going.
TEST(Limits, RulesTreesAndLooseFiles) {
    {
        LimitScenario s;
        std::string rules = "[MTX]\n";
        // Every rule names a folder of its own, so that only the cap on the
        // rules keeps the folders made to 999.
        for (int k = 0; k < 100000; ++k) {
            std::string folder;
            for (int n = k; folder.empty() || n > 0; n /= 36) folder += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
            rules += "x:" + folder + "\n";
        }
        ASSERT_LE(rules.size(), MIB);
        write_file(s.program_dir / "LumoInfo.cfg", rules);
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        expect_bounded(s.run({"rename", "dirs"}), "100,000 rules, rename dirs");
        size_t made = 0;
        for (auto& e : fs::directory_iterator(s.start_dir / "MTXRen")) made += e.is_directory();
        EXPECT_EQ(made, 999u);
    }
    {
        LimitScenario s;
        for (int k = 0; k < 20000; ++k) s.write("w" + std::to_string(k) + ".mtx", "x");
        expect_bounded(s.run({"listd"}), "20,000 files in one folder, listd");
    }
    {
        LimitScenario s;
        fs::path deep = s.start_dir;
        for (int k = 0; k < 300; ++k) deep /= "d";
        fs::create_directories(deep);
        write_file(deep / "x.mtx", image_with_crc(catalogue_crc(5)));
        LumoResult r = s.run({"scand"});
        expect_bounded(r, "300 folders deep, scand");
    }
    {
        LimitScenario s;
        s.write("huge.mtx", "");
        fs::resize_file(s.start_dir / "huge.mtx", (uintmax_t(1) << 32) + 3000);
        expect_bounded(s.run({"scan"}), "a sparse file of 4 GiB and 3000 bytes, scan");
    }
    {
        LimitScenario s(".mtx.1.078");
        s.write("sfgame.1", image_with_crc(0x1234, 4096));
        for (char c = '2'; c <= '9'; ++c) s.write(std::string("sfgame.") + c, std::string(40960, c));
        expect_bounded(s.run({"scan"}), "a multipart set of nine parts of 40 KiB, scan");
    }
}

// The files a run reads back from earlier runs are inputs too: a database
// of 1 MiB whose every record names the one image held, and, where there is
// no database, a Have list of 1 MiB on one line and one of 1 MiB of names.
// Each costs no more than the other inputs, and the image counts once.
TEST(Limits, CollectionFilesOfOneMebibyte) {
    const std::string agro = image_with_crc(catalogue_crc(3));
    std::string database("LUMO\0\0\0\x19", 8);
    while (database.size() + 4 <= MIB)
        for (int shift = 24; shift >= 0; shift -= 8) database.push_back(char(catalogue_crc(3) >> shift));
    std::string names;
    while (names.size() + catalogue_name(3).size() + 1 <= MIB) names += catalogue_name(3) + "\n";
    struct Input {
        const char* what;
        const char* file;
        std::string bytes;
    };
    for (const Input& input : {Input{"a database of 1 MiB, list", "LumoMTX.db", database},
                               Input{"a Have list of one line of 1 MiB, list", "MTXHave.txt", std::string(MIB, 'A')},
                               Input{"a Have list of 1 MiB of names, list", "MTXHave.txt", names}}) {
        SCOPED_TRACE(input.what);
        LimitScenario s;
        write_file(std::string(input.file) == "LumoMTX.db" ? s.program_dir / input.file : s.start_dir / input.file,
                   input.bytes);
        s.write("agro.mtx", agro);
        LumoResult r = s.run({"list"});
        expect_bounded(r, input.what);
        EXPECT_NE(r.out.find("You have 1 of 98 known Memotech MTX Images (1.02)\n"), std::string::npos) << r.out;
        EXPECT_EQ(s.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\n" + catalogue_name(3) + "\n");
    }
}
