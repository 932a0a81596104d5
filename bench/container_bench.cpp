// Times "LumoMTX scan" over a folder of ZIP archives, a folder of GZ files
// and a folder of 7z archives, each holding one image, and over one solid
// 7z of 160 images, against the archivers' own tests (unzip and 7zz for
// ZIP, gzip and pigz for GZ, 7zz for 7z) and, for ZIP and GZ, minimal
// readers of our own that only inflate each member and take its CRC-32,
// one through zlib and one through libdeflate. Every round runs every program once, so the
// ratios are of paired runs; the medians of those are reported, with
// LumoMTX's peak memory and the load average before and after.
//
// ZIP and GZ are measured on two kinds of image: tape-like (stretches of
// noise among the runs, which leaves the inflate many literals) and
// text-like (program listings, as most tapes hold, which inflate mostly
// copies). The targets against the archivers are for the text-like ones;
// the tape-like figures are shown beside them.
//
// Programs are started by the launcher, forked before anything else is
// made, so a peak is the program's own and not this process's copy.
//
// Usage: container_bench [--files N] [--rounds R] [--lumo PATH] [--dir D] [--keep]
//        container_bench zipread DIR     (the minimal ZIP reader, zlib)
//        container_bench gzread DIR      (the minimal GZ reader, zlib)
//        container_bench zipread-ld DIR  (the minimal ZIP reader, libdeflate)
//        container_bench gzread-ld DIR   (the minimal GZ reader, libdeflate)
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "bench_support.h"

#ifndef LUMO_BINARY
#define LUMO_BINARY "LumoMTX"
#endif

namespace {

using bench::Timing;

constexpr uint32_t MIN_SIZE = 3000;
constexpr uint32_t MAX_SIZE = 47024;
// The GZ handler does not decompress a member above this size, so larger
// ones would be skipped rather than measured.
constexpr uint32_t MAX_GZ_SIZE = 46000;
constexpr double TARGET_TOOL_RATIO = 0.35;
constexpr double TARGET_7Z_RATIO = 0.5;
constexpr int SOLID_IMAGES = 160;
constexpr double TARGET_MINIMAL_RATIO = 1.2;
constexpr double TARGET_PEAK_MB = 16.0;
constexpr int PARALLEL_ARCHIVERS = 8;

struct ReadTotals {
    unsigned long members = 0;
    unsigned long long bytes = 0;
    uint32_t crc_xor = 0;
    unsigned long failures = 0;   // unreadable, bad data or a CRC unlike the stored one
};

void print_totals(const ReadTotals& t) {
    std::printf("%lu members, %llu bytes, crc xor %08lx, %lu failures\n", t.members, t.bytes,
                static_cast<unsigned long>(t.crc_xor), t.failures);
}

bool has_suffix(const char* name, const char* suffix) {
    size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

// The regular files of one folder (no descent) whose names end in suffix.
std::vector<std::string> list_folder(const std::string& dir, const char* suffix) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || !has_suffix(e->d_name, suffix)) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        names.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    return names;
}

uint32_t get16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }

// ---- The minimal readers ---------------------------------------------------

