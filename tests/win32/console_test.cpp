// The thread and the information box on Windows: CreateThread runs the
// function; without a desktop the box returns at once.
#include "win32/win32_scratch.h"

#include <atomic>

namespace {
std::atomic<int> ran{0};
void box_thread(void*) {
    show_information_box("LumoTools Info", "LumoMTX (V1.02)");
    ran = 1;
}
}  // namespace

TEST(Win32Thread, BoxThreadEndsWithoutADesktop) {
    ThreadHandle thread;
    ASSERT_EQ(start_thread(box_thread, nullptr, thread), PLATFORM_OK);
    // No desktop here (the tests run headless): the box returns by itself.
    join_thread(thread);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(thread.native, nullptr);
}
