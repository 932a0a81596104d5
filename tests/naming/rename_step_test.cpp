// The rename step called on its own, one recognised file at a time, against
// names already taken: where the file lands, what is said, whether it
// counts, and whether the walk is asked for a second pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "naming/rename.h"
#include "naming/rename_fixture.h"
#include "platform/platform.h"
#include "state/run_options.h"
#include "state/run_state.h"

using namespace rename_fixture;

namespace {

struct StepCase {
    const char* what;
    bool inplace;
    bool second_pass;
    std::string present;              // the file handed to the step
    std::vector<std::string> taken;   // names holding another file beforehand
    std::string out;
    std::string lands;                // where the image is afterwards
    int counted;                      // copies the step counts
    bool second_pass_wanted;
};

// The duplicate name and every temporary name after it.
std::vector<std::string> whole_sequence(const std::string& stem) {
    std::vector<std::string> names = {"MTXDupes/" + stem + ".mtx"};
    for (int i = 0; i < TEMP_NAME_COUNT; ++i)
        names.push_back("MTXDupes/" + stem + ".m" + (i < 10 ? "t" + std::to_string(i) : std::to_string(i)));
    return names;
}

std::vector<std::string> with(std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// Every entry the start directory should hold: the taken names, the image
// where it landed, and the folders they lie in.
std::vector<std::string> expected_tree(const StepCase& c) {
    std::set<std::string> entries(c.taken.begin(), c.taken.end());
    entries.insert(c.lands);
    if (!c.inplace) entries.insert("MTXRen/");   // made before the first move
    for (const std::string& e : std::set<std::string>(entries)) {
        size_t slash = e.find('/');
        if (slash != std::string::npos && slash + 1 < e.size()) entries.insert(e.substr(0, slash + 1));
    }
    return {entries.begin(), entries.end()};
}

}  // namespace

TEST(RenameStep, CollisionsLeaveTheFileUnderOneNameAndCountItOncePerFirstWalk) {
    const std::string target_taken = "File MTXRen\\" + AGRO + ".mtx already exists (Original: copy.mtx)\n";
    const std::string parked = "{Lumo}" + AGRO + ".mtx";
    const StepCase cases[] = {
        {"target free", false, false, "copy.mtx", {}, "", "MTXRen/" + AGRO + ".mtx", 1, false},
        {"target taken", false, false, "copy.mtx", {"MTXRen/" + AGRO + ".mtx"}, target_taken,
         "MTXDupes/" + AGRO + ".mtx", 1, false},
        {"target, duplicate and first temporary name taken", false, false, "copy.mtx",
         {"MTXRen/" + AGRO + ".mtx", "MTXDupes/" + AGRO + ".mtx", "MTXDupes/" + AGRO + ".mt0"}, target_taken,
         "MTXDupes/" + AGRO + ".mt1", 1, false},
        {"every temporary name taken", false, false, "copy.mtx",
         with({"MTXRen/" + AGRO + ".mtx"}, whole_sequence(AGRO)), target_taken + "Out of temp filenames!\n",
         "copy.mtx", 1, false},
        // In place the target may be a file the walk renames later: the
        // copy steps aside and the second walk settles it.
        {"in place, target taken", true, false, "copy.mtx", {AGRO + ".mtx"}, "", parked, 1, true},
        {"in place, second walk, target still taken", true, true, parked, {AGRO + ".mtx"},
         "File .\\" + AGRO + ".mtx already exists (Original: " + parked + ")\n", "MTXDupes/" + AGRO + ".mtx", 0,
         false},
        {"in place, parking name taken as well", true, false, "copy.mtx", {AGRO + ".mtx", parked},
         "File .\\" + AGRO + ".mtx already exists (Original: copy.mtx)\n", "MTXDupes/" + AGRO + ".mtx", 1, true},
    };
    const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(catalogue_crc(AGROVATOR)));

    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        for (const std::string& name : c.taken) s.write(name, "blocker");
        s.write(c.present, image);

        RunOptions options;
        options.rename = !c.inplace;
        options.inplace = c.inplace;
        Catalogue catalogue;
        parse_catalogue(catalogue);
        ClassRules rules;
        CollectionState collection;
        RenameFolders folders;
        WalkFlags walk;
        walk.second_pass = c.second_pass;
        Messages messages;
        const RenameStep step{options, catalogue, rules, collection, folders, walk, messages};

        std::string saved;
        ASSERT_TRUE(get_current_directory(saved));
        ASSERT_TRUE(set_current_directory(to_windows_path(s.start_dir.string())));
        testing::internal::CaptureStdout();
        place_recognised_file(step, LOOSE_FILE, crc_text, c.present);
        flush_console();
        const std::string out = testing::internal::GetCapturedStdout();
        set_current_directory(saved);

        EXPECT_EQ(out, c.out);
        EXPECT_EQ(s.tree(), expected_tree(c));
        EXPECT_EQ(s.read(c.lands), image);
        for (const std::string& name : c.taken) EXPECT_EQ(s.read(name), "blocker") << name;
        EXPECT_EQ(collection.have[AGROVATOR], c.counted);
        EXPECT_EQ(walk.second_pass_wanted, c.second_pass_wanted);
    }
}
