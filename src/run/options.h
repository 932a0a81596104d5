// The command line: its parser, the usage text and the banner.
#pragma once

#include <cstddef>
#include <string>

#include "state/run_options.h"

struct Messages;
struct Run;

// Longest argument the system tag request takes: "[" + 125 + "]" fills the
// 127-character tag.
inline constexpr size_t SYSTEM_TAG_ARGUMENT_LIMIT = 125;

// Fills the options from the arguments after the program name, and the
// printer's quiet and logmsgs as it goes. False after printing the message
// for the first argument that no test recognises.
bool parse_command_line(RunOptions& options, Messages& messages, int argc, const char* const* argv);

// The banner, the usage text, the pause for Enter and the output-file list.
void print_usage(Run& run);

// The two-line banner, to standard output or standard error.
void print_banner(bool to_stdout);
