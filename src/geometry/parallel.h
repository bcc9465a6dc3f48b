// How geometry preparation runs its data-parallel stages: range bodies over
// the static split of the render group's workers.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "exec/clock.h"
#include "exec/parallel_for.h"

namespace mavok {

// A range body: (context, worker share index, first, end) over [first, end).
using GeometryBody = RangeBody::Fn;

// The workers of one geometry job: the group's pool and the job's worker
// count W (at least 1).
using GeometryWorkers = WorkerPoolRef;

// Runs body over [0, length) cut into W static shares, share a covering
// [a * length / W, (a + 1) * length / W), and returns when all have
// finished: 0, or the error of waiting for them. Nothing runs for length 0.
inline Error runShares(const GeometryWorkers& w, void* ctx, GeometryBody body, std::uint64_t length) noexcept {
    return parallelForGroup(w, RangeBody{ctx, body}, length);
}

inline std::uint64_t workerCount(const GeometryWorkers& w) noexcept { return w.workers; }

// The monotonic clock in nanoseconds.
inline std::uint64_t geometryClockNs() noexcept { return static_cast<std::uint64_t>(monotonicNanos()); }

}  // namespace mavok
