// Times the RAR reader. "scan": LumoMTX scan over a folder holding one
// solid archive of image-sized members, then its non-solid twin, against
// lsar -t on the same archive. "decode": one large member decoded by a
// process of our own that reads the archive, runs the decoder and writes
// the member out, against unar doing the same, whole process to whole
// process; beside it the decoder's own speed inside this process.
//
// Programs are started by a small launcher forked before anything large is
// made, so a program's peak memory is its own: a child forked from this
// process would carry the archives and plans into its count.
//
// Usage: rar_bench [--part scan|decode|all] [--members N] [--decode-mib M]
//                  [--rounds R] [--lumo PATH] [--dir D] [--keep]
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/platform.h"
#include "rar/rar.h"
#include "support/rar_writer.h"

#ifndef LUMO_BINARY
#define LUMO_BINARY "LumoMTX"
#endif

namespace {

using bench::Timing;
using rarw::Bytes;

constexpr uint32_t MEMBER_MIN = 36000;
constexpr uint32_t MEMBER_MAX = 38500;
constexpr double TARGET_LSAR_RATIO = 0.25;
constexpr double TARGET_DECODE_MBS = 200;
constexpr long TARGET_PEAK_KB = 16000;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// ---- Content -----------------------------------------------------------------

const char* const WORDS[] = {
    "PRINT", "GOTO",  "GOSUB", "RETURN", "IF",     "THEN",   "FOR",    "NEXT",   "STEP",   "DATA",
    "READ",  "POKE",  "PEEK",  "SOUND",  "COLOUR", "VDU",    "PLOT",   "CLS",    "INPUT",  "LET",
    "the",   "tape",  "block", "header", "loader", "screen", "memory", "player", "score",  "level",
    "enemy", "lives", "time",  "speed",  "sprite", "wall",   "door",   "key",    "room",   "north",
    "south", "east",  "west",  "take",   "drop",   "look",   "you",    "are",    "in",     "a",
    "dark",  "small", "large", "cave",   "hall",   "with",   "an",     "exit",   "to",     "and",
};
constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];

// Lines of a program listing or adventure text: a line number, words from
// a small vocabulary, now and then a number or a quoted string.
void append_text(Bytes& out, size_t length, std::mt19937& rng, unsigned& line) {
    size_t end = out.size() + length;
    while (out.size() < end) {
        line += 10;
        std::string s = std::to_string(line) + " ";
        int words = 3 + int(rng() % 9);
        for (int w = 0; w < words; ++w) {
            uint32_t pick = rng() % 16;
            if (pick == 0) s += std::to_string(rng() % 4096);
            else if (pick == 1) s += "\"" + std::string(WORDS[rng() % WORD_COUNT]) + "\"";
            else s += WORDS[rng() % WORD_COUNT];
            s += w + 1 < words ? (rng() % 8 == 0 ? ", " : " ") : "\r\n";
        }
        out.insert(out.end(), s.begin(), s.end());
    }
    out.resize(end);
}

// Eight-bit samples: a tone whose pitch and loudness change slowly, plus
// a little noise.
void append_audio(Bytes& out, size_t length, std::mt19937& rng) {
    double freq = 0.02 + 0.002 * double(rng() % 40), amp = 40 + double(rng() % 60), phase = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i % 512 == 0) freq *= 0.9 + 0.2 * double(rng() % 100) / 100.0;
        phase += freq;
        double v = 128 + amp * std::sin(phase) + double(int(rng() % 9) - 4);
        out.push_back(uint8_t(std::lround(std::fmin(255, std::fmax(0, v)))));
    }
}

// A member as its stretches: audio ones go through the predictor, text
// ones through the greedy compressor.
struct Stretch {
    bool audio;
    size_t length;
};
struct MemberPlan {
    Bytes data;
    std::vector<Stretch> stretches;
};

void add_stretch(MemberPlan& m, bool audio, size_t length, std::mt19937& rng, unsigned& line) {
    if (length == 0) return;
    if (audio) append_audio(m.data, length, rng);
    else append_text(m.data, length, rng, line);
    m.stretches.push_back({audio, length});
}

