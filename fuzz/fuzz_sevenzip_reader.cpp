// Fuzz target: the 7z reader over bytes in memory. The archive is opened
// and listed, every member extracted in one pass with the handler's
// buffer, then the members again in falling order (each a fresh decode of
// its folder), checked against the first pass member for member.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sevenzip/sevenzip.h"

namespace {

constexpr size_t CAPACITY = 47024;

struct Outcome {
    SevenZipResult result;
    std::vector<uint8_t> bytes;
};

Outcome extract(SevenZipPass& pass, SevenZipReader& reader, size_t i) {
    std::vector<uint8_t> buffer(CAPACITY);
    size_t produced = 0;
    SevenZipResult r = sevenzip_extract(pass, i, buffer, produced);
    if (r == SevenZipResult::OK) {
        if (produced != reader.members[i].size) std::abort();
    } else if (produced != 0 || reader.detail.empty()) {
        std::abort();
    }
    buffer.resize(produced);
    return {r, buffer};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SevenZipReader reader;
    SevenZipResult opened = sevenzip_open_source(reader, memory_byte_source(data, size), "fuzz.7z");
    if (opened != SevenZipResult::OK) {
        if (reader.detail.empty() || !reader.members.empty()) std::abort();
        return 0;
    }
    // The tables stay in proportion to the input.
    if (reader.members.size() > size + 64 || reader.folders.size() > size + 64) std::abort();
    std::vector<size_t> wanted;
    for (size_t i = 0; i < reader.members.size(); ++i) {
        const SevenZipMember& m = reader.members[i];
        if (m.folder != SEVENZIP_NO_FOLDER && m.folder >= reader.folders.size()) std::abort();
        if (m.size <= CAPACITY) wanted.push_back(i);
    }
    const uint64_t budget = reader.budget_left;
    SevenZipPass pass;
    sevenzip_pass_start(pass, reader, wanted);
    std::vector<Outcome> first;
    for (size_t i = 0; i < reader.members.size(); ++i) first.push_back(extract(pass, reader, i));
    if (reader.budget_left > budget) std::abort();

    // Falling order decodes afresh; an earlier result that was not about
    // the budget, which the first pass used up, must come out the same.
    SevenZipPass again;
    sevenzip_pass_start(again, reader, wanted);
    for (size_t i = reader.members.size(); i-- > 0;) {
        Outcome o = extract(again, reader, i);
        if (o.result == SevenZipResult::OVER_BUDGET || first[i].result == SevenZipResult::OVER_BUDGET) continue;
        if (o.result != first[i].result || o.bytes != first[i].bytes) std::abort();
    }
    return 0;
}
