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
// A gzip file (one member) as zlib writes it, with its real trailer.
std::string gzip_bytes(std::string_view data, int level = 6);

// Runs a shell command in `dir`; returns its exit status. Fails the
// calling test when the command cannot run or fails.
int run_tool(const fs::path& dir, const std::string& command);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);