// An image-sized member: a short audio stretch that opens with FF 10 (so
// the member passes the format test), text, a longer audio stretch, text.
MemberPlan image_member(std::mt19937& rng) {
    MemberPlan m;
    unsigned line = 0;
    size_t total = MEMBER_MIN + rng() % (MEMBER_MAX - MEMBER_MIN + 1);
    size_t opening = 600 + rng() % 900, text1 = 11000 + rng() % 3000, audio = 2500 + rng() % 3000;
    m.data = {0xFF, 0x10};
    append_audio(m.data, opening - 2, rng);
    m.stretches.push_back({true, opening});
    add_stretch(m, false, text1, rng, line);
    add_stretch(m, true, audio, rng, line);
    add_stretch(m, false, total - opening - text1 - audio, rng, line);
    return m;
}

// A large member: text and audio stretches in turn, about a fifth audio.
MemberPlan large_member(size_t total, std::mt19937& rng) {
    MemberPlan m;
    unsigned line = 0;
    while (m.data.size() < total) {
        size_t left = total - m.data.size();
        size_t audio = std::min<size_t>(left, 40000 + rng() % 40000);
        add_stretch(m, true, audio, rng, line);
        left -= audio;
        add_stretch(m, false, std::min<size_t>(left, 160000 + rng() % 160000), rng, line);
    }
    return m;
}

// Audio tables fitted to the stretch, tallied on a copy of the predictor.
rarw::TableSet audio_tables(const rarw::EncoderState& st, const Bytes& data, size_t from, size_t length) {
    rarw::EncoderState copy;
    for (int c = 0; c < 4; ++c) copy.channels[c] = st.channels[c];
    copy.cross_delta = st.cross_delta;
    copy.audio_mode = true;
    copy.channel_count = 1;
    copy.current_channel = 0;
    rarw::RarStream counter(copy, false);
    counter.set_counting(true);
    for (size_t i = from; i < from + length; ++i) counter.audio_byte(data[i]);
    std::vector<uint64_t> counts = counter.audio_counts[0];
    counts[rarw::AUDIO_SYM_TABLES]++;  // room to switch back to LZ
    rarw::TableSet t;
    t.audio = true;
    t.channels = 1;
    t.lengths = rarw::lengths_for_counts(counts);
    return t;
}

// Writes one member. A fresh member resets the state by hand and opens
// with its own table read, because the compressor sends a fresh stream's
// opening tables on each call, which fits only a member it compresses whole.
void add_member(rarw::RarArchiveBuilder& b, const std::string& name, const MemberPlan& m, bool fresh) {
    rarw::EncoderState& st = b.state();
    if (fresh) {
        st.reset_fresh();
        st.have_tables = false;
    }
    rarw::RarStream s(st, false);
    size_t at = 0;
    bool first = true;
    for (const Stretch& part : m.stretches) {
        if (part.audio) {
            rarw::TableSet t = audio_tables(st, m.data, at, part.length);
            if (first && fresh) s.tables(t, false);
            else s.table_switch(t, false);
            for (size_t i = at; i < at + part.length; ++i) s.audio_byte(m.data[i]);
        } else {
            if (first && fresh) fail("a fresh member must open with audio");
            Bytes text(m.data.begin() + long(at), m.data.begin() + long(at + part.length));
            if (!rarw::compress_greedy(s, text)) fail("compressor failed on " + name + ": " + s.error());
        }
        if (!s.ok()) fail("writer failed on " + name + ": " + s.error());
        at += part.length;
        first = false;
    }
    if (s.output() != m.data) fail("writer's model of " + name + " differs from its data");
    rarw::MemberOptions opt;
    opt.solid = !fresh;
    b.add_stream(name, s, opt);
}

std::string member_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG%04d.MTX", i);
    return name;
}

// ---- Helpers -----------------------------------------------------------------

