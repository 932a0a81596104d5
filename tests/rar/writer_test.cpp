// Archives from the test writer, extracted by the system's unar and by our
// own reader: every symbol kind and mode of the version 2.0 stream must come
// back from both as exactly the bytes the writer meant, so the writer and
// the decoder cannot share one misunderstanding unnoticed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rar/rar.h"
#include "support/scratch_folder.h"
#include "support/rar_writer.h"

namespace fs = std::filesystem;
using namespace rarw;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output and error together
};

// Runs a program without a shell, so no name needs quoting.
ToolRun run_tool(const std::vector<std::string>& argv) {
    ToolRun r;
    int pipefd[2];
    if (::pipe(pipefd) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class UnarTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_scratch_folder("lumo-rarwriter");
    }
    void TearDown() override { remove_scratch_folder(dir); }

    fs::path write_archive(const Bytes& archive) {
        fs::path p = dir / ("a" + std::to_string(++count) + ".rar");
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        return p;
    }

    // Extracts with unar into a new folder; every regular file found, by
    // its path relative to that folder.
    std::map<std::string, Bytes> extract(const Bytes& archive, ToolRun* run = nullptr) {
        fs::path a = write_archive(archive);
        fs::path out = dir / ("out" + std::to_string(count));
        fs::create_directory(out);
        ToolRun r = run_tool({"unar", "-q", "-f", "-D", "-nr", "-o", out.string(), a.string()});
        if (run) *run = r;
        std::map<std::string, Bytes> files;
        for (auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            files[fs::relative(e.path(), out).string()] = b;
        }
        return files;
    }

    // lsar -t: unar's own integrity test (checks the stored CRCs).
    ToolRun test_archive(const Bytes& archive) { return run_tool({"lsar", "-t", write_archive(archive).string()}); }

    // The archive extracts without complaint to exactly these members, and
    // its CRCs check.
    void expect_extracts(const Bytes& archive, const std::map<std::string, Bytes>& want) {
        ToolRun r;
        auto got = extract(archive, &r);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(got.size(), want.size()) << r.out;
        for (auto& [name, bytes] : want) {
            auto it = got.find(name);
            if (it == got.end()) {
                ADD_FAILURE() << "missing member " << name << "\n" << r.out;
                continue;
            }
            EXPECT_EQ(it->second.size(), bytes.size()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        ToolRun t = test_archive(archive);
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_NE(t.out.find(" 0 failed"), std::string::npos) << t.out;
        expect_decodes(archive, want);
    }

    // Our reader gives the same members, by name and through one pass.
    static void expect_decodes(const Bytes& archive, const std::map<std::string, Bytes>& want) {
        ByteSource source = memory_byte_source(archive.data(), archive.size());
        RarList list;
        rar_list(source, list);
        std::map<std::string, Bytes> by_name, by_pass;
        RarPass pass;
        rar_pass_start(pass, source);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string name = list[i].name;
            for (char& c : name)
                if (c == '\\') c = '/';
            RarExtraction one, passed;
            EXPECT_EQ(rar_extract(source, list[i].name, one), RarResult::OK) << name;
            EXPECT_EQ(rar_pass_extract(pass, i, passed), RarResult::OK) << name;
            by_name[name] = one.output;
            by_pass[name] = passed.output;
        }
        EXPECT_TRUE(by_name == want) << "our reader differs";
        EXPECT_TRUE(by_pass == want) << "our pass differs";
    }

    fs::path dir;
    int count = 0;
};

Bytes text(const std::string& s) { return to_bytes(s); }

Bytes random_bytes(size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng() % unsigned(alphabet));
    return b;
}

}  // namespace

TEST_F(UnarTest, StoredMember) {
    RarArchiveBuilder b;
    b.add_stored("A.MTX", text("hello"));
    expect_extracts(b.bytes(), {{"A.MTX", text("hello")}});
}

TEST_F(UnarTest, LiteralsAndOneMatch) {
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    s.tables(TableSet::lz_all(), false);
    s.literal('A');
    s.match_class(10, 1);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.output(), Bytes(11, 'A'));
    b.add_stream("A.MTX", s);
    expect_extracts(b.bytes(), {{"A.MTX", Bytes(11, 'A')}});
}

