// Opening and closing the reader, and decoding members out of their
// folders: a pass keeps one folder's decoder alive so that the members of a
// solid folder asked for in order cost one decode, stops each decode at the
// end of the member asked for, and charges every decoded byte to the
// archive's budget before it is produced.
#include <algorithm>
#include <cstring>
#include <new>

#include "sevenzip/sevenzip_internal.h"

namespace {

constexpr uint64_t LZMA_SMALLEST_DICTIONARY = 4096;

SevenZipResult failed(SevenZipReader& reader, SevenZipResult result, const std::string& detail) {
    reader.detail = detail;
    return result;
}

}  // namespace

struct SevenZipPassState {
    SevenZipReader* reader = nullptr;
    std::vector<uint64_t> wanted_end;   // per folder: end of the last member wanted in it
    // Per folder, where its members end. Decoding stops at each, so that
    // damage inside one member is met at the same point however far the
    // decode was asked to go, and the members before it still decode.
    std::vector<std::vector<uint64_t>> member_ends;

    // The folder being decoded, and how far.
    uint32_t folder = SEVENZIP_NO_FOLDER;
    uint64_t position = 0;
    uint64_t dictionary = 0;
    std::unique_ptr<PackedInput> input;
    StreamDecoder decoder;

    // A folder whose data failed, and where: members past that point fail
    // the same way without decoding again.
    uint32_t failed_folder = SEVENZIP_NO_FOLDER;
    uint64_t failed_at = 0;
    SevenZipResult failure = SevenZipResult::OK;
    std::string failure_detail;
};

SevenZipPass::SevenZipPass() = default;
SevenZipPass::~SevenZipPass() = default;
SevenZipPass::SevenZipPass(SevenZipPass&&) noexcept = default;
SevenZipPass& SevenZipPass::operator=(SevenZipPass&&) noexcept = default;

SevenZipResult sevenzip_open_source(SevenZipReader& reader, ByteSource source, const std::string& path) {
    sevenzip_close(reader);
    reader.path = path;
    reader.source = std::move(source);
    int64_t length = 0;
    if (!reader.source.is_open() || !reader.source.size(length) || length < 0)
        return failed(reader, SevenZipResult::READ_ERROR, "Reading archive size");
    reader.length = uint64_t(length);
    reader.budget_left = std::max(SEVENZIP_OUTPUT_BUDGET_MIN, SEVENZIP_OUTPUT_BUDGET_FACTOR * reader.length);
    SevenZipResult r = read_archive_header(reader);
    if (r != SevenZipResult::OK) return r;
    reader.detail.clear();
    reader.open = true;
    return SevenZipResult::OK;
}

SevenZipResult sevenzip_open(SevenZipReader& reader, const std::string& path) {
    ByteSource source = open_byte_source(path);
    if (!source.is_open()) {
        sevenzip_close(reader);
        reader.path = path;
        return failed(reader, SevenZipResult::READ_ERROR, "Opening archive");
    }
    return sevenzip_open_source(reader, std::move(source), path);
}

void sevenzip_close(SevenZipReader& reader) {
    reader.source.close();
    reader.members.clear();
    reader.folders.clear();
    reader.detail.clear();
    reader.length = 0;
    reader.budget_left = 0;
    reader.open = false;
}

void sevenzip_pass_start(SevenZipPass& pass, SevenZipReader& reader, const std::vector<size_t>& wanted) {
    pass.state = std::make_unique<SevenZipPassState>();
    SevenZipPassState& s = *pass.state;
    s.reader = &reader;
    s.wanted_end.assign(reader.folders.size(), 0);
    s.member_ends.assign(reader.folders.size(), {});
    for (const SevenZipMember& m : reader.members)
        if (m.folder != SEVENZIP_NO_FOLDER) s.member_ends[m.folder].push_back(m.offset + m.size);
    for (size_t index : wanted) {
        if (index >= reader.members.size()) continue;
        const SevenZipMember& m = reader.members[index];
        if (m.folder == SEVENZIP_NO_FOLDER) continue;
        uint64_t& end = s.wanted_end[m.folder];
        end = std::max(end, m.offset + m.size);
    }
}