// Runs a shell command and returns what it printed (both outputs).
std::string capture(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// "N passed, M failed." from lsar -t; false when the line is missing.
bool lsar_counts(const std::string& out, long& passed, long& failed) {
    size_t at = out.rfind(" passed, ");
    if (at == std::string::npos) return false;
    size_t start = out.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    passed = std::atol(out.c_str() + start);
    failed = std::atol(out.c_str() + at + 9);
    return true;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}


const bench::Launcher* launcher = nullptr;

bench::Timing run_program(const std::vector<std::string>& args, const std::string& dir) {
    return launcher->run({args}, dir);
}

// The decoding process the decode part times: reads the archive, extracts
// the member and writes it to out. Exit 0 when the member came out whole.
int decode_run(const std::string& archive, const std::string& member, const std::string& out) {
    ByteSource source = open_byte_source(archive);
    if (!source.is_open()) return 3;
    RarExtraction result;
    if (rar_extract(source, member, result) != RarResult::OK) return 4;
    if (!bench::write_whole(out, result.output.data(), result.output.size())) return 5;
    return result.output.size() == result.produced ? 0 : 6;
}

// ---- The scan part -----------------------------------------------------------

struct ScanFolder {
    const char* label;
    std::string dir, archive;
    uint32_t crc_xor = 0;
};

bool scan_part(const std::string& root, const std::string& lumo, int members, int rounds) {
    std::printf("\n== scan: LumoMTX scan vs lsar -t, %d members of %u..%u bytes ==\n", members, MEMBER_MIN,
                MEMBER_MAX);
    std::string prog = root + "/prog";
    mkdir(prog.c_str(), 0755);
    // A directory of its own, so no database or classification file from
    // elsewhere changes what the program does.
    std::string program = prog + "/LumoMTX";
    if (!bench::copy_binary(lumo, program)) fail("cannot install " + lumo);

    auto started = std::chrono::steady_clock::now();
    std::mt19937 rng(1985);
    std::vector<MemberPlan> plans;
    unsigned long long unpacked = 0;
    uint32_t crc_xor = 0;
    for (int i = 0; i < members; ++i) {
        plans.push_back(image_member(rng));
        unpacked += plans.back().data.size();
        crc_xor ^= rarw::crc32_bytes(plans.back().data);
    }
    ScanFolder folders[2] = {{"solid", root + "/solid", "images-solid.rar"},
                             {"non-solid", root + "/plain", "images.rar"}};
    for (int f = 0; f < 2; ++f) {
        bool solid = f == 0;
        rarw::RarArchiveBuilder b(solid);
        for (int i = 0; i < members; ++i) add_member(b, member_name(i), plans[size_t(i)], !solid || i == 0);
        Bytes bytes = b.bytes();
        mkdir(folders[f].dir.c_str(), 0755);
        if (!bench::write_whole(folders[f].dir + "/" + folders[f].archive, bytes.data(), bytes.size()))
            fail("cannot write " + folders[f].archive);
        folders[f].crc_xor = crc_xor;
        std::printf("%s archive: %llu bytes unpacked in %zu archive bytes\n", folders[f].label, unpacked,
                    bytes.size());
    }
    std::printf("made in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    auto run_lumo = [&](const ScanFolder& f) {
        Timing t = run_program({program, "scan"}, f.dir);
        unlink((f.dir + "/MTXScan.txt").c_str());
        return t;
    };

    // One unmeasured round each fills the cache and checks both tools.
    bool sound = true;
    for (const ScanFolder& f : folders) {
        std::string out = capture("cd " + shell_quote(f.dir) + " && lsar -t " + shell_quote(f.archive));
        long passed = -1, failed = -1;
        bool counted = lsar_counts(out, passed, failed);
        Timing l = run_program({program, "scan"}, f.dir);
        unsigned long lines = 0;
        uint32_t got_xor = 0;
        bool listed = bench::read_listing(f.dir + "/MTXScan.txt", lines, got_xor);
        unlink((f.dir + "/MTXScan.txt").c_str());
        bool ok = counted && failed == 0 && passed == members && l.status == 0 && listed &&
                  lines == static_cast<unsigned long>(members) && got_xor == f.crc_xor;
        std::printf("warm-up %s: lsar -t %ld passed, %ld failed; LumoMTX exit %d, %lu listing lines for %d "
                    "members, crc xor %08lx (made %08lx): %s\n",
                    f.label, passed, failed, l.status, lines, members, static_cast<unsigned long>(got_xor),
                    static_cast<unsigned long>(f.crc_xor), ok ? "ok" : "WRONG");
        sound = sound && ok;
    }
    std::fflush(stdout);

    bool all = sound;
    for (const ScanFolder& f : folders) {
        std::vector<double> t_lsar, t_lumo, ratios;
        long peak_kb = 0;
        for (int r = 0; r < rounds; ++r) {
            Timing y = run_program({"lsar", "-t", f.archive}, f.dir);
            Timing l = run_lumo(f);
            t_lsar.push_back(y.seconds);
            t_lumo.push_back(l.seconds);
            ratios.push_back(l.seconds / y.seconds);
            peak_kb = std::max(peak_kb, l.max_rss_kb);
            std::printf("  %s round %d: lsar -t %.3f s, LumoMTX %.3f s (%.2fx), exit %d/%d, peak %ld KB\n", f.label,
                        r + 1, y.seconds, l.seconds, ratios.back(), y.status, l.status, l.max_rss_kb);
            std::fflush(stdout);
        }
        double ratio = bench::median(ratios);
        // The target is set on the solid archive; its twin is shown beside it.
        bool solid = &f == &folders[0];
        bool pass = !solid || ratio <= TARGET_LSAR_RATIO;
        bool small = peak_kb < TARGET_PEAK_KB;
        std::printf("%s: median over %d rounds: lsar -t %.3f s, LumoMTX scan %.3f s (%.1f MB/s), ratio %.2f "
                    "(%s): %s; LumoMTX peak %ld KB (target below %ld KB): %s\n",
                    f.label, rounds, bench::median(t_lsar), bench::median(t_lumo),
                    double(unpacked) / 1e6 / bench::median(t_lumo), ratio,
                    solid ? "target at most 0.25" : "no target", solid ? (pass ? "PASS" : "FAIL") : "shown",
                    peak_kb, TARGET_PEAK_KB, small ? "PASS" : "FAIL");
        all = all && pass && small;
    }
    if (!sound) std::printf("the warm-up found a tool that did not see every member: FAIL\n");
    return all;
}

// ---- The decode part ---------------------------------------------------------

// Each round runs unar, then our decoding process, then the decoder inside
// this process; the process ratio is taken per round.
bool decode_part(const std::string& root, size_t mib, int rounds) {
    size_t total = mib << 20;
    std::printf("\n== decode: one member of %zu bytes, our decoding process vs unar, and the decoder in this "
                "process ==\n",
                total);
    std::mt19937 rng(2002);
    MemberPlan plan = large_member(total, rng);
    size_t audio = 0;
    for (const Stretch& s : plan.stretches) audio += s.audio ? s.length : 0;
    rarw::RarArchiveBuilder b(false);
    add_member(b, "BIG.MTX", plan, true);
    Bytes bytes = b.bytes();
    std::printf("%zu bytes (%zu of them audio, %zu stretches) in %zu archive bytes\n", plan.data.size(), audio,
                plan.stretches.size(), bytes.size());

    std::string dir = root + "/decode", out = root + "/decode-out";
    mkdir(dir.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    if (!bench::write_whole(dir + "/big.rar", bytes.data(), bytes.size())) fail("cannot write big.rar");
    std::vector<std::string> unar_cmd{"unar", "-q", "-f", "-o", out, "big.rar"};
    std::vector<std::string> ours_cmd{bench::self_path("rar_bench"), "--decode-run", "big.rar", "BIG.MTX",
                                      out + "/ours.MTX"};
    auto output_matches = [&](const std::string& path) {
        std::vector<unsigned char> got;
        bool ok = bench::read_whole(path, got) && Bytes(got.begin(), got.end()) == plan.data;
        unlink(path.c_str());
        return ok;
    };

    // One unmeasured round fills the cache and checks both outputs.
    Timing u = run_program(unar_cmd, dir);
    Timing o = run_program(ours_cmd, dir);
    bool unar_ok = u.status == 0 && output_matches(out + "/BIG.MTX");
    bool ours_ok = o.status == 0 && output_matches(out + "/ours.MTX");
    std::printf("  warm-up: unar exit %d, output %s; our process exit %d, output %s\n", u.status,
                unar_ok ? "matches" : "WRONG", o.status, ours_ok ? "matches" : "WRONG");
    bool sound = unar_ok && ours_ok;

    ByteSource source = memory_byte_source(bytes.data(), bytes.size());
    std::vector<double> t_unar, t_ours, t_inside, ratios;
    long peak_kb = 0;
    for (int r = 0; r < rounds; ++r) {
        u = run_program(unar_cmd, dir);
        o = run_program(ours_cmd, dir);
        unlink((out + "/BIG.MTX").c_str());
        unlink((out + "/ours.MTX").c_str());
        RarExtraction result;
        auto start = std::chrono::steady_clock::now();
        bool found = rar_extract(source, "BIG.MTX", result) == RarResult::OK;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool ok = found && result.output == plan.data && u.status == 0 && o.status == 0;
        sound = sound && ok;
        t_unar.push_back(u.seconds);
        t_ours.push_back(o.seconds);
        t_inside.push_back(s);
        ratios.push_back(o.seconds / u.seconds);
        peak_kb = std::max(peak_kb, o.max_rss_kb);
        std::printf("  round %d: unar %.4f s, our process %.4f s (%.2fx, peak %ld KB), in this process %.4f s "
                    "(%.1f MB/s)%s\n",
                    r + 1, u.seconds, o.seconds, ratios.back(), o.max_rss_kb, s, double(total) / 1e6 / s,
                    ok ? "" : ", WRONG");
        std::fflush(stdout);
    }
    double inside = bench::median(t_inside), ours = bench::median(t_ours), theirs = bench::median(t_unar);
    bool fast = double(total) / 1e6 / inside >= TARGET_DECODE_MBS;
    bool small = peak_kb < TARGET_PEAK_KB;
    std::printf("decode: median over %d rounds: in this process %.4f s = %.1f MB/s (target at least %.0f MB/s): "
                "%s\n",
                rounds, inside, double(total) / 1e6 / inside, TARGET_DECODE_MBS, fast ? "PASS" : "FAIL");
    std::printf("decode: whole processes, archive read and member written: ours %.4f s = %.1f MB/s, unar -q -f "
                "-o %.4f s = %.1f MB/s, ratio %.2f; our peak %ld KB (target below %ld KB): %s\n",
                ours, double(total) / 1e6 / ours, theirs, double(total) / 1e6 / theirs, bench::median(ratios),
                peak_kb, TARGET_PEAK_KB, small ? "PASS" : "FAIL");
    Timing floor = run_program({"true"}, dir);
    std::printf("(a launched program's peak counts at least the launcher's copy: true gives %ld KB)\n",
                floor.max_rss_kb);
    if (!sound) std::printf("decode: an output differed from the data: FAIL\n");
    return sound && fast && small;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--decode-run") == 0) return decode_run(argv[2], argv[3], argv[4]);
    bench::Launcher programs;
    if (!programs.start()) fail("cannot start the launcher");
    launcher = &programs;
    std::string part = "all", lumo = LUMO_BINARY, base = "/tmp";
    int members = 160, rounds = 7, mib = 6;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--part" && i + 1 < argc) part = argv[++i];
        else if (a == "--members" && i + 1 < argc) members = std::atoi(argv[++i]);
        else if (a == "--decode-mib" && i + 1 < argc) mib = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--lumo" && i + 1 < argc) lumo = argv[++i];
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--part scan|decode|all] [--members N] [--decode-mib M] [--rounds R] "
                         "[--lumo PATH] [--dir D] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    if (members < 1 || rounds < 1 || mib < 1 || (part != "all" && part != "scan" && part != "decode")) return 2;

    bench::ScratchRoot scratch;
    scratch.keep = keep;
    if (!scratch.make(base, "rar-bench")) return 1;
    bool ok = true;
    if (part != "decode") ok = scan_part(scratch.root, lumo, members, rounds) && ok;
    if (part != "scan") ok = decode_part(scratch.root, size_t(mib), rounds) && ok;
    return ok ? 0 : 1;
}
