/*
 * Tests the parallel loop layer: staticShare cuts a range into near-equal pieces, parallelForGroup
 * runs one piece per party, and parallelForChunks hands out fixed-size chunks through a shared
 * counter. runChunkLoop, ChunkedLoopState and FirstErrorSlot carry the counter, the stop flag and
 * the first error between parties, and are tested directly with hand-made threads. The loop tests
 * run each party count on its own pool, on a one-worker pool and with no pool, since WorkerPoolRef
 * pairs a pool pointer with a party count. A CallLog gathers every body call with its thread so
 * coverage, ranges and thread identity can be checked after the loop returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "exec/parallel_for.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

using u64 = std::uint64_t;

// One body call: the party index, its half-open index range and the thread that ran it.
struct Call {
    u64 worker, start, end;
    std::thread::id thread;
};

// Collects the body calls of one loop from any thread.
class CallLog {
public:
    // Bodies run on several threads at once, so each append takes the lock.
    void add(u64 worker, u64 start, u64 end) {
        std::lock_guard lock(mutex_);
        calls_.push_back({worker, start, end, std::this_thread::get_id()});
    }
    // Called only after the loop has returned, so no lock is taken; the copy leaves the log order
    // untouched.
    std::vector<Call> sortedByStart() const {
        std::vector<Call> c = calls_;
        std::sort(c.begin(), c.end(), [](const Call& a, const Call& b) { return a.start < b.start; });
        return c;
    }
    // Every worker index must stand for one party: one thread per index.
    bool eachWorkerOnOneThread() const {
        // emplace keeps the first thread seen for a worker; a later call from a different thread
        // fails the check.
        std::map<u64, std::thread::id> seen;
        for (const Call& c : calls_)
            if (!seen.emplace(c.worker, c.thread).second && seen[c.worker] != c.thread) return false;
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST(StaticShare, SplitsIntoSharesThatDifferByAtMostOne) {
    struct Case {
        u64 length, parties;
        std::vector<IndexRange> shares;
    };
    // 2^64 - 1 divides by 3 with no remainder, so the three shares of the last case are exactly
    // equal.
    const u64 third = 6148914691236517205u;  // (2^64 - 1) / 3, exactly
    // The shares match floor(a * length / parties) to floor((a + 1) * length / parties): for 10
    // over 4 that is 0, 2, 5, 7, 10, and for 1 over 4 only the last share is non-empty.
    const Case cases[] = {
        {10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {1, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 1}}},
        {3, 1, {{0, 3}}},
        {7, 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
        // The products a * length must not wrap around.
        {~u64{0}, 3, {{0, third}, {third, 2 * third}, {2 * third, ~u64{0}}}},
    };
    for (const Case& c : cases) {
        for (u64 a = 0; a < c.parties; ++a) {
            EXPECT_EQ(staticShare(a, c.parties, c.length), c.shares[a])
                << "length " << c.length << " parties " << c.parties << " share " << a;
        }
    }
}

// The pools a loop of W parties can run on: its own pool of W workers, a pool
// of one worker (every task inline) and no pool at all.
enum class PoolKind { Own, OneWorker, None };

struct LoopCase {
    u64 workers;
    PoolKind kind;
};

// PoolKind::None gives a null pool, which WorkerPoolRef then carries with the full party count.
std::unique_ptr<WorkerPool> makePool(const LoopCase& c) {
    switch (c.kind) {
        case PoolKind::Own: return std::make_unique<WorkerPool>(c.workers);
        case PoolKind::OneWorker: return std::make_unique<WorkerPool>(1);
        case PoolKind::None: break;
    }
    return nullptr;
}

// Five party counts times three pool kinds make 15 instantiations.
std::vector<LoopCase> loopCases() {
    std::vector<LoopCase> cases;
    for (u64 w : {1, 2, 3, 4, 8})
        for (PoolKind k : {PoolKind::Own, PoolKind::OneWorker, PoolKind::None}) cases.push_back({w, k});
    return cases;
}

std::string loopCaseName(const ::testing::TestParamInfo<LoopCase>& info) {
    const char* kind[] = {"OwnPool", "OneWorkerPool", "NoPool"};
    // The array is indexed by the enum value, so its order must follow Own, OneWorker, None.
    return "W" + std::to_string(info.param.workers) + "_" + kind[static_cast<int>(info.param.kind)];
}

class Loops : public ::testing::TestWithParam<LoopCase> {};

// Every non-empty static share must be run exactly once, by the party it belongs to, and empty
// shares produce no call; with length 1 and W = 4 only party 3 runs, on [0, 1).
TEST_P(Loops, GroupRunsEveryNonEmptyStaticShareOnce) {
    const u64 W = GetParam().workers;
    auto pool = makePool(GetParam());
    for (u64 length : {0, 1, 3, 10, 1000}) {
        CallLog log;
        const Error err = parallelForGroup(WorkerPoolRef{pool.get(), W},
                                           [&](u64 w, u64 s, u64 e) { log.add(w, s, e); }, length);
        ASSERT_EQ(err, Error::None);
        std::vector<Call> expected;
        for (u64 a = 0; a < W; ++a) {
            const IndexRange share = staticShare(a, W, length);
            if (share.start != share.end) expected.push_back({a, share.start, share.end, {}});
        }
        const std::vector<Call> calls = log.sortedByStart();
        ASSERT_EQ(calls.size(), expected.size()) << "length " << length;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].worker, expected[i].worker) << "length " << length;
            EXPECT_EQ(calls[i].start, expected[i].start) << "length " << length;
            EXPECT_EQ(calls[i].end, expected[i].end) << "length " << length;
            // The calling thread is the last party.
            if (calls[i].worker == W - 1) {
                EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
            }
        }
    }
}

// For n = 0, n - 1 wraps to 2^64 - 1 and n itself is 0, which the check below skips; for n = 1, n
// - 1 is 0 and is skipped as well.
TEST_P(Loops, ChunksRunEveryIndexExactlyOnceForAnyChunkSize) {
    const u64 W = GetParam().workers;
    auto pool = makePool(GetParam());
    for (u64 n : {0, 1, 17, 100}) {
        for (u64 chunk : {u64{1}, u64{2}, u64{3}, u64{7}, n - 1, n, n + 5, u64{1} << 63}) {
            if (chunk == 0) continue;
            std::vector<std::atomic<int>> hits(n);
            CallLog log;
            const Error err = parallelForChunks(
                WorkerPoolRef{pool.get(), W},
                [&](u64 w, u64 s, u64 e) -> Error {
                    log.add(w, s, e);
                    for (u64 i = s; i < e; ++i) hits[i].fetch_add(1);
                    return Error::None;
                },
                n, chunk);
            ASSERT_EQ(err, Error::None);
            const std::string where = "n " + std::to_string(n) + " chunk " + std::to_string(chunk);
            for (u64 i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << where << " index " << i;
            for (const Call& c : log.sortedByStart()) {
                ASSERT_LT(c.worker, W) << where;
                ASSERT_LT(c.start, c.end) << where;
                // Chunks are the counter's steps, cut at n.
                const u64 step = std::min(chunk, n);
                EXPECT_EQ(c.start % step, 0u) << where;
                EXPECT_EQ(c.end, std::min(c.start + step, n)) << where;
            }
            // Even when one pool worker serves all W parties, each party index must stay on one
            // thread.
            EXPECT_TRUE(log.eachWorkerOnOneThread()) << where;
        }
    }
}

// With chunks of 3, index 10 lies in [9, 12) and index 150 in [150, 153); which error comes back
// depends on which party records first. A party must not be handed any chunk after its own
// failure.
TEST_P(Loops, ChunksReturnTheFailureAndNoPartyGoesOnAfterItsOwn) {
    const u64 W = GetParam().workers;
    auto pool = makePool(GetParam());
    constexpr u64 kN = 200;
    CallLog log;
    std::vector<std::atomic<bool>> failed(W);
    std::atomic<bool> call_after_failure = false;
    const Error err = parallelForChunks(
        WorkerPoolRef{pool.get(), W},
        [&](u64 w, u64 s, u64 e) -> Error {
            if (failed[w].load()) call_after_failure.store(true);
            log.add(w, s, e);
            Error result = Error::None;
            if (s <= 10 && 10 < e) result = Error::SingularJac;
            if (s <= 150 && 150 < e) result = Error::DistortionInvFailed;
            if (result != Error::None) failed[w].store(true);
            return result;
        },
        kN, 3);
    EXPECT_TRUE(err == Error::SingularJac || err == Error::DistortionInvFailed) << errorName(err);
    EXPECT_FALSE(call_after_failure.load());
    // A single party takes the chunks in order, fails on [9, 12) and stops, so the last call ends
    // at 12.
    if (W == 1) {
        // One party: the chunks up to the failing one, nothing after.
        EXPECT_EQ(err, Error::SingularJac);
        EXPECT_EQ(log.sortedByStart().back().end, 12u);
    }
}

INSTANTIATE_TEST_SUITE_P(ParallelFor, Loops, ::testing::ValuesIn(loopCases()), loopCaseName);

// A stop set beforehand means no body call and an untouched counter: the stop is seen before a
// chunk is fetched.
TEST(ChunkLoop, FetchesNothingOnceStopIsSet) {
    ChunkedLoopState state;
    state.stop.store(true);
    int calls = 0;
    auto body = [&](u64, u64, u64) { ++calls; };
    runChunkLoop(state, makeRangeBody(body), 0, 10, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state.next.load(), 0u);
}

// Each counter step is matched by exactly one body call, so after the joins next equals the total
// calls; party 0, which saw the stop, fetched nothing more.
TEST(ChunkLoop, PartyThatSawTheStopFetchesNoFurtherChunk) {
    // Party 0 holds its first chunk until party 1 has failed and the stop is
    // visible; after that chunk it must leave without fetching again.
    ChunkedLoopState state;
    std::atomic<int> calls0 = 0, calls1 = 0;
    auto body0 = [&](u64, u64, u64) {
        calls0.fetch_add(1);
        while (!state.stop.load()) std::this_thread::yield();
    };
    auto body1 = [&](u64, u64, u64) {
        calls1.fetch_add(1);
        return Error::Timeout;
    };
    std::thread party0([&] { runChunkLoop(state, makeRangeBody(body0), 0, 100, 1); });
    std::thread party1([&] { runChunkLoop(state, makeRangeBody(body1), 1, 100, 1); });
    party0.join();
    party1.join();
    EXPECT_LE(calls0.load(), 1);
    EXPECT_EQ(calls1.load(), 1);
    EXPECT_EQ(state.error.error(), Error::Timeout);
    EXPECT_EQ(state.next.load(), static_cast<u64>(calls0.load() + calls1.load()));
}

// later waits until an error is recorded, so SingularJac is always first and the InvalidEnd that
// follows is dropped.
TEST(ChunkLoop, KeepsTheFirstErrorAndDropsALaterOne) {
    // Party 1 fails at once; party 0 fails only once that error is recorded.
    ChunkedLoopState state;
    auto later = [&](u64, u64, u64) {
        while (state.error.error() == Error::None) std::this_thread::yield();
        return Error::InvalidEnd;
    };
    auto first = [](u64, u64, u64) { return Error::SingularJac; };
    std::thread party0([&] { runChunkLoop(state, makeRangeBody(later), 0, 100, 1); });
    std::thread party1([&] { runChunkLoop(state, makeRangeBody(first), 1, 100, 1); });
    party0.join();
    party1.join();
    EXPECT_EQ(state.error.error(), Error::SingularJac);
    EXPECT_TRUE(state.stop.load());
}

// Recording None returns false and stores nothing; the first real error returns true and every
// later one returns false.
TEST(FirstErrorSlot, KeepsTheFirstRecordedError) {
    FirstErrorSlot slot;
    EXPECT_EQ(slot.error(), Error::None);
    EXPECT_FALSE(slot.record(Error::None));
    EXPECT_EQ(slot.error(), Error::None);
    EXPECT_TRUE(slot.record(Error::OutOfMemory));
    EXPECT_FALSE(slot.record(Error::AccessDenied));
    EXPECT_EQ(slot.error(), Error::OutOfMemory);
}

// The ready counter releases all eight threads together so their record calls race; the casts to
// Error only give each thread a distinct code.
TEST(FirstErrorSlot, ExactlyOneOfConcurrentRecordsWins) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        FirstErrorSlot slot;
        std::atomic<int> ready = 0, winners = 0;
        std::atomic<std::uint16_t> winner = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const auto e = static_cast<Error>(100 + t);
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                if (slot.record(e)) {
                    winners.fetch_add(1);
                    winner.store(static_cast<std::uint16_t>(e));
                }
            });
        }
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(winners.load(), 1);
        ASSERT_EQ(static_cast<std::uint16_t>(slot.error()), winner.load());
    }
}

// A loop started from inside pool tasks with as many parties as the pool has
// workers: every thread is busy, so the waits must run queued tasks.
class NestedLoops : public ::testing::TestWithParam<u64> {};

// The outer group has W parties over W indices, so every pool thread is busy with an outer index
// when the inner loops start on the same pool.
TEST_P(NestedLoops, LoopsStartedFromPoolTasksComplete) {
    const u64 W = GetParam();
    WorkerPool pool(W);
    const WorkerPoolRef ref{&pool, W};
    constexpr u64 kInner = 64;
    std::vector<std::atomic<int>> group_hits(W * kInner), chunk_hits(W * kInner);
    std::atomic<int> inner_errors = 0;
    const Error err = parallelForGroup(
        ref,
        [&](u64, u64 s, u64 e) {
            for (u64 outer = s; outer < e; ++outer) {
                Error inner = parallelForGroup(
                    ref,
                    [&](u64, u64 is, u64 ie) {
                        for (u64 i = is; i < ie; ++i) group_hits[outer * kInner + i].fetch_add(1);
                    },
                    kInner);
                if (inner == Error::None) {
                    inner = parallelForChunks(
                        ref,
                        [&](u64, u64 is, u64 ie) {
                            for (u64 i = is; i < ie; ++i) chunk_hits[outer * kInner + i].fetch_add(1);
                        },
                        kInner, 3);
                }
                if (inner != Error::None) inner_errors.fetch_add(1);
            }
        },
        W);
    ASSERT_EQ(err, Error::None);
    EXPECT_EQ(inner_errors.load(), 0);
    for (u64 i = 0; i < W * kInner; ++i) {
        ASSERT_EQ(group_hits[i].load(), 1) << i;
        ASSERT_EQ(chunk_hits[i].load(), 1) << i;
    }
}

// Two and eight workers.
INSTANTIATE_TEST_SUITE_P(ParallelFor, NestedLoops, ::testing::Values(2, 8));

}  // namespace
}  // namespace mavok
