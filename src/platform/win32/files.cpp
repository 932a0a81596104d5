// File: an open file owned by one object, on C runtime streams made from
// wide-named handles. Text reads fold CR LF to LF; text writes ("w", "a")
// write CR LF; "w"/"wb" write to a hidden temporary file that replaces the
// target only when close() finds every write and the flush to disk sound;
// one dropped without close() is removed.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>

#include "platform/host_layer.h"
#include "platform/win32/platform_internal.h"

// A file dropped without close(): a rewrite is thrown away, so a writer
// that gave up halfway never publishes a cut file; what was appended or
// written in place stays, as it would after a kill.
void File::discard() {
    if (fp_ == nullptr) return;
    std::fclose(fp_);
    fp_ = nullptr;
    if (!temp_path_.empty()) {
        std::wstring temp;
        if (widen(temp_path_, temp)) ::DeleteFileW(temp.c_str());
    }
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
    return std::fread(out, 1, n, fp_);
}

bool File::write(const void* data, size_t n) {
    if (fp_ == nullptr || append_) return false;
    if (n > 0 && std::fwrite(data, 1, n, fp_) != n) {
        failed_ = true;
        return false;
    }
    return true;
}

// Written on the handle, past the C runtime's buffer, so that each record
// reaches the file in one piece or is taken back at once.
bool File::append_record(std::string_view record) {
    if (fp_ == nullptr || !append_ || failed_) return false;
    std::string crlf;
    if (text_append_) {
        crlf.reserve(record.size() + 16);
        for (char c : record) {
            if (c == '\n') crlf.push_back('\r');
            crlf.push_back(c);
        }
        record = crlf;
    }
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(fp_)));
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(h, LARGE_INTEGER{}, &start, FILE_END)) {
        failed_ = true;
        return false;
    }
    size_t done = 0;
    while (done < record.size()) {
        const size_t left = record.size() - done;
        const DWORD want = DWORD(append_room(left < (size_t(1) << 30) ? left : (size_t(1) << 30)));
        DWORD put = 0;
        if (want == 0 || !::WriteFile(h, record.data() + done, want, &put, nullptr) || put == 0) {
            if (done > 0 && ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(h);
            failed_ = true;
            return false;
        }
        done += put;
        take_append_room(put);
    }
    return true;
}

bool File::seek(int64_t offset, int whence) {
    return fp_ != nullptr && ::_fseeki64(fp_, offset, whence) == 0;
}

