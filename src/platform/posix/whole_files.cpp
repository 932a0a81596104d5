// Reading a small file whole in one go: the loose-image path of the walk,
// where each call saved counts across hundreds of thousands of files, and
// the reading ahead that keeps the disk busy while the walk computes.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <new>
#include <string>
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

// Files opened ahead by read_ahead, oldest first, each with the name it
// was opened by in the current directory.
struct OpenedAhead {
    std::string name;
    int fd;
};
std::deque<OpenedAhead> opened_ahead;

// More than the walk's window ever holds; a caller that never reads what it
// asked for cannot pile descriptors up past it.
constexpr size_t OPENED_AHEAD_LIMIT = 64;

int open_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(to_native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor read_ahead opened for path, handed over, or -1.
int take_opened_ahead(const std::string& path) {
    for (auto it = opened_ahead.begin(); it != opened_ahead.end(); ++it) {
        if (it->name != path) continue;
        int fd = it->fd;
        opened_ahead.erase(it);
        return fd;
    }
    return -1;
}

}  // namespace

bool read_ahead(const std::string& name, const SizeRange& accept, uint32_t& size) {
    if (opened_ahead.size() >= OPENED_AHEAD_LIMIT) return false;
    int fd = open_for_reading(name);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    if (size < accept.min_size || size > accept.max_size) {
        ::close(fd);
        return false;
    }
#if defined(POSIX_FADV_WILLNEED)
    ::posix_fadvise(fd, 0, off_t(std::min(uint64_t(st.st_size), uint64_t(accept.max_size))), POSIX_FADV_WILLNEED);
#endif
    try {
        opened_ahead.push_back({name, fd});
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    return true;
}

void drop_read_ahead() {
    for (const OpenedAhead& file : opened_ahead) ::close(file.fd);
    opened_ahead.clear();
}

// The open does not wait (a pipe without a writer would), and a plain file
// ignores the non-blocking flag, so it need not be turned off again. Only
// as many bytes as the descriptor's size promises are asked for, so a file
// shorter than the buffer needs no second read to find its end.
WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer, const SizeRange* accept) {
    WholeFileResult result;
    int fd = opened_ahead.empty() ? -1 : take_opened_ahead(path);
    if (fd < 0) fd = open_for_reading(path);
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
