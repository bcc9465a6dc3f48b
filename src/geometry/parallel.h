// How geometry preparation runs its data-parallel stages: range bodies over
// the static split of the render group's workers.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/error.h"

namespace mavok {

// A range body: (context, worker share index, first, end) over [first, end).
using GeometryBody = Error (*)(void* ctx, std::uint64_t share, std::uint64_t first, std::uint64_t end);

// The workers of one geometry job: `split` runs body over [0, length) cut
// into `count` shares, share a covering [a * length / count, (a + 1) *
// length / count), and returns when every share has finished (0, or the
// error of waiting for them).
struct GeometryWorkers {
    void* pool = nullptr;
    std::uint64_t count = 1;
    Error (*split)(void* pool, std::uint64_t count, void* ctx, GeometryBody body, std::uint64_t length) = nullptr;
};

inline Error runShares(const GeometryWorkers& w, void* ctx, GeometryBody body, std::uint64_t length) noexcept {
    if (length == 0) return Error::None;
    return w.split(w.pool, w.count, ctx, body, length);
}

// The monotonic clock in nanoseconds.
inline std::uint64_t geometryClockNs() noexcept {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace mavok
