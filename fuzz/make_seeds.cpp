// Writes the seed corpora of the container and multipart fuzz targets with
// the test suite's own archive writers, so that every seed is a valid
// archive of its kind:  make_fuzz_seeds <fuzz/corpus directory>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
#include <string>

#include "support/archives.h"
#include "support/lumo_test.h"
#include "support/rar_writer.h"
#include "support/sevenzip_writer.h"

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    write_file(dir / name, bytes);
}

std::string text(const rarw::Bytes& b) { return std::string(b.begin(), b.end()); }

// Sampled-sound bytes that the audio predictor does well on.
rarw::Bytes samples(int channels, size_t frames) {
    rarw::Bytes b;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) b.push_back(uint8_t((f * (3 + c) + (f / 7) * c) & 0xFF));
    return b;
}

// RAR archives of every kind the reader handles: stored and packed
// members, a solid chain, audio members with one and several channels, a
// stream switching between LZ and audio, and an archive of two images.
std::vector<std::pair<std::string, std::string>> rar_seeds(const std::string& known, const std::string& other,
                                                           const std::string& unknown) {
    using namespace rarw;
    std::vector<std::pair<std::string, std::string>> seeds;
    {
        RarArchiveBuilder b;
        b.add_stored("AGRO.MTX", to_bytes(known));
        seeds.emplace_back("stored.rar", text(b.bytes()));
    }
    {
        RarArchiveBuilder b;
        b.add_compressed("agro.mtx", to_bytes(known));
        seeds.emplace_back("packed.rar", text(b.bytes()));
    }
    {
        RarArchiveBuilder b(true);
        b.add_compressed("one.mtx", to_bytes(known));
        b.add_compressed("readme.txt", to_bytes("notes for the tape\n"));
        b.add_compressed("two.mtx", to_bytes(other));
        b.add_compressed("three.mtx", to_bytes(unknown));
        seeds.emplace_back("solid.rar", text(b.bytes()));
    }
    {
        RarArchiveBuilder b;
        b.add_compressed("a.mtx", to_bytes(known));
        b.add_stored("b.mtx", to_bytes(other));
        seeds.emplace_back("two_images.rar", text(b.bytes()));
    }
    for (int channels : {1, 3}) {
        RarArchiveBuilder b;
        RarStream s(b.state(), true);
        Bytes want = samples(channels, 3200 / size_t(channels));
        s.tables(TableSet::audio_all(channels), false);
        for (size_t i = 0; i < want.size() / 2; ++i) s.audio_byte(want[i]);
        s.table_switch(TableSet::lz_all(), false);
        s.literal(0x55);
        s.match(3, 1);
        s.table_switch(TableSet::audio_all(channels), false);
        for (size_t i = want.size() / 2; i < want.size(); ++i) s.audio_byte(want[i]);
        if (!s.ok()) {
            std::fprintf(stderr, "audio seed: %s\n", s.error().c_str());
            std::exit(1);
        }
        b.add_stream("SND.MTX", s);
        seeds.emplace_back("audio" + std::to_string(channels) + ".rar", text(b.bytes()));
    }
    {
        // A member that decodes to more than the window holds, so the
        // output wraps round it: a short LZ start, then zero bytes that go
        // on decoding as one repeated match.
        RarArchiveBuilder b;
        RarStream s(b.state(), true);
        s.tables(TableSet::lz_only({SYM_REPEAT_LAST, SYM_MATCH + 27}), false);
        s.literal(7);
        s.match(255, 1);
        Bytes packed = s.packed();
        packed.resize(packed.size() + 2048, 0);
        MemberOptions wrap;
        wrap.unp_size = 3 * WINDOW_SIZE / 2;
        b.add_packed("wrap.bin", packed, {}, wrap);
        seeds.emplace_back("window_wrap.rar", text(b.bytes()));
    }
    return seeds;
}

