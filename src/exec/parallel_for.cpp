/*
 * Runs a range body over [0, n) on a worker pool, with the calling thread always taking part as
 * the last of W workers. parallelForGroup gives each worker one fixed share from staticShare.
 * parallelForChunks has every worker claim chunks from one shared counter until the range is used
 * up or a body fails, keeping the first failure in a FirstErrorSlot. Parties 0 to W-2 are started
 * as tasks before the caller does its own work, and are joined after it.
 */
#include "exec/parallel_for.h"

#include <algorithm>

namespace mavok {

namespace {

inline void spinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The task of party `worker` < W - 1 in parallelForGroup.
struct StaticRangeTask {
    RangeBody body;
    std::uint64_t worker;
    std::uint64_t workers;
    std::uint64_t length;

    void operator()() const noexcept {
        const IndexRange share = staticShare(worker, workers, length);
        if (share.start != share.end) static_cast<void>(body(worker, share.start, share.end));
    }
};

// The task of party `worker` < W - 1 in parallelForChunks.
struct ChunkedRangeTask {
    ChunkedLoopState* state;
    RangeBody body;
    std::uint64_t worker;
    std::uint64_t n;
    std::uint64_t chunk;

    void operator()() const noexcept { runChunkLoop(*state, body, worker, n, chunk); }
};

// Starts parties 0 .. W-2, all under one lock of the pool; with no pool they
// run here and now.
template <class MakeTask>
void startParties(WorkerPoolRef pool, TaskGroup& group, std::uint64_t workers, MakeTask make_task) noexcept {
    // With a single worker the caller runs everything itself, so no task is started.
    if (workers < 2) return;
    if (pool.pool != nullptr) {
        pool.pool->startEach(group, workers - 1, make_task);
        return;
    }
    // Without a pool, each party's task runs in turn on the calling thread, before the caller's
    // own share.
    for (std::uint64_t w = 0; w + 1 < workers; ++w) make_task(w)();
}

// Waits for the started parties; on failure cancels what is left.
Error joinParties(WorkerPoolRef pool, TaskGroup& group, std::uint64_t workers) noexcept {
    if (pool.pool == nullptr || workers < 2) return Error::None;
    const Error err = pool.pool->wait(group);
    // A failed wait cancels what is left of the group before the error is returned.
    if (err != Error::None) pool.pool->cancel(group);
    return err;
}

}  // namespace

void FirstErrorSlot::lock() const noexcept {
    for (;;) {
        std::uint8_t expected = 0;
        // After a failed exchange, the inner loop only reads until the byte is 0 again and then
        // retries the exchange.
        if (lock_.compare_exchange_weak(expected, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) return;
        while (lock_.load(std::memory_order_relaxed) != 0) spinPause();
    }
}

bool FirstErrorSlot::record(Error e) noexcept {
    if (e == Error::None) return false;
    lock();
    // Only the first non-None error is kept; later ones return false and are dropped.
    const bool first = error_ == Error::None;
    if (first) error_ = e;
    unlock();
    return first;
}

Error FirstErrorSlot::error() const noexcept {
    lock();
    const Error e = error_;
    unlock();
    return e;
}

void runChunkLoop(ChunkedLoopState& state, RangeBody body, std::uint64_t worker, std::uint64_t n,
                  std::uint64_t chunk) noexcept {
    // A chunk larger than the range is the whole range; keeping it at most n
    // also keeps the counter far from wrapping around.
    chunk = std::clamp<std::uint64_t>(chunk, 1, std::max<std::uint64_t>(n, 1));
    while (!state.stop.load(std::memory_order_acquire)) {
        // With n = 10 and chunk = 4 the claims are 0, 4, 8 and 12, giving [0, 4), [4, 8) and [8,
        // 10); the claim at 12 is at or past n and ends the loop. Each start is handed to one
        // worker only.
        const std::uint64_t s = state.next.fetch_add(chunk, std::memory_order_seq_cst);
        if (s >= n) return;
        // Testing n - s < chunk instead of s + chunk > n keeps the sum from wrapping.
        const std::uint64_t e = n - s < chunk ? n : s + chunk;
        const Error err = body(worker, s, e);
        if (err != Error::None) {
            state.error.record(err);
            // Once stop is set, other workers finish their current chunk and claim no more.
            state.stop.store(true, std::memory_order_release);
            return;
        }
    }
}

Error parallelForGroup(WorkerPoolRef pool, RangeBody body, std::uint64_t length) noexcept {
    if (length == 0) return Error::None;
    const std::uint64_t workers = std::max<std::uint64_t>(pool.workers, 1);
    TaskGroup group;
    startParties(pool, group, workers,
                 [&](std::uint64_t w) { return StaticRangeTask{body, w, workers, length}; });
    const IndexRange own = staticShare(workers - 1, workers, length);
    // The caller takes the last share. Body results are not collected here, so only the join's
    // error is returned.
    if (own.start != own.end) static_cast<void>(body(workers - 1, own.start, own.end));
    return joinParties(pool, group, workers);
}

Error parallelForChunks(WorkerPoolRef pool, RangeBody body, std::uint64_t n, std::uint64_t chunk) noexcept {
    if (n == 0) return Error::None;
    const std::uint64_t workers = std::max<std::uint64_t>(pool.workers, 1);
    ChunkedLoopState state;
    TaskGroup group;
    startParties(pool, group, workers,
                 [&](std::uint64_t w) { return ChunkedRangeTask{&state, body, w, n, chunk}; });
    runChunkLoop(state, body, workers - 1, n, chunk);
    // An error from the pool's wait is returned ahead of any error a body recorded.
    MAVOK_TRY(joinParties(pool, group, workers));
    return state.error.error();
}

}  // namespace mavok
