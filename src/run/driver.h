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

// Settles where the database and LumoInfo.cfg live: beside the program
// whenever a file can be made there and it is no system program folder;
// otherwise the user's own data and configuration folders (user_home), or,
// when the environment names none, beside the program still.
void choose_file_homes(Run& run);
