// A scratch directory for the Win32 layer's tests, made and removed with the
// wide API, and small helpers to look at the disk without the layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The layer's header first: <windows.h> then defines its error codes as
// macros of the same values.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

// UTF-8 to UTF-16 and back, independent of the layer.
inline std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

inline std::string utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

class Win32Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
        static unsigned counter = 0;
        dir = std::wstring(temp) + L"lumo-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(counter++);
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        wchar_t cwd[MAX_PATH + 1];
        GetCurrentDirectoryW(MAX_PATH + 1, cwd);
        saved_cwd = cwd;
    }
    void TearDown() override {
        SetCurrentDirectoryW(saved_cwd.c_str());
        remove_tree(L"\\\\?\\" + dir);
    }
    static void remove_tree(const std::wstring& path) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                std::wstring child = path + L"\\" + name;
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    remove_tree(child);
                else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(child.c_str());
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        RemoveDirectoryW(path.c_str());
    }

    // A path below the scratch directory, in UTF-8 as the program holds it.
    std::string at(const std::string& relative) const { return utf8(dir) + "\\" + relative; }
    std::wstring wat(const std::wstring& relative) const { return dir + L"\\" + relative; }

    // Writes a file through the long form, so any name can be made.
    void put(const std::wstring& relative, const std::string& bytes) const {
        HANDLE h = CreateFileW((L"\\\\?\\" + wat(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(relative);
        DWORD put = 0;
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
        CloseHandle(h);
    }
    std::string get(const std::wstring& relative) const {
        HANDLE h = CreateFileW((L"\\\\?\\" + wat(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string out;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
        CloseHandle(h);
        return out;
    }
    bool exists(const std::wstring& relative) const {
        return GetFileAttributesW((L"\\\\?\\" + wat(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // The names in the scratch directory as the system spells them.
    std::vector<std::wstring> names(const std::wstring& relative = L"") const {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW data;
        std::wstring where = relative.empty() ? dir : wat(relative);
        HANDLE h = FindFirstFileW((where + L"\\*").c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") out.push_back(name);
        } while (FindNextFileW(h, &data));
        FindClose(h);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::wstring dir;
    std::wstring saved_cwd;
};
