// Stand-in for the platform layer (threads, clock) until it lands.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "core/error.h"

namespace mavok {

inline std::int64_t monotonicNowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Thread {
public:
    Error start(void (*entry)(void*) noexcept, void* arg) noexcept {
        try {
            t_ = std::thread(entry, arg);
        } catch (...) {
            return Error::Unexpected;
        }
        return Error::None;
    }
    void join() noexcept {
        if (t_.joinable()) t_.join();
    }

private:
    std::thread t_;
};

}  // namespace mavok
