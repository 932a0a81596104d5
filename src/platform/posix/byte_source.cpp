// Byte sources: positioned reads from an open file (pread, so no shared
// file position) or from a block in memory with optional injected faults.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
    if (handle_ >= 0) ::close(int(handle_));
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
    // Offsets the system cannot take (off_t is signed) are a failed seek.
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
    while (result.count < n) {
        ssize_t got = ::pread(int(handle_), out + result.count, n - result.count,
                              off_t(offset + result.count));
        if (got < 0) {
            if (errno == EINTR) continue;
            result.outcome = errno == EINVAL ? ReadOutcome::SEEK_ERROR : ReadOutcome::READ_ERROR;
            return result;
        }
        if (got == 0) {
            result.outcome = ReadOutcome::END_OF_DATA;
            return result;
        }
        result.count += size_t(got);
    }
    return result;
}

// Opens a plain file only, without waiting: a pipe named like an archive
// would block the run for ever.
static int open_regular_descriptor(const std::string& path, struct stat& st) {
    std::string native = to_native_path(path);
    int fd;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ByteSource open_byte_source(const std::string& path) {
    ByteSource source;
    struct stat st;
    int fd = open_regular_descriptor(path, st);
    if (fd < 0) return source;
    source.handle_ = fd;
    source.size_known_ = st.st_size >= 0;
    source.size_ = source.size_known_ ? uint64_t(st.st_size) : 0;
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

gzFile_s* open_gz_file(const std::string& path) {
    struct stat st;
    int fd = open_regular_descriptor(path, st);
    if (fd < 0) return nullptr;
    gzFile file = ::gzdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}
