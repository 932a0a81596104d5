// Telling symbolic links and junctions apart from other reparse points, and
// finding one among the folder levels of a path, so that no write or move
// goes through a link planted in place of the program's own files.
#include "platform/platform.h"

#include "platform/win32/platform_internal.h"

// The tag is read on the entry itself: only name surrogates (symbolic
// links, junctions) lead elsewhere; deduplicated and cloud-synced files are
// reparse points as well, and stand for their own data.
ReparseKind reparse_kind(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ReparseKind::NONE;
    return IsReparseTagNameSurrogate(info.ReparseTag) ? ReparseKind::NAME_SURROGATE : ReparseKind::OTHER;
}

bool is_name_surrogate(const std::wstring& system_path) {
    UniqueHandle h(::CreateFileW(system_path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h && reparse_kind(h.get()) == ReparseKind::NAME_SURROGATE;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The levels are those the caller's path names below its drive or root:
// the current directory was entered by the walk, which follows no link.
bool linked_level(const std::string& path, std::string& link) {
    std::string_view rest = path;
    while (rest.size() > 1 && is_separator(rest.back())) rest.remove_suffix(1);
    size_t start = 0;
    if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && is_separator(rest[2]))
        start = 3;
    else if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1]))
        return false;   // a network share: its server's business
    else if (!rest.empty() && is_separator(rest[0]))
        start = 1;
    for (size_t end = start; end < rest.size(); ++end) {
        if (!is_separator(rest[end])) continue;
        std::string_view level = rest.substr(start, end - start);
        start = end + 1;
        if (level.empty() || level == "." || level == "..") continue;
        std::wstring full;
        if (system_path(std::string(rest.substr(0, end)), full) != PathCheck::OK) return false;
        if (is_name_surrogate(full)) {
            link = std::string(rest.substr(0, end));
            return true;
        }
    }
    return false;
}
