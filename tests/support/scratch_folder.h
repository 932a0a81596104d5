// Scratch folders for the tests, the benchmarks and the fuzz targets: a new,
// empty folder of one's own, and its removal with all it holds. Header only
// and free of the test framework, so that every harness can take it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <atomic>
#include <process.h>
#else
#include <stdlib.h>
#endif

// A new, empty folder below `base` (the system's temporary folder when left
// empty) whose name begins with `prefix`; throws when none can be made.
inline std::filesystem::path make_scratch_folder(const std::string& prefix = "lumo",
                                                 std::filesystem::path base = {}) {
    if (base.empty()) base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    // No mkdtemp: the process id and a counter, and a name never reused.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path folder =
            base / (prefix + "-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return folder;
    }
#else
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
#endif
    throw std::runtime_error("cannot make a scratch folder in " + base.string());
}

// Removes the folder and all it holds; true when it is gone. What a test
// left without rights (a folder it may not list, a read-only file, which
// Windows will not delete) gets them back first; links are not followed,
// so nothing outside the folder is touched.
inline bool remove_scratch_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    ec.clear();
    fs::remove_all(folder, ec);
    return !ec;
}

// A scratch folder for one scope.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "lumo", const std::filesystem::path& base = {})
        : path(make_scratch_folder(prefix, base)) {}
    ~ScratchFolder() { remove_scratch_folder(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path path;
};
