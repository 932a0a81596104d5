// What the container fuzz targets share: the input written as one file in
// the scratch start directory and handed to its handler in scan, list and
// rename runs, as the walk would, with the directory left empty afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DirEntry;
struct Run;

// Runs `handler` on `data` stored as `name`, once in each of the three
// modes a container handler tells apart. Aborts when a scan or rename run
// leaves a counter above one (the archive counts once at most as a whole)
// or when the file is lost (it must stay, or be renamed within the start
// directory or its rename folders).
void fuzz_container(const uint8_t* data, size_t size, const std::string& name,
                    void (*handler)(Run& run, const std::string& name, const DirEntry* listed));
