// The information-box thread's needs: a thread kept to be waited for, and
// the box itself (nothing to show without a window system).
#include "platform/platform.h"

#include <new>
#include <system_error>
#include <thread>

uint32_t start_thread(void (*function)(void*), void* argument, ThreadHandle& thread) {
    try {
        thread.native = new std::thread(function, argument);
    } catch (const std::system_error& error) {
        return error.code().value() != 0 ? uint32_t(error.code().value()) : ERROR_OTHER;
    } catch (const std::bad_alloc&) {
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}

void join_thread(ThreadHandle& thread) {
    auto* running = static_cast<std::thread*>(thread.native);
    if (running == nullptr) return;
    running->join();
    delete running;
    thread.native = nullptr;
}

void show_information_box(const std::string&, const std::string&) {}
