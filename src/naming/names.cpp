// Canonical file names: the name options (Joliet and FATX shortening, the
// blank separator) and the target, duplicate and parking paths built from a
// catalogue name. Pure text work; nothing here touches the file system.
#include "naming/names.h"

#include "classify/classify.h"
#include "state/run_options.h"
#include "text/name_text.h"
#include "text/system_profile.h"

namespace {

void remove_chars(std::string& text, const char* unwanted) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        bool drop = false;
        for (const char* u = unwanted; *u; ++u) drop = drop || c == *u;
        if (!drop) kept += c;
    }
    text.swap(kept);
}

// The first head characters, then joiner, then the last tail characters.
// Only reached for names longer than head + tail.
std::string cut_middle(const std::string& name, size_t head, const char* joiner, size_t tail) {
    return name.substr(0, head) + joiner + name.substr(name.size() - tail);
}

}  // namespace

std::string lowercase_copy(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

void join_bracket_tags(std::string& name) {
    for (size_t at = name.find("]["); at != std::string::npos; at = name.find("]["))
        name.erase(at, 2);
}

void apply_separator(const RunOptions& options, std::string& name) {
    if (options.nosep) {
        remove_chars(name, " ");
        return;
    }
    for (char& c : name)
        if (c == ' ') c = options.sep_char;
}

// Names meant for a Joliet CD: at most 59 characters, so that a four-letter
// extension keeps the whole within 63. Callers only pass names over 60.
std::string fit_joliet_name(const std::string& name) {
    std::string fitted = name;
    remove_chars(fitted, " ");
    if (fitted.size() > JOLIET_FIT_LENGTH) join_bracket_tags(fitted);
    if (fitted.size() > JOLIET_FIT_LENGTH) fitted = cut_middle(fitted, 21, "..", 36);
    return fitted;
}

// Names meant for an XBOX FATX volume: none of the characters it refuses,
// and at most 38 characters, so that a four-letter extension stays within 42.
// Blanks are kept while the name fits without removing them.
std::string fit_fatx_name(const std::string& name) {
    std::string fitted = name;
    remove_chars(fitted, "+,;=");
    if (fitted.size() <= FATX_FIT_LENGTH) return fitted;
    remove_chars(fitted, " ");
    if (fitted.size() > FATX_FIT_LENGTH) join_bracket_tags(fitted);
    if (fitted.size() > FATX_FIT_LENGTH) fitted = cut_middle(fitted, 25, "", 13);
    return fitted;
}

void apply_name_options(const RunOptions& options, std::string& name) {
    if (options.force63 && name.size() > JOLIET_NAME_LIMIT) name = fit_joliet_name(name);
    if (options.forcexbox) name = fit_fatx_name(name);
    if (options.sep) apply_separator(options, name);
}

bool class_directory_escapes(const std::string& directory) {
    size_t start = 0;
    while (start <= directory.size()) {
        // Both separators count: the host reads a slash as one too.
        size_t end = directory.find_first_of("\\/", start);
        if (end == std::string::npos) end = directory.size();
        if (directory.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string rename_directory_name() {
    return output_base_name("Ren");
}

std::string duplicates_directory_name() {
    return output_base_name("Dupes");
}

// Directory, name and extension, each appended to the one before. Move mode
// keeps the present name whole; only the name part sees the name options.
std::string build_target_path(const RunOptions& options, const std::string& canonical_name,
                              const std::string& present_name, const ClassRule* rule,
                              const std::string& container_extension) {
    std::string path = options.inplace ? ".\\" : rename_directory_name() + "\\";
    const bool use_class = !options.move && options.dirs && rule != nullptr;
    if (use_class) path += rule->directory;

    if (options.move) return path + present_name;

    std::string name = canonical_name;
    apply_name_options(options, name);
    path += name;

    if (!container_extension.empty())
        path += container_extension;
    else if (use_class && !rule->extension.empty())
        path += "." + rule->extension;
    else
        path += lowercase_copy(file_extension(present_name));
    return path;
}

// A duplicate keeps the catalogue name as it stands and the file's own
// extension with its case, so that it is plain which file it came from.
std::string build_duplicate_path(const RunOptions& options, const std::string& canonical_name,
                                 const std::string& present_name) {
    std::string path = duplicates_directory_name() + "\\";
    if (options.move) return path + present_name;
    return path + canonical_name + file_extension(present_name);
}

// The target's name after its first backslash, with "{Lumo}" in front, in
// the current directory. A target without a backslash is taken whole.
std::string build_parking_name(const std::string& target_path) {
    const size_t slash = target_path.find('\\');
    const std::string rest = slash == std::string::npos ? target_path : target_path.substr(slash + 1);
    return std::string(".\\{") + SYSTEM.product_word + "}" + rest;
}
