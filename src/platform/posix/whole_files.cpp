// Reading a small file whole in one go: the loose-image path of the walk,
// where each call saved counts across hundreds of thousands of files.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a descriptor for the length of one read.
struct Descriptor {
    int fd = -1;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The open does not wait (a pipe without a writer would), and a plain file
// ignores the non-blocking flag, so it need not be turned off again. Only
// as many bytes as the descriptor's size promises are asked for, so a file
// shorter than the buffer needs no second read to find its end.
WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer, const SizeRange* accept) {
    WholeFileResult result;
    int fd;
    do {
        fd = ::open(to_native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    Descriptor file(fd);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.outcome = WholeFileOutcome::NOT_OPENED;
        return result;
    }
    result.size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    if (accept != nullptr && (result.size < accept->min_size || result.size > accept->max_size)) {
        result.outcome = WholeFileOutcome::OUT_OF_RANGE;
        return result;
    }
    // A file over 4 GiB is taken at its low 32 bits, as listings give it.
    size_t want = std::min<uint64_t>(accept != nullptr ? result.size : uint64_t(st.st_size), buffer.size());
    while (result.count < want) {
        ssize_t got = ::read(fd, buffer.data() + result.count, want - result.count);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.outcome = WholeFileOutcome::READ_ERROR;
            return result;
        }
        if (got == 0) break;   // it shrank since the size was taken
        result.count += size_t(got);
    }
    if (result.count < buffer.size()) result.outcome = WholeFileOutcome::SHORT;
    return result;
}