TEST_F(UnarTest, GreedyCompressor) {
    RarArchiveBuilder b;
    Bytes data = random_bytes(20000, 1, 4);
    ASSERT_TRUE(b.add_compressed("A.MTX", data));
    expect_extracts(b.bytes(), {{"A.MTX", data}});
}

namespace {

// A prefix of `n` bytes that compresses, so later matches can reach far back.
Bytes prefix_data(size_t n, unsigned seed) { return random_bytes(n, seed, 16); }

// A stream that starts with compressed `prefix`, then switches to tables
// that code every LZ symbol, ready for hand-made tokens.
RarStream& start_after_prefix(RarStream& s, const Bytes& prefix) {
    EXPECT_TRUE(compress_greedy(s, prefix)) << s.error();
    s.table_switch(TableSet::lz_all(), true);
    return s;
}

}  // namespace

TEST_F(UnarTest, LiteralsOnlyEveryByteValue) {
    // Tables with codes for the literals alone (no match symbols at all).
    std::vector<int> syms;
    for (int i = 0; i < 256; ++i) syms.push_back(i);
    for (bool keep_first : {false, true}) {
        RarArchiveBuilder b;
        RarStream s(b.state(), true);
        // Against an all-zero base, keeping and not keeping send the same.
        s.tables(TableSet::lz_only(syms), keep_first);
        Bytes want;
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 256; ++i) want.push_back(uint8_t(i * 7 + r));
        for (uint8_t c : want) s.literal(c);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s.output(), want);
        b.add_stream("LIT.MTX", s);
        expect_extracts(b.bytes(), {{"LIT.MTX", want}});
    }
}

TEST_F(UnarTest, EveryLengthClassAtEveryBonus) {
    Bytes prefix = prefix_data(300000, 2);
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    start_after_prefix(s, prefix);
    // Class matches: lengths at both edges of every length class, at
    // distances that add 0, 1 and 2 to the sent length.
    const uint32_t first[28] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20,
                                24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    for (uint32_t dist : {1u, 77u, 0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u}) {
        uint32_t bonus = class_length_bonus(dist);
        for (int j = 0; j < 28; ++j) {
            uint32_t last = j == 27 ? 255 : first[j + 1] - 1;
            s.match_class(first[j] + 3 + bonus, dist);
            s.match_class(last + 3 + bonus, dist);
            s.literal(uint8_t(j));  // keeps the next match from being a repeat
        }
    }
    // Matches at recent distances, both edges of every class, bonuses 0..3.
    for (uint32_t dist : {5u, 0x100u, 0x101u, 0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u}) {
        uint32_t bonus = recent_length_bonus(dist);
        s.match_class(6, dist);  // makes dist the newest recent distance
        for (int j = 0; j < 28; ++j) {
            uint32_t last = j == 27 ? 255 : first[j + 1] - 1;
            s.match_recent(1, first[j] + 2 + bonus);
            s.match_recent(1, last + 2 + bonus);
        }
    }
    ASSERT_TRUE(s.ok()) << s.error();
    b.add_stream("LEN.MTX", s);
    expect_extracts(b.bytes(), {{"LEN.MTX", s.output()}});
}

TEST_F(UnarTest, EveryDistanceClassAtBothEdges) {
    // More than the whole window before the matches, so that every distance
    // up to 2^20 reads real data.
    Bytes prefix = prefix_data(WINDOW_SIZE + 5000, 3);
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    start_after_prefix(s, prefix);
    const uint32_t base[48] = {0,      1,      2,      3,      4,      6,      8,      12,     16,     24,
                               32,     48,     64,     96,     128,    192,    256,    384,    512,    768,
                               1024,   1536,   2048,   3072,   4096,   6144,   8192,   12288,  16384,  24576,
                               32768,  49152,  65536,  98304,  131072, 196608, 262144, 327680, 393216, 458752,
                               524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
    for (int d = 0; d < 48; ++d) {
        uint32_t lo = base[d] + 1, hi = d == 47 ? WINDOW_SIZE : base[d + 1];
        s.match_class(5 + class_length_bonus(lo), lo);
        s.literal('x');
        s.match_class(7 + class_length_bonus(hi), hi);
        s.literal('y');
    }
    // Short matches: both edges of the eight classes.
    for (uint32_t dist : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u}) {
        s.match_short(dist);
        s.literal('z');
    }
    ASSERT_TRUE(s.ok()) << s.error();
    b.add_stream("DIST.MTX", s);
    expect_extracts(b.bytes(), {{"DIST.MTX", s.output()}});
}

