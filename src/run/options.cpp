// The command-line parser. Keywords are recognised by their length and by
// the letters at one or two fixed positions, not by whole words, so any
// argument of the right length with the right letters has the same effect.
#include "run/options.h"

#include "messages/messages.h"
#include "state/run_state.h"
#include "text/system_profile.h"

namespace {

// One argument with 1-based, upper-cased letter access; a position beyond
// the end holds no letter.
struct Argument {
    const std::string& text;
    size_t length() const { return text.size(); }
    char at(size_t position) const { return position >= 1 && position <= text.size() ? ascii_upper(text[position - 1]) : '\0'; }
    char typed(size_t position) const { return position >= 1 && position <= text.size() ? text[position - 1] : '\0'; }
};

// Runs one argument through every test in order; returns whether any test
// counted it. next is the following argument (nullptr when there is none);
// consumed is raised when the system tag request takes it.
bool apply_tests(Run& run, const Argument& a, const char* next, bool& consumed) {
    RunOptions& o = run.options;
    const size_t L = a.length();
    bool counted = false;

    if (L >= 4 && a.at(1) == 'O' && a.at(3) == 'D') { o.oldformat = true; counted = true; }
    if (L == 7 && a.at(1) == 'L' && a.at(7) == 'S') { o.logmsgs = true; counted = true; }
    if (L == 7 && a.at(1) == 'V' && a.at(7) == 'N') { o.show_version = true; counted = true; }
    if ((L == 4 || L == 5) && a.at(1) == 'L') {
        o.list = true;
        if (L == 5 && a.at(5) == 'D') o.list_dirs = true;
        if (!(L == 5 && a.at(5) != 'D')) counted = true;
    }
    if (L >= 3 && a.at(1) == 'R' && a.at(3) == 'N') {
        o.rename = true;
        if (L <= 6) counted = true;
    }
    if (L == 4 && a.at(1) == 'D' && a.at(4) == 'S') { o.dirs = true; counted = true; }
    if (L == 4 && a.at(1) == 'D' && a.at(4) == 'P') { o.deep = true; counted = true; }
    if (L >= 4 && a.at(1) == 'S' && a.at(4) == 'N') {
        o.scan = true;
        size_t descent = 5;
        if (L >= 5 && a.at(5) == 'N') { o.scan_new = true; descent = 8; }
        if (a.at(descent) == 'D') o.scan_dirs = true;
        counted = true;
    }
    if (L >= 1 && a.at(1) == 'Q') { o.quiet = true; counted = true; }
    if ((L == 5 || L == 6) && a.at(1) == 'A' && a.at(5) == 'T') {
        o.audit = true;
        if (L == 6) {
            switch (a.typed(6)) {
            case '1': o.audit1 = true; break;
            case '2': o.audit2 = true; break;
            case '3': o.audit3 = true; break;
            case '4': o.audit4 = true; break;
            case '5': o.audit5 = true; break;
            default: break;
            }
        } else {
            o.audit1 = true;
        }
        counted = true;
    }
    if (L == 4 && a.at(1) == 'N' && a.at(4) == 'B') { o.nodb = true; counted = true; }
    if (L == 4 && a.at(1) == 'S' && a.at(3) == 'P') { o.sep = true; o.sep_char = a.typed(4); counted = true; }
    if (L == 5 && a.at(1) == 'N' && a.at(5) == 'P') { o.sep = true; o.nosep = true; counted = true; }
    if (L == 7 && a.at(1) == 'F' && a.at(7) == '3') { o.force63 = true; o.forcexbox = false; counted = true; }
    if (L == 9 && a.at(1) == 'F' && a.at(6) == 'X') { o.forcexbox = true; o.force63 = false; counted = true; }
    if (L >= 7 && a.at(1) == 'C' && a.at(7) == 'S') {
        o.changes = true;
        if (L >= 8 && a.at(8) == 'N') {
            o.log_all_changes = false;
            if (L == 11 && a.at(11) == '-') o.changes_reverse = true;
        } else if (L == 8 && a.at(8) == '-') {
            o.changes_reverse = true;
        }
        counted = true;
    }
    if (L == 7 && a.at(1) == 'C' && a.at(7) == 'T') msg_printf(run.messages, "Cannot convert this system to other formats\n");
    if (L >= 4 && a.at(1) == 'M' && a.at(2) == 'O') {
        o.move = true;
        o.rename = true;
        if (L == 6 && a.at(5) == 'I') {
            o.collect = true;
            o.move = true;
            o.rename = false;
            o.scan = true;
            o.scan_dirs = true;
        }
        counted = true;
    }
    if (L == 9 && a.at(1) == 'M' && a.at(9) == 'S') { o.mess_export = 1; counted = true; }
    if (L == 11 && a.at(1) == 'M' && a.at(5) == 'C') { o.mess_export = 1; o.mess_keep_names = true; counted = true; }
    if (L == 7 && a.at(1) == 'I' && a.at(7) == 'E') { o.rename = true; o.inplace = true; counted = true; }
    if (L == 6 && a.at(1) == 'C' && a.at(6) == 'G' && next != nullptr && next[0] != '\0') {
        std::string tag(next);
        consumed = true;
        if (tag.size() > SYSTEM_TAG_ARGUMENT_LIMIT) {
            // A cut tag would quietly select another section of the
            // classification file, so the request is refused instead.
            msg_printf(run.messages, "System tag '%.40s...' is longer than %d characters\n", tag.c_str(),
                       int(SYSTEM_TAG_ARGUMENT_LIMIT));
        } else {
            o.system_tag = "[" + tag + "]";
            counted = true;
        }
    }
    return counted;
}

}  // namespace

bool parse_command_line(Run& run, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string text = argv[i] ? argv[i] : "";
        Argument argument{text};
        bool consumed = false;
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool known = apply_tests(run, argument, next, consumed);
        // The printer follows the switches as they come, so a message about
        // a later argument is already quiet or logged.
        run.messages.quiet = run.options.quiet;
        run.messages.logmsgs = run.options.logmsgs;
        if (!known) {
            msg_printf(run.messages, "\n\nOption '%s' is unknown\n\n", text.c_str());
            return false;
        }
        if (consumed) ++i;
    }
    RunOptions& o = run.options;
    if ((o.sep_char != ' ' && o.nosep) || (o.dirs && o.inplace) || (o.move && o.inplace)) o.mess_export = 2;
    return true;
}
