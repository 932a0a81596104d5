// Fuzz target: the RAR reader and decoder over bytes in memory. The archive
// is listed, every member extracted by name (a solid chain decodes every
// member before the one asked for), and the one-pass extraction of every
// index checked against extraction by name, member for member.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "rar/rar.h"

namespace {

struct Extracted {
    RarResult result = RarResult::NOT_FOUND;
    RarExtraction e;
};

bool same(const Extracted& a, const Extracted& b) {
    return a.result == b.result && a.e.produced == b.e.produced && a.e.output == b.e.output;
}

void check(const Extracted& x, const RarEntry& entry) {
    if (x.e.output.size() != x.e.produced) std::abort();
    // Only a processed member gives bytes, and memory follows what is
    // produced, never more than the header says.
    if (x.result != RarResult::OK && !x.e.output.empty()) std::abort();
    if (x.e.produced > entry.unp_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource source = memory_byte_source(data, size);
    RarList list;
    RarResult listed = rar_list(source, list);
    if (listed == RarResult::NOT_RAR && !list.empty()) std::abort();
    // The listing cannot hold more entries than the input has headers.
    if (list.size() > size / 7 + 1) std::abort();

    std::unordered_map<std::string, size_t> first;
    std::vector<Extracted> by_name(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name.size() > RAR_NAME_MAX) std::abort();
        if (!first.emplace(rar_name_key(list[i].name), i).second) continue;
        by_name[i].result = rar_extract(source, list[i].name, by_name[i].e);
        check(by_name[i], list[i]);
    }

    RarPass pass;
    rar_pass_start(pass, source);
    for (size_t i = 0; i < list.size(); ++i) {
        Extracted result;
        result.result = rar_pass_extract(pass, i, result.e);
        check(result, list[i]);
        auto f = first.find(rar_name_key(list[i].name));
        if (f != first.end() && f->second == i && !same(result, by_name[i])) std::abort();
    }
    // Asking again from the start decodes the chain afresh.
    if (!list.empty()) {
        Extracted again;
        again.result = rar_pass_extract(pass, 0, again.e);
        check(again, list[0]);
        if (!same(again, by_name[0])) std::abort();
    }
    return 0;
}
