// Console messages and the naming and opening of output files.
#pragma once

#include <string>

#include "platform/platform.h"

struct Run;

// Formats one message (at most 511 characters; longer ones are cut), copies
// it to the message log when logmsgs is on and shows it unless quiet is on.
void msg_printf(Run& run, const char* format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

// Opens a list, log or database file by its base name: names holding ".db"
// live in the program directory, everything else in the start directory
// with ".txt" added, falling back to "C:\". The result is not open on failure.
File open_output_file(Run& run, const std::string& base_name, const char* mode);

// The path open_output_file tries first for a base name.
std::string output_file_path(const Run& run, const std::string& base_name);
