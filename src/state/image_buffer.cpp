// The one growable block that holds the image being identified.
#include <new>

#include "messages/messages.h"
#include "state/run_state.h"

void ensure_image_buffer(ImageBuffer& image, Messages& messages, uint32_t size) {
    if (size < image.capacity) return;
    release_image_buffer(image);
    try {
        image.data.resize(size_t(size) + IMAGE_BUFFER_SLACK);
    } catch (const std::bad_alloc&) {
        // Capacity goes back to 0 so the next request allocates again: one
        // oversized request must not leave every later image unread.
        release_image_buffer(image);
        msg_printf(messages, "Oops. No memory! Trying to shutdown\n");
        return;
    }
    image.capacity = size;
    image.present = true;
}

void release_image_buffer(ImageBuffer& image) {
    decltype(image.data)().swap(image.data);
    image.capacity = 0;
    image.present = false;
}

std::span<uint8_t> image_room(ImageBuffer& image, Messages& messages, uint32_t size) {
    ensure_image_buffer(image, messages, size);
    if (!image.present || image.data.size() < size) return {};
    return std::span<uint8_t>(image.data.data(), size);
}

std::span<const uint8_t> image_bytes(const ImageBuffer& image, uint32_t size) {
    if (!image.present || image.data.size() < size) return {};
    return std::span<const uint8_t>(image.data.data(), size);
}
