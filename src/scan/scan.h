// Walking the directory tree, dispatching each file to its handler, and
// identifying candidate images (size, format test, CRC-32, multipart joins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "naming/rename.h"
#include "platform/platform.h"
#include "text/name_text.h"

struct ClassRules;
struct ImageBuffer;
struct Messages;
struct Run;
struct RunOptions;

inline constexpr uint32_t MIN_IMAGE_SIZE = 3000;
inline constexpr uint32_t MAX_IMAGE_SIZE = 47024;

// ---- CRC-32 ----------------------------------------------------------------

// The CRC-32 of a block as zlib's crc32 computes it, started from 0: the one
// CRC function of the program, for images and container members alike.
uint32_t image_crc32(const uint8_t* data, size_t size);

// ---- Walk ------------------------------------------------------------------

void scan_directory(Run& run, const std::string& directory);
// The names the walk lists, made once per walk from the rules' active
// extension list: the container extensions and the list's pieces, lowered.
struct WalkNames {
    std::vector<std::string> extensions;
    bool every_name = false;   // the list holds a lone dot
};
WalkNames walk_names(const ClassRules& rules);
// True for a file name the dispatcher could do something with: a container
// (".zip", ".rar", ".gz", ".7z") or a name the active extension list
// accepts. The walk lists only such files and the directories.
bool walk_wants_file(const WalkNames& names, std::string_view name);
// The filter the walk lists its directories with; names must outlive it.
NameFilter walk_name_filter(const WalkNames& names);
// Test hook: false makes the walk list every file, as it did before it
// learnt to pass over names it has no use for.
void set_walk_name_filter_for_testing(bool enabled);
// Whether the current directory holds a marker file that keeps the walk
// out of it.
bool has_noscan_marker();
// Whether a name is one of the two marker names, letter case ignored (so
// that the listing shows every name a marker could be opened by).
bool is_noscan_marker_name(std::string_view name);
// Hands one file of the walk's listing to its handler.
void dispatch_file(Run& run, const DirEntry& listed);

// ---- Identification ------------------------------------------------------

// One candidate image: crc 0 asks for the format test and the CRC over the
// first size bytes of the image buffer.
void identify_image(Run& run, const ImageOrigin& origin, uint32_t crc, uint32_t size, const std::string& name);
// `listed_size` is the listed size, or empty when the listing did not learn
// it; `listed` is the walk's listing of the file, when the walk found it.
void read_loose_file(Run& run, const std::string& name, std::optional<uint32_t> listed_size,
                     const DirEntry* listed = nullptr);

// What identification learns from an image's bytes.
struct ImageVerdict {
    bool system_format = false;   // the format test passed
    uint32_t crc = 0;             // CRC-32 of the bytes, when it did
};
ImageVerdict judge_image(std::span<const uint8_t> image);
// The same for bytes whose CRC-32 was found as they were decoded: only the
// format test is left to make.
ImageVerdict judge_image_of_crc(std::span<const uint8_t> image, uint32_t crc);
// identify_image with CRC 0 for an image already judged: the same size
// check, messages, rename step and listing, without the bytes.
void identify_judged_image(Run& run, const ImageOrigin& origin, uint32_t size, const ImageVerdict& verdict,
                           const std::string& name);

bool matches_system_format(const uint8_t* buffer, size_t size);
// Appends the further parts of a multipart image to the image buffer and
// writes the joined "%s.smd"; returns the joined size (size when nothing
// was joined).
uint32_t join_multipart(ImageBuffer& image, Messages& messages, const std::string& name, uint32_t size);

// ---- Containers ------------------------------------------------------------

// Each handler looks inside one container for members the extension list
// accepts and identifies them under the container's own name, so that a
// container holding one recognised image is renamed as a whole. ZIP and
// RAR go through the shared walk of container_walk.h. `listed` is the
// walk's listing of the container, or none when the caller has no listing.
void handle_zip(Run& run, const std::string& name, const DirEntry* listed);
void handle_gz(Run& run, const std::string& name, const DirEntry* listed);
void handle_rar(Run& run, const std::string& name, const DirEntry* listed);
void handle_7z(Run& run, const std::string& name, const DirEntry* listed);

// What a handler does with the members it finds, from the run's switches.
enum class ContainerMode { LIST, SCAN, RENAME };
ContainerMode container_mode(const RunOptions& options);
