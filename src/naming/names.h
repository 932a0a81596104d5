// Canonical file names: target, duplicate and parking paths and the name
// options (Joliet, FATX, separator). Text only: nothing here touches files.
#pragma once

#include <string>

struct RunOptions;
struct ClassRule;

inline constexpr size_t JOLIET_NAME_LIMIT = 60;
inline constexpr size_t JOLIET_FIT_LENGTH = 59;
inline constexpr size_t FATX_FIT_LENGTH = 38;

std::string lowercase_copy(const std::string& text);
void join_bracket_tags(std::string& name);
void apply_separator(const RunOptions& options, std::string& name);
std::string fit_joliet_name(const std::string& name);
std::string fit_fatx_name(const std::string& name);
void apply_name_options(const RunOptions& options, std::string& name);

// Where a recognised file goes in rename or move mode. rule is the matched
// class rule when dirs applies, else nullptr. container_extension is used
// when the file is a container handled as a whole ("" for a loose file).
std::string build_target_path(const RunOptions& options, const std::string& canonical_name,
                              const std::string& present_name, const ClassRule* rule,
                              const std::string& container_extension);
std::string build_duplicate_path(const RunOptions& options, const std::string& canonical_name,
                                 const std::string& present_name);
// ".\{Lumo}" + the target's file name: where an in-place rename parks a file.
std::string build_parking_name(const std::string& target_path);

// True when a class directory has a ".." level, which would place files
// outside the rename directory.
bool class_directory_escapes(const std::string& directory);

// "MTXRen" and "MTXDupes".
std::string rename_directory_name();
std::string duplicates_directory_name();
