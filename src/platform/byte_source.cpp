// Byte sources, the part every system shares: moving and closing them,
// their size, the checks every read makes, and reads from memory with
// injected faults. Reads from a file go to the host's own layer.
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

#include "platform/host_layer.h"
#include "platform/test_seams.h"

// Keeps a source in one of three states: closed, backed by a host handle, or backed by a borrowed
// memory block. The memory factories set the private fields directly, a move hands them over, and
// close() returns to the closed state. read_at turns away closed sources and bad offsets first,
// then copies from memory or passes the request to the host layer.
ByteSource::ByteSource() = default;

ByteSource::ByteSource(ByteSource&& other) noexcept { *this = std::move(other); }

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        memory_ = other.memory_;
        size_ = other.size_;
        size_known_ = other.size_known_;
        faults_ = std::move(other.faults_);
        // The other source gives up its handle, so its destructor does not close the one now held
        // here.
        other.handle_ = -1;
        other.memory_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

ByteSource::~ByteSource() { close(); }

void ByteSource::close() {
    if (handle_ >= 0) close_source_handle(handle_);
    handle_ = -1;
    memory_ = nullptr;
    size_ = 0;
}

bool ByteSource::size(int64_t& out) const {
    if (!is_open() || !size_known_ || (faults_ && faults_->size_unknown)) return false;
    out = faults_ && faults_->size_negative ? -1 : int64_t(size_);
    return true;
}

ReadResult ByteSource::read_at(uint64_t offset, void* buffer, size_t n) const {
    ReadResult result;
    if (!is_open()) {
        result.outcome = ReadOutcome::READ_ERROR;
        return result;
    }
    // Offsets the system cannot take (off_t is signed) are a failed seek.
    if ((faults_ && offset >= faults_->seek_error_from) || offset > uint64_t(INT64_MAX)) {
        result.outcome = ReadOutcome::SEEK_ERROR;
        return result;
    }
    // Comes after the offset checks, so an empty read still reports a bad offset; the host layer
    // requires n > 0.
    if (n == 0) return result;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (memory_ != nullptr) {
        uint64_t available = offset < size_ ? size_ - offset : 0;
        size_t take = size_t(std::min<uint64_t>(available, n));
        // Capped, since offset + n could wrap and miss the fault. With 10 bytes, a fault at 6 and
        // 8 bytes wanted at offset 4, end is 12, good_end is 6, and 2 bytes come back with
        // READ_ERROR.
        uint64_t end = n > UINT64_MAX - offset ? UINT64_MAX : offset + n;
        if (faults_ && faults_->read_error_from < end) {
            uint64_t good_end = std::min<uint64_t>(faults_->read_error_from, offset + take);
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
    return read_source_handle(handle_, offset, out, n);
}

ByteSource memory_byte_source(const uint8_t* data, size_t size) {
    static const uint8_t EMPTY = 0;
    ByteSource source;
    // Null data still gives an open source, of length 0, because is_open() tests this pointer.
    source.memory_ = data != nullptr ? data : &EMPTY;
    source.size_ = data != nullptr ? size : 0;
    return source;
}

ByteSource memory_byte_source(const uint8_t* data, size_t size, const SourceFaults& faults) {
    ByteSource source = memory_byte_source(data, size);
    // Copied, so the caller's faults need not outlive the source, unlike the data.
    source.faults_ = std::make_unique<const SourceFaults>(faults);
    return source;
}
