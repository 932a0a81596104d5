// Paths on Windows: the program's paths are native already. UTF-8 above the
// layer, UTF-16 below it; every path is checked and made absolute here.
#include "platform/platform.h"

#include <deque>
#include <vector>

#include "platform/win32/platform_internal.h"

bool widen(std::string_view utf8, std::wstring& out) {
    out.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > size_t(INT32_MAX)) return false;
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(size_t(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n) == n;
}

std::string narrow(std::wstring_view wide) {
    std::string out;
    if (wide.empty() || wide.size() > size_t(INT32_MAX)) return out;
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(size_t(n));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string to_native_path(std::string_view windows_path) { return std::string(windows_path); }

std::string to_windows_path(std::string_view native_path) {
    std::string out(native_path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

static bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

static bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool refused_name(std::wstring_view name) {
    if (name.empty()) return false;
    if (name.back() == L'.' || name.back() == L' ') return name != L"." && name != L"..";
    // The device names count with any extension, and with blanks before it.
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    std::wstring upper;
    for (wchar_t c : stem) upper.push_back(c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c);
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : devices)
        if (upper == d) return true;
    if (upper.size() == 4 && (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0) &&
        ((upper[3] >= L'1' && upper[3] <= L'9') || upper[3] == 0xB9 || upper[3] == 0xB2 || upper[3] == 0xB3))
        return true;
    return false;
}

// The current directory, as the system gives it (no "\\?\" prefix).
static bool current_directory_wide(std::wstring& out) {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return false;
    out.assign(n, L'\0');
    DWORD got = ::GetCurrentDirectoryW(n, out.data());
    if (got == 0 || got >= n) return false;
    out.resize(got);
    return true;
}

// Refusals wait here until the caller takes them; a caller that never
// does cannot make them pile up past a few.
static std::deque<std::string> refusals;
static constexpr size_t REFUSALS_KEPT = 16;

static void refuse_path(std::string text) {
    if (refusals.size() == REFUSALS_KEPT) refusals.pop_front();
    refusals.push_back(std::move(text));
}

bool take_path_refusal(std::string& text) {
    if (refusals.empty()) return false;
    text = std::move(refusals.front());
    refusals.pop_front();
    return true;
}

PathCheck system_path(const std::string& path, std::wstring& out, bool creating) {
    out.clear();
    std::wstring wide;
    if (!widen(path, wide) || wide.empty()) return PathCheck::NOT_UTF8;
    if (wide.find(L'\0') != std::wstring::npos) return PathCheck::NOT_UTF8;
    // Already in the long form: taken as it is.
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        out = wide;
        return PathCheck::OK;
    }
    std::wstring root, rest;
    if (wide.size() >= 2 && is_separator(wide[0]) && is_separator(wide[1])) {
        // A share, \\server\share\...: the root is its first two names.
        size_t server_end = wide.find_first_of(L"\\/", 2);
        size_t share_end = server_end == std::wstring::npos ? server_end : wide.find_first_of(L"\\/", server_end + 1);
        if (server_end == std::wstring::npos) return PathCheck::NOT_UTF8;
        std::wstring share = wide.substr(2, share_end == std::wstring::npos ? share_end : share_end - 2);
        for (wchar_t& c : share)
            if (c == L'/') c = L'\\';
        root = L"\\\\?\\UNC\\" + share;
        rest = share_end == std::wstring::npos ? L"" : wide.substr(share_end);
    } else if (wide.size() >= 2 && is_letter(wide[0]) && wide[1] == L':') {
        if (wide.size() >= 3 && is_separator(wide[2])) {
            root = wide.substr(0, 2);
            rest = wide.substr(2);
        } else {
            // "c:game.mtx": relative to the current directory of that drive.
            DWORD n = ::GetFullPathNameW(wide.substr(0, 2).c_str(), 0, nullptr, nullptr);
            std::wstring dir(n, L'\0');
            DWORD got = n ? ::GetFullPathNameW(wide.substr(0, 2).c_str(), n, dir.data(), nullptr) : 0;
            if (got == 0 || got >= n) return PathCheck::NOT_UTF8;
            dir.resize(got);
            root = dir.substr(0, 2);
            rest = dir.substr(2) + L"\\" + wide.substr(2);
        }
    } else {
        std::wstring cwd;
        if (!current_directory_wide(cwd)) return PathCheck::NOT_UTF8;
        if (cwd.rfind(L"\\\\?\\", 0) == 0) cwd.erase(0, 4);
        if (cwd.size() >= 2 && is_separator(cwd[0]) && is_separator(cwd[1])) {
            // The current directory is on a share.
            size_t server_end = cwd.find(L'\\', 2);
            size_t share_end = server_end == std::wstring::npos ? server_end : cwd.find(L'\\', server_end + 1);
            root = L"\\\\?\\UNC\\" + cwd.substr(2, share_end == std::wstring::npos ? share_end : share_end - 2);
            std::wstring below = share_end == std::wstring::npos ? L"" : cwd.substr(share_end);
            rest = is_separator(wide[0]) ? wide : below + L"\\" + wide;
        } else {
            root = cwd.substr(0, 2);
            rest = is_separator(wide[0]) ? wide : cwd.substr(2) + L"\\" + wide;
        }
    }
    // Resolve "." and ".." by name, as the system would before it looks.
    std::vector<std::wstring> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find_first_of(L"\\/", i);
        if (j == std::wstring::npos) j = rest.size();
        std::wstring part = rest.substr(i, j - i);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    bool ends_in_separator = !rest.empty() && is_separator(rest.back());
    if (creating && !parts.empty() && refused_name(parts.back())) return PathCheck::REFUSED_NAME;
    std::wstring full = root.rfind(L"\\\\?\\", 0) == 0 ? root : L"\\\\?\\" + root;
    for (const auto& part : parts) full += L"\\" + part;
    if (parts.empty() || ends_in_separator) full += L"\\";
    // The classic limit counts the path as the user sees it.
    size_t visible = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.size() - 6 : full.size() - 4;
    if (visible > FULL_PATH_LIMIT) {
        std::string shown = narrow(full.substr(full.size() - visible));
        refuse_path("Path refused, " + std::to_string(visible) + " characters long (limit " +
                    std::to_string(FULL_PATH_LIMIT) + "): " + shown + "\n");
        return PathCheck::TOO_LONG;
    }
    out = std::move(full);
    return PathCheck::OK;
}

uint32_t error_code_from_check(PathCheck check) {
    switch (check) {
    case PathCheck::OK: return PLATFORM_OK;
    case PathCheck::TOO_LONG: return ERROR_FILENAME_EXCED_RANGE;
    case PathCheck::REFUSED_NAME: return ERROR_INVALID_NAME;
    case PathCheck::NOT_UTF8: break;
    }
    return ERROR_OTHER;
}

uint32_t error_code_from_win32(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return PLATFORM_OK;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ERROR_ALREADY_EXISTS;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return ERROR_ACCESS_DENIED;
    case ERROR_FILE_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ERROR_PATH_NOT_FOUND;
    default: return uint32_t(error);   // a code of its own: never 183 or 5
    }
}

