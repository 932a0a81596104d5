// The walk lists only the files it could use. On a mixed tree (images,
// containers, other files, links, pipes, subfolders, hidden names) every
// mode gives, with that filter, exactly what it gave listing every file:
// the same output, scan listing, lists and moves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "platform/platform.h"
#include "reports/reports.h"
#include "run/options.h"
#include "scan/scan.h"
#include "scan_support.h"
#include "state/run_state.h"

using namespace scan_support;

namespace {

constexpr int A = 3, B = 7, C = 8, D = 11, E = 12, H = 13;

void write_tree(const Scenario& s) {
    s.write("Game.MTX", image_with_crc(catalogue_crc(C)));
    s.write("copy1.mtx", image_with_crc(catalogue_crc(D), 5000, 1));
    s.write("copy2.mtx", image_with_crc(catalogue_crc(D), 5000, 1));
    s.write("copy3.mtb", image_with_crc(catalogue_crc(D), 5000, 1));
    s.write("new.mtx", image_with_crc(0x01020304));
    s.write(".hidden.mtx", image_with_crc(catalogue_crc(H)));
    s.write("short.mtx", std::string(2999, '\xff'));
    s.write("notimage.mtb", std::string(4000, 'n'));
    // In place these two swap names, which takes a second walk.
    s.write(catalogue_name(A) + ".mtx", image_with_crc(catalogue_crc(B)));
    s.write(catalogue_name(B) + ".mtx", image_with_crc(catalogue_crc(A)));
    s.write("other.bin", image_with_crc(catalogue_crc(E)));
    s.write("notes.txt", "not an image");
    s.write("noext", image_with_crc(catalogue_crc(E)));
    s.write("a.zip", "tiny");
    s.write("b.RAR", "tiny");
    s.write("c.tar.gz", "tiny");
    s.write("d.7Z", "tiny");
    s.write("sub/Deep.mtb", image_with_crc(catalogue_crc(E), 6000));
    s.write("sub/junk.dat", "junk");
    s.write("sub/inner/inner.mtx", image_with_crc(0x0a0b0c0d));
    s.write("dir.mtx/in.mtx", image_with_crc(0x0a0b0c0e));
    s.write("plain/readme", "x");
    s.write(".hid/h.mtx", image_with_crc(catalogue_crc(H), 7000));
    s.write("kept/_noscan.Lumo", "");
    s.write("kept/k.mtx", image_with_crc(0x0a0b0c0f));
    fs::create_symlink("Game.MTX", s.start_dir / "link.mtx");
    fs::create_symlink("other.bin", s.start_dir / "alias.mtx");
    fs::create_symlink("Game.MTX", s.start_dir / "alias.bin");
    fs::create_symlink("sub", s.start_dir / "loop.mtx");
    fs::create_symlink("sub", s.start_dir / "loop");
    fs::create_symlink("gone.mtx", s.start_dir / "dangling.mtx");
    ASSERT_EQ(::mkfifo((s.start_dir / "pipe.mtx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((s.start_dir / "pipe.bin").c_str(), 0600), 0);
}

// What a walk left behind: its output, every file below the start
// directory with its bytes, and the collection counters.
struct Outcome {
    std::string out;
    std::map<std::string, std::string> files;
    std::vector<int> counters;
};

// The driver's walk job, in this process so that the filter can be turned
// off: parse, load rules and catalogue, walk (twice when a file was
// parked), write the lists.
Outcome walk(const ScanScenario& s, const std::vector<std::string>& args, bool filter) {
    auto run = std::make_unique<::Run>();
    std::vector<const char*> argv = {"LumoMTX"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    parse_catalogue(run->catalogue);
    run->options.system_tag = "[MTX]";
    EXPECT_TRUE(parse_command_line(run->options, run->messages, int(argv.size()), argv.data()));
    run->messages.dirs.program_directory = to_windows_path(s.program_dir.string()) + "\\";
    run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());
    std::string saved;
    get_current_directory(saved);
    set_current_directory(run->messages.dirs.start_directory);
    set_walk_name_filter_for_testing(filter);

    testing::internal::CaptureStdout();
    load_class_rules(run->rules, run->messages, run->options.system_tag);
    parse_catalogue(run->catalogue);
    run->collection = CollectionState{};
    load_previous_collection(run->catalogue, run->collection, run->messages, collection_reading(run->options));
    RunOptions& o = run->options;
    ensure_image_buffer(run->image, run->messages, INITIAL_IMAGE_SIZE);
    scan_directory(*run, ".");
    if (run->walk.second_pass_wanted) {
        set_current_directory(run->messages.dirs.start_directory);
        run->walk.second_pass = true;
        scan_directory(*run, ".");
    }
    if (o.rename || o.list) {
        const CollectionLists lists{o, run->catalogue, run->collection, run->rules};
        write_miss_list(lists, run->messages);
        write_have_list(lists, run->messages);
    }
    run->streams.scan_listing = File();
    flush_console();
    Outcome outcome;
    outcome.out = testing::internal::GetCapturedStdout();

    set_walk_name_filter_for_testing(true);
    set_current_directory(saved);
    for (const std::string& name : s.tree()) {
        fs::path p = s.start_dir / name;
        if (fs::is_symlink(p)) outcome.files[name] = "-> " + fs::read_symlink(p).string();
        else if (fs::is_fifo(p)) outcome.files[name] = "pipe";
        else outcome.files[name] = fs::is_regular_file(p) ? s.read(name) : "dir";
    }
    for (int i = 0; i < CATALOGUE_SIZE; ++i) {
        outcome.counters.push_back(run->collection.have[size_t(i)]);
        outcome.counters.push_back(run->collection.copies[size_t(i)]);
    }
    return outcome;
}

std::vector<std::string> listing_order(const Scenario& s) {
    std::vector<DirEntry> entries;
    list_directory(to_windows_path(s.start_dir.string()) + "\\*", entries);
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace

TEST(WalkFilter, EveryModeGivesWhatTheFullListingGave) {
    const std::vector<std::vector<std::string>> modes = {
        {"scand"}, {"scannewd"}, {"scan"}, {"listd"}, {"list", "changes"}, {"rename"}, {"rename", "dirs"},
        {"move"}, {"inplace"},
    };
    for (const std::string extensions : {"", ".mtx", "."}) {
        for (const auto& args : modes) {
            SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : "") + " EXT=" + extensions);
            // Two trees made alike; the walk order follows the listing, so
            // the comparison is fair only where both list alike.
            ScanScenario full(extensions), filtered(extensions);
            write_tree(full);
            write_tree(filtered);
            ASSERT_EQ(listing_order(full), listing_order(filtered));

            Outcome expected = walk(full, args, false);
            Outcome got = walk(filtered, args, true);
            EXPECT_EQ(got.out, expected.out);
            EXPECT_EQ(got.files, expected.files);
            EXPECT_EQ(got.counters, expected.counters);
            // The run did something worth comparing.
            EXPECT_NE(expected.out.find("Unrecognized image size in short.mtx"), std::string::npos) << expected.out;
        }
    }
}

TEST(WalkFilter, WantsContainersAndTheActiveExtensionsOnly) {
    ClassRules rules;
    rules.scan_extensions = ".mtb.mtx";
    for (const char* name : {"a.zip", "A.ZIP", "b.rar", "c.tar.gz", "x.GZ", "d.7z", "D.7Z", "g.mtx", "G.MTB", ".mtx"})
        EXPECT_TRUE(walk_wants_file(walk_names(rules), name)) << name;
    for (const char* name : {"a.zip2", "g.mtx2", "mtx", "notes.txt", "gz", "x.tgz", "d.7z.001", "d7z", ""})
        EXPECT_FALSE(walk_wants_file(walk_names(rules), name)) << name;
    rules.scan_extensions = ".";
    EXPECT_TRUE(walk_wants_file(walk_names(rules), "notes.txt"));
    EXPECT_TRUE(walk_wants_file(walk_names(rules), "noext"));
}

// The walk's names are cut from the list once; every list and name must
// still get the answer the extension test every handler uses gives.
TEST(WalkFilter, AgreesWithTheExtensionTestOnOddListsAndNames) {
    const char* const lists[] = {"", "mtx", ".mtx", ".MtX.mtb", "mtx.mtb", ".mtx.", "..", ". mtx", ".mtx .mtb",
                                 ".a.b.c", ".tar.gz", ".ZIP", ".mt?", ".m\tx"};
    const char* const names[] = {"", ".", "..", "a", "a.", "a.mtx", "A.MTX", "a.mtx.", "a..mtx", ".mtx", "mtx",
                                 "a.mtb", "a. mtx", "a.mtx ", "a.b", "a.B.c", "x.c", "t.tar.gz", "t.gz", "z.zip",
                                 "g.mt?", "g.m\tx", "g.mtxx", "noext", "a.tmp123456-0"};
    for (const char* list : lists) {
        ClassRules rules;
        rules.scan_extensions = list;
        const WalkNames walk = walk_names(rules);
        for (const char* name : names) {
            bool expected = extension_matches(".zip.rar.gz.7z", name) || extension_matches(list, name);
            EXPECT_EQ(walk_wants_file(walk, name), expected) << "list \"" << list << "\", name \"" << name << "\"";
        }
    }
}
