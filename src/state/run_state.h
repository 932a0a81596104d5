// The state of one run, in a few plain records that the driver owns: the
// options, the messages (with the run's folders), the scan listing, the
// image buffer, the walk flags, what the rename step knows of its folders,
// the catalogue with the collection counters, and the classification rules.
// Below the driver, functions take the records they use.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "state/run_options.h"

inline constexpr uint32_t INITIAL_IMAGE_SIZE = 111536;
inline constexpr uint32_t IMAGE_BUFFER_SLACK = 65536;
inline constexpr size_t START_DIRECTORY_LIMIT = 499;
inline constexpr size_t PROGRAM_PATH_LIMIT = 200;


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

// The walk's two passes: an in-place rename that had to park a file asks
// for the second, which brings parked files to their targets.
struct WalkFlags {
    bool second_pass_wanted = false;
    bool second_pass = false;
};

// For one duplicate path: how many names of its temporary-name sequence,
// the path itself first, are known to hold a file, and the last of them, from
// which the next copy starts without going through the others again.
struct TakenNames {
    int count = 0;
    std::string last;
};

// What the rename step has learnt during the run about the folders it moves
// files into, so that the hundredth copy of one image does not try every
// temporary name again before it gives up. Only files of the start
// directory are ever moved (the renaming modes do not descend), and none
// leaves the duplicates directory while the run lasts, so a name once
// taken stays taken.
struct RenameFolders {
    bool prepared = false;          // the rename folder and its class folders
    bool duplicates_made = false;   // the duplicates folder
    std::unordered_map<std::string, TakenNames> known_taken;
    // The two folders once made, held for the moves into them: each move
    // is then made from the folder itself, with no look at its path, and a
    // link put in its place later does not lead a move elsewhere.
    HeldFolder rename_folder;
    HeldFolder duplicates_folder;
};

struct OpenStreams {
    File scan_listing;
};

struct Run {
    RunOptions options;
    Messages messages;
    OpenStreams streams;
    ImageBuffer image;
    WalkFlags walk;
    RenameFolders folders;
    Catalogue catalogue;
    CollectionState collection;
    ClassRules rules;
    ThreadHandle info_box;   // the information box's thread until the final wait
};

// What reading the previous collection takes from the switches.
inline CollectionReading collection_reading(const RunOptions& o) { return {o.nodb, o.mess_export != 0}; }

// Makes the image buffer able to hold size bytes. Below capacity it does
// nothing; otherwise it allocates size + IMAGE_BUFFER_SLACK bytes. On
// failure it prints the out-of-memory message and leaves the buffer absent
// with capacity 0, so a later request tries again.
void ensure_image_buffer(ImageBuffer& image, Messages& messages, uint32_t size);
void release_image_buffer(ImageBuffer& image);

// The first `size` bytes of the image buffer, made room for: the one way a
// handler gets somewhere to put an image. Empty when the buffer cannot be
// had (the out-of-memory message is then printed).
std::span<uint8_t> image_room(ImageBuffer& image, Messages& messages, uint32_t size);
// The first `size` bytes as they stand; empty when the buffer is absent or
// shorter, so nobody reads bytes that are not there.
std::span<const uint8_t> image_bytes(const ImageBuffer& image, uint32_t size);
