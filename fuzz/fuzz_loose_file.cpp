// Fuzz target: the format test and the identification of one loose file in
// a list run. The first input byte chooses how the file is presented, the
// rest is the file:
//   bit 0  pad the file with zeros to the smallest accepted image size, so
//          that short inputs still reach the format test and the CRC;
//   bit 1  list the file 16 bytes longer than it is (it shrank since);
//   bit 2  name it as the first part of a multipart image and write its
//          second half as the next part;
//   bit 3  upper-case name;
//   bit 4  with bit 2, the lettered part names ("sf...A.078") rather than
//          the numbered ones (".1").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "fuzz_scratch.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// The driver's own starting size, so the buffer is what a real run has.
void prepare_run(Run& run, const Catalogue& catalogue, bool multipart) {
    set_scratch_directories(run);
    run.catalogue = catalogue;
    run.options.system_tag = SYSTEM.default_system_tag;
    run.options.list = true;
    run.rules.scan_extensions = std::string(SYSTEM.default_extensions) + (multipart ? ".1.078" : "");
    ensure_image_buffer(run.image, run.messages, INITIAL_IMAGE_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The format test alone, on exactly the input's bytes: any read past
    // them is caught by the address checker.
    matches_system_format(data, size);
    if (size == 0) return 0;

    const FuzzScratch& scratch = fuzz_scratch();
    static Catalogue catalogue = [] {
        Catalogue c;
        parse_catalogue(c);
        return c;
    }();
    // The handler works on names in the current directory, as the walk
    // leaves it; the fuzzer's own corpus paths may be relative to where it
    // started, so that directory is restored afterwards.
    std::error_code failed;
    const std::filesystem::path started = std::filesystem::current_path(failed);
    if (failed || !set_current_directory(to_windows_path(scratch.start_dir))) std::abort();

    const uint8_t control = data[0];
    std::vector<uint8_t> body(data + 1, data + size);
    const bool pad = control & 1;
    const bool shrank = control & 2;
    const bool multipart = control & 4;
    const bool upper = control & 8;

    std::vector<uint8_t> second;
    if (multipart) {
        second.assign(body.begin() + long(body.size() / 2), body.end());
        body.resize(body.size() / 2);
    }
    if (pad && body.size() < MIN_IMAGE_SIZE) body.resize(MIN_IMAGE_SIZE, 0);

    // The file's name, its next part's name and the joined file's name.
    const bool lettered = multipart && (control & 16);
    const std::string base = upper ? "SFGAME" : "sfgame";
    const std::string name = !multipart ? base + (upper ? ".MTX" : ".mtx") : lettered ? base + "A.078" : base + ".1";
    const std::string next = lettered ? base + "B.078" : base + ".2";
    const std::string joined = base + ".smd";
    write_scratch_file(scratch.start_dir + "/" + name, body.data(), body.size());
    if (multipart) write_scratch_file(scratch.start_dir + "/" + next, second.data(), second.size());

    {
        Run run;
        prepare_run(run, catalogue, multipart);
        uint32_t listed = uint32_t(body.size()) + (shrank ? 16u : 0u);
        read_loose_file(run, name, listed);
        for (int k = 0; k < CATALOGUE_SIZE; ++k)
            if (run.collection.have[size_t(k)] > 1) std::abort();   // one file, at most one count
    }

    remove_scratch_file(scratch.start_dir + "/" + name);
    if (multipart) {
        remove_scratch_file(scratch.start_dir + "/" + next);
        remove_scratch_file(scratch.start_dir + "/" + joined);
    }
    std::filesystem::current_path(started, failed);
    if (failed) std::abort();
    return 0;
}
