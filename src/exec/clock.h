// Clock readings in nanoseconds. Durations are differences of two monotonic
// readings; the wall clock only names moments.
#pragma once

#include <chrono>
#include <cstdint>

namespace mavok {

// Nanoseconds since an arbitrary origin fixed for the process; never goes back.
inline std::int64_t monotonicNanos() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds since 1970-01-01 00:00 UTC; may jump when the system time is set.
inline std::int64_t wallClockNanos() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace mavok
