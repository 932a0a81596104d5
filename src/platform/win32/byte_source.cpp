// Byte sources on Windows: positioned reads from an open file (ReadFile at
// an offset, so no shared file position matters), and the descriptors of
// gzip streams, opened under their wide names.
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <zlib.h>

#include "platform/host_layer.h"
#include "platform/win32/platform_internal.h"

void close_source_handle(intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

ReadResult read_source_handle(intptr_t handle, uint64_t offset, unsigned char* out, size_t n) {
    ReadResult result;
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    while (result.count < n) {
        uint64_t at = offset + result.count;
        if (at > uint64_t(INT64_MAX)) {
            result.outcome = ReadOutcome::SEEK_ERROR;
            return result;
        }
        OVERLAPPED position = {};
        position.Offset = DWORD(at & 0xFFFFFFFFu);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD want = DWORD(std::min<size_t>(n - result.count, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h, out + result.count, want, &got, &position)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) {
                result.outcome = ReadOutcome::END_OF_DATA;
                return result;
            }
            result.outcome = error == ERROR_INVALID_PARAMETER || error == ERROR_NEGATIVE_SEEK
                                 ? ReadOutcome::SEEK_ERROR
                                 : ReadOutcome::READ_ERROR;
            return result;
        }
        if (got == 0) {
            result.outcome = ReadOutcome::END_OF_DATA;
            return result;
        }
        result.count += got;
    }
    return result;
}

// A plain file only: a device or a directory named like an archive is no
// source of bytes.
static UniqueHandle open_plain(const std::string& path) {
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return UniqueHandle();
    return open_plain_for_reading(full);
}

ByteSource open_byte_source(const std::string& path) {
    ByteSource source;
    UniqueHandle h = open_plain(path);
    if (!h) return source;
    LARGE_INTEGER size;
    source.size_known_ = ::GetFileSizeEx(h.get(), &size) != 0 && size.QuadPart >= 0;
    source.handle_ = reinterpret_cast<intptr_t>(h.release());
    source.size_ = source.size_known_ ? uint64_t(size.QuadPart) : 0;
    return source;
}

// zlib reads from a C runtime descriptor made from the handle, so the wide
// name is resolved here and zlib never sees it.
GzipStream open_gzip_stream(const std::string& path) {
    GzipStream stream;
    UniqueRuntimeFd fd = runtime_descriptor(open_plain(path), _O_RDONLY | _O_BINARY);
    if (!fd) return stream;
    stream.state_ = ::gzdopen(fd.get(), "rb");
    if (stream.state_ != nullptr) (void)fd.release();   // the stream closes it
    return stream;
}
