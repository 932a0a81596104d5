// The format test: the byte signatures that mark a buffer as a Memotech MTX
// tape image or ROM dump. Reads the buffer only.
#include <cstring>

#include "scan/scan.h"

namespace {

// True when text stands at offset inside the buffer, byte for byte.
bool text_at(const uint8_t* buffer, size_t size, size_t offset, const char* text) {
    size_t length = std::strlen(text);
    return offset <= size && length <= size - offset && std::memcmp(buffer + offset, text, length) == 0;
}

}  // namespace

// Identification only calls this with at least 3000 bytes, but every offset
// is still checked against size so any buffer is safe to test.
bool matches_system_format(const uint8_t* buffer, size_t size) {
    if (buffer == nullptr) return false;
    const uint8_t* b = buffer;
    if (size >= 2 && b[0] == 0xFF && b[1] <= 0x80) return true;
    if (size >= 3 && b[0] == 0xFF && b[2] == 0x4C) return true;
    if (size >= 2 && b[0] == 0xF2 && b[1] == 0xF8) return true;
    if (size == 8192 && (text_at(b, size, 1749, "INKEY") || text_at(b, size, 232, "BCDGLMRST.IX") ||
                         text_at(b, size, 6566, "Array exist")))
        return true;
    if (size > 12288 && (text_at(b, size, 9969, "SURFACE SCANNER") || text_at(b, size, 791, "Alice in Wonderland")))
        return true;
    if (size == 5840 && text_at(b, size, 244, "Little Devils.!")) return true;
    return text_at(b, size, 8, "A.KEY");
}