bool File::close() {
    if (fp_ == nullptr) return false;
    bool ok = !failed_;
    if (!temp_path_.empty()) {
        // The data must be on disk before the new file takes the name.
        HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(fp_)));
        if (std::fflush(fp_) != 0 || std::ferror(fp_) || (ok && !::FlushFileBuffers(h))) ok = false;
    } else if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
        ok = false;
    }
    if (std::fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
    if (!temp_path_.empty()) {
        std::wstring temp, target;
        widen(temp_path_, temp);
        widen(final_path_, target);
        if (ok) {
            // The new file takes the old one's attributes, or none: the
            // temporary file's hidden mark must not pass to the list.
            DWORD old = ::GetFileAttributesW(target.c_str());
            DWORD keep = old == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                        : (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
                                                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
            if (keep == 0) keep = FILE_ATTRIBUTE_NORMAL;
            ::SetFileAttributesW(temp.c_str(), keep);
            // A link swapped in since the open keeps its place.
            ok = !is_name_surrogate(target) &&
                 ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        }
        if (!ok) ::DeleteFileW(temp.c_str());
    }
    text_read_ = false;
    failed_ = false;
    append_ = false;
    text_append_ = false;
    temp_path_.clear();
    final_path_.clear();
    return ok;
}

// A C runtime stream on an open handle; the handle is closed on failure.
static std::FILE* stream_from_handle(UniqueHandle h, int flags, const char* mode) {
    UniqueRuntimeFd fd = runtime_descriptor(std::move(h), flags);
    if (!fd) return nullptr;
    std::FILE* fp = ::_fdopen(fd.get(), mode);
    if (fp != nullptr) (void)fd.release();   // the stream closes it
    return fp;
}

// Whether a refused name is a device (CON, NUL, ...), not a name with a
// trailing dot or blank.
static bool is_device_name(const std::string& path) {
    std::wstring wide;
    if (!widen(path, wide) || wide.empty()) return false;
    size_t slash = wide.find_last_of(L"\\/");
    std::wstring last = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    return !last.empty() && last.back() != L'.' && last.back() != L' ' && refused_name(last);
}

// Opens an existing device for writing where it is, as the standard
// streams would.
static std::FILE* open_device(const std::string& path, bool text) {
    std::wstring wide;
    widen(path, wide);
    UniqueHandle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return stream_from_handle(std::move(h), _O_WRONLY | (text ? _O_TEXT : _O_BINARY), text ? "w" : "wb");
}

// Opens or creates a file to append to, never through a symbolic link or
// junction in its place: the open itself does not follow one, and what it
// opened is checked on the handle. Another kind of reparse point is opened
// again the ordinary way, as the file it stands for.
static UniqueHandle open_for_append(const std::wstring& full, bool& link) {
    UniqueHandle h(::CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return h;
    const ReparseKind kind = reparse_kind(h.get());
    if (kind != ReparseKind::NONE) {
        h.reset();
        if (kind == ReparseKind::NAME_SURROGATE) {
            link = true;
            return h;
        }
        h.reset(::CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    return h;
}

File open_file(const std::string& path, const char* mode, uint32_t* error) {
    File file;
    std::string_view m = mode != nullptr ? mode : "";
    bool link = false;
    // Writing; a link in the file's place sets `link` and opens nothing.
    auto open_for_writing = [&]() {
        bool text = m == "a" || m == "w";
        std::wstring full;
        PathCheck check = system_path(path, full, true);
        if (check == PathCheck::REFUSED_NAME && is_device_name(path)) {
            file.fp_ = open_device(path, text);
            return;
        }
        if (check != PathCheck::OK) return;
        DWORD attributes = ::GetFileAttributesW(full.c_str());
        bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_name_surrogate(full)) {
            link = true;
            return;
        }
        // A directory or a read-only file is refused, as the standard
        // streams would refuse it, before anything is written.
        if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return;
        if (m == "a" || m == "ab") {
            UniqueHandle h = open_for_append(full, link);
            if (h && ::GetFileType(h.get()) != FILE_TYPE_DISK) return;
            file.fp_ = stream_from_handle(std::move(h), _O_WRONLY | _O_APPEND | (text ? _O_TEXT : _O_BINARY),
                                          text ? "a" : "ab");
            file.append_ = file.fp_ != nullptr;
            file.text_append_ = file.append_ && text;
            return;
        }
        std::wstring temp;
        file.fp_ = stream_from_handle(create_temp_beside(full, temp), _O_WRONLY | (text ? _O_TEXT : _O_BINARY),
                                      text ? "w" : "wb");
        if (file.fp_ == nullptr) {
            if (!temp.empty()) ::DeleteFileW(temp.c_str());
            return;
        }
        file.temp_path_ = narrow(temp);
        file.final_path_ = narrow(full);
    };
    if (m == "r" || m == "rb") {
        std::wstring full;
        if (system_path(path, full) == PathCheck::OK) {
            file.fp_ = stream_from_handle(open_plain_for_reading(full), _O_RDONLY | _O_BINARY, "rb");
            file.text_read_ = m == "r";
        }
    } else if (m == "a" || m == "ab" || m == "w" || m == "wb") {
        open_for_writing();
    }
    if (error != nullptr) *error = file ? PLATFORM_OK : link ? ERROR_STOPPED_ON_SYMLINK : ERROR_OTHER;
    return file;
}
