// A scratch program directory and start directory for the fuzz targets:
// made once per process under the system's temporary folder, removed when
// the process ends normally, and handed to the program in Windows form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Run;
struct Catalogue;

struct FuzzScratch {
    std::string root;          // host form, no trailing slash
    std::string program_dir;   // host form
    std::string start_dir;     // host form
};

// Creates the scratch directories on first use and sends standard output
// to the null device, so the program's messages cost nothing and do not
// bury the fuzzer's own report on standard error. Setting LUMO_FUZZ_STDOUT
// keeps the messages, to see what the program made of a saved input.
const FuzzScratch& fuzz_scratch();

// Fills run.messages.dirs the way the driver does: the start directory without and
// the program directory with a trailing backslash, both in Windows form.
void set_scratch_directories(Run& run);

// Writes bytes to a host path, replacing the file. Aborts when it cannot,
// since a target that silently fed the program nothing would look healthy.
void write_scratch_file(const std::string& host_path, const uint8_t* data, size_t size);

// Removes a host file if it exists.
void remove_scratch_file(const std::string& host_path);

// The built-in catalogue, parsed once per process.
const Catalogue& fuzz_catalogue();
