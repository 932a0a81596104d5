// Reading a small file whole in one go: the loose-image path of the walk,
// one open, the size from the handle, one read, one close.
#include "platform/platform.h"

#include <algorithm>

#include "platform/win32/platform_internal.h"

WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer) {
    WholeFileResult result;
    std::wstring full;
    HANDLE h = system_path(path, full) == PathCheck::OK ? open_plain_for_reading(full) : INVALID_HANDLE_VALUE;
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !::GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        result.outcome = WholeFileOutcome::NOT_OPENED;
        return result;
    }
    size_t want = size_t(std::min<uint64_t>(uint64_t(size.QuadPart), buffer.size()));
    while (result.count < want) {
        DWORD got = 0;
        DWORD ask = DWORD(std::min<size_t>(want - result.count, 1u << 30));
        if (!::ReadFile(h, buffer.data() + result.count, ask, &got, nullptr)) {
            result.outcome = WholeFileOutcome::READ_ERROR;
            ::CloseHandle(h);
            return result;
        }
        if (got == 0) break;   // it shrank since the size was taken
        result.count += got;
    }
    ::CloseHandle(h);
    if (result.count < buffer.size()) result.outcome = WholeFileOutcome::SHORT;
    return result;
}
