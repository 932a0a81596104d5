// Byte sources on POSIX: positioned reads from an open file (pread, so no
// shared file position), and the descriptors of gzip streams.
#include "platform/platform.h"
#include "platform/host_layer.h"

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

GzipStream open_gzip_stream(const std::string& path) {
    GzipStream stream;
    struct stat st;
    int fd = open_regular_descriptor(path, st);
    if (fd < 0) return stream;
    gzFile file = ::gzdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    stream.state_ = file;
    return stream;
}
