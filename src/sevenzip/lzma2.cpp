// The LZMA2 chunk layer and the plain LZMA stream, both on the LZMA
// decoder, which keeps the dictionary, the coder state and the range coder.
//
// An LZMA2 stream is a run of chunks, each opened by a control byte: 0x00
// ends the stream; 0x01 and 0x02 carry up to 64 KiB of raw bytes (0x01
// resetting the dictionary first), sized by a big-endian 16-bit value less
// one; 0x80-0xFF is an LZMA chunk whose bits 5-6 say what is reset (0
// nothing, 1 the state, 2 the state and new properties, 3 those and the
// dictionary), whose low 5 bits and the next two bytes give the unpacked
// size less one, followed by two bytes of packed size less one and, for
// levels 2 and 3, the properties byte. Every LZMA chunk restarts the range
// coder. The order is checked: a stream starts with a dictionary reset,
// and the first LZMA chunk after one brings properties; as properties come
// only with a state reset, a chunk that keeps the state always has one.
#include <algorithm>
#include <cstring>

#include "sevenzip/sevenzip_internal.h"

namespace {

constexpr size_t INPUT_BUFFER = 65536;
constexpr uint32_t PROBS_BASE = 1846;
constexpr uint32_t PROBS_PER_LITERAL_STATE = 768;

uint32_t probability_count(unsigned lc, unsigned lp) {
    return PROBS_BASE + (PROBS_PER_LITERAL_STATE << (lc + lp));
}

}  // namespace

bool lzma2_dictionary_size(uint8_t p, uint64_t& size) {
    if (p > 40) return false;
    size = p == 40 ? 0xFFFFFFFFull : uint64_t(2 | (p & 1)) << (p / 2 + 11);
    return true;
}

uint64_t folder_dictionary_size(const SevenZipFolder& folder) {
    if (folder.method == SevenZipMethod::LZMA && folder.property_size == 5) {
        const uint8_t* p = folder.properties;
        return uint64_t(p[1]) | uint64_t(p[2]) << 8 | uint64_t(p[3]) << 16 | uint64_t(p[4]) << 24;
    }
    uint64_t size = 0;
    if (folder.method == SevenZipMethod::LZMA2 && folder.property_size == 1 &&
        lzma2_dictionary_size(folder.properties[0], size))
        return size;
    return 0;
}

PackedInput::PackedInput(const ByteSource& source, uint64_t start, uint64_t size)
    : source_(source), pos_(start), end_(start + size) {}

SevenZipResult PackedInput::fill() {
    if (head_ < tail_ || pos_ == end_) return SevenZipResult::OK;
    if (buffer_.empty()) buffer_.resize(size_t(std::min<uint64_t>(INPUT_BUFFER, end_ - pos_)));
    size_t n = size_t(std::min<uint64_t>(buffer_.size(), end_ - pos_));
    ReadResult got = source_.read_at(pos_, buffer_.data(), n);
    if (got.outcome != ReadOutcome::COMPLETE) return SevenZipResult::READ_ERROR;
    pos_ += n;
    head_ = 0;
    tail_ = n;
    return SevenZipResult::OK;
}

StreamDecoder::StreamDecoder() { LzmaDec_Construct(&decoder_); }

// The dictionary and probabilities are ours, so the decoder frees nothing.
StreamDecoder::~StreamDecoder() = default;

