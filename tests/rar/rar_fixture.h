// Helpers for the RAR reader's tests: the shared sample archives, memory
// sources, hand-built archive blocks, a bit writer for hand-made packed
// streams, and the check that the pass gives what single extractions give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rar/rar.h"

std::string shared_rar(const std::string& file);
ByteSource source_of(const std::string& bytes);

// Every listed member that is the first of its name comes out of a pass
// (in rising order, then one by one from fresh passes) exactly as
// rar_extract gives it.
void expect_pass_matches_extract(const std::string& archive);

// ---- Hand-built archives -------------------------------------------------

inline constexpr uint16_t F_ENCRYPTED = 0x04;
inline constexpr uint16_t F_SOLID = 0x10;
inline constexpr uint16_t F_HAS_DATA = 0x8000;
inline constexpr uint16_t F_MAIN_SOLID = 0x08;
inline constexpr uint8_t STORED = 0x30;
inline constexpr uint8_t PACKED = 0x33;

// The standard marker and a main header.
std::string archive_start(uint16_t main_flags = 0, uint16_t main_head_size = 13);

struct BuiltMember {
    std::string name;
    std::string data;            // the packed (or stored) bytes
    uint32_t unp_size = 0;
    uint16_t flags = F_HAS_DATA;
    uint8_t unp_ver = 20;
    uint8_t method = STORED;
    uint32_t file_crc = 0;
    std::string after_name;      // further header bytes counted in head_size
    int64_t name_size = -1;      // the field, when not name.size()
    int64_t head_size = -1;      // the field, when not 32 + name + after_name
    int64_t pack_size = -1;      // the field, when not data.size()
};

std::string file_block(const BuiltMember& member);
BuiltMember stored_member(const std::string& name, const std::string& content);
// A block of any type: the 7 common bytes, a data size when flags ask for
// it, filler up to head_size, then `data`.
std::string raw_block(uint8_t type, uint16_t flags, uint16_t head_size, const std::string& data = "");

// ---- Hand-made packed streams -------------------------------------------

// Writes a 2.0 packed stream. Its table sets give every symbol of an
// alphabet one code length (main 9 bits, distance 6, rep-length 5, audio 9,
// code-length 5), so each symbol's code is its own number.
class StreamWriter {
public:
    void bits(uint32_t value, int count);
    // The two (or four, for audio) header bits.
    void table_header(bool audio, bool keep_previous, int channels = 1);
    // Nineteen code-length lengths of 5 bits each.
    void flat_code_lengths();
    void code_length_symbol(uint32_t symbol) { bits(symbol, 5); }
    // A whole table set with flat lengths, sent as deltas against what the
    // decoder holds (zero unless keep_previous).
    void lz_tables(bool keep_previous = false);
    void audio_tables(int channels, bool keep_previous = false);

    void symbol(uint32_t s) { bits(s, 9); }          // main or audio alphabet
    void literal(uint8_t byte) { symbol(byte); }
    void literals(const std::string& text);
    // A match through the length and distance classes (270..297); `length`
    // is the decoded length, bonuses for long distances included.
    void match(uint32_t length, uint32_t distance);
    // A match at the k-th newest recent distance (k = 1..4), of the
    // decoded length given, for a distance of `distance`.
    void rep_match(int k, uint32_t length, uint32_t distance);
    void short_match(uint32_t distance);              // length 2, distance 1..256
    void repeat_last() { symbol(256); }
    void table_switch() { symbol(269); }

    // The bytes, padded with zero bits to a whole byte.
    std::string finish() const;

private:
    void send_lengths(const std::vector<uint8_t>& lengths, bool keep_previous);
    std::string out_;
    uint32_t acc_ = 0;
    int nbits_ = 0;
    std::vector<uint8_t> prev_ = std::vector<uint8_t>(1028, 0);
};

// Applies a match to an expected text as the decoder must: byte by byte,
// so a distance shorter than the length repeats; bytes before the start
// read as zero.
void model_copy(std::string& text, uint32_t length, uint32_t distance);

// A plain archive of one packed member "M.MTX".
std::string packed_archive(const std::string& stream, uint32_t unp_size, uint16_t flags = F_HAS_DATA);
// An extraction with what rar_extract returned for it.
struct NamedExtraction : RarExtraction {
    RarResult result = RarResult::NOT_FOUND;
};
NamedExtraction extract_named(const std::string& archive, const std::string& name = "M.MTX");
std::string text_of(const RarExtraction& e);
