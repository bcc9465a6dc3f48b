// Stand-in for the platform layer (threads, clock) until it lands.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "core/error.h"

namespace mavok {

// Steady-clock time in nanoseconds; only differences of two readings carry meaning.
inline std::int64_t monotonicNanos() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Thread {
public:
    // Runs entry(arg) on a new std::thread. Any exception from creating the thread becomes
    // Error::Unexpected, so callers see an error code rather than a throw.
    Error start(void (*entry)(void*) noexcept, void* arg) noexcept {
        try {
            t_ = std::thread(entry, arg);
        } catch (...) {
            return Error::Unexpected;
        }
        return Error::None;
    }
    // Joins only a joinable thread, so a second call, or one on a never-started Thread, does
    // nothing.
    void join() noexcept {
        if (t_.joinable()) t_.join();
    }

private:
    std::thread t_;
};

}  // namespace mavok

namespace mavok {

// Stand-in for the parallel loops: runs every share on the calling thread.
class WorkerPool;

// A type-erased range callback: fn gets context back with the worker index and a half-open range.
struct RangeBody {
    using Fn = Error (*)(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end);
    void* context = nullptr;
    Fn fn = nullptr;
    Error operator()(std::uint64_t worker, std::uint64_t start, std::uint64_t end) const {
        return fn(context, worker, start, end);
    }
};

struct WorkerPoolRef {
    WorkerPool* pool = nullptr;
    std::uint64_t workers = 1;
};

inline Error parallelForGroup(WorkerPoolRef pool, RangeBody body, std::uint64_t length) noexcept {
    // Splits length into w near-equal ranges, run in order on the calling thread. Example: length
    // 10, w 3 gives [0,3), [3,6), [6,10). Empty ranges are skipped.
    const std::uint64_t w = pool.workers == 0 ? 1 : pool.workers;
    for (std::uint64_t a = 0; a < w; ++a) {
        const std::uint64_t s = a * length / w, e = (a + 1) * length / w;
        if (s != e) body(a, s, e);
    }
    return Error::None;
}

// Chunks of size chunk go to worker k % w round-robin, the last chunk is clipped to n, and the
// first error stops the loop.
inline Error parallelForChunks(WorkerPoolRef pool, RangeBody body, std::uint64_t n, std::uint64_t chunk) noexcept {
    const std::uint64_t w = pool.workers == 0 ? 1 : pool.workers;
    std::uint64_t k = 0;
    for (std::uint64_t s = 0; s < n; s += chunk, ++k) {
        const Error e = body(k % w, s, s + chunk < n ? s + chunk : n);
        if (e != Error::None) return e;
    }
    return Error::None;
}

}  // namespace mavok