TEST_F(UnarTest, RepeatLastAndTheRingOfRecentDistances) {
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    s.tables(TableSet::lz_all(), false);
    for (int i = 0; i < 64; ++i) s.literal(uint8_t('a' + i % 26));
    s.match_class(4, 10);
    s.repeat_last();  // same 4 bytes at distance 10 again
    s.match_class(3, 20);
    s.match_class(5, 30);
    s.match_class(6, 40);
    s.match_class(7, 50);  // the ring now holds 20, 30, 40, 50 (10 is gone)
    for (int k = 1; k <= 4; ++k) s.match_recent(k, 3);
    s.match_short(3);
    s.repeat_last();  // repeats the short match: length 2 at distance 3
    s.match(9, 3);    // picks the ring
    ASSERT_TRUE(s.ok()) << s.error();
    // Symbol 258 took the second newest distance: check a few bytes by hand.
    const Bytes& o = s.output();
    ASSERT_GE(o.size(), 64u + 8 + 3 + 5 + 6 + 7);
    EXPECT_EQ(Bytes(o.begin() + 64, o.begin() + 68), Bytes(o.begin() + 54, o.begin() + 58));
    b.add_stream("RING.MTX", s);
    expect_extracts(b.bytes(), {{"RING.MTX", o}});
}

TEST_F(UnarTest, TableSwitchesWithAndWithoutKeptLengths) {
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    Bytes data = random_bytes(3000, 4, 40);
    s.tables(TableSet::lz_all(), false);
    size_t i = 0;
    auto some = [&](size_t n) {
        for (size_t k = 0; k < n && i < data.size(); ++k) s.literal(data[i++]);
        s.match(20, 17);
    };
    some(100);
    // Kept lengths: only the differences to the last set are sent.
    std::vector<int> lits;
    for (int c = 0; c < 40; ++c) lits.push_back(c);
    lits.push_back(SYM_TABLES);
    for (int c = SYM_MATCH; c < MAIN_SYMBOLS; ++c) lits.push_back(c);
    for (int c = 257; c <= 268; ++c) lits.push_back(c);
    lits.push_back(256);
    s.table_switch(TableSet::lz_only(lits), true);
    some(300);
    s.table_switch(TableSet::lz_all(), false);
    some(300);
    // Plain deltas only: no repeat and no zero-run codes.
    LengthCoding plain;
    plain.use_repeat = false;
    plain.use_zero_runs = false;
    s.table_switch(TableSet::lz_only(lits), true, plain);
    some(300);
    s.table_switch(TableSet::lz_all(), false, plain);
    some(300);
    // Fixed 5-bit code-length code: every code-length symbol has a code.
    LengthCoding fixed;
    fixed.code_lengths = std::vector<uint8_t>(19, 5);
    s.table_switch(TableSet::lz_only(lits), true, fixed);
    some(300);
    s.table_switch(TableSet::lz_only(lits), false, fixed);
    some(3000);
    ASSERT_TRUE(s.ok()) << s.error();
    b.add_stream("SW.MTX", s);
    expect_extracts(b.bytes(), {{"SW.MTX", s.output()}});
}

namespace {

// Interleaved channels of slowly changing samples, so the predictor has
// something to learn and the weights move.
Bytes audio_samples(int channels, size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            double v = 100 * std::sin(double(f) * (0.05 + 0.03 * c)) + 128 + double(rng() % 7);
            b.push_back(uint8_t(int(v) & 0xFF));
        }
    return b;
}

}  // namespace