// A gzip file with every optional header field (extra, name, comment) and
// the header CRC after them, around zlib's raw deflate of data.
std::string gzip_with_fields(const std::string& data) {
    std::string out("\x1f\x8b\x08\x1e\x00\x00\x00\x00\x00\x03", 10);
    out += std::string("\x04\x00" "ab\x01\x02", 6) + std::string("agro.mtx\0", 9) + std::string("seed\0", 5);
    zt::put16(out, uint16_t(zt::crc_of(out) & 0xFFFF));
    out += deflate_raw(data);
    zt::put32(out, zt::crc_of(data));
    zt::put32(out, uint32_t(data.size()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::string known = image_with_crc(catalogue_crc(3), 3200);
    const std::string other = image_with_crc(catalogue_crc(7), 3100, 1);
    const std::string unknown = image_with_crc(0x12345678, 3300, 2);

    // The same archives start the reader and the handler.
    for (const char* target : {"zip_handler", "zip_reader"}) {
        const fs::path zip = corpus / target;
        put(zip, "known_deflated.zip", make_zip({zip_member("agro.mtx", known)}));
        put(zip, "known_stored.zip", make_zip({zip_member("AGRO.MTB", known, 0)}));
        put(zip, "unknown.zip", make_zip({zip_member("new.mtx", unknown)}));
        put(zip, "two_images.zip", make_zip({zip_member("a.mtx", known), zip_member("b.mtx", other, 0)}));
        put(zip, "with_readme.zip", make_zip({zip_member("readme.txt", "hello\n"), zip_member("a.mtx", known)}));
        put(zip, "distribution.zip", make_zip({zip_member("setup.exe", "MZ"), zip_member("a.mtx", known)}));
        put(zip, "empty.zip", make_zip({}));
        // Entries all pointing at one member of empty blocks, of each kind:
        // the shape whose inflate cost only the archive's budget bounds.
        put(zip, "shared_fixed_empty_blocks.zip",
            shared_member_zip(empty_blocks_stream(32768, false), 47024, 0x0BADF00D, 65536, 7));
        put(zip, "shared_dynamic_empty_blocks.zip",
            shared_member_zip(empty_blocks_stream(32768, true), 47024, 0x0BADF00D, 65536, 7));
    }

    const fs::path gz = corpus / "gz_handler";
    put(gz, "known.gz", gzip_bytes(known));
    put(gz, "unknown.gz", gzip_bytes(unknown, 9));
    put(gz, "stored.gz", gzip_bytes(other, 0));
    std::string short_trailer = gzip_bytes(known);
    short_trailer.resize(short_trailer.size() - 3);
    put(gz, "cut.gz", short_trailer);
    // The header fields the one-read path parses itself, and two members,
    // which only zlib's reader reads on into.
    put(gz, "header_fields.gz", gzip_with_fields(known));
    put(gz, "two_members.gz", gzip_bytes(known.substr(0, 1600)) + gzip_bytes(known.substr(1600)));

    // Multipart inputs: a control byte, then the parts cut evenly.
    const fs::path multi = corpus / "multipart";
    std::string parts;
    for (int k = 0; k < 3; ++k) parts += image_with_crc(0x1000u + unsigned(k), 2048, unsigned(k));
    put(multi, "two_numbered", std::string(1, '\x02') + parts);
    put(multi, "two_lettered", std::string(1, '\x0a') + parts);
    std::string headed;
    for (int k = 0; k < 2; ++k) headed += std::string(512, '\x40') + image_with_crc(0x2000u + unsigned(k), 2048, 5);
    put(multi, "copier_header", std::string(1, '\x01') + headed);
    put(multi, "directory_part", std::string(1, '\x13') + parts + parts);
    put(multi, "listed_larger", std::string(1, '\x21') + parts);
    const fs::path rar = corpus / "rar_reader";
    for (const auto& [file, bytes] : rar_seeds(known, other, unknown)) {
        put(rar, file, bytes);
        put(corpus / "rar_handler", file, bytes);
    }

    // 7z archives of the shapes the handler tells apart; the archivers'
    // own archives are kept beside them.
    {
        using namespace szw;
        const fs::path sz = corpus / "sevenzip_handler";
        put(sz, "known_stored.7z", one_member("agro.mtx", known));
        put(sz, "known_lzma2_packed_header.7z", encoded_archive({lzma2_folder({known})}, {Entry("AGRO.MTB")}));
        put(sz, "solid_two_images.7z", archive({lzma2_folder({known, "notes\n", other})},
                                               {Entry("a.mtx"), Entry("readme.txt"), Entry("b.mtx")}));
        put(sz, "two_folders.7z", archive({copy_folder({unknown}), lzma2_folder({known})}, {Entry("u.mtx"), Entry("k.mtx")}));
        put(sz, "distribution.7z", archive({copy_folder({"MZ", known})}, {Entry("setup.exe"), Entry("a.mtx")}));
        put(sz, "empty_and_directory_first.7z",
            archive({lzma2_folder({known})}, {Entry("a.mtx", false, true), Entry("d.mtx", false), Entry("b.mtx")}));
    }
    return 0;
}
