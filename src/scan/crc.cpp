// The one CRC-32 of the program: the value zlib's crc32 gives, started from
// 0, taken from libdeflate where the build found it (markedly faster on
// processors with carry-less multiply) and from zlib otherwise.
#include "scan/scan.h"

#if defined(LUMO_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <climits>
#include <zlib.h>
#endif

uint32_t image_crc32(const uint8_t* data, size_t size) {
#if defined(LUMO_HAVE_LIBDEFLATE)
    return libdeflate_crc32(0, data, size);
#else
    // zlib takes lengths in uInt; a longer block goes in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        uInt piece = size > UINT_MAX ? UINT_MAX : uInt(size);
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return uint32_t(crc);
#endif
}
