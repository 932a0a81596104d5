// What the files of the 7z reader share: buffered reading of a packed
// stream, the LZMA and LZMA2 stream decoder, and the header parser. Nothing
// outside src/sevenzip includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sevenzip/sevenzip.h"

// The decoder's type header pulls in <windows.h> on Windows for a type the
// decoder does not use, and its macros clash with the platform layer's
// names; on x86-64 nothing else it keys on Windows changes the interface.
#pragma push_macro("_WIN32")
#undef _WIN32
#include "LzmaDec.h"
#pragma pop_macro("_WIN32")

// Declared by the decoder's source but not by its header: resets the
// dictionary and/or the coder state and always restarts the range coder.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

// Sequential reading of one packed stream [pos, end) of the file, through a
// buffer of its own.
class PackedInput {
public:
    PackedInput(const ByteSource& source, uint64_t start, uint64_t size);
    // Makes bytes available when none are: READ_ERROR when the source
    // fails, OK otherwise (available() stays 0 at the stream's end).
    SevenZipResult fill();
    size_t available() const { return tail_ - head_; }
    const uint8_t* data() const { return buffer_.data() + head_; }
    void consume(size_t n) { head_ += n; }
    bool at_end() const { return head_ == tail_ && pos_ == end_; }

private:
    const ByteSource& source_;
    uint64_t pos_, end_;
    std::vector<uint8_t> buffer_;
    size_t head_ = 0, tail_ = 0;
};

// An LZMA or LZMA2 stream decoded into a circular dictionary the caller
// sizes. Each call to produce() appends output at the dictionary's
// position without wrapping; the caller takes it before the next call.
class StreamDecoder {
public:
    StreamDecoder();
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // `dictionary` bytes of buffer (at least 1); the decoder is told that
    // size, so no match can reach outside it. CORRUPT or UNSUPPORTED with
    // `detail` for properties it cannot take.
    SevenZipResult start(SevenZipMethod method, const uint8_t* properties, size_t property_size, size_t dictionary,
                         std::string& detail);
    // Decodes at most `want` (> 0) bytes; `out` and `count` give them.
    // count 0 with OK only when the stream ended (LZMA2's end chunk, LZMA's
    // end mark). On a failure, `count` says how many bytes came out
    // intact before it.
    SevenZipResult produce(PackedInput& in, size_t want, const uint8_t*& out, size_t& count, std::string& detail);

private:
    SevenZipResult read_bytes(PackedInput& in, uint8_t* to, size_t n, std::string& detail);
    SevenZipResult decode_lzma(PackedInput& in, size_t limit, bool chunked, size_t& count, std::string& detail);

    enum class Chunk { CONTROL, LZMA, RAW, END };
    CLzmaDec decoder_;
    // Left uninitialised: only what is decoded is touched, and the decoder
    // never reads a byte it has not written.
    std::unique_ptr<uint8_t[]> dictionary_;
    size_t capacity_ = 0;
    std::vector<CLzmaProb> probabilities_;
    bool lzma2_ = false;
    bool ended_ = false;           // a plain LZMA stream met its end mark
    Chunk chunk_ = Chunk::CONTROL;
    uint32_t unpacked_left_ = 0;   // of the current LZMA2 chunk
    uint32_t packed_left_ = 0;
    bool need_dictionary_reset_ = true;
    bool need_properties_ = true;
};

// LZMA2's dictionary property: (2 | (p & 1)) << (p / 2 + 11), 40 meaning
// 4 GiB - 1. False for p > 40.
bool lzma2_dictionary_size(uint8_t p, uint64_t& size);
// The declared dictionary of an LZMA or LZMA2 folder (0 for others).
uint64_t folder_dictionary_size(const SevenZipFolder& folder);

// UTF-16LE to UTF-8 as the platform layer narrows names: an unpaired
// surrogate becomes U+FFFD.
std::string utf16le_to_utf8(const uint8_t* data, size_t units);

// Reads the archive's header into the reader (members, folders).
SevenZipResult read_archive_header(SevenZipReader& reader);