namespace {

// The dictionary a member at `end` of its folder needs: no more than the
// folder declares, nor than the output up to there.
uint64_t needed_dictionary(const SevenZipFolder& folder, uint64_t end) {
    uint64_t declared = folder_dictionary_size(folder);
    if (folder.method == SevenZipMethod::LZMA) declared = std::max(declared, LZMA_SMALLEST_DICTIONARY);
    return std::max<uint64_t>(1, std::min(declared, end));
}

SevenZipResult extract_copy(SevenZipReader& reader, const SevenZipMember& m, uint8_t* to) {
    const SevenZipFolder& folder = reader.folders[m.folder];
    if (m.offset + m.size > folder.pack_size) return failed(reader, SevenZipResult::CORRUPT, "Packed data ends early");
    ReadResult got = reader.source.read_at(folder.pack_offset + m.offset, to, size_t(m.size));
    if (got.outcome != ReadOutcome::COMPLETE) return failed(reader, SevenZipResult::READ_ERROR, "Reading packed data");
    return SevenZipResult::OK;
}

SevenZipResult decode_member(SevenZipPassState& s, const SevenZipMember& m, uint8_t* to) {
    SevenZipReader& reader = *s.reader;
    const SevenZipFolder& folder = reader.folders[m.folder];
    const uint64_t end = m.offset + m.size;
    const uint64_t need = needed_dictionary(folder, end);
    if (need > SEVENZIP_DICTIONARY_MAX) return failed(reader, SevenZipResult::OVER_BUDGET, "Dictionary over 16 MiB");
    if (s.failed_folder == m.folder && end > s.failed_at) return failed(reader, s.failure, s.failure_detail);

    const bool restart = s.folder != m.folder || m.offset < s.position || s.dictionary < need;
    const uint64_t from = restart ? 0 : s.position;
    if (end - from > reader.budget_left) return failed(reader, SevenZipResult::OVER_BUDGET, "Output budget exceeded");

    std::string detail;
    if (restart) {
        s.folder = SEVENZIP_NO_FOLDER;
        uint64_t planned = std::max(end, m.folder < s.wanted_end.size() ? s.wanted_end[m.folder] : 0);
        uint64_t dictionary = std::max(need, std::min(needed_dictionary(folder, planned), SEVENZIP_DICTIONARY_MAX));
        s.input = std::make_unique<PackedInput>(reader.source, folder.pack_offset, folder.pack_size);
        SevenZipResult r =
            s.decoder.start(folder.method, folder.properties, folder.property_size, size_t(dictionary), detail);
        if (r != SevenZipResult::OK) return failed(reader, r, detail);
        s.folder = m.folder;
        s.position = 0;
        s.dictionary = dictionary;
    }

    SevenZipResult r = SevenZipResult::OK;
    const std::vector<uint64_t>& ends = s.member_ends[m.folder];
    while (s.position < end) {
        const uint8_t* piece = nullptr;
        size_t count = 0;
        uint64_t stop = *std::upper_bound(ends.begin(), ends.end(), s.position);
        r = s.decoder.produce(*s.input, size_t(std::min<uint64_t>(stop - s.position, SIZE_MAX)), piece, count, detail);
        if (r == SevenZipResult::OK && count == 0) {
            r = SevenZipResult::CORRUPT;
            detail = "Folder data ends early";
        }
        if (r != SevenZipResult::OK) {
            s.position += count;   // these came out intact: members ending here decode
            reader.budget_left -= count;
            break;
        }
        reader.budget_left -= count;
        const uint64_t lo = std::max(s.position, m.offset), hi = s.position + count;
        if (hi > lo) std::memcpy(to + (lo - m.offset), piece + (lo - s.position), size_t(hi - lo));
        s.position = hi;
    }
    if (r != SevenZipResult::OK) {
        s.failed_folder = m.folder;
        s.failed_at = s.position;
        s.failure = r;
        s.failure_detail = detail;
        s.folder = SEVENZIP_NO_FOLDER;
        return failed(reader, r, detail);
    }
    return SevenZipResult::OK;
}

}  // namespace

SevenZipResult sevenzip_extract(SevenZipPass& pass, size_t index, std::span<uint8_t> destination, size_t& produced) {
    produced = 0;
    SevenZipPassState& s = *pass.state;
    SevenZipReader& reader = *s.reader;
    if (index >= reader.members.size()) return failed(reader, SevenZipResult::CORRUPT, "No such member");
    const SevenZipMember& m = reader.members[index];
    if (m.size > destination.size()) return failed(reader, SevenZipResult::TOO_LARGE, "Member larger than the buffer");
    if (m.folder == SEVENZIP_NO_FOLDER) {
        reader.detail.clear();
        return SevenZipResult::OK;
    }
    SevenZipResult r = SevenZipResult::OK;
    try {
        switch (m.method) {
        case SevenZipMethod::COPY:
            r = extract_copy(reader, m, destination.data());
            break;
        case SevenZipMethod::LZMA:
        case SevenZipMethod::LZMA2:
            r = decode_member(s, m, destination.data());
            break;
        case SevenZipMethod::ENCRYPTED:
            return failed(reader, SevenZipResult::ENCRYPTED, "Encrypted member");
        default:
            return failed(reader, SevenZipResult::UNSUPPORTED, "Method unsupported");
        }
    } catch (const std::bad_alloc&) {
        s.folder = SEVENZIP_NO_FOLDER;
        return failed(reader, SevenZipResult::OVER_BUDGET, "Out of memory");
    }
    if (r != SevenZipResult::OK) return r;
    reader.detail.clear();
    produced = size_t(m.size);
    return SevenZipResult::OK;
}
