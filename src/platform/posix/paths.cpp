// Translation between the Windows-form paths the program builds and the
// host's paths, and the current and program directories in Windows form.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
#ifdef __APPLE__
#include <cstdlib>
#include <mach-o/dyld.h>
#endif

static bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string to_native_path(std::string_view windows_path) {
    std::string out;
    std::string_view rest = windows_path;
    // "X:\" names a drive, which the Linux subsystem of Windows mounts under
    // /mnt; "c:game.mtx" has no backslash after the colon and stays relative.
    if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        out = "/mnt/";
        char letter = rest[0];
        if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
        out.push_back(letter);
        out.push_back('/');
        rest.remove_prefix(3);
    }
    for (char c : rest) out.push_back(c == '\\' ? '/' : c);
    return out;
}

std::string to_windows_path(std::string_view native_path) {
    std::string out(native_path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The native path is refused when it holds a backslash: in Windows form it
// would read as a different path, and the program would later return to,
// or write into, the wrong directory.
static bool windows_form(const std::string& native, std::string& out) {
    if (native.find('\\') != std::string::npos) return false;
    out = to_windows_path(native);
    return true;
}

bool get_current_directory(std::string& out) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            return windows_form(buffer, out);
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

static uint64_t directory_changes = 0;

uint64_t current_directory_changes() { return directory_changes; }

void count_current_directory_change() { ++directory_changes; }

bool set_current_directory(const std::string& path) {
    if (path.empty()) return false;
    count_current_directory_change();
    return ::chdir(to_native_path(path).c_str()) == 0;
}

bool get_program_path(std::string& out) {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return false;
    buffer.resize(buffer.find('\0'));
    char resolved[PATH_MAX];
    if (::realpath(buffer.c_str(), resolved) != nullptr) buffer = resolved;
    return windows_form(buffer, out);
#else
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            return windows_form(buffer, out);
        }
        if (buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
#endif
}

bool take_path_refusal(std::string&) { return false; }
