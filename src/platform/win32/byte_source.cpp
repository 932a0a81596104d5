// Byte sources: positioned reads from an open file (ReadFile at an offset,
// so no shared file position matters) or from a block in memory with
// optional injected faults.
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <zlib.h>

#include "platform/win32/platform_internal.h"

ByteSource::ByteSource(ByteSource&& other) noexcept { *this = std::move(other); }

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        memory_ = other.memory_;
        size_ = other.size_;
        size_known_ = other.size_known_;
        faults_ = other.faults_;
        other.handle_ = -1;
        other.memory_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

ByteSource::~ByteSource() { close(); }

void ByteSource::close() {
    if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    memory_ = nullptr;
    size_ = 0;
}

bool ByteSource::size(int64_t& out) const {
    if (!is_open() || !size_known_ || faults_.size_unknown) return false;
    out = faults_.size_negative ? -1 : int64_t(size_);
    return true;
}

ReadResult ByteSource::read_at(uint64_t offset, void* buffer, size_t n) const {
    ReadResult result;
    if (!is_open()) {
        result.outcome = ReadOutcome::READ_ERROR;
        return result;
    }
    if (offset >= faults_.seek_error_from || offset > uint64_t(INT64_MAX)) {
        result.outcome = ReadOutcome::SEEK_ERROR;
        return result;
    }
    if (n == 0) return result;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (memory_ != nullptr) {
        uint64_t available = offset < size_ ? size_ - offset : 0;
        size_t take = size_t(std::min<uint64_t>(available, n));
        uint64_t end = n > UINT64_MAX - offset ? UINT64_MAX : offset + n;
        if (faults_.read_error_from < end) {
            uint64_t good_end = std::min<uint64_t>(faults_.read_error_from, offset + take);
            result.count = good_end > offset ? size_t(good_end - offset) : 0;
            if (result.count > 0) std::memcpy(out, memory_ + offset, result.count);
            result.outcome = ReadOutcome::READ_ERROR;
            return result;
        }
        if (take > 0) std::memcpy(out, memory_ + offset, take);
        result.count = take;
        if (take < n) result.outcome = ReadOutcome::END_OF_DATA;
        return result;
    }
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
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
static HANDLE open_plain(const std::string& path) {
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return INVALID_HANDLE_VALUE;
    return open_plain_for_reading(full);
}

ByteSource open_byte_source(const std::string& path) {
    ByteSource source;
    HANDLE h = open_plain(path);
    if (h == INVALID_HANDLE_VALUE) return source;
    LARGE_INTEGER size;
    source.handle_ = reinterpret_cast<intptr_t>(h);
    source.size_known_ = ::GetFileSizeEx(h, &size) != 0 && size.QuadPart >= 0;
    source.size_ = source.size_known_ ? uint64_t(size.QuadPart) : 0;
    return source;
}

ByteSource memory_byte_source(const uint8_t* data, size_t size, const SourceFaults& faults) {
    static const uint8_t EMPTY = 0;
    ByteSource source;
    source.memory_ = data != nullptr ? data : &EMPTY;
    source.size_ = data != nullptr ? size : 0;
    source.faults_ = faults;
    return source;
}

// zlib reads from a C runtime descriptor made from the handle, so the wide
// name is resolved here and zlib never sees it.
gzFile_s* open_gz_file(const std::string& path) {
    HANDLE h = open_plain(path);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    gzFile file = ::gzdopen(fd, "rb");
    if (file == nullptr) ::_close(fd);
    return file;
}
