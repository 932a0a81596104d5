// Reading a small file whole in one go: the loose-image path of the walk,
// one open, the size from the handle, one read, one close.
#include "platform/platform.h"

#include <algorithm>

#include "platform/win32/platform_internal.h"

WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer, const SizeRange* accept) {
    WholeFileResult result;
    std::wstring full;
    UniqueHandle h = system_path(path, full) == PathCheck::OK ? open_plain_for_reading(full) : UniqueHandle();
    LARGE_INTEGER size;
    if (!h || !::GetFileSizeEx(h.get(), &size) || size.QuadPart < 0) {
        result.outcome = WholeFileOutcome::NOT_OPENED;
        return result;
    }
    result.size = uint32_t(uint64_t(size.QuadPart) & 0xFFFFFFFFu);
    if (accept != nullptr && (result.size < accept->min_size || result.size > accept->max_size)) {
        result.outcome = WholeFileOutcome::OUT_OF_RANGE;
        return result;
    }
    // A file over 4 GiB is taken at its low 32 bits when a range was
    // asked for, as listings give it.
    uint64_t have = accept != nullptr ? uint64_t(result.size) : uint64_t(size.QuadPart);
    size_t want = size_t(std::min<uint64_t>(have, buffer.size()));
    while (result.count < want) {
        DWORD got = 0;
        DWORD ask = DWORD(std::min<size_t>(want - result.count, 1u << 30));
        if (!::ReadFile(h.get(), buffer.data() + result.count, ask, &got, nullptr)) {
            result.outcome = WholeFileOutcome::READ_ERROR;
            return result;
        }
        if (got == 0) break;   // it shrank since the size was taken
        result.count += got;
    }
    if (result.count < buffer.size()) result.outcome = WholeFileOutcome::SHORT;
    return result;
}

// Windows offers no request to read a file ahead that leaves the file and
// its later open as they were, so nothing is started.
bool read_ahead_helps() { return false; }

bool read_ahead(const std::string&, const SizeRange&, uint32_t&) { return false; }

void drop_read_ahead() {}
