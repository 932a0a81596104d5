// The container handlers as a run sees them: the input is a file in the
// scratch start directory, the handler runs in scan, list and rename mode,
// and whatever the run created is cleared away before the next input.
#include "fuzz_container.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/catalogue.h"
#include "fuzz_scratch.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

enum class Mode { SCAN, LIST, RENAME };

void prepare_run(Run& run, Mode mode) {
    set_scratch_directories(run);
    run.catalogue = fuzz_catalogue();
    run.options.system_tag = SYSTEM.default_system_tag;
    if (mode == Mode::SCAN) run.options.scan = true;
    if (mode == Mode::LIST) run.options.list = true;
    if (mode == Mode::RENAME) run.options.rename = true;
    run.rules.scan_extensions = SYSTEM.default_extensions;
    ensure_image_buffer(run.image, run.messages, INITIAL_IMAGE_SIZE);
}

// Whether some regular file below dir holds exactly these bytes.
bool holds_bytes(const std::string& dir, const uint8_t* data, size_t size) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->file_size(ec) != size) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0)) return true;
    }
    return false;
}

void clear_directory(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace

void fuzz_container(const uint8_t* data, size_t size, const std::string& name,
                    void (*handler)(Run& run, const std::string& name, const DirEntry* listed)) {
    const FuzzScratch& scratch = fuzz_scratch();
    std::error_code failed;
    const std::filesystem::path started = std::filesystem::current_path(failed);
    if (failed || !set_current_directory(to_windows_path(scratch.start_dir))) std::abort();

    for (Mode mode : {Mode::SCAN, Mode::LIST, Mode::RENAME}) {
        clear_directory(scratch.start_dir);
        write_scratch_file(scratch.start_dir + "/" + name, data, size);
        {
            Run run;
            prepare_run(run, mode);
            handler(run, name, nullptr);
            run.streams.scan_listing = File();
            // A list run counts every member that holds an image, so an
            // archive may hold several copies of one; a rename run counts
            // the archive as a whole, once at most.
            if (mode != Mode::LIST)
                for (int k = 0; k < CATALOGUE_SIZE; ++k)
                    if (run.collection.have[size_t(k)] > 1) std::abort();
        }
        // The container itself is never lost or changed: its bytes are
        // still there, where it was or under its new name.
        if (!holds_bytes(scratch.start_dir, data, size)) std::abort();
    }
    clear_directory(scratch.start_dir);
    std::filesystem::current_path(started, failed);
    if (failed) std::abort();
}
