// The extension test every handler uses, and the cutting of a file name at
// its extension.
#include "text/name_text.h"

#include <string_view>

#include "text/system_profile.h"

namespace {

// True when the last piece.size() characters of name equal piece, ASCII
// letters compared without case.
bool ends_with_folded(std::string_view name, std::string_view piece) {
    if (name.size() < piece.size()) return false;
    size_t offset = name.size() - piece.size();
    for (size_t i = 0; i < piece.size(); ++i)
        if (ascii_lower(name[offset + i]) != ascii_lower(piece[i])) return false;
    return true;
}

// Position of the dot that starts the extension, or npos when the name has
// none (no dot at all, or its only dot is its first character).
size_t extension_start(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string::npos;
    return dot;
}

}  // namespace

bool extension_matches(std::string_view list, std::string_view name) {
    return any_extension_piece(list, [name](std::string_view piece) {
        return piece.size() == 1 || ends_with_folded(name, piece);   // a lone dot accepts every name
    });
}

std::string file_extension(const std::string& name) {
    static const std::string NO_EXTENSION = ".";
    size_t dot = extension_start(name);
    return dot == std::string::npos ? NO_EXTENSION : name.substr(dot);
}

// Uses the dot's position rather than the text file_extension returns, so
// that "game." (whose extension is a lone dot) still loses its dot.
std::string name_without_extension(const std::string& name) {
    size_t dot = extension_start(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}
