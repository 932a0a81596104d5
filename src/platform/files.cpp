// File objects: moving and dropping them, reading text and writing text,
// which every system does alike; opening, reading and writing bytes,
// seeking and closing are the host layer's.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/host_layer.h"
#include "platform/test_seams.h"

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        discard();
        fp_ = other.fp_;
        text_read_ = other.text_read_;
        failed_ = other.failed_;
        append_ = other.append_;
        text_append_ = other.text_append_;
        temp_path_ = std::move(other.temp_path_);
        final_path_ = std::move(other.final_path_);
        other.fp_ = nullptr;
        other.text_read_ = false;
        other.failed_ = false;
        other.append_ = false;
        other.text_append_ = false;
        other.temp_path_.clear();
        other.final_path_.clear();
    }
    return *this;
}

File::~File() { discard(); }

bool File::write_text(std::string_view text) { return write(text.data(), text.size()); }

namespace {
uint64_t append_room_left = UINT64_MAX;
}

void limit_append_room_for_testing(uint64_t bytes) { append_room_left = bytes; }

size_t append_room(size_t want) { return append_room_left < want ? size_t(append_room_left) : want; }

void take_append_room(size_t put) {
    if (append_room_left != UINT64_MAX) append_room_left -= put < append_room_left ? put : append_room_left;
}

// getc that retries when a signal interrupts the read.
static int getc_retrying(std::FILE* fp) {
    for (;;) {
        int c = std::getc(fp);
        if (c != EOF || !std::ferror(fp) || errno != EINTR) return c;
        std::clearerr(fp);
    }
}

// One character as the open mode delivers it: in text mode a CR directly
// followed by LF reads as LF, wherever the two fall in the caller's reads;
// a lone CR stays. EOF at the end or on error.
int next_char(std::FILE* fp, bool text) {
    int c = getc_retrying(fp);
    if (c != '\r' || !text) return c;
    int following = getc_retrying(fp);
    if (following == '\n') return '\n';
    if (following != EOF) std::ungetc(following, fp);
    return '\r';
}

size_t read_text(std::FILE* fp, unsigned char* out, size_t n) {
    size_t count = 0;
    while (count < n) {
        int c = next_char(fp, true);
        if (c == EOF) break;
        out[count++] = static_cast<unsigned char>(c);
    }
    return count;
}

bool File::read_line(std::string& line, size_t max_chars) {
    line.clear();
    if (fp_ == nullptr || max_chars == 0) return false;
    while (line.size() < max_chars) {
        int c = next_char(fp_, text_read_);
        if (c == EOF) {
            // Like fgets: a read error loses the line; the end of the file
            // after some characters still gives them.
            if (std::ferror(fp_)) return false;
            break;
        }
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

