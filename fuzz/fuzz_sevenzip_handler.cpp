// Fuzz target: the 7z container handler on a file "game.7z" in the
// scratch start directory, in scan, list and rename runs.
#include <cstddef>
#include <cstdint>

#include "fuzz_container.h"
#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_container(data, size, "game.7z", handle_7z);
    return 0;
}
