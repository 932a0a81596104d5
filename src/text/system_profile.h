// The constants that make this member of the tool family the Memotech MTX
// one: names, version, default extension list and database system number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SystemProfile {
    const char* system_code;        // prefix of every output file name
    const char* long_name;          // messages and report headers
    const char* version;
    const char* product_word;       // "Lumo": tool name, error logs, markers
    const char* tool_name;          // product word + system code
    const char* default_system_tag; // section of the classification file
    uint32_t system_number;         // system field of the collection database
    const char* default_extensions;
    const char* item_word;          // what the catalogue lists
};

inline constexpr SystemProfile SYSTEM = {
    "MTX", "Memotech MTX", "1.02", "Lumo", "LumoMTX", "[MTX]", 25, ".mtb.mtx", "Images",
};

// The name of an output file or directory: the system code and a word
// ("MTXHave", "MTXRen").
inline std::string output_base_name(std::string_view word) { return std::string(SYSTEM.system_code) + std::string(word); }

// Case folding touches ASCII letters only: names are single-byte text in
// no particular code page.
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Limits of the texts the program handles.
inline constexpr size_t PATH_LIMIT = 260;     // a path, with room for its end
inline constexpr size_t MESSAGE_LIMIT = 512;  // one message, with room for its end
