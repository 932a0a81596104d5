// Hidden temporary files beside a target, for file rewrites and moves
// between volumes, the shared open of a plain file for reading, and C
// runtime descriptors on the handles.
#include <string>

#include "platform/host_layer.h"
#include "platform/win32/platform_internal.h"

// On success the file stays open and temp holds its path, so the caller has to delete or rename
// it. When every attempt fails, temp comes back empty.
UniqueHandle create_temp_beside(const std::wstring& target, std::wstring& temp) {
    size_t slash = target.rfind(L'\\');
    std::wstring dir = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        ::SetLastError(ERROR_DIRECTORY);
        return UniqueHandle();
    }
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        temp = dir + next_temporary_name<wchar_t>(base);
        // CREATE_NEW fails on a taken name, so an existing file is never opened or truncated.
        UniqueHandle h(::CreateFileW(temp.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (h) return h;
        DWORD error = ::GetLastError();
        // Only a name collision is worth another name; other errors end the loop at once.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    temp.clear();
    return UniqueHandle();
}

UniqueHandle open_plain_for_reading(const std::wstring& path) {
    UniqueHandle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Closed before the error is set, because closing could overwrite it.
        h.reset();
        ::SetLastError(ERROR_ACCESS_DENIED);
        return UniqueHandle();
    }
    return h;
}

// Takes over the handle: if no descriptor can be made, the parameter still owns it and closes it.
UniqueRuntimeFd runtime_descriptor(UniqueHandle handle, int flags) {
    if (!handle) return UniqueRuntimeFd();
    UniqueRuntimeFd fd(::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags));
    if (fd) (void)handle.release();   // the descriptor closes it
    return fd;
}
