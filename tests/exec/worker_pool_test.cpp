#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "exec/parallel_for.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

template <class Pred>
void spinUntil(Pred pred) {
    while (!pred()) std::this_thread::yield();
}

// Spins inside a task until the task's group is being cancelled: a wait on
// an empty group is the task's cancellation point.
void spinUntilCanceled(WorkerPool& pool) {
    TaskGroup none;
    while (pool.wait(none) != Error::Canceled) std::this_thread::yield();
}

TEST(WorkerPool, OneWorkerRunsEveryTaskAtOnceOnTheCallingThread) {
    WorkerPool pool(1);
    TaskGroup group;
    int ran = 0;
    std::thread::id where;
    pool.start(group, [&] {
        ++ran;
        where = std::this_thread::get_id();
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(pool.wait(group), Error::None);
}

TEST(WorkerPool, RunsEveryTaskOnceOnAtMostWorkersMinusOneThreadsOfItsOwn) {
    constexpr int kTasks = 300;
    WorkerPool pool(4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Several rounds on one pool: nodes and threads are reused.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::atomic<int>> runs(kTasks);
        TaskGroup group;
        for (int i = 0; i < kTasks; ++i) {
            pool.start(group, [&, i] {
                runs[i].fetch_add(1);
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
        }
        ASSERT_EQ(pool.wait(group), Error::None);
        for (int i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i << " round " << round;
    }
    threads.erase(std::this_thread::get_id());
    EXPECT_LE(threads.size(), 3u);
}

// Threads that ran out of tasks watch the queue a while before they sleep:
// a task started then is still run, and a pool destroyed then still stops
// them (whether they are watching, about to sleep or asleep).
TEST(WorkerPool, IdleThreadsTakeNewTasksAndStopWhenThePoolGoes) {
    for (int round = 0; round < 60; ++round) {
        WorkerPool pool(4);
        std::atomic<int> ran{0};
        TaskGroup group;
        for (int i = 0; i < 3; ++i) pool.start(group, [&] { ran.fetch_add(1); });
        ASSERT_EQ(pool.wait(group), Error::None);
        if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(3 * round));
        for (int i = 0; i < 3; ++i) pool.start(group, [&] { ran.fetch_add(1); });
        ASSERT_EQ(pool.wait(group), Error::None);
        ASSERT_EQ(ran.load(), 6);
        if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(3 * round));
    }
}

// startEach queues a batch under one lock and wakes what it needs at once;
// threads started ahead (startThreads) take the batches, and a pool whose
// threads were started but never used still stops. Every index runs once.
TEST(WorkerPool, BatchesRunEachIndexOnceWithThreadsStartedAheadOrOnDemand) {
    for (int round = 0; round < 40; ++round) {
        for (std::uint64_t workers : {1u, 2u, 8u}) {
            WorkerPool pool(workers);
            if (round % 2 == 0) pool.startThreads();
            if (round % 4 == 2) continue;  // started, never used
            std::mutex mutex;
            std::set<std::thread::id> threads;
            for (int batch = 0; batch < 3; ++batch) {
                std::vector<std::atomic<int>> runs(20);
                TaskGroup group;
                pool.startEach(group, runs.size(), [&](std::uint64_t i) {
                    return [&, i]() noexcept {
                        runs[i].fetch_add(1);
                        std::lock_guard lock(mutex);
                        threads.insert(std::this_thread::get_id());
                    };
                });
                ASSERT_EQ(pool.wait(group), Error::None);
                for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
                if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(150));
            }
            threads.erase(std::this_thread::get_id());
            EXPECT_LE(threads.size(), workers - 1);
        }
    }
}

TEST(WorkerPool, TaskWaitingForItsOwnTasksRunsThemWhenNoThreadIsFree) {
    // One pool thread, busy with the outer task: the inner tasks can only run
    // if the waiting task runs them itself. The main thread does not help.
    WorkerPool pool(2);
    TaskGroup outer;
    std::atomic<int> inner_runs = 0;
    std::atomic<bool> done = false;
    Error inner_wait = Error::Unexpected;
    pool.start(outer, [&] {
        TaskGroup inner;
        for (int i = 0; i < 5; ++i) pool.start(inner, [&] { inner_runs.fetch_add(1); });
        inner_wait = pool.wait(inner);
        done.store(true);
    });
    spinUntil([&] { return done.load(); });
    EXPECT_EQ(pool.wait(outer), Error::None);
    EXPECT_EQ(inner_wait, Error::None);
    EXPECT_EQ(inner_runs.load(), 5);
}

TEST(WorkerPool, CancelDropsQueuedTasksAndWaitsForRunningOnes) {
    // Three pool threads: two run tasks of the cancelled group, one runs a task
    // of another group, so the queued tasks of the cancelled group wait.
    WorkerPool pool(4);
    TaskGroup canceled, other;
    std::atomic<int> running = 0, queued_runs = 0, saw_cancel = 0;
    Error other_wait = Error::Unexpected;
    for (int i = 0; i < 2; ++i) {
        pool.start(canceled, [&] {
            running.fetch_add(1);
            spinUntilCanceled(pool);
            saw_cancel.fetch_add(1);
            running.fetch_sub(1);
        });
    }
    spinUntil([&] { return running.load() == 2; });
    pool.start(other, [&] {
        spinUntil([&] { return saw_cancel.load() == 2; });
        // Only tasks of the cancelled group are asked to stop.
        TaskGroup none;
        other_wait = pool.wait(none);
    });
    for (int i = 0; i < 10; ++i) pool.start(canceled, [&] { queued_runs.fetch_add(1); });

    pool.cancel(canceled);
    EXPECT_EQ(running.load(), 0);
    EXPECT_EQ(saw_cancel.load(), 2);
    EXPECT_EQ(queued_runs.load(), 0);

    EXPECT_EQ(pool.wait(other), Error::None);
    EXPECT_EQ(other_wait, Error::None);

    // The group is empty again and can be reused.
    pool.start(canceled, [&] { queued_runs.fetch_add(1); });
    EXPECT_EQ(pool.wait(canceled), Error::None);
    EXPECT_EQ(queued_runs.load(), 1);
}

enum class Loop { Group, Chunks };

class LoopInCanceledTask : public ::testing::TestWithParam<Loop> {};

TEST_P(LoopInCanceledTask, ReturnsCanceledAndLeavesNoPartyRunning) {
    constexpr std::uint64_t kWorkers = 3;
    WorkerPool pool(kWorkers);
    TaskGroup group;
    std::atomic<bool> started = false, own_party_started = false;
    std::atomic<int> in_body = 0;
    Error result = Error::Unexpected;
    pool.start(group, [&] {
        started.store(true);
        auto body = [&](std::uint64_t worker, std::uint64_t, std::uint64_t) {
            in_body.fetch_add(1);
            if (worker == kWorkers - 1) {
                // The task's own party holds on until the cancel request arrives.
                own_party_started.store(true);
                spinUntilCanceled(pool);
            } else {
                // The other parties leave it a chunk.
                spinUntil([&] { return own_party_started.load(); });
            }
            in_body.fetch_sub(1);
        };
        const WorkerPoolRef ref{&pool, kWorkers};
        result = GetParam() == Loop::Group ? parallelForGroup(ref, body, 30) : parallelForChunks(ref, body, 30, 1);
    });
    spinUntil([&] { return started.load(); });
    pool.cancel(group);
    EXPECT_EQ(result, Error::Canceled);
    EXPECT_EQ(in_body.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(WorkerPool, LoopInCanceledTask, ::testing::Values(Loop::Group, Loop::Chunks),
                         [](const auto& info) { return info.param == Loop::Group ? "Group" : "Chunks"; });

}  // namespace
}  // namespace mavok
