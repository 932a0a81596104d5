// The one growable block that holds the image being identified.
#include <new>

#include "run/messages.h"
#include "run/run_state.h"

void ensure_image_buffer(Run& run, uint32_t size) {
    ImageBuffer& image = run.image;
    if (size < image.capacity) return;
    release_image_buffer(run);
    try {
        image.data.resize(size_t(size) + IMAGE_BUFFER_SLACK);
    } catch (const std::bad_alloc&) {
        // Capacity goes back to 0 so the next request allocates again: one
        // oversized request must not leave every later image unread.
        release_image_buffer(run);
        msg_printf(run, "Oops. No memory! Trying to shutdown\n");
        return;
    }
    image.capacity = size;
    image.present = true;
}

void release_image_buffer(Run& run) {
    decltype(run.image.data)().swap(run.image.data);
    run.image.capacity = 0;
    run.image.present = false;
}

std::span<uint8_t> image_room(Run& run, uint32_t size) {
    ensure_image_buffer(run, size);
    if (!run.image.present || run.image.data.size() < size) return {};
    return std::span<uint8_t>(run.image.data.data(), size);
}

std::span<const uint8_t> image_bytes(const Run& run, uint32_t size) {
    if (!run.image.present || run.image.data.size() < size) return {};
    return std::span<const uint8_t>(run.image.data.data(), size);
}
