// The RAR reader for archives of the 1.5/2.x generation: lists the file
// entries and extracts members, stored or packed with the 2.0 method
// (audio mode included). It reads through a ByteSource, keeps its state in
// the caller's records and prints nothing; the container handler turns its
// results into messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

inline constexpr uint32_t RAR_WINDOW_SIZE = 0x100000;
inline constexpr size_t RAR_NAME_MAX = 259;

struct RarEntry {
    std::string name;         // stored name up to its first NUL, at most RAR_NAME_MAX bytes
    uint16_t name_size = 0;   // after the cap
    uint16_t flags = 0;
    uint32_t pack_size = 0;
    uint32_t unp_size = 0;
    uint8_t host_os = 0;
    uint32_t file_crc = 0;
    uint32_t file_time = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;
    uint32_t file_attr = 0;
};

// The entries in archive order.
using RarList = std::vector<RarEntry>;

// What a call of the reader gives.
enum class RarResult {
    OK,                    // listed; or the member found and processed
    NOT_RAR,               // no marker and main header: nothing is read
    NOT_FOUND,             // no member of that name or index
    // The member, or one a solid chain must decode before it, needs an
    // unpacker outside 1.3 to 2.0.
    UNSUPPORTED_VERSION,
    OUT_OF_MEMORY,
};

// Lists the archive into `list`, which is replaced; the number of entries
// is list.size(), and an archive without files is OK with none.
// OUT_OF_MEMORY stops the listing and keeps the entries listed so far.
RarResult rar_list(const ByteSource& source, RarList& list);

// Stored names match wanted names with slashes and backslashes taken as
// underscores and ASCII letters in upper case, each name taken up to 512
// bytes.
bool names_match(const std::string& wanted, const std::string& stored);
// The form names_match compares: two names match when their keys are equal.
std::string rar_name_key(const std::string& name);

// What one extraction gives: after OK, the member's bytes as far as they
// could be produced, unp_size of them for an intact member and fewer for a
// damaged one (output.size() is always `produced`); empty after any other
// result. Memory grows with what is produced, never with what a header
// claims.
struct RarExtraction {
    std::vector<uint8_t> output;
    uint32_t produced = 0;
};

// Extracts the first member whose name matches `name`, scanning the archive
// from its start (and, in a solid archive, decoding every member before it).
// The program extracts through the pass below; this is the reference the
// tests, the fuzz targets and the benchmarks check the pass against.
RarResult rar_extract(const ByteSource& source, const std::string& name, RarExtraction& result);

// One pass over an archive that decodes each member at most once while the
// requested indexes rise. Each request gives exactly what
// rar_extract would give for that member's name when that member is the
// first of its name. An index that does not rise above the last one starts the
// decoding again from the archive's start. Indexes count the file blocks in
// the order rar_list gives them, and the source must outlive the pass.
struct RarPassState;
struct RarPass {
    RarPass();
    ~RarPass();
    RarPass(RarPass&&) noexcept;
    RarPass& operator=(RarPass&&) noexcept;
    std::unique_ptr<RarPassState> state;
};
void rar_pass_start(RarPass& pass, const ByteSource& source);
RarResult rar_pass_extract(RarPass& pass, size_t index, RarExtraction& result);
