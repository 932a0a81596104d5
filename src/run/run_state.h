// The state of one run, in a few plain records that the driver owns and
// hands to every subsystem: the options, the two directories, the open
// streams, the image buffer, the walk flags, the catalogue with the
// collection counters, and the classification rules.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "platform/platform.h"
#include "run/options.h"

inline constexpr uint32_t INITIAL_IMAGE_SIZE = 111536;
inline constexpr uint32_t IMAGE_BUFFER_SLACK = 65536;
inline constexpr size_t START_DIRECTORY_LIMIT = 499;
inline constexpr size_t PROGRAM_PATH_LIMIT = 200;

struct RunDirectories {
    std::string start_directory;     // empty until the driver records it
    std::string program_directory;   // ends with a backslash
    // Where the database is read and written, and where LumoInfo.cfg is
    // looked for when it is not beside the program: the program directory,
    // or the user's own folders when that cannot be written (user_home).
    std::string database_directory;
    std::string config_directory;
    bool user_home = false;
    // Off when the program's folder is no place for the database and no
    // folder of the user's could be found: it is read, never written.
    bool database_writable = true;
};

// Allocates on cache-line boundaries. The kernel copies file data into a
// block that starts just past a page boundary markedly slower than into an
// aligned one, and the image buffer takes every byte the walk reads.
template <typename T>
struct LineAligned {
    using value_type = T;
    static constexpr std::align_val_t ALIGNMENT{64};
    LineAligned() = default;
    template <typename U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), ALIGNMENT)); }
    void deallocate(T* p, size_t) { ::operator delete(p, ALIGNMENT); }
    bool operator==(const LineAligned&) const { return true; }
};

// The one block that holds the image being identified: capacity plus
// IMAGE_BUFFER_SLACK bytes long while present.
struct ImageBuffer {
    std::vector<uint8_t, LineAligned<uint8_t>> data;
    uint32_t capacity = 0;
    bool present = false;
};

struct WalkFlags {
    bool use_stored_crc = false;
    bool second_pass_wanted = false;
    bool second_pass = false;
    bool in_container = false;
    std::string container_extension;   // ".zip", ".rar" or ".gz"
    bool class_dirs_prepared = false;
    // The walk's listing of the file being handled, while it is handled.
    const DirEntry* listed = nullptr;
};

// What the rename step has learnt during the run about the duplicates
// directory, so that the hundredth copy of one image does not try every
// temporary name again before it gives up. Only files of the start
// directory are ever moved (the renaming modes do not descend), and none
// leaves the duplicates directory while the run lasts, so a name once
// taken stays taken.
// For one duplicate path: how many names of its temporary-name sequence,
// the path itself first, are known to hold a file, and the last of them, from
// which the next copy starts without going through the others again.
struct TakenNames {
    int count = 0;
    std::string last;
};

struct DuplicateNames {
    bool directory_made = false;
    std::unordered_map<std::string, TakenNames> known_taken;
};

struct OpenStreams {
    File scan_listing;
    File message_log;
    bool opening_message_log = false;  // keeps the log's own open from logging
    // Base names of the appended files given up in this run (a write, the
    // close or the open failed): named once, then left alone.
    std::vector<std::string> given_up_outputs;
};

struct Run {
    RunOptions options;
    RunDirectories dirs;
    OpenStreams streams;
    ImageBuffer image;
    WalkFlags walk;
    DuplicateNames duplicates;
    Catalogue catalogue;
    CollectionState collection;
    ClassRules rules;
    // Links found in place of the run's own files and folders, named once.
    std::unordered_set<std::string> reported_links;
    ThreadHandle info_box;   // the information box's thread until the final wait
};

// Makes the image buffer able to hold size bytes. Below capacity it does
// nothing; otherwise it allocates size + IMAGE_BUFFER_SLACK bytes. On
// failure it prints the out-of-memory message and leaves the buffer absent
// with capacity 0, so a later request tries again.
void ensure_image_buffer(Run& run, uint32_t size);
void release_image_buffer(Run& run);

// The first `size` bytes of the image buffer, made room for: the one way a
// handler gets somewhere to put an image. Empty when the buffer cannot be
// had (the out-of-memory message is then printed).
std::span<uint8_t> image_room(Run& run, uint32_t size);
// The first `size` bytes as they stand; empty when the buffer is absent or
// shorter, so nobody reads bytes that are not there.
std::span<const uint8_t> image_bytes(const Run& run, uint32_t size);
