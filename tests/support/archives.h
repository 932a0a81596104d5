// Archives for the tests: ZIP files built byte by byte (so a test can set
// any field of any record) and the real archivers a user has, run in a
// directory of the test's choosing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/lumo_test.h"

// One member of a built ZIP. Fields left empty take the values a correct
// archive has.
struct ZipMember {
    std::string name;
    std::string data;
    uint16_t method = 8;                 // 8 deflates `data`, anything else stores it
    uint16_t version_needed = 20;        // the whole 2-byte field
    uint16_t start_disk = 0;
    std::optional<uint32_t> crc, compressed_size, uncompressed_size, local_offset;
    std::optional<uint16_t> name_length;  // in the central header only
    std::string payload_override;         // stands in for the compressed data when set
    bool replace_payload = false;
};

// A member as a correct archive holds it.
ZipMember zip_member(std::string name, std::string data, uint16_t method = 8);

struct ZipLayout {
    uint16_t disk = 0, directory_disk = 0;
    std::optional<uint16_t> entries_on_disk, total_entries;
    std::optional<uint32_t> directory_size, directory_offset;
    std::string comment;
    std::optional<uint16_t> comment_length;
    std::string before;   // bytes ahead of the first local header
};

std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});
std::string deflate_raw(std::string_view data, int level = 6);
// A gzip file (one member) as zlib writes it, with its real trailer.
std::string gzip_bytes(std::string_view data, int level = 6);

// Runs a shell command in `dir`; returns its exit status. Fails the
// calling test when the command cannot run or fails.
int run_tool(const fs::path& dir, const std::string& command);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);
