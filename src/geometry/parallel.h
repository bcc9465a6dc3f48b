// How geometry preparation runs its data-parallel stages: range bodies over
// chunks that the render group's workers take from a shared counter, so a
// worker that comes late (or not at all) leaves its work to the others
// instead of making the caller wait for it. Every body writes only the
// outputs of its own items, so no result depends on who ran which chunk.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/error.h"
#include "exec/clock.h"
#include "exec/parallel_for.h"

namespace mavok {

// A range body: (context, worker, first, end) over [first, end).
using GeometryBody = RangeBody::Fn;

// The workers of one geometry job: the group's pool and the job's worker
// count W (at least 1).
using GeometryWorkers = WorkerPoolRef;

inline std::uint64_t workerCount(const GeometryWorkers& w) noexcept { return std::max<std::uint64_t>(w.workers, 1); }

// The chunk of a stage over `length` items: some eight chunks per worker, at
// least kMinGeometryChunk items (a chunk costs one atomic fetch).
inline constexpr std::uint64_t kMinGeometryChunk = 256;
inline std::uint64_t geometryChunk(const GeometryWorkers& w, std::uint64_t length) noexcept {
    const std::uint64_t pieces = 8 * workerCount(w);
    return std::max(kMinGeometryChunk, (length + pieces - 1) / pieces);
}

// Runs body over [0, length) in chunks and returns when all have finished:
// 0, or the error of waiting for them. Nothing runs for length 0.
inline Error runRange(const GeometryWorkers& w, void* ctx, GeometryBody body, std::uint64_t length) noexcept {
    if (length == 0) return Error::None;
    const std::uint64_t chunk = geometryChunk(w, length);
    // Fewer parties than chunks would only queue tasks that find nothing.
    const std::uint64_t parties = std::min(workerCount(w), (length + chunk - 1) / chunk);
    return parallelForChunks(WorkerPoolRef{w.pool, parties}, RangeBody{ctx, body}, length, chunk);
}

// Several bodies over the same items, run one after the other on each chunk
// (stages that read the same inputs and write different outputs share one
// pass over the workers).
struct FusedBodies {
    static constexpr unsigned kMax = 4;
    RangeBody bodies[kMax] = {};
    unsigned count = 0;

    void add(void* ctx, GeometryBody body) noexcept {
        if (count < kMax) bodies[count++] = RangeBody{ctx, body};
    }

    static Error run(void* ctx, std::uint64_t worker, std::uint64_t first, std::uint64_t end) noexcept {
        const auto& f = *static_cast<const FusedBodies*>(ctx);
        for (unsigned i = 0; i < f.count; ++i) MAVOK_TRY(f.bodies[i](worker, first, end));
        return Error::None;
    }
};

// The parts of the cull split over `elements`: parts of fixed size that
// depend on the element count alone (at most kMaxCullParts, at least
// kMinCullPart elements each but the last), so the count and fill passes
// agree on them whoever runs which part.
inline constexpr std::uint64_t kMaxCullParts = 256;
inline constexpr std::uint64_t kMinCullPart = 16;
inline std::uint64_t cullPartSize(std::uint64_t elements) noexcept {
    return std::max(kMinCullPart, (elements + kMaxCullParts - 1) / kMaxCullParts);
}
inline std::uint64_t cullPartCount(std::uint64_t elements) noexcept {
    const std::uint64_t size = cullPartSize(elements);
    return elements / size + (elements % size != 0 ? 1 : 0);
}

// Runs body over the parts [0, parts), a few at a time from the counter.
inline Error runParts(const GeometryWorkers& w, void* ctx, GeometryBody body, std::uint64_t parts) noexcept {
    if (parts == 0) return Error::None;
    const std::uint64_t parties = std::min(workerCount(w), parts);
    const std::uint64_t chunk = std::max<std::uint64_t>(1, parts / (8 * parties));
    return parallelForChunks(WorkerPoolRef{w.pool, parties}, RangeBody{ctx, body}, parts, chunk);
}

// The monotonic clock in nanoseconds.
inline std::uint64_t geometryClockNs() noexcept { return static_cast<std::uint64_t>(monotonicNanos()); }

}  // namespace mavok
