// PLACEHOLDER: replaced by the real implementation before this lands.
#include "platform/platform.h"
uint32_t list_directory(const std::string&, std::vector<DirEntry>&) { return ERROR_OTHER; }
bool get_file_info(const std::string&, DirEntry&) { return false; }
uint32_t create_directory(const std::string&) { return ERROR_OTHER; }
bool remove_file(const std::string&) { return false; }
