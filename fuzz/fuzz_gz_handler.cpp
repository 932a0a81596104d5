// Fuzz target: the GZ container handler on a file "game.mtx.gz" in the
// scratch start directory, in scan, list and rename runs.
#include <cstddef>
#include <cstdint>

#include "fuzz_container.h"
#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_container(data, size, "game.mtx.gz", handle_gz);
    return 0;
}
