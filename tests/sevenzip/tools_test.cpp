// Archives made by the real archivers that scripts/setup.sh installs (7zz,
// bsdtar), with their defaults and the options users pick: every member
// listed with its name, size and CRC, and decoded to the bytes it was made
// from, or refused with the result its method calls for.
#include <gtest/gtest.h>

#include <map>

#include "sevenzip/sevenzip.h"
#include "support/archives.h"
#include "support/lumo_test.h"

namespace {

class SevenZipToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_scratch_folder();
        fs::create_directories(dir / "in" / "disks" / "inner");
        // Images of every size the handler decodes, text-like and random,
        // an emulator distribution, an empty file and directories.
        for (int i = 0; i < 24; ++i) {
            size_t size = 3000 + size_t(i) * 1800;
            std::string name = "disks/game" + std::to_string(i) + (i % 3 ? ".mtx" : ".MTB");
            files[name] = i % 2 ? image_with_crc(0x1000u + unsigned(i), size, unsigned(i))
                                : std::string(image_with_crc(0x2000u + unsigned(i), 200, unsigned(i)), 0, 100) +
                                      std::string(size - 100, char('A' + i));
        }
        // Machine code, which the archiver filters into a chain of its own.
        files["emu.exe"] = read_file("/proc/self/exe").substr(0, 40000);
        files["disks/inner/last.mtx"] = image_with_crc(0x55, 47024, 5);
        files["empty.mtx"] = "";
        for (auto& [name, bytes] : files) write_file(dir / "in" / name, bytes);
    }
    void TearDown() override { remove_scratch_folder(dir); }

    // Makes `archive` from the files with `command` run in the input folder,
    // opens it and decodes every member in one pass.
    // The executable gets a method of its own where the archiver filters
    // executables (`exe`, `exe_extraction`).
    void check(const std::string& command, SevenZipMethod method, SevenZipResult extraction,
               SevenZipMethod exe, SevenZipResult exe_extraction) {
        SCOPED_TRACE(command);
        fs::remove(dir / "a.7z");
        ASSERT_EQ(run_tool(dir / "in", command + " >/dev/null"), 0);
        SevenZipReader reader;
        ASSERT_EQ(sevenzip_open(reader, (dir / "a.7z").string()), SevenZipResult::OK) << reader.detail;
        std::map<std::string, const SevenZipMember*> listed;
        std::vector<size_t> wanted;
        for (size_t i = 0; i < reader.members.size(); ++i) {
            listed[reader.members[i].name] = &reader.members[i];
            wanted.push_back(i);
        }
        for (const char* d : {"disks", "disks/inner"}) {
            ASSERT_TRUE(listed.count(d)) << d;
            EXPECT_TRUE(listed[d]->directory && listed[d]->empty) << d;
        }
        ASSERT_EQ(listed.size(), files.size() + 2);
        SevenZipPass pass;
        sevenzip_pass_start(pass, reader, wanted);
        std::vector<uint8_t> buffer(47024);
        for (size_t i = 0; i < reader.members.size(); ++i) {
            const SevenZipMember& m = reader.members[i];
            if (m.directory) continue;
            ASSERT_TRUE(files.count(m.name)) << m.name;
            const std::string& want = files[m.name];
            EXPECT_EQ(m.size, want.size()) << m.name;
            EXPECT_EQ(m.empty, want.empty()) << m.name;
            size_t produced = 0;
            SevenZipResult r = sevenzip_extract(pass, i, buffer, produced);
            if (want.empty()) {
                EXPECT_EQ(r, SevenZipResult::OK);
                continue;
            }
            EXPECT_TRUE(m.has_crc) << m.name;
            EXPECT_EQ(m.crc, crc32_of(want)) << m.name;
            const bool is_exe = m.name == "emu.exe";
            EXPECT_EQ(m.method, is_exe ? exe : method) << m.name;
            EXPECT_EQ(r, is_exe ? exe_extraction : extraction) << m.name << ": " << reader.detail;
            if (r == SevenZipResult::OK) {
                EXPECT_TRUE(std::string(buffer.begin(), buffer.begin() + long(produced)) == want) << m.name;
            }
        }
    }

    // Every member decodes with `method`.
    void check(const std::string& command, SevenZipMethod method) {
        check(command, method, SevenZipResult::OK, method, SevenZipResult::OK);
    }
    // Every member but the executable, which a branch filter makes a chain.
    void check_filtered(const std::string& command, SevenZipMethod method,
                        SevenZipResult extraction = SevenZipResult::OK) {
        check(command, method, extraction, SevenZipMethod::UNSUPPORTED, SevenZipResult::UNSUPPORTED);
    }

    fs::path dir;
    std::map<std::string, std::string> files;
};

}  // namespace