TEST_F(UnarTest, AudioWithOneToFourChannels) {
    for (int ch = 1; ch <= 4; ++ch) {
        SCOPED_TRACE(ch);
        RarArchiveBuilder b;
        RarStream s(b.state(), true);
        Bytes want = audio_samples(ch, 700, unsigned(ch));
        s.tables(TableSet::audio_all(ch), false);
        for (size_t i = 0; i < want.size() / 2; ++i) s.audio_byte(want[i]);
        // Out to LZ and back: the predictor state carries across.
        s.table_switch(TableSet::lz_all(), false);
        s.literal(0x55);
        s.match(3, 1);
        s.table_switch(TableSet::audio_all(ch), false);
        for (size_t i = want.size() / 2; i < want.size(); ++i) s.audio_byte(want[i]);
        ASSERT_TRUE(s.ok()) << s.error();
        Bytes expect(want.begin(), want.begin() + long(want.size() / 2));
        expect.insert(expect.end(), {0x55, 0x55, 0x55, 0x55});
        expect.insert(expect.end(), want.begin() + long(want.size() / 2), want.end());
        EXPECT_EQ(s.output(), expect);
        b.add_stream("SND.MTX", s);
        expect_extracts(b.bytes(), {{"SND.MTX", expect}});
    }
}

TEST_F(UnarTest, AudioChannelCountChangesMidStream) {
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    Bytes want = audio_samples(4, 300, 9);
    s.tables(TableSet::audio_all(4), false);
    size_t i = 0;
    for (; i < 603; ++i) s.audio_byte(want[i]);  // stops on channel 3
    // Fewer channels than the next channel number: back to channel 0.
    s.table_switch(TableSet::audio_all(2), false);
    for (; i < 900; ++i) s.audio_byte(want[i]);
    s.table_switch(TableSet::audio_all(3), false);
    for (; i < want.size(); ++i) s.audio_byte(want[i]);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.output(), want);
    b.add_stream("SND.MTX", s);
    expect_extracts(b.bytes(), {{"SND.MTX", want}});
}

TEST_F(UnarTest, RawAudioDeltas) {
    // The worked cases: from a fresh state, delta 0 gives 0 and delta 5 gives 251.
    for (uint8_t d : {uint8_t(0), uint8_t(5)}) {
        EncoderState st;
        RarStream s(st, true);
        s.tables(TableSet::audio_all(1), false);
        s.audio_delta(d);
        ASSERT_EQ(s.output().size(), 1u);
        EXPECT_EQ(s.output()[0], d == 0 ? 0 : 251);
    }
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    s.tables(TableSet::audio_all(2), false);
    Bytes r = random_bytes(2000, 5);
    for (uint8_t d : r) s.audio_delta(d);  // wild deltas drive the weights to their limits
    ASSERT_TRUE(s.ok()) << s.error();
    b.add_stream("RAW.MTX", s);
    expect_extracts(b.bytes(), {{"RAW.MTX", s.output()}});
}

TEST_F(UnarTest, GreedyCompressorAcrossTheWindow) {
    // Past 1 MiB the window wraps; several table blocks with kept lengths.
    Bytes data = prefix_data(WINDOW_SIZE + 300000, 6);
    for (size_t i = 0; i < 200000; ++i) data[700000 + i] = data[i];  // far matches
    for (bool keep : {true, false}) {
        RarArchiveBuilder b;
        MemberOptions o;
        o.compress.keep_lengths = keep;
        o.compress.block_tokens = 50000;
        ASSERT_TRUE(b.add_compressed("BIG.MTX", data, o));
        expect_extracts(b.bytes(), {{"BIG.MTX", data}});
    }
}

