// Runs killed at moments spread over a run's length, for the tests that
// show a kill at any moment loses nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

struct KillAttempt {
    bool killed = false;   // the kill landed before the run ended
    long run_us = 0;       // how long the run itself took
};

// Tries `attempt(delay_us)` at moments spread over a run of `duration_us`
// until `kills` of them landed, or three times as many were tried, or a
// check failed. The length is measured once, but a loaded machine makes
// each run faster or slower than that; a run that ends before its moment
// shows the estimate was too long, so it shrinks to that run's own time and
// the next moments fall inside a run again. Returns how many landed.
template <typename Attempt>
int kill_at_moments(long duration_us, int kills, Attempt attempt) {
    int landed = 0;
    for (int tries = 0; landed < kills && tries < 3 * kills; ++tries) {
        const long delay = std::max(1L, duration_us * (2 * landed + 1) / (2 * kills));
        SCOPED_TRACE("killed after " + std::to_string(delay) + " us of " + std::to_string(duration_us));
        KillAttempt result = attempt(delay);
        if (result.killed)
            ++landed;
        else
            duration_us = std::max(1L, std::min(duration_us, result.run_us));
        if (::testing::Test::HasFailure()) break;
    }
    return landed;
}

// The wall time of one call, in microseconds.
template <typename Call>
long time_us(Call call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count());
}