TEST_F(SevenZipToolsTest, ArchiverDefaultsAndOptions) {
    check_filtered("7zz a ../a.7z .", SevenZipMethod::LZMA2);   // solid LZMA2, packed header
    check_filtered("7zz a -m0=LZMA ../a.7z .", SevenZipMethod::LZMA);
    check_filtered("7zz a -m0=Copy ../a.7z .", SevenZipMethod::COPY);
    check("7zz a -mx=0 ../a.7z .", SevenZipMethod::COPY);
    check_filtered("7zz a -mhc=off ../a.7z .", SevenZipMethod::LZMA2);
    check_filtered("7zz a -ms=off ../a.7z .", SevenZipMethod::LZMA2);
    check_filtered("7zz a -mx=9 -md=4k ../a.7z .", SevenZipMethod::LZMA2);   // the dictionary wraps many times
    check_filtered("7zz a -m0=LZMA:d=4k:lc=8:lp=4 ../a.7z .", SevenZipMethod::LZMA);
    check_filtered("7zz a -mx=1 -mmt=4 ../a.7z .", SevenZipMethod::LZMA2);
    check("7zz a -mf=off ../a.7z .", SevenZipMethod::LZMA2);
}

TEST_F(SevenZipToolsTest, BsdtarCompressions) {
    const std::string bsdtar = "bsdtar --format 7zip --options 7zip:compression=";
    check("bsdtar --format 7zip -cf ../a.7z *", SevenZipMethod::LZMA);
    check(bsdtar + "store -cf ../a.7z *", SevenZipMethod::COPY);
    check(bsdtar + "lzma1 -cf ../a.7z *", SevenZipMethod::LZMA);
    check(bsdtar + "lzma2 -cf ../a.7z *", SevenZipMethod::LZMA2);
    check(bsdtar + "lzma2,7zip:compression-level=9 -cf ../a.7z *", SevenZipMethod::LZMA2);
    for (const char* c : {"bzip2", "deflate", "ppmd"})
        check(bsdtar + c + " -cf ../a.7z *", SevenZipMethod::UNSUPPORTED, SevenZipResult::UNSUPPORTED,
              SevenZipMethod::UNSUPPORTED, SevenZipResult::UNSUPPORTED);
}

TEST_F(SevenZipToolsTest, UnsupportedMethodsAndEncryption) {
    check_filtered("7zz a -m0=PPMd ../a.7z .", SevenZipMethod::UNSUPPORTED, SevenZipResult::UNSUPPORTED);
    check_filtered("7zz a -m0=BZip2 ../a.7z .", SevenZipMethod::UNSUPPORTED, SevenZipResult::UNSUPPORTED);
    check("7zz a -psecret ../a.7z .", SevenZipMethod::ENCRYPTED, SevenZipResult::ENCRYPTED, SevenZipMethod::ENCRYPTED,
          SevenZipResult::ENCRYPTED);

    ASSERT_EQ(run_tool(dir / "in", "7zz a -psecret -mhe=on ../h.7z . >/dev/null"), 0);
    SevenZipReader reader;
    EXPECT_EQ(sevenzip_open(reader, (dir / "h.7z").string()), SevenZipResult::ENCRYPTED_HEADER);
    EXPECT_EQ(reader.detail, "Encrypted header");
}