TEST_F(UnarTest, SolidChainCarriesWindowTablesDistancesAndAudio) {
    RarArchiveBuilder b(true);
    Bytes one = prefix_data(40000, 7);
    MemberOptions all;
    all.compress.all_symbols = true;  // member two goes on with these codes
    ASSERT_TRUE(b.add_compressed("ONE.MTX", one, all));

    // Starts with no tables of its own: the codes, the recent distances and
    // the last match of member one go on.
    RarStream two(b.state(), false);
    two.match_recent(1, 10);
    two.repeat_last();
    two.match_class(50, 39000);  // back into member one
    two.literal('Q');
    two.table_switch(TableSet::audio_all(2), false);
    Bytes snd = audio_samples(2, 201, 8);  // odd count: ends on channel 0 of the next frame
    for (uint8_t c : snd) two.audio_byte(c);
    ASSERT_TRUE(two.ok()) << two.error();
    b.add_stream("TWO.MTX", two);

    // Still in audio mode, with the predictor and channel of member two.
    RarStream three(b.state(), false);
    Bytes snd2 = audio_samples(2, 150, 9);
    for (uint8_t c : snd2) three.audio_byte(c);
    three.table_switch(TableSet::lz_all(), false);
    three.match(30, 500);
    ASSERT_TRUE(three.ok()) << three.error();
    b.add_stream("THREE.MTX", three);

    // The compressor finds matches in the members before.
    Bytes four = one;
    four.resize(30000);
    ASSERT_TRUE(b.add_compressed("FOUR.MTX", four));
    expect_extracts(b.bytes(), {{"ONE.MTX", one}, {"TWO.MTX", two.output()}, {"THREE.MTX", three.output()},
                                {"FOUR.MTX", four}});
}

// unar does not take up such tables (see UnarDepartures), so this one only
// checks what the writer sends and means.
TEST_F(UnarTest, TablesReadAfterTheLastSymbolServeTheNextSolidMember) {
    RarArchiveBuilder b(true);
    RarStream one(b.state(), true);
    one.tables(TableSet::lz_all(), false);
    for (char c : std::string("solid")) one.literal(uint8_t(c));
    size_t before = one.packed().size();
    one.table_switch(TableSet::lz_only({'a', 'b', 'c', SYM_TABLES, SYM_MATCH, SYM_MATCH + 1}), false);
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_GE(one.packed().size(), before + 5);  // enough left for the decoder to look
    EXPECT_EQ(one.output(), text("solid"));
    RarStream two(b.state(), false);
    for (char c : std::string("abcabc")) two.literal(uint8_t(c));
    two.match_class(4, 3);
    EXPECT_EQ(two.output(), text("abcabcabca"));
    b.add_stream("ONE.MTX", one);
    b.add_stream("TWO.MTX", two);
    expect_decodes(b.bytes(), {{"ONE.MTX", text("solid")}, {"TWO.MTX", text("abcabcabca")}});
    RarStream three(b.state(), false);
    three.main_symbol('d');  // not in the new tables
    EXPECT_FALSE(three.ok());
}

TEST_F(UnarTest, NonSolidMemberRestartsInASolidArchive) {
    RarArchiveBuilder b(true);
    Bytes one = prefix_data(5000, 10);
    ASSERT_TRUE(b.add_compressed("ONE.MTX", one));
    Bytes two = prefix_data(5000, 11);
    ASSERT_TRUE(b.add_compressed("TWO.MTX", two));
    // A fresh member: its own tables, sent against zero lengths.
    MemberOptions fresh;
    fresh.solid = false;
    Bytes three = prefix_data(5000, 12);
    ASSERT_TRUE(b.add_compressed("THREE.MTX", three, fresh));
    Bytes four = three;
    ASSERT_TRUE(b.add_compressed("FOUR.MTX", four));  // solid again, on top of three
    expect_extracts(b.bytes(), {{"ONE.MTX", one}, {"TWO.MTX", two}, {"THREE.MTX", three}, {"FOUR.MTX", four}});
}

