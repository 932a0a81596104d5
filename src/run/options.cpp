// The command-line parser. Keywords are recognised by their length and by
// the letters at one or two fixed positions, not by whole words, so any
// argument of the right length with the right letters has the same effect.
#include "run/options.h"

#include <cstdint>

#include "messages/messages.h"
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

// What a keyword test may read and change: the argument, the argument after
// it (nullptr when there is none, `consumed` raised when the test takes it),
// the switches and the printer.
struct Parse {
    const Argument& argument;
    const char* next;
    bool consumed;
    RunOptions& o;
    Messages& messages;
};

inline constexpr size_t ANY_LENGTH = SIZE_MAX;

// A letter, upper-cased, at a 1-based position; position 0 tests nothing.
struct Letter {
    size_t position = 0;
    char letter = '\0';
};

// One keyword test: it applies to arguments of a length within the bounds
// with the given letters in place; its effect sets the fields and says
// whether the argument counts as recognised.
struct KeywordTest {
    size_t min_length;
    size_t max_length;
    Letter first;
    Letter second;
    bool (*effect)(Parse& p);

    bool applies(const Argument& a) const {
        const size_t L = a.length();
        return L >= min_length && L <= max_length && a.at(first.position) == first.letter &&
               (second.position == 0 || a.at(second.position) == second.letter);
    }
};

// Turns a switch on; true, for the tests that count their argument.
bool on(bool& flag) {
    flag = true;
    return true;
}

bool set_audits(Parse& p) {
    RunOptions& o = p.o;
    o.audit = true;
    if (p.argument.length() == 5) {
        o.audit1 = true;
        return true;
    }
    switch (p.argument.typed(6)) {
    case '1': o.audit1 = true; break;
    case '2': o.audit2 = true; break;
    case '3': o.audit3 = true; break;
    case '4': o.audit4 = true; break;
    case '5': o.audit5 = true; break;
    default: break;
    }
    return true;
}

bool set_changes(Parse& p) {
    RunOptions& o = p.o;
    const Argument& a = p.argument;
    const size_t L = a.length();
    o.changes = true;
    if (L >= 8 && a.at(8) == 'N') {
        o.log_all_changes = false;
        if (L == 11 && a.at(11) == '-') o.changes_reverse = true;
    } else if (L == 8 && a.at(8) == '-') {
        o.changes_reverse = true;
    }
    return true;
}

bool set_scan(Parse& p) {
    RunOptions& o = p.o;
    const Argument& a = p.argument;
    o.scan = true;
    size_t descent = 5;
    if (a.length() >= 5 && a.at(5) == 'N') {
        o.scan_new = true;
        descent = 8;
    }
    if (a.at(descent) == 'D') o.scan_dirs = true;
    return true;
}

bool set_move_or_collect(Parse& p) {
    RunOptions& o = p.o;
    o.move = true;
    o.rename = true;
    if (p.argument.length() == 6 && p.argument.at(5) == 'I') {
        o.collect = true;
        o.rename = false;
        o.scan = true;
        o.scan_dirs = true;
    }
    return true;
}

bool set_system_tag(Parse& p) {
    if (p.next == nullptr || p.next[0] == '\0') return false;
    std::string tag(p.next);
    p.consumed = true;
    if (tag.size() > SYSTEM_TAG_ARGUMENT_LIMIT) {
        // A cut tag would quietly select another section of the
        // classification file, so the request is refused instead.
        msg_printf(p.messages, "System tag '%.40s...' is longer than %d characters\n", tag.c_str(),
                   int(SYSTEM_TAG_ARGUMENT_LIMIT));
        return false;
    }
    p.o.system_tag = "[" + tag + "]";
    return true;
}