// Each archive is read whole in one go (they are small), its end record
// found, the central directory walked, and each member inflated raw into
// one reused buffer by `inflate_raw(in, in_size, out, out_size)`, which
// must fill exactly out_size bytes, and its CRC-32 taken by `crc_of`.
template <typename Inflate, typename Crc>
int walk_zip_members(const char* dir, Inflate inflate_raw, Crc crc_of) {
    ReadTotals totals;
    std::vector<unsigned char> file, out;
    for (const std::string& path : list_folder(dir, ".zip")) {
        if (!bench::read_whole(path, file) || file.size() < 22) {
            ++totals.failures;
            continue;
        }
        const unsigned char* base = file.data();
        size_t end = file.size() - 22, stop = file.size() > 65557 ? file.size() - 65557 : 0;
        bool found = false;
        for (;; --end) {
            if (std::memcmp(base + end, "PK\5\6", 4) == 0) {
                found = true;
                break;
            }
            if (end == stop) break;
        }
        if (!found) {
            ++totals.failures;
            continue;
        }
        size_t count = get16(base + end + 10), cd = get32(base + end + 16);
        for (size_t i = 0; i < count; ++i) {
            if (cd + 46 > file.size() || std::memcmp(base + cd, "PK\1\2", 4) != 0) {
                ++totals.failures;
                break;
            }
            const unsigned char* h = base + cd;
            uint32_t method = get16(h + 10), crc = get32(h + 16), csize = get32(h + 20), usize = get32(h + 24);
            size_t local = get32(h + 42);
            cd += 46 + get16(h + 28) + get16(h + 30) + get16(h + 32);
            if (local + 30 > file.size()) {
                ++totals.failures;
                continue;
            }
            size_t data = local + 30 + get16(base + local + 26) + get16(base + local + 28);
            if (data + csize > file.size()) {
                ++totals.failures;
                continue;
            }
            out.resize(std::max<size_t>(usize, 1));
            bool ok = false;
            if (method == 0) {
                ok = csize == usize;
                if (ok) std::memcpy(out.data(), base + data, usize);
            } else if (method == 8) {
                ok = inflate_raw(base + data, csize, out.data(), usize);
            }
            uint32_t got = ok ? crc_of(out.data(), usize) : 0;
            if (!ok || got != crc) {
                ++totals.failures;
                continue;
            }
            totals.crc_xor ^= got;
            totals.bytes += usize;
            ++totals.members;
        }
    }
    print_totals(totals);
    return totals.failures == 0 && totals.members > 0 ? 0 : 1;
}

// Each file is read whole and given to `gunzip(in, in_size, out, out_size)`,
// which checks the trailer and must fill exactly the size the trailer
// gives; then its CRC-32 is taken by `crc_of`, as the program does for an
// image.
template <typename Gunzip, typename Crc>
int read_gz_files(const char* dir, Gunzip gunzip, Crc crc_of) {
    ReadTotals totals;
    std::vector<unsigned char> file, out;
    for (const std::string& path : list_folder(dir, ".gz")) {
        if (!bench::read_whole(path, file) || file.size() < 18) {
            ++totals.failures;
            continue;
        }
        uint32_t size = get32(file.data() + file.size() - 4);
        out.resize(std::max<size_t>(size, 1));
        if (!gunzip(file.data(), file.size(), out.data(), size)) {
            ++totals.failures;
            continue;
        }
        totals.crc_xor ^= crc_of(out.data(), size);
        totals.bytes += size;
        ++totals.members;
    }
    print_totals(totals);
    return totals.failures == 0 && totals.members > 0 ? 0 : 1;
}

uint32_t zlib_crc(const unsigned char* data, size_t n) { return uint32_t(crc32(0L, data, uInt(n))); }
uint32_t libdeflate_crc(const unsigned char* data, size_t n) { return uint32_t(libdeflate_crc32(0, data, n)); }

// One zlib inflate state serves every member: the baseline should be the
// best case.
int zlib_reader(const char* dir, int window_bits, bool zip) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return 1;
    auto inflate_all = [&](const unsigned char* in, size_t in_size, unsigned char* out, uint32_t out_size) {
        inflateReset(&stream);
        stream.next_in = const_cast<unsigned char*>(in);
        stream.avail_in = uInt(in_size);
        stream.next_out = out;
        stream.avail_out = out_size;
        return inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 0;
    };
    int status = zip ? walk_zip_members(dir, inflate_all, zlib_crc) : read_gz_files(dir, inflate_all, zlib_crc);
    inflateEnd(&stream);
    return status;
}

int minimal_zip_reader(const char* dir) { return zlib_reader(dir, -15, true); }
int minimal_gz_reader(const char* dir) { return zlib_reader(dir, 16 + 15, false); }

