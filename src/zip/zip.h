// The ZIP reader: lists the central directory of a single-disk archive and
// reads stored or deflated members into a buffer the caller provides. It
// reads through a ByteSource, holds its own state in a ZipReader the caller
// owns, and prints nothing: every failure is left in the reader as a detail
// text and a user text for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

// What a call of the reader gives. A failure's report, when it makes one,
// is left pending in the reader whatever the result (see ZipFailure).
enum class ZipResult {
    OK,
    IO_ERROR,              // a seek or read failed
    UNSUPPORTED,           // a format this reader does not handle
    CORRUPT,               // inconsistent sizes or bad compressed data
    // Past the archive's inflate budget after an earlier member was refused
    // for it and reported: nothing is pending, and the caller says nothing
    // either.
    OVER_BUDGET,
    DESTINATION_TOO_SMALL, // the caller's buffer cannot hold the member
    // Memory ran out. Mostly nothing is pending; where the user has always
    // been told (the end-record search, inflate's own memory) the report
    // is left as for damage, so that the texts stay what they were.
    OUT_OF_MEMORY,
};

inline constexpr size_t ECD_FIRST_WINDOW = 2048;
// The end record (22 bytes) plus the longest comment it can announce: no
// valid archive needs a larger window.
inline constexpr size_t ECD_MAX_WINDOW = 22 + 65535;
inline constexpr size_t INFLATE_CHUNK = 32768;
// The members of a real archive never overlap, so their compressed sizes
// add up to less than the file. Inflate is given at most twice that, and
// this much more, in one pass over an archive: entries that all point at
// one member of empty blocks then cost what the file's size can justify,
// not that cost once per entry.
inline constexpr uint64_t INFLATE_BUDGET_SLACK = 65536;

// The three texts a user is shown for a failure.
enum class ZipUserText {
    FILESYSTEM,   // "Your filesystem seems to be corrupt, please check it"
    ARCHIVE,      // "The zipfile seems to be corrupt, please check it"
    FORMAT,       // "The format of this zipfile is not supported, please recompress it"
};
const char* zip_user_text(ZipUserText text);

// One failure waiting to be reported; `pending` is raised by the reader and
// lowered by the caller once it has reported it.
struct ZipFailure {
    bool pending = false;
    std::string detail;   // "Reading ECD", "Version too new", ...
    ZipUserText user = ZipUserText::ARCHIVE;
};

struct ZipEntry {
    uint8_t version_made = 0;
    uint8_t host_system = 0;
    uint8_t version_needed = 0;   // low byte of the field: 20 means 2.0
    uint8_t system_needed = 0;    // high byte of the field
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t mod_time = 0;
    uint16_t mod_date = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t name_length = 0;
    uint16_t extra_length = 0;
    uint16_t comment_length = 0;
    uint16_t start_disk = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    uint32_t local_header_offset = 0;
    std::string name;   // the stored bytes, name_length of them
};

struct ZipReader {
    std::string path;   // as given, for the caller's messages
    // A small archive opened by path is held whole here, and `source` then
    // reads from it; declared first so that it outlives the source.
    std::vector<uint8_t> whole;
    ByteSource source;
    uint64_t length = 0;
    std::vector<uint8_t> end_record;   // from the signature to the end of the file
    uint16_t disk_number = 0;
    uint16_t directory_disk = 0;
    uint16_t entries_on_disk = 0;
    uint16_t total_entries = 0;
    uint32_t directory_size = 0;
    uint32_t directory_offset = 0;
    uint16_t comment_length = 0;
    std::vector<uint8_t> directory;
    size_t cursor = 0;
    ZipEntry current;
    bool open = false;
    ZipFailure failure;
    // Bytes read from the source while looking for the end record: at most
    // ECD_MAX_WINDOW however large the file is.
    uint64_t window_bytes_read = 0;
    std::vector<uint8_t> input;   // INFLATE_CHUNK + 1 bytes once a member is inflated
    // Compressed bytes handed to inflate since the open, and whether a
    // member was refused for the budget (the one report of the archive).
    uint64_t inflate_given = 0;
    bool inflate_refused = false;
    std::vector<uint8_t> whole_input;   // a member's compressed bytes, for the one-call inflate
    // The last member read was found to have the CRC its entry records.
    bool crc_checked = false;
};

// Opens the archive at `path` through the platform layer. OK, or the
// reason with `reader.failure` pending (see OUT_OF_MEMORY).
ZipResult zip_open(ZipReader& reader, const std::string& path);
// The same over a source already open (a file, or bytes in memory); `path`
// is only kept for messages. The program opens by path; this is for the
// tests and the fuzz targets.
ZipResult zip_open_source(ZipReader& reader, ByteSource source, const std::string& path);
// The next entry in directory order, or nullptr at the end (no failure) or
// on a failure (pending in the reader). Valid until the next call or close.
const ZipEntry* zip_next_entry(ZipReader& reader);
// Reads one entry whole into `destination`, which must hold its
// uncompressed size. OK or the reason, with the failure pending. The
// data's CRC-32 is not checked, though a member it was found right for is
// marked in crc_checked. A destination smaller than the entry's
// uncompressed size is refused (DESTINATION_TOO_SMALL, reported) rather
// than written past. A deflated member that would take inflate past
// 2 * length + INFLATE_BUDGET_SLACK compressed bytes in all is not inflated:
// the first is reported as damaged (CORRUPT), every later one gives
// OVER_BUDGET with nothing pending.
ZipResult zip_read_entry(ZipReader& reader, const ZipEntry& entry, std::span<uint8_t> destination);
void zip_close(ZipReader& reader);
