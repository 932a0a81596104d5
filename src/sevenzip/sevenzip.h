// The 7z reader: lists the members of an archive (plain or packed header)
// and decodes members of folders packed with Copy, LZMA or LZMA2 into a
// buffer the caller provides. It reads through a ByteSource, keeps its state
// in a SevenZipReader the caller owns, takes no run state and prints
// nothing: every call returns a SevenZipResult and leaves a detail text in
// the reader for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class SevenZipResult {
    OK,
    NOT_7Z,             // no 7z signature, or too short to hold one
    READ_ERROR,         // the byte source failed (a seek or read error)
    CORRUPT,            // inconsistent header or damaged packed data
    UNSUPPORTED,        // a method, chain or header feature this reader lacks
    ENCRYPTED,          // the member's folder is encrypted
    ENCRYPTED_HEADER,   // the header itself is encrypted: nothing can be listed
    OVER_BUDGET,        // decoding the member would pass the archive's output or dictionary budget
    TOO_LARGE,          // the member does not fit the caller's buffer
};

// Output of all decoding for one opened archive: the larger of this and
// 16 times the archive's size.
inline constexpr uint64_t SEVENZIP_OUTPUT_BUDGET_MIN = uint64_t(64) << 20;
inline constexpr uint64_t SEVENZIP_OUTPUT_BUDGET_FACTOR = 16;
// The largest dictionary ever allocated for a folder.
inline constexpr uint64_t SEVENZIP_DICTIONARY_MAX = uint64_t(16) << 20;
// A packed header is decoded to at most the larger of these.
inline constexpr uint64_t SEVENZIP_HEADER_MIN = uint64_t(1) << 20;
inline constexpr uint64_t SEVENZIP_HEADER_FACTOR = 2;
// A header lists at most one file, folder or packed stream per this many of
// its bytes (beyond a small allowance), so the tables stay a fraction of it.
inline constexpr uint64_t SEVENZIP_HEADER_BYTES_PER_ITEM = 16;

// How a member's folder is packed.
enum class SevenZipMethod : uint8_t {
    NONE,          // no data: an empty file or a directory
    COPY,
    LZMA,
    LZMA2,
    UNSUPPORTED,   // any other coder, or a chain of coders
    ENCRYPTED,     // the folder holds an encryption coder
};

inline constexpr uint32_t SEVENZIP_NO_FOLDER = UINT32_MAX;

struct SevenZipMember {
    std::string name;          // UTF-8; unpaired UTF-16 surrogates become U+FFFD
    uint64_t size = 0;
    uint32_t crc = 0;
    bool has_crc = false;
    bool directory = false;    // a directory entry (no stream, or the directory attribute)
    bool empty = false;        // no data stream at all
    bool anti = false;         // marks a deletion in an update archive
    SevenZipMethod method = SevenZipMethod::NONE;
    uint32_t folder = SEVENZIP_NO_FOLDER;
    uint64_t offset = 0;       // where the member starts in its folder's output

    // Copy, LZMA or LZMA2 alone in the folder: extraction can succeed.
    bool decodable() const {
        return method == SevenZipMethod::COPY || method == SevenZipMethod::LZMA || method == SevenZipMethod::LZMA2;
    }
};

struct SevenZipFolder {
    SevenZipMethod method = SevenZipMethod::UNSUPPORTED;
    uint8_t properties[5] = {};
    uint8_t property_size = 0;
    uint64_t pack_offset = 0;    // absolute position of its packed stream in the file
    uint64_t pack_size = 0;
    uint64_t unpack_size = 0;    // of the folder's final output
};

struct SevenZipReader {
    std::string path;   // as given, for the caller's messages
    ByteSource source;
    uint64_t length = 0;
    std::vector<SevenZipMember> members;   // in the archive's order, directories and empty files included
    std::vector<SevenZipFolder> folders;
    std::string detail;                    // why the last call failed; empty after success
    uint64_t budget_left = 0;              // output every decode may still produce
    bool open = false;
};

// Opens the archive at `path` through the platform layer, or over a source
// already open (`path` is then kept for messages only), and reads its
// header. OK, or the reason with `reader.detail` set.
SevenZipResult sevenzip_open(SevenZipReader& reader, const std::string& path);
SevenZipResult sevenzip_open_source(SevenZipReader& reader, ByteSource source, const std::string& path);
void sevenzip_close(SevenZipReader& reader);

// One pass of extractions over an open reader. A solid folder is decoded
// once while the members asked for rise within it, and only as far as the
// member asked for; asking for an earlier member of a folder decodes that
// folder again from its start. `wanted` lists the members the caller means
// to extract (in any order): a folder's dictionary is sized for the last of
// them, so a member outside the list may make its folder decode afresh.
// The reader must outlive the pass.
struct SevenZipPassState;
struct SevenZipPass {
    SevenZipPass();
    ~SevenZipPass();
    SevenZipPass(SevenZipPass&&) noexcept;
    SevenZipPass& operator=(SevenZipPass&&) noexcept;
    std::unique_ptr<SevenZipPassState> state;
};
void sevenzip_pass_start(SevenZipPass& pass, SevenZipReader& reader, const std::vector<size_t>& wanted);

// Decodes member `index` into `destination` (its first `size` bytes), which
// must hold the whole member: a larger member is TOO_LARGE and nothing is
// decoded. The stored CRC is not checked. OK, or the reason with the
// reader's detail set; `produced` is the member's size after OK, else 0.
SevenZipResult sevenzip_extract(SevenZipPass& pass, size_t index, std::span<uint8_t> destination, size_t& produced);
