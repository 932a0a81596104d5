// PLACEHOLDER: replaced by the real implementation before this lands.
#include "naming/names.h"
std::string lowercase_copy(const std::string& t) { return t; }
void join_bracket_tags(std::string&) {}
void apply_separator(const RunOptions&, std::string&) {}
std::string fit_joliet_name(const std::string& n) { return n; }
std::string fit_fatx_name(const std::string& n) { return n; }
void apply_name_options(const RunOptions&, std::string&) {}
std::string build_target_path(const RunOptions&, const std::string&, const std::string&, const ClassRule*, const std::string&) { return {}; }
std::string build_duplicate_path(const RunOptions&, const std::string&, const std::string&) { return {}; }
std::string build_parking_name(const std::string&) { return {}; }
std::string rename_directory_name() { return "MTXRen"; }
std::string duplicates_directory_name() { return "MTXDupes"; }
