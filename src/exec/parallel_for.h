// The parallel loops every parallel step of a render runs on, and the slot
// that keeps the first error of concurrent parties.
//
// Both loops run W parties: W - 1 tasks on the group's pool and the calling
// thread as party W - 1. Parties may run in any order, also all on the
// calling thread (a pool that cannot hand a task to a thread runs it inline);
// nothing here depends on the order.
//
// - parallelForGroup splits [0, length) statically: party a gets
//   [a * length / W, (a + 1) * length / W). Passes that must agree on their
//   shares (count, prefix sum, fill) rely on it.
// - parallelForChunks hands out chunks [s, min(s + chunk, n)) from one atomic
//   counter; the first failing body stops every party from fetching more and
//   its error is returned.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/error.h"
#include "exec/worker_pool.h"

namespace mavok {

// A loop body: processes [start, end) as party `worker` and returns 0 or an
// error. The worker index is in 0 .. W-1 and stays the same for every range
// one party runs within one loop, so bodies can pick a per-worker record by
// it. Loops never call a body with an empty range.
struct RangeBody {
    using Fn = Error (*)(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end);

    void* context = nullptr;
    Fn fn = nullptr;

    Error operator()(std::uint64_t worker, std::uint64_t start, std::uint64_t end) const {
        return fn(context, worker, start, end);
    }
};

// A RangeBody calling `body` (worker, start, end), which returns Error or
// nothing (a body that cannot fail). It refers to `body`, which must outlive
// the loop.
template <class F>
RangeBody makeRangeBody(F& body) noexcept {
    using Result = std::invoke_result_t<F&, std::uint64_t, std::uint64_t, std::uint64_t>;
    static_assert(std::is_void_v<Result> || std::is_same_v<Result, Error>,
                  "a range body returns Error or nothing");
    return RangeBody{const_cast<void*>(static_cast<const void*>(std::addressof(body))),
                     [](void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end) -> Error {
                         F& fn = *static_cast<F*>(context);
                         if constexpr (std::is_void_v<Result>) {
                             fn(worker, start, end);
                             return Error::None;
                         } else {
                             return fn(worker, start, end);
                         }
                     }};
}

// The group's pool and the number of parties W of one loop (W - 1 tasks and
// the calling thread). A null pool runs every party on the calling thread.
struct WorkerPoolRef {
    WorkerPool* pool = nullptr;
    std::uint64_t workers = 1;
};

struct IndexRange {
    std::uint64_t start;
    std::uint64_t end;

    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Party a's share of `length` items split over `parties`: [a * length / W,
// (a + 1) * length / W). Shares differ by at most one item; 10 over 4 gives
// [0,2) [2,5) [5,7) [7,10). The products are exact for every u64 length.
constexpr IndexRange staticShare(std::uint64_t a, std::uint64_t parties, std::uint64_t length) noexcept {
    using Wide = unsigned __int128;
    return {static_cast<std::uint64_t>(Wide{a} * length / parties),
            static_cast<std::uint64_t>(Wide{a + 1} * length / parties)};
}

// Keeps the first non-zero error reported by concurrent parties. Recording
// takes a one-byte spin lock that is held for a few instructions only.
class FirstErrorSlot {
public:
    // Stores e when the slot holds no error yet; returns whether it did.
    // Recording None does nothing.
    bool record(Error e) noexcept;
    // The recorded error, None while there is none.
    Error error() const noexcept;

private:
    void lock() const noexcept;
    void unlock() const noexcept { lock_.store(0, std::memory_order_release); }

    Error error_ = Error::None;
    mutable std::atomic<std::uint8_t> lock_ = 0;
};

// What one parallelForChunks call shares with its parties.
struct ChunkedLoopState {
    std::atomic<std::uint64_t> next = 0;  // first index not yet handed out
    FirstErrorSlot error;
    std::atomic<bool> stop = false;  // set with the first error; tested before every fetch
};

// One party's chunk loop: until `stop` is set or the range is used up, fetch
// the next chunk and run body on it as `worker`; a failure is recorded in
// the state and ends the loop.
void runChunkLoop(ChunkedLoopState& state, RangeBody body, std::uint64_t worker, std::uint64_t n,
                  std::uint64_t chunk) noexcept;

// Runs body over the static shares of [0, length). Returns 0, or Canceled when
// the calling thread's own task is being cancelled. Bodies' results are not
// collected: bodies that can fail report through their context.
Error parallelForGroup(WorkerPoolRef pool, RangeBody body, std::uint64_t length) noexcept;

// Runs body over [0, n) in chunks of `chunk` items (at least 1) taken from a
// shared counter. Returns 0, the first body error, or Canceled as above.
// After a failure, chunks already fetched run to their end and no party
// fetches another once it has seen the stop.
Error parallelForChunks(WorkerPoolRef pool, RangeBody body, std::uint64_t n, std::uint64_t chunk) noexcept;

template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, RangeBody>)
Error parallelForGroup(WorkerPoolRef pool, F&& body, std::uint64_t length) noexcept {
    return parallelForGroup(pool, makeRangeBody(body), length);
}

template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, RangeBody>)
Error parallelForChunks(WorkerPoolRef pool, F&& body, std::uint64_t n, std::uint64_t chunk) noexcept {
    return parallelForChunks(pool, makeRangeBody(body), n, chunk);
}

}  // namespace mavok
