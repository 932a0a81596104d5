// Text helpers for file names: the extension test every handler uses and
// the cutting of a name at its extension. Text only: nothing here touches
// the file system.
#pragma once

#include <string>
#include <string_view>

// Marks the name an in-place rename parks a file under until the second
// walk brings it to its target.
inline constexpr char PARKING_MARKER[] = "{Lumo}";

// Calls `test` with each piece of an extension list in turn until one
// passes; true when one did. A piece runs from one dot to the next dot or
// the end of the list; text before the first dot belongs to no piece.
template <typename Test>
bool any_extension_piece(std::string_view list, Test test) {
    size_t dot = list.find('.');
    while (dot != std::string_view::npos) {
        size_t next = list.find('.', dot + 1);
        if (test(list.substr(dot, next == std::string_view::npos ? std::string_view::npos : next - dot))) return true;
        dot = next;
    }
    return false;
}

// True when the name ends, ignoring ASCII case, with one of the list's
// dot-separated extensions; a lone dot in the list accepts every name.
bool extension_matches(std::string_view list, std::string_view name);

// The text from the last dot of the name to its end, or "." when the name has
// no dot or its only dot is its first character.
std::string file_extension(const std::string& name);

// The name cut before its extension (whole when it has none).
std::string name_without_extension(const std::string& name);
