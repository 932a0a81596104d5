// Fuzz target: joining a multipart image. The first input byte chooses the
// layout, the rest is cut into the parts:
//   bits 0-2  how many further parts follow the first (0 to 7);
//   bit 3     the lettered part names ("sfgameA.078") rather than ".1";
//   bit 4     the second further part is a directory, not a file;
//   bit 5     the first part is listed larger than it is.
// A first part shorter than the smallest image is padded with zeros.
// The first part is placed in the image buffer as identification leaves
// it; the joined file must hold exactly the size the join returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

void clear_directory(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const FuzzScratch& scratch = fuzz_scratch();
    std::error_code failed;
    const std::filesystem::path started = std::filesystem::current_path(failed);
    if (failed || !set_current_directory(to_windows_path(scratch.start_dir))) std::abort();
    clear_directory(scratch.start_dir);

    const uint8_t control = data[0];
    const size_t further = control & 7;
    const bool lettered = control & 8;
    const bool directory_part = control & 16;
    const bool listed_larger = control & 32;
    const uint8_t* body = data + 1;
    const size_t body_size = size - 1;
    const size_t piece = body_size / (further + 1);

    const std::string first = lettered ? "sfgameA.078" : "sfgame.1";
    const size_t index = lettered ? first.size() - 5 : first.size() - 1;
    std::string part_name = first;
    for (size_t k = 1; k <= further; ++k) {
        ++part_name[index];
        const uint8_t* from = body + k * piece;
        size_t length = k == further ? body_size - k * piece : piece;
        if (directory_part && k == 2)
            std::filesystem::create_directory(scratch.start_dir + "/" + part_name, failed);
        else
            write_scratch_file(scratch.start_dir + "/" + part_name, from, length);
    }

    Run run;
    set_scratch_directories(run);
    run.options.system_tag = SYSTEM.default_system_tag;
    run.options.list = true;
    ensure_image_buffer(run.image, run.messages, INITIAL_IMAGE_SIZE);
    // Identification joins only a first part of an accepted size; a
    // shorter piece is padded with zeros, as a loose file that shrank.
    const size_t first_bytes = std::min<size_t>(piece, MAX_IMAGE_SIZE);
    const uint32_t first_size = std::clamp<uint32_t>(uint32_t(first_bytes) + (listed_larger ? 16u : 0u),
                                                     MIN_IMAGE_SIZE, MAX_IMAGE_SIZE);
    std::span<uint8_t> room = image_room(run.image, run.messages, first_size);
    if (room.empty()) std::abort();
    std::fill(room.begin(), room.end(), 0);
    std::copy(body, body + std::min<size_t>(first_bytes, first_size), room.begin());

    const uint32_t joined = join_multipart(run.image, run.messages, first, first_size);
    if (joined < first_size || joined > run.image.data.size()) std::abort();
    const std::string joined_path = scratch.start_dir + "/sfgame.smd";
    if (joined > first_size) {
        std::error_code ec;
        uintmax_t written = std::filesystem::file_size(joined_path, ec);
        if (ec || written != joined) std::abort();
    }

    clear_directory(scratch.start_dir);
    std::filesystem::current_path(started, failed);
    if (failed) std::abort();
    return 0;
}