SevenZipResult StreamDecoder::start(SevenZipMethod method, const uint8_t* properties, size_t property_size,
                                    size_t dictionary, std::string& detail) {
    std::memset(&decoder_, 0, sizeof decoder_);
    lzma2_ = method == SevenZipMethod::LZMA2;
    ended_ = false;
    if (lzma2_) {
        uint64_t declared = 0;
        if (property_size != 1 || !lzma2_dictionary_size(properties[0], declared)) {
            detail = "Bad LZMA2 properties";
            return SevenZipResult::CORRUPT;
        }
        // Any lc and lp a chunk may bring later (lc + lp <= 4).
        probabilities_.assign(probability_count(0, 4), 0);
        chunk_ = Chunk::CONTROL;
        need_dictionary_reset_ = need_properties_ = true;
    } else {
        if (property_size != 5 || LzmaProps_Decode(&decoder_.prop, properties, 5) != SZ_OK) {
            detail = "Bad LZMA properties";
            return SevenZipResult::CORRUPT;
        }
        probabilities_.assign(probability_count(decoder_.prop.lc, decoder_.prop.lp), 0);
    }
    if (capacity_ < dictionary) {
        dictionary_.reset();
        dictionary_.reset(new uint8_t[dictionary]);
        capacity_ = dictionary;
    }
    decoder_.probs = probabilities_.data();
    decoder_.numProbs = UInt32(probabilities_.size());
    decoder_.dic = dictionary_.get();
    decoder_.dicBufSize = dictionary;
    decoder_.prop.dicSize = UInt32(dictionary);
    LzmaDec_Init(&decoder_);
    return SevenZipResult::OK;
}

SevenZipResult StreamDecoder::read_bytes(PackedInput& in, uint8_t* to, size_t n, std::string& detail) {
    while (n > 0) {
        SevenZipResult r = in.fill();
        if (r != SevenZipResult::OK) {
            detail = "Reading packed data";
            return r;
        }
        if (in.available() == 0) {
            detail = "LZMA2 stream ends early";
            return SevenZipResult::CORRUPT;
        }
        size_t k = std::min(n, in.available());
        std::memcpy(to, in.data(), k);
        in.consume(k);
        to += k;
        n -= k;
    }
    return SevenZipResult::OK;
}

SevenZipResult StreamDecoder::decode_lzma(PackedInput& in, size_t limit, bool chunked, size_t& count,
                                          std::string& detail) {
    const size_t start = decoder_.dicPos;
    count = 0;
    while (decoder_.dicPos < start + limit) {
        SevenZipResult r = in.fill();
        if (r != SevenZipResult::OK) {
            detail = "Reading packed data";
            return r;
        }
        size_t offered = in.available();
        if (chunked) offered = std::min<size_t>(offered, packed_left_);
        SizeT used = offered;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const size_t before = decoder_.dicPos;
        SRes res = LzmaDec_DecodeToDic(&decoder_, start + limit, in.data(), &used, LZMA_FINISH_ANY, &status);
        in.consume(used);
        if (chunked) packed_left_ -= uint32_t(used);
        count = decoder_.dicPos - start;
        if (res != SZ_OK) {
            detail = lzma2_ ? "Bad LZMA2 data" : "Bad LZMA data";
            return SevenZipResult::CORRUPT;
        }
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            // An end mark: the end of a plain LZMA stream, never allowed
            // inside an LZMA2 chunk.
            if (chunked) {
                detail = "Bad LZMA2 data";
                return SevenZipResult::CORRUPT;
            }
            ended_ = true;
            break;
        }
        if (decoder_.dicPos == before && used == 0) {
            // No progress: the input ran out (the stream, or the chunk).
            detail = lzma2_ ? "LZMA2 stream ends early" : "LZMA stream ends early";
            return SevenZipResult::CORRUPT;
        }
    }
    count = decoder_.dicPos - start;
    return SevenZipResult::OK;
}

