// File: an open file owned by one object. Text reads fold CR LF to LF;
// "w"/"wb" write to a hidden temporary file that takes the target's name
// only when close() finds every write and the flush to disk successful;
// one dropped without close() is removed.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_layer.h"
#include "platform/posix/platform_internal.h"

// A file dropped without close(): a rewrite is thrown away, so a writer
// that gave up halfway never publishes a cut file; what was appended or
// written in place stays, as it would after a kill.
void File::discard() {
    if (fp_ == nullptr) return;
    std::fclose(fp_);
    fp_ = nullptr;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    text_read_ = false;
    failed_ = false;
    append_ = false;
    text_append_ = false;
    temp_path_.clear();
    final_path_.clear();
}

size_t File::read(void* buffer, size_t n) {
    if (fp_ == nullptr) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (text_read_) return read_text(fp_, out, n);
    size_t count = 0;
    while (count < n) {
        size_t got = std::fread(out + count, 1, n - count, fp_);
        count += got;
        if (got == 0 || count == n) {
            if (count < n && std::ferror(fp_) && errno == EINTR) {
                std::clearerr(fp_);
                continue;
            }
            break;
        }
    }
    return count;
}

bool File::write(const void* data, size_t n) {
    if (fp_ == nullptr || append_) return false;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        size_t put = std::fwrite(in + done, 1, n - done, fp_);
        done += put;
        if (done < n) {
            if (std::ferror(fp_) && errno == EINTR) {
                std::clearerr(fp_);
                continue;
            }
            failed_ = true;
            return false;
        }
    }
    return true;
}

// Unbuffered, so that each record reaches the file in one piece or is
// taken back at once, and a killed run leaves no part of one in a buffer.
bool File::append_record(std::string_view record) {
    if (fp_ == nullptr || !append_ || failed_) return false;
    const int fd = fileno(fp_);
    size_t done = 0;
    while (done < record.size()) {
        const size_t want = append_room(record.size() - done);
        ssize_t put = -1;
        if (want > 0)
            put = ::write(fd, record.data() + done, want);
        else
            errno = ENOSPC;
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // The descriptor appends, so it stands just past this record's
            // part: everything from the record's start goes again.
            if (done > 0) {
                const off_t end = ::lseek(fd, 0, SEEK_CUR);
                if (end >= off_t(done)) {
                    int cut;
                    do {
                        cut = ::ftruncate(fd, end - off_t(done));
                    } while (cut != 0 && errno == EINTR);
                }
            }
            failed_ = true;
            return false;
        }
        done += size_t(put);
        take_append_room(size_t(put));
    }
    return true;
}

bool File::seek(int64_t offset, int whence) {
    // An offset the system's file positions cannot hold is not cut.
    if (fp_ == nullptr || int64_t(off_t(offset)) != offset) return false;
    return ::fseeko(fp_, off_t(offset), whence) == 0;
}

