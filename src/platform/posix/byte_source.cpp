// Byte sources on POSIX: positioned reads from an open file (pread, so no
// shared file position), and the descriptors of gzip streams.
#include "platform/platform.h"
#include "platform/host_layer.h"
#include "platform/posix/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

void close_source_handle(intptr_t handle) { ::close(int(handle)); }

ReadResult read_source_handle(intptr_t handle, uint64_t offset, unsigned char* out, size_t n) {
    ReadResult result;
    while (result.count < n) {
        ssize_t got = ::pread(int(handle), out + result.count, n - result.count,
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
static UniqueFd open_regular_descriptor(const std::string& path, struct stat& st) {
    std::string native = to_native_path(path);
    UniqueFd fd;
    do {
        fd.reset(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) return fd;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd.get(), F_SETFL, 0) != 0) return UniqueFd();
    return fd;
}

ByteSource open_byte_source(const std::string& path) {
    ByteSource source;
    struct stat st;
    UniqueFd fd = open_regular_descriptor(path, st);
    if (!fd) return source;
    source.handle_ = fd.release();
    source.size_known_ = st.st_size >= 0;
    source.size_ = source.size_known_ ? uint64_t(st.st_size) : 0;
    return source;
}

GzipStream open_gzip_stream(const std::string& path) {
    GzipStream stream;
    struct stat st;
    UniqueFd fd = open_regular_descriptor(path, st);
    if (!fd) return stream;
    stream.state_ = ::gzdopen(fd.get(), "rb");
    if (stream.state_ != nullptr) (void)fd.release();   // the stream closes it
    return stream;
}