// A directory the program returns to must read back as the same path; the
// long form's prefix is dropped, as the program would not know it.
bool get_current_directory(std::string& out) {
    std::wstring cwd;
    if (!current_directory_wide(cwd)) return false;
    if (cwd.rfind(L"\\\\?\\", 0) == 0 && cwd.rfind(L"\\\\?\\UNC\\", 0) != 0) cwd.erase(0, 4);
    out = narrow(cwd);
    return true;
}

bool set_current_directory(const std::string& path) {
    if (path.empty()) return false;
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return false;
    // The current directory is kept in the ordinary form, with its end.
    std::wstring plain = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? L"\\\\" + full.substr(8) : full.substr(4);
    // A directory that the ordinary form would read as another (a trailing
    // dot or blank is dropped there, a device name is the device) is not
    // entered: the walk would work in the wrong place.
    size_t last = plain.find_last_of(L'\\');
    if (last != std::wstring::npos && refused_name(plain.substr(last + 1))) return false;
    DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return ::SetCurrentDirectoryW(plain.c_str()) != 0;
}

bool get_program_path(std::string& out) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return false;
        if (n < buffer.size()) {
            buffer.resize(n);
            out = narrow(buffer);
            return true;
        }
        if (buffer.size() > (1u << 16)) return false;
        buffer.resize(buffer.size() * 2);
    }
}