// libdeflate's whole-buffer inflate, which must end exactly at the last
// compressed byte (for GZ, the trailer's) and fill exactly the size.
int libdeflate_reader(const char* dir, bool zip) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) return 1;
    auto inflate_raw = [&](const unsigned char* in, size_t in_size, unsigned char* out, uint32_t out_size) {
        size_t in_used = 0, out_made = 0;
        return libdeflate_deflate_decompress_ex(d, in, in_size, out, out_size, &in_used, &out_made) ==
                   LIBDEFLATE_SUCCESS &&
               in_used == in_size && out_made == out_size;
    };
    auto gunzip = [&](const unsigned char* in, size_t in_size, unsigned char* out, uint32_t out_size) {
        size_t in_used = 0, out_made = 0;
        return libdeflate_gzip_decompress_ex(d, in, in_size, out, out_size, &in_used, &out_made) ==
                   LIBDEFLATE_SUCCESS &&
               in_used == in_size && out_made == out_size;
    };
    int status = zip ? walk_zip_members(dir, inflate_raw, libdeflate_crc) : read_gz_files(dir, gunzip, libdeflate_crc);
    libdeflate_free_decompressor(d);
    return status;
}

int minimal_zip_reader_ld(const char* dir) { return libdeflate_reader(dir, true); }
int minimal_gz_reader_ld(const char* dir) { return libdeflate_reader(dir, false); }

const bench::Launcher* launcher = nullptr;

Timing run_programs(const std::vector<std::vector<std::string>>& commands, const std::string& dir) {
    return launcher->run(commands, dir);
}

Timing run_program(const std::vector<std::string>& args, const std::string& dir) {
    return run_programs({args}, dir);
}

std::string load_average() {
    std::vector<unsigned char> text;
    if (!bench::read_whole("/proc/loadavg", text)) return "unknown";
    std::string s(text.begin(), text.end());
    size_t cut = 0;
    for (int fields = 0; cut < s.size() && fields < 3; ++cut)
        if (s[cut] == ' ') ++fields;
    return s.substr(0, cut > 0 ? cut - 1 : 0);
}

// ---- The generated folders -------------------------------------------------

// Tape-like content that deflate can shrink: runs copied from earlier in
// the image, stretches drawn from a small alphabet, and some noise. It
// begins FF 10, so it passes the format test and is listed.
void fill_image(std::vector<unsigned char>& d, std::mt19937& rng) {
    d[0] = 0xFF;
    d[1] = 0x10;
    size_t k = 2;
    while (k < d.size()) {
        uint32_t kind = rng() % 8;
        size_t len = std::min<size_t>(16 + rng() % 112, d.size() - k);
        if (kind < 3 && k >= 256) {
            size_t back = 1 + rng() % std::min<size_t>(k - 1, 4096);
            for (size_t i = 0; i < len; ++i, ++k) d[k] = d[k - back];
        } else if (kind < 6) {
            unsigned char base = static_cast<unsigned char>(rng());
            for (size_t i = 0; i < len; ++i, ++k) d[k] = static_cast<unsigned char>(base + rng() % 16);
        } else {
            for (size_t i = 0; i < len; ++i, ++k) d[k] = static_cast<unsigned char>(rng());
        }
    }
}

// Text-like content: lines of a BASIC listing drawn from a small
// vocabulary, as a tape of a program holds. It begins FF 10 like the rest.
void fill_text_image(std::vector<unsigned char>& d, std::mt19937& rng) {
    static const char* const WORDS[] = {
        "PRINT", "INPUT", "GOTO",  "GOSUB", "RETURN", "IF",    "THEN",  "ELSE",   "FOR",   "NEXT",  "TO",
        "STEP",  "LET",   "DIM",   "REM",   "DATA",   "READ",  "POKE",  "PEEK",   "CLS",   "PLOT",  "DRAW",
        "SOUND", "score", "lives", "player", "enemy", "ship",  "laser", "press",  "any",   "key",   "game",
        "over",  "level", "high",  "bonus", "energy", "fuel",  "A$",    "X=X+1",  "Y=Y-1", "(I)",   "\"HIT\""};
    constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
    d[0] = 0xFF;
    d[1] = 0x10;
    size_t k = 2;
    std::string line;
    for (unsigned number = 10; k < d.size(); number += 10) {
        line = std::to_string(number);
        for (uint32_t w = 2 + rng() % 9; w > 0; --w) line += std::string(" ") + WORDS[rng() % WORD_COUNT];
        line += '\r';
        for (size_t i = 0; i < line.size() && k < d.size(); ++i, ++k) d[k] = static_cast<unsigned char>(line[i]);
    }
}

using FillImage = void (*)(std::vector<unsigned char>&, std::mt19937&);

