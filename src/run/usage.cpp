// The banner and the usage text with its pause and the list of output
// files. Written straight to the console streams, never through msg_printf.
#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "run/options.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// Fills one line of the output-file list. `format` must hold exactly one string conversion, since
// `name` is the only argument passed. snprintf cuts the result at 127 characters, and a cut line
// would lose its closing newline.
std::string format_line(const char* format, const std::string& name) {
    char line[128];
    std::snprintf(line, sizeof line, format, name.c_str());
    return line;
}

}  // namespace

// Builds the text once and sends it to just one of the two streams, so a caller picks the stream
// without affecting the wording.
void print_banner(bool to_stdout) {
    std::string banner = std::string(SYSTEM.tool_name) + ": Collection auditor by the " + SYSTEM.product_word +
                         "Tools team V " + SYSTEM.version + "\n" +
                         "Know what you have, find what you miss, keep every tape tidy.\n";
    if (to_stdout) write_stdout(banner);
    else write_stderr(banner);
}

void print_usage(Run& run) {
    // With show_version on, the banner goes to standard output, while the usage text below goes to
    // standard error in either case. The flush comes before that switch of stream.
    print_banner(run.options.show_version);
    flush_console();

    char head[256];
    // "%-8.8s" both pads and cuts the tool name to eight characters: a name of five gets three
    // spaces, one of ten loses its last two. The tab after it thus starts from a fixed column.
    std::snprintf(head, sizeof head,
                  "Usage: %-8.8s\t[rename|move|scan[d]|scannew[d]|list[d]|audit[1|2|3|4|5]%s\n"
                  "\t\t[changes[-]][changesnew[-]][quiet][dirs|inplace][deep][sepX]",
                  SYSTEM.tool_name, "");
    std::string text = std::string(head) + "\n\n" +
        "rename     = Rename files\n"
        "move       = Move files\n"
        "scan       = Generate listing of all files [w/dirs]\n"
        "scannew    = Generate listing of unknown files [w/dirs]\n"
        "list       = Lists files you have/need without renaming [w/dirs]\n"
        "audit      = Various reports (audit1 audit2 etc)\n"
        "inplace    = Renames files in same dir, not making 'Ren' dir\n"
        "changes    = Log rename/move operations (- reverses)\n"
        "changesnew = Log rename/move operations that change a filename\n"
        "dirs       = Rename/move to dirs using Lumoinfo.cfg info\n"
        "quiet      = Suppress most non-error messages\n"
        "sepX       = Replaces space in filenames with char X ('nosep' removes spaces)\n"
        "deep       = Adds more detail to SCAN + SCAN known files\n"
        "force63    = Force all filenames into Joliet CD format\n"
        "forcexbox  = Force all filenames into XBOX FATX format\n"
        "logmsgs    = Log all msgs to file\n"
        "oldformat  = Use old file format (LumoWindows compatibility)\n"
        "Hit ENTER to continue ";
    // The prompt ends without a newline, so it is flushed before the read blocks.
    write_stderr(text);
    flush_console();

    std::string answer;
    // The answer is never looked at; the read serves only as the pause.
    read_stdin_line(answer, 15);

    std::string files = "\nSeveral output files are created (depending on selected options:)\n\n";
    // "%-13s" pads but does not cut: an eight-character name gets five spaces before the "=",
    // while one longer than 13 pushes it to the right.
    files += format_line("%-13s= database of scanned ROMs\n", database_file_name());
    files += format_line("%-13s= ROMs missing (if in rename/move/list mode)\n", output_base_name("Miss"));
    files += format_line("%-13s= ROMS present (if in rename/move/list mode)\n", output_base_name("Have"));
    files += format_line("%-13s= log of 'scan' and 'scannew'\n", output_base_name("Scan"));
    files += format_line("%-13s= log of 'changes' and 'changesnew'\n", output_base_name("Log"));
    files += format_line("%-13s= log of all program msgs\n", output_base_name("Msgs"));
    // These two names are put together here, not by output_base_name, so a change to that function
    // does not reach them.
    files += format_line("%-13s= log of ZIP errors\n", std::string(SYSTEM.product_word) + "_ZIP");
    files += format_line("%-13s= log of RAR errors\n", std::string(SYSTEM.product_word) + "_RAR");
    files += "\n";
    write_stderr(files);
    flush_console();
}
