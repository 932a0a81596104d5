// The whole-buffer inflate. libdeflate decodes a stream in memory in one
// pass, markedly faster than zlib's streaming inflate; zlib stays the judge
// of everything it does not finish cleanly.
#include "zip/whole_inflate.h"

#if defined(LUMO_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace {

bool enabled = true;

#if defined(LUMO_HAVE_LIBDEFLATE)
// One decompressor for the whole run: it holds only its tables, which
// every call rebuilds. Kept until the process ends.
libdeflate_decompressor* decompressor() {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    return d;
}
#endif

}  // namespace

bool whole_inflate_available() {
#if defined(LUMO_HAVE_LIBDEFLATE)
    return enabled;
#else
    return false;
#endif
}

void set_whole_inflate_enabled(bool on) { enabled = on; }

bool inflate_whole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, uint32_t& crc) {
#if defined(LUMO_HAVE_LIBDEFLATE)
    if (!enabled || in_size == 0) return false;
    libdeflate_decompressor* d = decompressor();
    if (d == nullptr) return false;
    // The decoder wants somewhere to write even when nothing is due.
    uint8_t no_room = 0;
    size_t used = 0, made = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(d, in, in_size, out != nullptr ? out : &no_room,
                                                               out_size, &used, &made);
    if (result != LIBDEFLATE_SUCCESS || used != in_size || made != out_size) return false;
    crc = uint32_t(libdeflate_crc32(0, out, out_size));
    return true;
#else
    (void)in;
    (void)in_size;
    (void)out;
    (void)out_size;
    (void)crc;
    return false;
#endif
}
