// Gzip streams, the part every system shares: zlib's gzip reader on a
// descriptor that the host's layer opened, so zlib never resolves a name.
#include "platform/platform.h"

#include <utility>

#include <zlib.h>

GzipStream::GzipStream(GzipStream&& other) noexcept { *this = std::move(other); }

GzipStream& GzipStream::operator=(GzipStream&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

GzipStream::~GzipStream() { close(); }

int GzipStream::read(void* buffer, unsigned n) {
    if (state_ == nullptr) return -1;
    return ::gzread(static_cast<gzFile>(state_), buffer, n);
}

void GzipStream::close() {
    if (state_ != nullptr) ::gzclose(static_cast<gzFile>(state_));
    state_ = nullptr;
}