// Every argument goes through all of these in this order; more than one may
// take effect ("sepn" is also a scan), and a later one may undo an earlier.
constexpr KeywordTest KEYWORD_TESTS[] = {
    {4, ANY_LENGTH, {1, 'O'}, {3, 'D'}, [](Parse& p) { return on(p.o.oldformat); }},
    {7, 7, {1, 'L'}, {7, 'S'}, [](Parse& p) { return on(p.o.logmsgs); }},
    {7, 7, {1, 'V'}, {7, 'N'}, [](Parse& p) { return on(p.o.show_version); }},
    // "list" or "listd"; any other fifth letter turns list on but is unknown.
    {4, 5, {1, 'L'}, {}, [](Parse& p) {
         p.o.list = true;
         if (p.argument.length() == 4) return true;
         return p.argument.at(5) == 'D' && on(p.o.list_dirs);
     }},
    // Seven letters or more turn rename on and are unknown.
    {3, ANY_LENGTH, {1, 'R'}, {3, 'N'}, [](Parse& p) { return on(p.o.rename) && p.argument.length() <= 6; }},
    {4, 4, {1, 'D'}, {4, 'S'}, [](Parse& p) { return on(p.o.dirs); }},
    {4, 4, {1, 'D'}, {4, 'P'}, [](Parse& p) { return on(p.o.deep); }},
    {4, ANY_LENGTH, {1, 'S'}, {4, 'N'}, set_scan},
    {1, ANY_LENGTH, {1, 'Q'}, {}, [](Parse& p) { return on(p.o.quiet); }},
    {5, 6, {1, 'A'}, {5, 'T'}, set_audits},
    {4, 4, {1, 'N'}, {4, 'B'}, [](Parse& p) { return on(p.o.nodb); }},
    {4, 4, {1, 'S'}, {3, 'P'}, [](Parse& p) {
         p.o.sep_char = p.argument.typed(4);
         return on(p.o.sep);
     }},
    {5, 5, {1, 'N'}, {5, 'P'}, [](Parse& p) { return on(p.o.sep) && on(p.o.nosep); }},
    {7, 7, {1, 'F'}, {7, '3'}, [](Parse& p) {
         p.o.forcexbox = false;
         return on(p.o.force63);
     }},
    {9, 9, {1, 'F'}, {6, 'X'}, [](Parse& p) {
         p.o.force63 = false;
         return on(p.o.forcexbox);
     }},
    {7, ANY_LENGTH, {1, 'C'}, {7, 'S'}, set_changes},
    // The conversion request: refused, and never counted.
    {7, 7, {1, 'C'}, {7, 'T'}, [](Parse& p) {
         msg_printf(p.messages, "Cannot convert this system to other formats\n");
         return false;
     }},
    {4, ANY_LENGTH, {1, 'M'}, {2, 'O'}, set_move_or_collect},
    {9, 9, {1, 'M'}, {9, 'S'}, [](Parse& p) {
         p.o.mess_export = 1;
         return true;
     }},
    {11, 11, {1, 'M'}, {5, 'C'}, [](Parse& p) {
         p.o.mess_export = 1;
         return on(p.o.mess_keep_names);
     }},
    {7, 7, {1, 'I'}, {7, 'E'}, [](Parse& p) { return on(p.o.rename) && on(p.o.inplace); }},
    {6, 6, {1, 'C'}, {6, 'G'}, set_system_tag},
};

}  // namespace

bool parse_command_line(RunOptions& o, Messages& messages, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string text = argv[i] ? argv[i] : "";
        Argument argument{text};
        Parse p{argument, i + 1 < argc ? argv[i + 1] : nullptr, false, o, messages};
        bool known = false;
        for (const KeywordTest& test : KEYWORD_TESTS)
            if (test.applies(argument) && test.effect(p)) known = true;
        // The printer follows the switches as they come, so a message about
        // a later argument is already quiet or logged.
        messages.quiet = o.quiet;
        messages.logmsgs = o.logmsgs;
        if (!known) {
            msg_printf(messages, "\n\nOption '%s' is unknown\n\n", text.c_str());
            return false;
        }
        if (p.consumed) ++i;
    }
    if ((o.sep_char != ' ' && o.nosep) || (o.dirs && o.inplace) || (o.move && o.inplace)) o.mess_export = 2;
    return true;
}
