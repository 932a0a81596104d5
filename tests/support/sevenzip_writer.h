// A small 7z writer for the tests: archives built field by field, so that a
// test can set any field, a wrong one included. Folders hold one coder;
// LZMA2 streams are made of raw chunks, which need no encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace szw {

std::string number(uint64_t value);   // the header's variable-length number
std::string le32(uint32_t value);
std::string le64(uint64_t value);

// A coder record with its method id and properties.
std::string coder(std::string_view id, std::string_view properties = {});
inline const std::string COPY_ID{"\x00", 1};
inline const std::string LZMA2_ID{"\x21"};
inline const std::string LZMA_ID{"\x03\x01\x01"};

struct Folder {
    std::string coders = "\x01" + coder(COPY_ID);   // count, then the records
    std::string packed;                             // its packed stream
    uint64_t unpack_size = 0;                       // of its first out stream
    std::vector<uint64_t> more_unpack_sizes;        // of its other out streams, in a chain
    std::vector<uint64_t> sizes;                    // of its members, in order
    std::vector<uint32_t> crcs;                     // one per member
};
// Folders whose members are `members`, stored or in LZMA2 raw chunks.
Folder copy_folder(const std::vector<std::string>& members);
Folder lzma2_folder(const std::vector<std::string>& members, uint8_t dictionary_property = 16);
// An LZMA2 stream of raw chunks (the first resetting the dictionary) and
// its end byte.
std::string lzma2_raw(std::string_view data);

struct Entry {
    Entry(std::string name_, bool stream_ = true, bool empty_file_ = false, std::optional<uint32_t> attributes_ = {})
        : name(std::move(name_)), stream(stream_), empty_file(empty_file_), attributes(attributes_) {}
    Entry(const char* name_, bool stream_ = true, bool empty_file_ = false, std::optional<uint32_t> attributes_ = {})
        : Entry(std::string(name_), stream_, empty_file_, attributes_) {}
    std::string name;            // ASCII, stored as UTF-16LE
    bool stream = true;          // false: an empty file or a directory
    bool empty_file = false;     // with stream false: a file, not a directory
    std::optional<uint32_t> attributes;
};

// The streams info (pack info, folders, substreams) of `folders`, whose
// packed streams start `pack_pos` bytes after the signature header.
std::string streams_info(const std::vector<Folder>& folders, uint64_t pack_pos = 0);
// A plain header: 0x01, the main streams, the files, 0x00.
std::string header(const std::vector<Folder>& folders, const std::vector<Entry>& entries, uint64_t pack_pos = 0);
// Signature header, then `data`, then `next_header`, with correct CRCs.
std::string archive(std::string_view data, std::string_view next_header);
// The folders' packed streams followed by a plain header.
std::string archive(const std::vector<Folder>& folders, const std::vector<Entry>& entries);
// The same with the header packed into a folder of its own (LZMA2 raw
// chunks, or stored).
std::string encoded_archive(const std::vector<Folder>& folders, const std::vector<Entry>& entries,
                            bool lzma2 = true);
// One stored member named `name`.
std::string one_member(const std::string& name, const std::string& data);

// Hostile archives of about `budget` bytes. A folder of LZMA2 zero chunks
// (2 MiB of output from each 1 KiB or so; `chunks` is the fixture
// tests/sevenzip/zeros_chunks.bin) declaring the dictionary property
// given, with a 3,000-byte image.mtx of `image_crc` every 2 MiB of output.
std::string zero_chunk_bomb(const std::string& chunks, uint8_t dictionary_property, size_t budget,
                            uint32_t image_crc = 0);
// `count` stored members of one byte in a plain header, named `name` (or
// m0, m1, ... when it is empty).
std::string many_stored_members(size_t count, const std::string& name = "");

}  // namespace szw
