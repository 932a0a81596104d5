// The program's main sequence: parse, choose one mode, set up, run one job,
// shut down.
#pragma once

#include <string>

struct Run;

// The whole run; always returns 0.
int run_program(Run& run, int argc, const char* const* argv);

// The directory of a program path, ending with a backslash: everything after
// the last backslash is cut; a path without one is kept whole.
std::string program_directory_of(const std::string& program_path);

// Fills program_directory from the program path. False when the path cannot
// be read or is longer than PROGRAM_PATH_LIMIT.
bool find_program_directory(Run& run);