SevenZipResult StreamDecoder::produce(PackedInput& in, size_t want, const uint8_t*& out, size_t& count,
                                      std::string& detail) {
    count = 0;
    if (decoder_.dicPos == decoder_.dicBufSize) decoder_.dicPos = 0;
    want = std::min(want, decoder_.dicBufSize - decoder_.dicPos);
    out = dictionary_.get() + decoder_.dicPos;
    if (!lzma2_) {
        if (ended_) return SevenZipResult::OK;
        return decode_lzma(in, want, false, count, detail);
    }

    while (chunk_ == Chunk::CONTROL) {
        uint8_t control = 0;
        SevenZipResult r = read_bytes(in, &control, 1, detail);
        if (r != SevenZipResult::OK) return r;
        if (control == 0x00) {
            chunk_ = Chunk::END;
            break;
        }
        if (control == 0x01 || control == 0x02) {
            if (need_dictionary_reset_ && control != 0x01) {
                detail = "LZMA2 stream without a dictionary reset";
                return SevenZipResult::CORRUPT;
            }
            uint8_t size[2];
            if ((r = read_bytes(in, size, 2, detail)) != SevenZipResult::OK) return r;
            unpacked_left_ = (uint32_t(size[0]) << 8 | size[1]) + 1;
            if (control == 0x01) {
                LzmaDec_InitDicAndState(&decoder_, 1, 0);
                need_dictionary_reset_ = false;
                need_properties_ = true;
            }
            chunk_ = Chunk::RAW;
            break;
        }
        if (control < 0x80) {
            detail = "Bad LZMA2 control byte";
            return SevenZipResult::CORRUPT;
        }
        const unsigned level = (control >> 5) & 3;
        uint8_t fields[5];
        const size_t field_count = level >= 2 ? 5 : 4;
        if ((r = read_bytes(in, fields, field_count, detail)) != SevenZipResult::OK) return r;
        if (need_dictionary_reset_ && level != 3) {
            detail = "LZMA2 stream without a dictionary reset";
            return SevenZipResult::CORRUPT;
        }
        if (need_properties_ && level < 2) {
            detail = "LZMA2 chunk without properties";
            return SevenZipResult::CORRUPT;
        }
        unpacked_left_ = ((uint32_t(control & 0x1F) << 16) | uint32_t(fields[0]) << 8 | fields[1]) + 1;
        packed_left_ = (uint32_t(fields[2]) << 8 | fields[3]) + 1;
        if (level >= 2) {
            unsigned d = fields[4];
            if (d >= 9 * 5 * 5) {
                detail = "Bad LZMA2 properties";
                return SevenZipResult::CORRUPT;
            }
            unsigned lc = d % 9;
            d /= 9;
            unsigned lp = d % 5, pb = d / 5;
            if (lc + lp > 4) {
                detail = "Bad LZMA2 properties";
                return SevenZipResult::CORRUPT;
            }
            decoder_.prop.lc = lc;
            decoder_.prop.lp = lp;
            decoder_.prop.pb = pb;
            need_properties_ = false;
        }
        LzmaDec_InitDicAndState(&decoder_, level == 3, level >= 1);
        if (level == 3) need_dictionary_reset_ = false;
        chunk_ = Chunk::LZMA;
    }

    if (chunk_ == Chunk::END) return SevenZipResult::OK;
    want = std::min<size_t>(want, unpacked_left_);
    if (chunk_ == Chunk::RAW) {
        SevenZipResult r = read_bytes(in, dictionary_.get() + decoder_.dicPos, want, detail);
        if (r != SevenZipResult::OK) return r;
        // The raw bytes count as decoded: they move the position that the
        // literal coder and the distance check rely on.
        if (decoder_.checkDicSize == 0 && decoder_.prop.dicSize - decoder_.processedPos <= want)
            decoder_.checkDicSize = decoder_.prop.dicSize;
        decoder_.processedPos += UInt32(want);
        decoder_.dicPos += want;
        count = want;
    } else {
        SevenZipResult r = decode_lzma(in, want, true, count, detail);
        if (r != SevenZipResult::OK) return r;
    }
    unpacked_left_ -= uint32_t(count);
    if (unpacked_left_ == 0) {
        if (chunk_ == Chunk::LZMA && (packed_left_ != 0 || decoder_.remainLen != 0)) {
            detail = "Bad LZMA2 chunk size";
            return SevenZipResult::CORRUPT;
        }
        chunk_ = Chunk::CONTROL;
    }
    return SevenZipResult::OK;
}
