// Carrying out a recognised image: rename, move, in-place rename, listing
// and collecting, with collisions, temporary names and the change log.
#pragma once

#include <optional>
#include <string>

struct Run;

inline constexpr int TEMP_NAME_COUNT = 100;
inline constexpr int COLLECT_ATTEMPTS = 10;
inline constexpr char COLLECT_DIRECTORY[] = "h:\\temp\\";
inline constexpr char PARKING_MARKER[] = "{Lumo}";

void place_recognised_file(Run& run, const std::string& crc_text, const std::string& present_name);
void move_with_temp_names(Run& run, const std::string& source, const std::string& target);
std::optional<std::string> next_temp_name(Run& run, const std::string& name);
bool ensure_directory(Run& run, const std::string& path);
bool prepare_class_directories(Run& run);
void log_name_change(Run& run, const std::string& present_name, const std::string& canonical_name);
void collect_image(Run& run, const std::string& present_name);