TEST_F(UnarTest, SeveralIndependentMembers) {
    RarArchiveBuilder b;
    std::map<std::string, Bytes> want;
    for (int i = 0; i < 4; ++i) {
        std::string name = "M" + std::to_string(i) + ".MTX";
        want[name] = prefix_data(3000 + 1000 * size_t(i), unsigned(20 + i));
        if (i == 2) b.add_stored(name, want[name]);
        else ASSERT_TRUE(b.add_compressed(name, want[name]));
    }
    want["EMPTY.MTX"] = {};
    ASSERT_TRUE(b.add_compressed("EMPTY.MTX", {}));
    expect_extracts(b.bytes(), want);
}

TEST_F(UnarTest, HeaderBytesAfterTheNameAndOtherBlocks) {
    RarArchiveBuilder b;
    b.add_block(0x75, 0, {});  // skipped by its size
    MemberOptions o;
    o.after_name = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes data = prefix_data(2000, 13);
    ASSERT_TRUE(b.add_compressed("A.MTX", data, o));
    b.add_stored("B.MTX", text("stored after a padded header"), o);
    expect_extracts(b.bytes(), {{"A.MTX", data}, {"B.MTX", text("stored after a padded header")}});
}

TEST_F(UnarTest, BackslashPathsAndOddNames) {
    RarArchiveBuilder b;
    b.add_stored("DIR\\GAME.MTX", text("in a folder"));
    expect_extracts(b.bytes(), {{"DIR/GAME.MTX", text("in a folder")}});
}

TEST_F(UnarTest, WrongStoredCrcIsCaught) {
    // The overrides really reach the header: unar's test notices the CRC.
    RarArchiveBuilder b;
    MemberOptions o;
    o.file_crc = 0x12345678;
    b.add_stored("A.MTX", text("hello"), o);
    ToolRun t = test_archive(b.bytes());
    EXPECT_EQ(t.out.find(" 0 failed"), std::string::npos) << t.out;
}

TEST_F(UnarTest, FreshStartsAndOddFirstSymbols) {
    // A match reaching before the start of a fresh member reads zeros; a
    // repeat-last first thing copies nothing.
    RarArchiveBuilder b(true);
    RarStream s(b.state(), true);
    s.tables(TableSet::lz_all(), false);
    s.repeat_last();
    s.literal('A');
    s.match_class(5, 100);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.output(), (Bytes{'A', 0, 0, 0, 0, 0}));
    b.add_stream("ONE.MTX", s);
    // A non-solid member in a solid archive starts from a zeroed window.
    RarStream t(b.state(), true);
    t.tables(TableSet::lz_all(), false);
    t.literal('B');
    t.match_class(4, 3000);
    MemberOptions o;
    o.solid = false;
    b.add_stream("TWO.MTX", t, o);
    EXPECT_EQ(t.output(), (Bytes{'B', 0, 0, 0, 0}));
    expect_extracts(b.bytes(), {{"ONE.MTX", s.output()}, {"TWO.MTX", t.output()}});
}

TEST_F(UnarTest, DictionaryBitsDoNotLimitDistances) {
    Bytes prefix = prefix_data(WINDOW_SIZE + 10, 3);
    RarArchiveBuilder b;
    RarStream s(b.state(), true);
    start_after_prefix(s, prefix);
    s.match_class(8, WINDOW_SIZE - 5);
    s.match_class(8, 70000);
    ASSERT_TRUE(s.ok()) << s.error();
    MemberOptions o;
    o.extra_flags = 0;  // claims a 64 KiB dictionary
    b.add_stream("A.MTX", s, o);
    expect_extracts(b.bytes(), {{"A.MTX", s.output()}});
}

// ---- where unar parts from the reader these archives are made for ----
// Each case shows unar's way; the writer keeps to the reader's.

namespace {

bool member_failed(const std::string& lsar_out, const std::string& name) {
    return lsar_out.find(name + "... OK.") == std::string::npos;
}

}  // namespace

