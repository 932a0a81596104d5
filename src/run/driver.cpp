// The main sequence: parse the command line, settle on exactly one run mode,
// set up (directories, rules, catalogue), run one job, shut down.
#include "run/driver.h"

#include "catalogue/catalogue.h"
#include "classify/classify.h"
#include "messages/messages.h"
#include "naming/names.h"
#include "naming/rename.h"
#include "reports/reports.h"
#include "run/info_box.h"
#include "run/options.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

int count_run_modes(const RunOptions& o) {
    return o.mess_export + int(o.list) + int(o.audit) + int(o.scan) + int(o.rename) + int(o.show_version);
}

// The current directory as the start directory. False when it cannot be
// read or does not fit, since output files would then land elsewhere.
bool record_start_directory(Run& run) {
    std::string current;
    if (!get_current_directory(current) || current.size() > START_DIRECTORY_LIMIT) return false;
    run.messages.dirs.start_directory = current;
    return true;
}

void return_to_start(Run& run) { set_current_directory(run.messages.dirs.start_directory); }

void run_walk(Run& run) {
    RunOptions& o = run.options;
    ensure_image_buffer(run.image, run.messages, INITIAL_IMAGE_SIZE);
    if (run.image.present) {
        msg_printf(run.messages, "Scanning .%s*%s\n", "\\", run.rules.scan_extensions.c_str());
        scan_directory(run, ".");
        if (run.walk.second_pass_wanted) {
            return_to_start(run);
            run.walk.second_pass = true;
            scan_directory(run, ".");
        }
    } else {
        msg_printf(run.messages, "Failed to get memory buffers\n");
    }
    release_image_buffer(run.image);
    if (o.rename || o.list) {
        const CollectionLists lists{o, run.catalogue, run.collection, run.rules};
        write_miss_list(lists, run.messages);
        write_have_list(lists, run.messages);
    }
}

void shut_down(Run& run) {
    report_path_refusals(run.messages);
    close_output_file(run.messages, run.streams.scan_listing, output_base_name("Scan"));
    close_output_file(run.messages, run.messages.message_log, output_base_name("Msgs"));
    flush_console();
    wait_for_info_box(run);
}

}  // namespace

std::string program_directory_of(const std::string& program_path) {
    // The first character is searched too: a program in the root directory
    // (\LumoMTX) must give the root, not a directory named after the program
    // file, or its database and configuration would never be found. A path
    // that starts with a drive never has its last backslash there.
    size_t cut = program_path.rfind('\\');
    std::string directory = cut == std::string::npos ? program_path : program_path.substr(0, cut);
    return directory + "\\";
}

bool find_program_directory(Run& run) {
    std::string path;
    if (!get_program_path(path) || path.size() > PROGRAM_PATH_LIMIT) return false;
    run.messages.dirs.program_directory = program_directory_of(path);
    return true;
}

void choose_file_homes(Run& run) {
    RunDirectories& dirs = run.messages.dirs;
    dirs.database_directory = dirs.program_directory;
    dirs.config_directory = dirs.program_directory;
    dirs.user_home = false;
    dirs.database_writable = true;
    if (!is_system_program_folder(dirs.program_directory) &&
        can_create_file_in(dirs.program_directory, database_file_name()))
        return;
    // Without a home to go to, the database beside the program is still
    // read, but never written: the messages say it was not updated.
    std::string data = user_data_directory(SYSTEM.tool_name);
    if (!data.empty()) {
        dirs.database_directory = data;
        dirs.user_home = true;
    } else {
        dirs.database_writable = false;
    }
    std::string config = user_config_directory(SYSTEM.tool_name);
    if (!config.empty()) dirs.config_directory = config;
}

int run_program(Run& run, int argc, const char* const* argv) {
    parse_catalogue(run.catalogue);
    // Known before parsing, so that a message logged by the parser lands in
    // the start directory with the other logs.
    record_start_directory(run);
    run.options.system_tag = SYSTEM.default_system_tag;

    bool parsed = parse_command_line(run.options, run.messages, argc, argv);
    int modes = parsed ? count_run_modes(run.options) : 0;
    if (modes == 0) {
        run.options.show_version = true;
        print_usage(run);
        print_catalogue_stats(run.catalogue, run.options, run.messages);
        shut_down(run);
        return 0;
    }
    if (modes >= 2) {
        print_usage(run);
        write_stderr("Cannot use more than one of 'scan', 'list' or 'rename'\n");
        write_stderr("and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n");
        shut_down(run);
        return 0;
    }

    // Out at once, before any file is touched, even into a pipe.
    print_banner(run.options.show_version);
    flush_console();
    if (run.options.show_version) {
        shut_down(run);
        return 0;
    }

    start_info_box(run);
    if (!record_start_directory(run)) {
        write_stderr("Cannot run here: the current directory cannot be read or is longer than 499 characters\n");
        shut_down(run);
        return 0;
    }
    if (!find_program_directory(run)) {
        write_stderr("Cannot run: the program's path cannot be read or is longer than 200 characters\n");
        shut_down(run);
        return 0;
    }
    choose_file_homes(run);
    load_class_rules(run.rules, run.messages, run.options.system_tag);
    run.collection = CollectionState{};
    load_previous_collection(run.catalogue, run.collection, run.messages, collection_reading(run.options));
    print_catalogue_stats(run.catalogue, run.options, run.messages);

    // Temporary lists and databases of a run that was killed lie beside
    // their targets, its partial copies in the folders files are moved to;
    // any run that writes a file clears them (the walk, those of the folders
    // it lists). The audits and the export write only the message log.
    if (!(run.options.mess_export || run.options.audit) || run.options.logmsgs)
        clear_leftovers_of_killed_runs(run.messages, run.options, run.rules);
    if (run.options.mess_export) write_mess_list(run.catalogue, run.options, run.messages);
    else if (run.options.audit) run_audits(run.options, run.catalogue, run.rules, run.messages);
    else run_walk(run);
    return_to_start(run);
    shut_down(run);
    return 0;
}
