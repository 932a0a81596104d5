// Where the program's own files go when its folder cannot take them: the
// write test of that folder, the system folders that are never written,
// and the per-user data and configuration folders of the XDG layout.
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

#include "platform/posix/platform_internal.h"

bool can_create_file_in(const std::string& directory, const std::string& name) {
    std::string temp;
    if (!create_temp_beside(to_native_path(directory + name), temp)) return false;
    ::unlink(temp.c_str());
    return true;
}

bool is_system_program_folder(const std::string& directory) {
    for (std::string_view system : {"\\usr\\bin\\", "\\usr\\local\\bin\\", "\\bin\\"})
        if (directory == system) return true;
    return false;
}

// An environment variable naming a folder, without its trailing slashes.
// Empty unless it is an absolute path: the XDG layout ignores relative
// ones, and the program's Windows-form paths cannot carry a backslash.
static std::string absolute_folder_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return std::string();
    std::string folder(value);
    if (folder.find('\\') != std::string::npos) return std::string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

static std::string user_folder(const char* variable, const char* below_home, const std::string& name) {
    std::string base = absolute_folder_from(variable);
    if (base.empty()) {
        std::string home = absolute_folder_from("HOME");
        if (home.empty()) return std::string();
        base = (home == "/" ? "" : home) + below_home;
    }
    return to_windows_path((base == "/" ? "" : base) + "/" + name + "/");
}

std::string user_data_directory(const std::string& name) {
    return user_folder("XDG_DATA_HOME", "/.local/share", name);
}

std::string user_config_directory(const std::string& name) {
    return user_folder("XDG_CONFIG_HOME", "/.config", name);
}

// Each missing level is made for the user alone, as the XDG layout asks of
// these folders. An existing level may be a link the user made: it is
// followed.
bool create_directory_path(const std::string& path) {
    std::string native = to_native_path(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    struct stat st;
    for (size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
        std::string level = native.substr(0, end);
        // A level that is there already may still refuse the mkdir (a
        // parent the user may not write): only what is there counts.
        if (::mkdir(level.c_str(), 0700) != 0 && (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return false;
        if (end == std::string::npos) break;
    }
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