struct Folder {
    std::string dir;
    std::vector<std::string> names;   // the archives, relative to dir
    uint32_t crc_xor = 0;             // of the images inside
    unsigned long long bytes = 0;
    unsigned long images = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Writes files images of sizes in [MIN_SIZE, max_size] into staging as
// gNNNNN.mtx; their CRCs go into folder.
std::vector<std::string> write_images(const std::string& staging, int files, uint32_t max_size, unsigned seed,
                                      Folder& folder, FillImage fill = fill_image) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> size_of(MIN_SIZE, max_size);
    std::vector<std::string> images;
    std::vector<unsigned char> data;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "g%05d.mtx", i);
        data.resize(size_of(rng));
        fill(data, rng);
        if (!bench::write_whole(staging + "/" + name, data.data(), data.size())) fail("cannot write " + staging + "/" + name);
        folder.crc_xor ^= uint32_t(crc32(0L, data.data(), uInt(data.size())));
        folder.bytes += data.size();
        ++folder.images;
        images.push_back(name);
    }
    return images;
}

// One archiver call per archive, several at once to keep the set-up short:
// `command` followed by the archive's path and the image's name, run in the
// staging folder. Each archive holds one gNNNNN.mtx.
void make_archive_folder(const std::string& root, const std::string& name, int files, unsigned seed, FillImage fill,
                         const char* extension, const std::vector<std::string>& command, Folder& folder) {
    std::string staging = root + "/" + name + "-images";
    mkdir(staging.c_str(), 0755);
    folder.dir = root + "/" + name;
    mkdir(folder.dir.c_str(), 0755);
    std::vector<std::string> images = write_images(staging, files, MAX_SIZE, seed, folder, fill);
    int running = 0, failed = 0;
    for (const std::string& image : images) {
        std::string archive = image.substr(0, image.size() - 4) + extension;
        if (running == PARALLEL_ARCHIVERS) {
            failed += bench::wait_program(-1) != 0;
            --running;
        }
        std::vector<std::string> args = command;
        args.push_back(folder.dir + "/" + archive);
        args.push_back(image);
        if (bench::start_program(args, staging) < 0) fail("cannot start " + command[0]);
        ++running;
        folder.names.push_back(archive);
    }
    while (running-- > 0) failed += bench::wait_program(-1) != 0;
    if (failed) fail(std::to_string(failed) + " " + command[0] + " calls failed");
    std::filesystem::remove_all(staging);
}

// ZIP archives of one deflated image each ("zip" makes one archive a call).
void make_zip_folder(const std::string& root, const std::string& name, int files, FillImage fill, Folder& folder) {
    make_archive_folder(root, name, files, 1984, fill, ".zip", {"zip", "-q", "-X", "-j", "-6"}, folder);
}

// 7z archives with the archiver's defaults (LZMA2, a packed header).
void make_7z_folder(const std::string& root, int files, Folder& folder) {
    make_archive_folder(root, "7z", files, 1999, fill_image, ".7z", {"7zz", "a", "-bso0", "-bsp0"}, folder);
}

// One solid 7z (the archiver's defaults) of `files` images.
void make_solid_7z_folder(const std::string& root, int files, Folder& folder) {
    std::string staging = root + "/solid-images";
    mkdir(staging.c_str(), 0755);
    folder.dir = root + "/solid";
    mkdir(folder.dir.c_str(), 0755);
    write_images(staging, files, MAX_SIZE, 2001, folder);
    Timing t = bench::run_program({"7zz", "a", "-bso0", "-bsp0", folder.dir + "/solid.7z", "*.mtx"}, staging);
    if (t.status != 0) fail("7zz failed on the solid archive");
    folder.names.push_back("solid.7z");
    std::filesystem::remove_all(staging);
}

// The images are written into the folder and compressed in place by as few
// "gzip" calls as the command line allows, which keeps their names
// (gNNNNN.mtx.gz, the name stored inside).
void make_gz_folder(const std::string& root, const std::string& name, int files, FillImage fill, Folder& folder) {
    folder.dir = root + "/" + name;
    mkdir(folder.dir.c_str(), 0755);
    std::vector<std::string> images = write_images(folder.dir, files, MAX_GZ_SIZE, 2024, folder, fill);
    Timing t = bench::run_programs(bench::batch_commands({"gzip", "-6"}, images), folder.dir);
    if (t.status != 0) fail("gzip failed");
    for (const std::string& image : images) folder.names.push_back(image + ".gz");
}

