// PLACEHOLDER: replaced by the real implementation before this lands.
#include "platform/platform.h"
std::string to_native_path(std::string_view p) { return std::string(p); }
std::string to_windows_path(std::string_view p) { return std::string(p); }
bool get_current_directory(std::string&) { return false; }
bool set_current_directory(const std::string&) { return false; }
bool get_program_path(std::string&) { return false; }