bool File::close() {
    if (fp_ == nullptr) return false;
    bool ok = !failed_;
    if (!temp_path_.empty()) {
        // The data must be on disk before the new file takes the name.
        if (std::fflush(fp_) != 0 || std::ferror(fp_) || (ok && !fsync_retrying(fileno(fp_)))) ok = false;
    } else if (std::ferror(fp_)) {
        ok = false;
    }
    if (std::fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
    if (!temp_path_.empty()) {
        // The one place a rename may replace: the target is the file this
        // object was opened to rewrite. A link that has taken the name since
        // the open keeps its place.
        if (ok && names_link(AT_FDCWD, final_path_)) ok = false;
        if (ok && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) ok = false;
        if (!ok) {
            ::unlink(temp_path_.c_str());
        } else {
            // So that the new name, too, survives a crash. The file already
            // holds its name whatever this gives, so a failure changes nothing.
            sync_directory(parent_directory(final_path_));
        }
    }
    text_read_ = false;
    failed_ = false;
    append_ = false;
    text_append_ = false;
    temp_path_.clear();
    final_path_.clear();
    return ok;
}

// A stream that takes over the descriptor; nullptr (the descriptor closed)
// when none can be made.
static std::FILE* stream_on(UniqueFd fd, const char* stdio_mode) {
    std::FILE* fp = ::fdopen(fd.get(), stdio_mode);
    if (fp != nullptr) (void)fd.release();
    return fp;
}

// Opens the existing non-regular file `target` (a device) for writing where
// it is, as the standard streams would. Non-blocking open, so that a pipe
// without a reader is refused instead of hanging the run.
static std::FILE* open_in_place(const std::string& target) {
    UniqueFd fd;
    do {
        fd.reset(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) return nullptr;
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return stream_on(std::move(fd), "wb");
}

// Opens a new hidden file beside `target` for writing, with the target's
// permissions if it exists. Returns the stream and sets temp, or nullptr.
// A target that could not be opened for writing itself (a directory, a
// file without write permission) is refused as the standard streams would
// refuse it, and a target that is not a regular file is never replaced:
// it is written in place and `temp` stays empty. A symbolic link in the
// target's place is refused (ELOOP): neither it nor what it names changes.
static std::FILE* open_temp_beside(const std::string& target, std::string& temp) {
    struct stat st;
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return nullptr;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) return open_in_place(target);
    // A file nobody may write is read-only to everyone, root included, as a
    // read-only file is on Windows: the replacing rename would not ask.
    if (exists && (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
        errno = EACCES;
        return nullptr;
    }
    UniqueFd fd = create_temp_beside(target, temp);
    if (!fd) return nullptr;
    if (exists) ::fchmod(fd.get(), st.st_mode & 07777);
    std::FILE* fp = stream_on(std::move(fd), "wb");
    if (fp == nullptr) {
        ::unlink(temp.c_str());
        temp.clear();
    }
    return fp;
}

// Opens a plain file only. A directory is not a file that can be opened, as
// on Windows; a pipe or device named like one of our files would block the
// run or swallow its output, so those are refused too. The open itself does
// not wait (a pipe without a writer would), and waiting is turned back on
// for the file once it is known to be plain.
static std::FILE* open_regular(const std::string& native, int flags, const char* stdio_mode) {
    UniqueFd fd;
    do {
        fd.reset(::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    } while (!fd && errno == EINTR);
    if (!fd) return nullptr;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd.get(), F_SETFL, flags & O_APPEND) != 0)
        return nullptr;
    return stream_on(std::move(fd), stdio_mode);
}

// Why an open for writing failed, as open_file reports it: ELOOP from
// O_NOFOLLOW (or the rewrite's own check) meeting a link in the file's
// place, rather than a loop of links on the way to it.
static uint32_t open_error(const std::string& native, int error) {
    return error == ELOOP && names_link(AT_FDCWD, native) ? ERROR_STOPPED_ON_SYMLINK : ERROR_OTHER;
}

File open_file(const std::string& path, const char* mode, uint32_t* error) {
    File file;
    errno = 0;
    std::string native = to_native_path(path);
    std::string_view m = mode != nullptr ? mode : "";
    if (m == "r" || m == "rb") {
        file.fp_ = open_regular(native, O_RDONLY, "rb");
        file.text_read_ = m == "r";
    } else if (m == "a" || m == "ab") {
        file.fp_ = open_regular(native, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, "ab");
        file.append_ = file.fp_ != nullptr;
        file.text_append_ = file.append_ && m == "a";
    } else if (m == "w" || m == "wb") {
        std::string temp;
        file.fp_ = open_temp_beside(native, temp);
        if (file.fp_ != nullptr && !temp.empty()) {
            file.temp_path_ = temp;
            file.final_path_ = native;
        }
    }
    bool reading = m == "r" || m == "rb";
    if (error != nullptr) *error = file.fp_ != nullptr ? PLATFORM_OK : reading ? ERROR_OTHER : open_error(native, errno);
    return file;
}