// ---- Measuring -------------------------------------------------------------

struct Series {
    const char* label;
    std::vector<double> seconds;
};

struct Check {
    std::string what;
    double value;
    double limit;
    bool below_only;   // the value must stay under the limit, not reach it
    bool pass() const { return below_only ? value < limit : value <= limit; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "zipread") == 0) return minimal_zip_reader(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "gzread") == 0) return minimal_gz_reader(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "zipread-ld") == 0) return minimal_zip_reader_ld(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "gzread-ld") == 0) return minimal_gz_reader_ld(argv[2]);

    int files = 2000, rounds = 7;
    std::string lumo = LUMO_BINARY, base = "/tmp";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--lumo" && i + 1 < argc) lumo = argv[++i];
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--rounds R] [--lumo PATH] [--dir D] [--keep]\n", argv[0]);
            return 2;
        }
    }
    if (files < 1 || rounds < 1) return 2;

    bench::Launcher started;
    if (!started.start()) fail("cannot start the launcher");
    launcher = &started;
    std::string load_before = load_average();

    bench::ScratchRoot scratch;
    scratch.keep = keep;
    scratch.what = "folders";
    if (!scratch.make(base, "container-bench")) return 1;
    const std::string& root = scratch.root;
    // The program gets a directory of its own, so no database or
    // classification file from elsewhere changes what it does.
    std::string prog = root + "/prog";
    mkdir(prog.c_str(), 0755);
    std::string program = prog + "/LumoMTX";
    if (!bench::copy_binary(lumo, program)) fail("cannot install " + lumo);

    std::printf("generating %d ZIP archives and %d GZ files of each kind, %d 7z archives and a solid 7z of %d "
                "images in %s\n",
                files, files, files, SOLID_IMAGES, root.c_str());
    std::fflush(stdout);
    Folder zips, zips_text, gzs, gzs_text, sevens, solid;
    make_zip_folder(root, "zip", files, fill_image, zips);
    make_zip_folder(root, "zip-text", files, fill_text_image, zips_text);
    make_gz_folder(root, "gz", files, fill_image, gzs);
    make_gz_folder(root, "gz-text", files, fill_text_image, gzs_text);
    make_7z_folder(root, files, sevens);
    make_solid_7z_folder(root, SOLID_IMAGES, solid);
    auto folder_bytes = [](const Folder& f) {
        long long total = 0;
        for (const std::string& n : f.names) total += std::filesystem::file_size(f.dir + "/" + n);
        return total;
    };
    for (const auto& [what, f] : {std::pair{"ZIP tape-like", &zips}, std::pair{"ZIP text-like", &zips_text},
                                  std::pair{"GZ tape-like", &gzs}, std::pair{"GZ text-like", &gzs_text}})
        std::printf("%s: %llu image bytes in %lld file bytes\n", what, f->bytes, folder_bytes(*f));

    std::string self = bench::self_path("container_bench");
    auto unzip_cmd = std::vector<std::vector<std::string>>{{"unzip", "-tqq", "*.zip"}};
    auto sevenz_cmd = std::vector<std::vector<std::string>>{{"7zz", "t", "-bd", "-bso0", "*.zip"}};
    auto test_7z_cmd = std::vector<std::vector<std::string>>{{"7zz", "t", "-bd", "-bso0", "*.7z"}};
    // Both GZ folders hold the same names, so one set of commands serves.
    auto gzip_cmds = bench::batch_commands({"gzip", "-t"}, gzs.names);
    auto pigz_cmds = bench::batch_commands({"pigz", "-t"}, gzs.names);
    std::vector<std::string> zipread_cmd = {self, "zipread", "."}, gzread_cmd = {self, "gzread", "."};
    std::vector<std::string> zipread_ld_cmd = {self, "zipread-ld", "."}, gzread_ld_cmd = {self, "gzread-ld", "."};
    // Each run starts from no listing, so every run writes the same.
    auto run_lumo = [&](const Folder& f) {
        Timing t = run_program({program, "scan"}, f.dir);
        unlink((f.dir + "/MTXScan.txt").c_str());
        return t;
    };

    // One unmeasured round fills the cache and checks that every tool sees
    // every image, with the CRCs the images were made with.
    bool sound = true;
    auto verify = [&](const char* what, const Folder& f, Timing tool, const std::string& tool_name,
                      const std::vector<std::string>& minimal) {
        // The 7z folders have no minimal reader of ours.
        Timing m;
        m.status = 0;
        if (!minimal.empty()) m = run_program(minimal, f.dir);
        if (m.status != 0) std::printf("warm-up %s: %s exit %d\n", what, minimal[1].c_str(), m.status);
        Timing l = run_program({program, "scan"}, f.dir);
        unsigned long lines = 0;
        uint32_t crc_xor = 0;
        bool listed = bench::read_listing(f.dir + "/MTXScan.txt", lines, crc_xor);
        unlink((f.dir + "/MTXScan.txt").c_str());
        bool ok = tool.status == 0 && m.status == 0 && l.status == 0 && listed && lines == f.images &&
                  crc_xor == f.crc_xor;
        std::printf("warm-up %s: %s exit %d, minimal reader exit %d, LumoMTX exit %d, %lu listing lines for %lu "
                    "images, crc xor %08lx (made %08lx): %s\n",
                    what, tool_name.c_str(), tool.status, m.status, l.status, lines, f.images,
                    static_cast<unsigned long>(crc_xor), static_cast<unsigned long>(f.crc_xor), ok ? "ok" : "WRONG");
        sound = sound && ok;
    };
    for (const auto& [what, f] : {std::pair{"ZIP", &zips}, std::pair{"ZIP text", &zips_text}}) {
        verify(what, *f, run_programs(unzip_cmd, f->dir), "unzip -tqq", zipread_cmd);
        verify(what, *f, run_programs(sevenz_cmd, f->dir), "7zz t", zipread_ld_cmd);
    }
    for (const auto& [what, f] : {std::pair{"GZ", &gzs}, std::pair{"GZ text", &gzs_text}}) {
        verify(what, *f, run_programs(gzip_cmds, f->dir), "gzip -t", gzread_cmd);
        verify(what, *f, run_programs(pigz_cmds, f->dir), "pigz -t", gzread_ld_cmd);
    }
    verify("7z", sevens, run_programs(test_7z_cmd, sevens.dir), "7zz t", {});
    verify("solid 7z", solid, run_programs(test_7z_cmd, solid.dir), "7zz t", {});
    std::printf("gzip -t runs as %zu command(s)\n", gzip_cmds.size());
    std::fflush(stdout);

    // One group per folder: LumoMTX and the programs run beside it in the
    // same round, each LumoMTX time divided by theirs.
    struct Yardstick {
        Series series;
        std::vector<std::vector<std::string>> commands;
        std::vector<double> ratios;
    };
    struct Group {
        const char* what;
        const Folder* folder;
        Series lumo;
        std::vector<Yardstick> sticks;
    };
    auto zip_sticks = [&] {
        return std::vector<Yardstick>{{{"unzip -tqq", {}}, unzip_cmd, {}},
                                      {{"7zz t", {}}, sevenz_cmd, {}},
                                      {{"minimal ZIP (zlib)", {}}, {zipread_cmd}, {}},
                                      {{"minimal ZIP (libdeflate)", {}}, {zipread_ld_cmd}, {}}};
    };
    auto gz_sticks = [&] {
        return std::vector<Yardstick>{{{"gzip -t", {}}, gzip_cmds, {}},
                                      {{"pigz -t", {}}, pigz_cmds, {}},
                                      {{"minimal GZ (zlib)", {}}, {gzread_cmd}, {}},
                                      {{"minimal GZ (libdeflate)", {}}, {gzread_ld_cmd}, {}}};
    };
    std::vector<Group> groups = {
        {"ZIP", &zips, {"LumoMTX scan (ZIP tape)", {}}, zip_sticks()},
        {"ZIPt", &zips_text, {"LumoMTX scan (ZIP text)", {}}, zip_sticks()},
        {"GZ", &gzs, {"LumoMTX scan (GZ tape)", {}}, gz_sticks()},
        {"GZt", &gzs_text, {"LumoMTX scan (GZ text)", {}}, gz_sticks()},
        {"7z", &sevens, {"LumoMTX scan (7z)", {}}, {{{"7zz t", {}}, test_7z_cmd, {}}}},
        {"7zs", &solid, {"LumoMTX scan (solid 7z)", {}}, {{{"7zz t", {}}, test_7z_cmd, {}}}},
    };
    long peak_kb = 0;
    for (int r = 0; r < rounds; ++r) {
        for (Group& g : groups) {
            Timing l = run_lumo(*g.folder);
            g.lumo.seconds.push_back(l.seconds);
            peak_kb = std::max(peak_kb, l.max_rss_kb);
            std::printf("round %d %-4s LumoMTX %.3f s, peak %ld KB;", r + 1, g.what, l.seconds, l.max_rss_kb);
            for (Yardstick& y : g.sticks) {
                Timing t = run_programs(y.commands, g.folder->dir);
                y.series.seconds.push_back(t.seconds);
                y.ratios.push_back(l.seconds / t.seconds);
                std::printf(" %s %.3f s (%.2fx)", y.series.label, t.seconds, y.ratios.back());
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    std::printf("\nmedian times over %d rounds:\n", rounds);
    for (const Group& g : groups) {
        std::printf("  %-26s %.3f s\n", g.lumo.label, bench::median(g.lumo.seconds));
        for (const Yardstick& y : g.sticks)
            std::printf("  %-26s %.3f s\n", y.series.label, bench::median(y.series.seconds));
    }
    std::printf("median ratios of paired rounds (LumoMTX / yardstick):\n");
    for (const Group& g : groups)
        for (const Yardstick& y : g.sticks)
            std::printf("  %-4s / %-26s %6.2f\n", g.what, y.series.label, bench::median(y.ratios));
    auto ratio = [&](size_t group, size_t stick) { return bench::median(groups[group].sticks[stick].ratios); };
    double peak_mb = double(peak_kb) / 1024.0;
    std::vector<Check> checks = {
        {"ZIP text: LumoMTX / unzip -tqq", ratio(1, 0), TARGET_TOOL_RATIO, false},
        {"ZIP tape: LumoMTX / minimal (libdeflate)", ratio(0, 3), TARGET_MINIMAL_RATIO, false},
        {"ZIP text: LumoMTX / minimal (libdeflate)", ratio(1, 3), TARGET_MINIMAL_RATIO, false},
        {"GZ text:  LumoMTX / gzip -t", ratio(3, 0), TARGET_TOOL_RATIO, false},
        {"GZ tape:  LumoMTX / minimal (libdeflate)", ratio(2, 3), TARGET_MINIMAL_RATIO, false},
        {"GZ text:  LumoMTX / minimal (libdeflate)", ratio(3, 3), TARGET_MINIMAL_RATIO, false},
        {"7z:  LumoMTX / 7zz t", ratio(4, 0), TARGET_7Z_RATIO, false},
        {"solid 7z: LumoMTX / 7zz t", ratio(5, 0), TARGET_7Z_RATIO, false},
        {"peak memory of LumoMTX (MB)", peak_mb, TARGET_PEAK_MB, true},
    };
    std::printf("targets:\n");
    bool all = sound;
    for (const Check& c : checks) {
        std::printf("  %-42s %6.2f  (target %s %.2f): %s\n", c.what.c_str(), c.value,
                    c.below_only ? "under" : "at most", c.limit, c.pass() ? "PASS" : "FAIL");
        all = all && c.pass();
    }
    std::printf("shown, with no target (tape-like images against the archivers):\n");
    std::printf("  ZIP tape: LumoMTX / unzip -tqq %6.2f\n", ratio(0, 0));
    std::printf("  GZ tape:  LumoMTX / gzip -t    %6.2f\n", ratio(2, 0));
    std::printf("load average: %s before, %s after\n", load_before.c_str(), load_average().c_str());
    if (!sound) std::printf("  the warm-up found a tool that did not see every image: FAIL\n");

    return all ? 0 : 1;
}
