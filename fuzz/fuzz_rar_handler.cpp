// Fuzz target: the RAR container handler on a file "game.rar" in the
// scratch start directory, in scan, list and rename runs.
#include <cstddef>
#include <cstdint>

#include "fuzz_container.h"
#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_container(data, size, "game.rar", handle_rar);
    return 0;
}
