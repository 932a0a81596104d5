// The information-box thread's needs: a thread made with CreateThread whose
// handle is kept to be waited for, and a real modal message box.
#include "platform/platform.h"

#include <new>
#include <utility>

#include "platform/win32/platform_internal.h"

namespace {
struct ThreadStart {
    void (*function)(void*);
    void* argument;
};

DWORD WINAPI thread_entry(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.function(start.argument);
    return 0;
}
}  // namespace

uint32_t start_thread(void (*function)(void*), void* argument, ThreadHandle& thread) {
    ThreadStart* start = new (std::nothrow) ThreadStart{function, argument};
    if (start == nullptr) return ERROR_OTHER;
    DWORD id = 0;
    HANDLE h = ::CreateThread(nullptr, 0, thread_entry, start, 0, &id);
    if (h == nullptr) {
        DWORD error = ::GetLastError();
        delete start;
        return error != 0 ? uint32_t(error) : ERROR_OTHER;
    }
    thread.native = h;
    return PLATFORM_OK;
}

void join_thread(ThreadHandle& thread) {
    UniqueHandle h(static_cast<HANDLE>(std::exchange(thread.native, nullptr)));
    if (h) ::WaitForSingleObject(h.get(), INFINITE);
}

// Whether a user can see windows of this process: a service or a session
// without a desktop has an invisible window station, where a box would
// wait for ever for a click nobody can give.
static bool desktop_available() {
    HWINSTA station = ::GetProcessWindowStation();
    if (station == nullptr) return false;
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void show_information_box(const std::string& title, const std::string& text) {
    if (!desktop_available()) return;
    std::wstring wide_title, wide_text;
    widen(title, wide_title);
    widen(text, wide_text);
    ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}