TEST_F(UnarTest, UnarDepartures) {
    {
        // A sub-block does not end unar's listing.
        RarArchiveBuilder b;
        b.add_stored("A.MTX", text("first"));
        b.add_block(0x77, 0, {0, 0, 0});
        b.add_stored("B.MTX", text("second"));
        auto got = extract(b.bytes());
        EXPECT_EQ(got.size(), 2u);
    }
    {
        // The alternative marker is not an archive to unar.
        RarArchiveBuilder b;
        b.set_marker(text("Orlanx!"));
        b.add_stored("A.MTX", text("first"));
        ToolRun r;
        EXPECT_TRUE(extract(b.bytes(), &r).empty());
        EXPECT_NE(r.out.find("ecognize"), std::string::npos) << r.out;
    }
    {
        // Names are listed whole, past 259 bytes.
        RarArchiveBuilder b;
        b.add_stored(std::string(300, 'N'), text("first"));
        b.add_stored("B.MTX", text("second"));
        ToolRun r = run_tool({"lsar", write_archive(b.bytes()).string()});
        EXPECT_NE(r.out.find(std::string(300, 'N')), std::string::npos);
        EXPECT_NE(r.out.find("B.MTX"), std::string::npos);
    }
    {
        // Unpack versions: below 20 an older method is used, above 20 (up
        // to 26) the 2.0 method still is, 29 is the next generation.
        Bytes one = prefix_data(5000, 1);
        for (int v : {13, 15, 20, 26, 29}) {
            RarArchiveBuilder b;
            MemberOptions o;
            o.unp_ver = uint8_t(v);
            ASSERT_TRUE(b.add_compressed("ONE.MTX", one, o));
            ToolRun t = test_archive(b.bytes());
            EXPECT_EQ(member_failed(t.out, "ONE.MTX"), v != 20 && v != 26) << v << t.out;
        }
    }
    {
        // The bytes of a stored member go into unar's solid window, so a
        // later member must count them in its distances.
        RarArchiveBuilder b(true);
        Bytes one = prefix_data(5000, 1);
        ASSERT_TRUE(b.add_compressed("ONE.MTX", one));
        b.add_stored("S.MTX", text("stored"));
        EncoderState plain = b.state();
        for (char c : std::string("stored")) b.state().history.push_back(uint8_t(c));
        ASSERT_TRUE(b.add_compressed("TWO.MTX", one));
        EXPECT_FALSE(member_failed(test_archive(b.bytes()).out, "TWO.MTX"));
        RarArchiveBuilder c(true);
        ASSERT_TRUE(c.add_compressed("ONE.MTX", one));
        c.add_stored("S.MTX", text("stored"));
        ASSERT_TRUE(c.add_compressed("TWO.MTX", one));  // the reader's way: stored bytes not in the window
        EXPECT_TRUE(member_failed(test_archive(c.bytes()).out, "TWO.MTX"));
    }
    {
        // Tables sent after a member's last symbol are not taken up.
        RarArchiveBuilder b(true);
        RarStream one(b.state(), true);
        one.tables(TableSet::lz_all(), false);
        for (char c : std::string("solid members share one stream")) one.literal(uint8_t(c));
        one.table_switch(TableSet::lz_only({'a', 'b', 'c', SYM_TABLES, SYM_MATCH}), false);
        b.add_stream("ONE.MTX", one);
        RarStream two(b.state(), false);
        for (int i = 0; i < 400; ++i) two.literal(uint8_t('a' + i % 3));
        ASSERT_TRUE(two.ok()) << two.error();
        b.add_stream("TWO.MTX", two);
        EXPECT_TRUE(member_failed(test_archive(b.bytes()).out, "TWO.MTX"));
    }
    {
        // A stream whose last code ends on a byte boundary, with nothing
        // after it, fails there; the writer adds a spare byte by default.
        // Ours decodes it either way: the member ends on its count.
        Bytes d = prefix_data(4966, 2);
        for (bool pad : {false, true}) {
            RarArchiveBuilder b;
            RarStream s(b.state(), true);
            ASSERT_TRUE(compress_greedy(s, d));
            s.set_end_pad(pad);
            ASSERT_EQ(s.packed().size(), 2962u + pad);  // ends exactly on a byte
            b.add_stream("M.MTX", s);
            EXPECT_EQ(member_failed(test_archive(b.bytes()).out, "M.MTX"), !pad);
            expect_decodes(b.bytes(), {{"M.MTX", d}});
        }
    }
}
