// The program's main sequence: parse, choose one mode, set up, run one job,
// shut down.
#pragma once

#include <string>

struct Run;

// The whole run; always returns 0.
int run_program(Run& run, int argc, const char* const* argv);

// Cuts program_directory from the program path. False (with a message on
// standard error) when the path cannot be read or is too long.
bool find_program_directory(Run& run);
