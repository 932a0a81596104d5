// The scratch directories the fuzz targets run the program in. Harness code:
// it works on the host file system directly, which the program never does.
#include "fuzz_scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "state/run_state.h"
#include "support/scratch_folder.h"

namespace {

FuzzScratch* scratch = nullptr;

void remove_scratch() {
    if (scratch != nullptr) remove_scratch_folder(scratch->root);
}

void silence_stdout() {
    std::fflush(stdout);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) return;
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
}

FuzzScratch* make_scratch() {
    std::string pattern;
    try {
        pattern = make_scratch_folder("lumo-fuzz").string();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::abort();
    }
    // The program refuses names that hold a backslash, so make sure the
    // scratch path can be handed over in Windows form unchanged.
    if (pattern.find('\\') != std::string::npos) std::abort();
    auto* made = new FuzzScratch{pattern, pattern + "/prog", pattern + "/start"};
    std::filesystem::create_directory(made->program_dir);
    std::filesystem::create_directory(made->start_dir);
    std::atexit(remove_scratch);
    const char* keep = std::getenv("LUMO_FUZZ_STDOUT");
    if (keep == nullptr || *keep == '\0') silence_stdout();
    return made;
}

}  // namespace

const FuzzScratch& fuzz_scratch() {
    if (scratch == nullptr) scratch = make_scratch();
    return *scratch;
}

void set_scratch_directories(Run& run) {
    const FuzzScratch& s = fuzz_scratch();
    run.messages.dirs.start_directory = to_windows_path(s.start_dir);
    run.messages.dirs.program_directory = to_windows_path(s.program_dir) + "\\";
}

void write_scratch_file(const std::string& host_path, const uint8_t* data, size_t size) {
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    if (size > 0) out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", host_path.c_str());
        std::abort();
    }
}

void remove_scratch_file(const std::string& host_path) {
    std::error_code ignored;
    std::filesystem::remove(host_path, ignored);
}

const Catalogue& fuzz_catalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        parse_catalogue(c);
        return c;
    }();
    return catalogue;
}
