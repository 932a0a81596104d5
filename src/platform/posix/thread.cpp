// The information-box thread's needs: a detached thread, the box itself
// (nothing to show without a window system) and a sleep.
#include "platform/platform.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

uint32_t start_thread(void (*function)(void*), void* argument) {
    try {
        std::thread(function, argument).detach();
    } catch (const std::system_error& error) {
        return error.code().value() != 0 ? uint32_t(error.code().value()) : ERROR_OTHER;
    } catch (const std::bad_alloc&) {
        return ERROR_OTHER;
    }
    return PLATFORM_OK;
}

void show_information_box(const std::string&, const std::string&) {}

void sleep_milliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
