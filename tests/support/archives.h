// Archives for the tests: ZIP files from the test writer, gzip files, and
// the real archivers a user has, run in a directory of the test's choosing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/lumo_test.h"
#include "support/zip_writer.h"

// ZIP members and archives as the test writer takes them: fields left
// empty take the values a correct archive has.
using ZipMember = zt::Member;
using ZipLayout = zt::Archive;

// A member as a correct archive holds it; 8 deflates `data`, 0 stores it.
ZipMember zip_member(std::string name, std::string data, uint16_t method = 8);
std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});
using zt::deflate_raw;
// A raw deflate stream of at most `size` bytes made only of empty blocks,
// fixed-Huffman ones or dynamic ones (each a table build for the decoder),
// the last of them final: it inflates to nothing.
std::string empty_blocks_stream(size_t size, bool dynamic);
// A ZIP of at most `total` bytes whose directory lists as many entries as
// fit, all pointing at the one member at offset 0 (`packed`, deflated, said
// to inflate to `uncompressed_size` bytes of CRC `crc`). Entry k states the
// member's size less k % `vary` bytes.
std::string shared_member_zip(const std::string& packed, uint32_t uncompressed_size, uint32_t crc, size_t total,
                              unsigned vary = 1);
// A gzip file (one member) as zlib writes it, with its real trailer.
std::string gzip_bytes(std::string_view data, int level = 6);

// Runs a shell command in `dir`; returns its exit status. Fails the
// calling test when the command cannot run or fails.
int run_tool(const fs::path& dir, const std::string& command);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);
