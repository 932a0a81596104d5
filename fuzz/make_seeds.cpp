// Writes the seed corpora of the container and multipart fuzz targets with
// the test suite's own archive writers, so that every seed is a valid
// archive of its kind:  make_fuzz_seeds <fuzz/corpus directory>
#include <cstdio>
#include <string>

#include "support/archives.h"
#include "support/lumo_test.h"

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    write_file(dir / name, bytes);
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

    const fs::path zip = corpus / "zip_handler";
    put(zip, "known_deflated.zip", make_zip({zip_member("agro.mtx", known)}));
    put(zip, "known_stored.zip", make_zip({zip_member("AGRO.MTB", known, 0)}));
    put(zip, "unknown.zip", make_zip({zip_member("new.mtx", unknown)}));
    put(zip, "two_images.zip", make_zip({zip_member("a.mtx", known), zip_member("b.mtx", other, 0)}));
    put(zip, "with_readme.zip", make_zip({zip_member("readme.txt", "hello\n"), zip_member("a.mtx", known)}));
    put(zip, "distribution.zip", make_zip({zip_member("setup.exe", "MZ"), zip_member("a.mtx", known)}));
    put(zip, "empty.zip", make_zip({}));

    const fs::path gz = corpus / "gz_handler";
    put(gz, "known.gz", gzip_bytes(known));
    put(gz, "unknown.gz", gzip_bytes(unknown, 9));
    put(gz, "stored.gz", gzip_bytes(other, 0));
    std::string short_trailer = gzip_bytes(known);
    short_trailer.resize(short_trailer.size() - 3);
    put(gz, "cut.gz", short_trailer);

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
    return 0;
}
