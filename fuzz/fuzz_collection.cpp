// Fuzz target: the collection database and previous Have list readers. The
// input is written both as LumoMTX.db beside the program and as the Have
// list in the start directory, and each reader loads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.h"
#include "fuzz_scratch.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// Both readers only ever mark an entry as held; any other value would be
// a counter they wrote past.
void check_marks(const CollectionState& collection) {
    for (int k = 0; k < CATALOGUE_SIZE; ++k) {
        if (collection.have[size_t(k)] > 1 || collection.copies[size_t(k)] != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzScratch& scratch = fuzz_scratch();
    write_scratch_file(scratch.program_dir + "/" + database_file_name(), data, size);
    write_scratch_file(scratch.start_dir + "/" + std::string(SYSTEM.system_code) + "Have.txt", data, size);

    const Catalogue& catalogue = fuzz_catalogue();

    {
        Run run;
        set_scratch_directories(run);
        run.catalogue = catalogue;
        read_collection_database(run.catalogue, run.collection, run.messages, collection_reading(run.options));
        check_marks(run.collection);
    }
    {
        Run run;
        set_scratch_directories(run);
        run.catalogue = catalogue;
        read_previous_have_list(run.catalogue, run.collection, run.messages);
        check_marks(run.collection);
    }
    return 0;
}
