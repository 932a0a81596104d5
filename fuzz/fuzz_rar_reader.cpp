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

bool same(const RarExtraction& a, const RarExtraction& b) {
    return a.found == b.found && a.produced == b.produced && a.unsupported_version == b.unsupported_version &&
           a.output == b.output;
}

void check(const RarExtraction& e, const RarEntry& entry) {
    if (e.output.size() != e.produced) std::abort();
    // Memory follows what is produced, and never more than the header says.
    if (e.found && e.produced > entry.unp_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource source = memory_byte_source(data, size);
    RarList list;
    int count = rar_list(source, list);
    if (count < 0 || size_t(count) != list.size()) std::abort();
    // The listing cannot hold more entries than the input has headers.
    if (list.size() > size / 7 + 1) std::abort();

    std::unordered_map<std::string, size_t> first;
    std::vector<RarExtraction> by_name(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name.size() > RAR_NAME_MAX) std::abort();
        if (!first.emplace(rar_name_key(list[i].name), i).second) continue;
        rar_extract(source, list[i].name, by_name[i]);
        check(by_name[i], list[i]);
    }

    RarPass pass;
    rar_pass_start(pass, source, list);
    for (size_t i = 0; i < list.size(); ++i) {
        RarExtraction result;
        rar_pass_extract(pass, i, result);
        check(result, list[i]);
        auto f = first.find(rar_name_key(list[i].name));
        if (f != first.end() && f->second == i && !same(result, by_name[i])) std::abort();
    }
    // Asking again from the start decodes the chain afresh.
    if (!list.empty()) {
        RarExtraction again;
        rar_pass_extract(pass, 0, again);
        check(again, list[0]);
        if (!same(again, by_name[0])) std::abort();
    }
    rar_free_list(list);
    return 0;
}
