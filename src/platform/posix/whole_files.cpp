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
#include <sys/uio.h>
#include <unistd.h>

#include "platform/posix/unique_fd.h"

namespace {

// Files opened ahead by read_ahead, oldest first, each with the name it
// was opened by in the current directory.
struct OpenedAhead {
    std::string name;
    UniqueFd fd;
    struct stat st;   // as the open found it
};
std::deque<OpenedAhead> opened_ahead;

// More than the walk's window ever holds; a caller that never reads what it
// asked for cannot pile descriptors up past it.
constexpr size_t OPENED_AHEAD_LIMIT = 64;

UniqueFd open_for_reading(const std::string& path) {
    UniqueFd fd;
    do {
        fd.reset(::open(to_native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    return fd;
}

// Whether the last file read without being asked for ahead was in the
// page cache already: then reading ahead would only cost calls.
bool cache_warm = true;

// The descriptor read_ahead opened for path, handed over with what its
// open found, or none.
UniqueFd take_opened_ahead(const std::string& path, struct stat& st) {
    for (auto it = opened_ahead.begin(); it != opened_ahead.end(); ++it) {
        if (it->name != path) continue;
        UniqueFd fd = std::move(it->fd);
        st = it->st;
        opened_ahead.erase(it);
        return fd;
    }
    return UniqueFd();
}

}  // namespace

bool read_ahead_helps() { return !cache_warm; }

// Every so many files one is left to be read as it comes, so that its read
// tells again whether the cache holds what the walk reads.
constexpr unsigned PROBE_EVERY = 32;
static unsigned asked_since_probe = 0;

bool read_ahead(const std::string& name, const SizeRange& accept, uint32_t& size) {
    if (opened_ahead.size() >= OPENED_AHEAD_LIMIT) return false;
    if (++asked_since_probe >= PROBE_EVERY) {
        asked_since_probe = 0;
        return false;
    }
    UniqueFd fd = open_for_reading(name);
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    if (size < accept.min_size || size > accept.max_size) return false;
#if defined(POSIX_FADV_WILLNEED)
    ::posix_fadvise(fd.get(), 0, off_t(std::min(uint64_t(st.st_size), uint64_t(accept.max_size))),
                    POSIX_FADV_WILLNEED);
#endif
    try {
        opened_ahead.push_back({name, std::move(fd), st});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void drop_read_ahead() { opened_ahead.clear(); }

// The open does not wait (a pipe without a writer would), and a plain file
// ignores the non-blocking flag, so it need not be turned off again. Only
// as many bytes as the descriptor's size promises are asked for, so a file
// shorter than the buffer needs no second read to find its end.
WholeFileResult read_whole_file(const std::string& path, std::span<uint8_t> buffer, const SizeRange* accept) {
    WholeFileResult result;
    struct stat st;
    UniqueFd file = opened_ahead.empty() ? UniqueFd() : take_opened_ahead(path, st);
    const bool asked_ahead = bool(file);
    if (!asked_ahead) file = open_for_reading(path);
    const int fd = file.get();
    if (!file || (!asked_ahead && ::fstat(fd, &st) != 0) || !S_ISREG(st.st_mode)) {
        result.outcome = WholeFileOutcome::NOT_OPENED;
        return result;
    }
    result.size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    result.one_name = st.st_nlink == 1;
    if (accept != nullptr && (result.size < accept->min_size || result.size > accept->max_size)) {
        result.outcome = WholeFileOutcome::OUT_OF_RANGE;
        return result;
    }
    // A file over 4 GiB is taken at its low 32 bits, as listings give it.
    size_t want = std::min<uint64_t>(accept != nullptr ? result.size : uint64_t(st.st_size), buffer.size());
#if defined(RWF_NOWAIT)
    // A read that takes only what the cache holds tells, at no extra call
    // when it does hold it all, whether the walk is reading from memory.
    if (!asked_ahead && want > 0) {
        struct iovec piece = {buffer.data(), want};
        ssize_t got = ::preadv2(fd, &piece, 1, 0, RWF_NOWAIT);
        cache_warm = got == ssize_t(want);
        if (got > 0) result.count = size_t(got);
        if (got > 0 && size_t(got) < want && ::lseek(fd, off_t(got), SEEK_SET) != off_t(got)) result.count = 0;
    }
#endif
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
