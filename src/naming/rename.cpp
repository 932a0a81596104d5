// PLACEHOLDER: replaced by the real implementation before this lands.
#include "naming/rename.h"
void place_recognised_file(Run&, const std::string&, const std::string&) {}
void move_with_temp_names(Run&, const std::string&, const std::string&) {}
std::optional<std::string> next_temp_name(Run&, const std::string&) { return std::nullopt; }
bool ensure_directory(Run&, const std::string&) { return false; }
bool prepare_class_directories(Run&) { return false; }
void log_name_change(Run&, const std::string&, const std::string&) {}
void collect_image(Run&, const std::string&) {}
