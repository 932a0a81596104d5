// Where the program's own files go when its folder cannot take them: the
// write test of that folder, the system folders that are never written,
// and the per-user folder under the local application data.
#include <string>
#include <string_view>

#include "platform/platform.h"

#include "platform/win32/platform_internal.h"

bool can_create_file_in(const std::string& directory, const std::string& name) {
    std::wstring full, temp;
    if (system_path(directory + name, full, true) != PathCheck::OK) return false;
    if (!create_temp_beside(full, temp)) return false;
    ::DeleteFileW(temp.c_str());
    return true;
}

// An environment variable as UTF-8, without trailing backslashes; empty
// when it is not set.
static std::string environment_folder(const wchar_t* variable) {
    DWORD n = ::GetEnvironmentVariableW(variable, nullptr, 0);
    if (n == 0) return std::string();
    std::wstring value(n, L'\0');
    DWORD got = ::GetEnvironmentVariableW(variable, value.data(), n);
    if (got == 0 || got >= n) return std::string();
    value.resize(got);
    while (!value.empty() && (value.back() == L'\\' || value.back() == L'/')) value.pop_back();
    return narrow(value);
}

static bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The program folders of Windows and everything below them: an installer
// puts the program in a folder of its own there.
bool is_system_program_folder(const std::string& directory) {
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"SystemRoot"}) {
        std::string system = environment_folder(variable);
        if (system.empty()) continue;
        system += '\\';
        if (directory.size() >= system.size() &&
            ascii_equal_ignoring_case(std::string_view(directory).substr(0, system.size()), system))
            return true;
    }
    return false;
}

std::string user_data_directory(const std::string& name) {
    std::string base = environment_folder(L"LOCALAPPDATA");
    return base.empty() ? base : base + "\\" + name + "\\";
}

std::string user_config_directory(const std::string& name) { return user_data_directory(name); }

// An existing level may be a link the user made: it is followed.
bool create_directory_path(const std::string& path) {
    std::wstring full;
    if (system_path(path, full) != PathCheck::OK) return false;
    while (full.size() > 7 && full.back() == L'\\') full.pop_back();
    // The levels below the drive, or below the share of a network path.
    size_t from = 6;
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        size_t server_end = full.find(L'\\', 8);
        if (server_end == std::wstring::npos) return false;
        from = full.find(L'\\', server_end + 1);
        if (from == std::wstring::npos) return false;
    }
    auto is_directory = [](const std::wstring& p) {
        DWORD attributes = ::GetFileAttributesW(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    for (size_t end = full.find(L'\\', from + 1);; end = full.find(L'\\', end + 1)) {
        std::wstring level = full.substr(0, end);
        if (!::CreateDirectoryW(level.c_str(), nullptr) && !is_directory(level)) return false;
        if (end == std::wstring::npos) break;
    }
    return is_directory(full);
}
