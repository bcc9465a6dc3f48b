// The worker pool of a render group and its task groups.
//
// A pool for W workers runs at most W - 1 threads of its own: the thread that
// drives the group is the last worker and takes part in the work. Threads are
// started on demand and live until the pool is destroyed.
//
// Tasks are small callables copied into a fixed slot of a pooled node, so a
// start allocates nothing once the pool has warmed up. A task belongs to a
// TaskGroup, the caller's handle for waiting and cancelling.
//
// A pool thread that runs out of tasks watches the queue for a short while
// (kIdleSpinNs) before it sleeps: the parallel loops of one view follow each
// other closely, and a sleeping thread takes tens of microseconds to wake.
//
// Waiting never blocks a thread that could do the work: a thread in wait() or
// cancel() runs queued tasks of the pool until its group is done. This makes a
// wait from inside a task safe (a loop started from a task with as many
// parties as the pool has workers still completes): every wait depends only
// on tasks started later than the waiter, so nested waits cannot form a cycle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "exec/thread.h"

namespace mavok {

// The tasks started together for one wait. All zero while it holds no task.
// A group is used with one pool at a time and must be waited for (or
// cancelled) before it goes away.
class TaskGroup {
public:
    TaskGroup() noexcept = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

private:
    friend class WorkerPool;
    // Queued and running tasks: written with the pool's mutex held, read
    // without it by a waiter that watches for the end of its group.
    std::atomic<std::size_t> pending_ = 0;
    std::atomic<bool> canceling_ = false;  // set while cancel() runs
};

class WorkerPool {
public:
    static constexpr std::size_t kTaskBytes = 64;
    static constexpr std::size_t kTaskAlign = alignof(std::max_align_t);
    static constexpr std::int64_t kIdleSpinNs = 100'000;

    // A pool for `workers` workers (0 counts as 1): at most workers - 1 threads.
    explicit WorkerPool(std::uint64_t workers) noexcept;
    // Stops and joins the threads. Every group must be done by then.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::uint64_t workers() const noexcept { return workers_; }

    // Starts task() in `group`. Never fails: when the task cannot be handed to
    // a thread (a pool of one worker, no thread could be started, no memory
    // for a node) it runs at once on the calling thread, inside the group.
    // The callable is copied; it must fit kTaskBytes and kTaskAlign.
    template <class F>
    void start(TaskGroup& group, F&& task) noexcept;

    // Starts make_task(i)() for i = 0 .. count-1 in `group`, queued under one
    // lock, then wakes as many sleeping threads as there are new tasks at
    // once (or starts one more thread: threads that find further tasks
    // queued start the next one themselves). Tasks that cannot be queued run
    // inline as with start().
    template <class MakeTask>
    void startEach(TaskGroup& group, std::uint64_t count, MakeTask&& make_task) noexcept;

    // Starts every thread of the pool now instead of on demand: this thread
    // starts one and each new thread the next, so the caller does not wait
    // for them. Threads that cannot be started are left out as on demand.
    void startThreads() noexcept;

    // Wakes every sleeping pool thread, so that it watches the queue for
    // kIdleSpinNs: a caller about to start parallel loops after a serial
    // stretch calls it first, and the threads' wake-up overlaps its own
    // work instead of delaying the first loop.
    void rouse() noexcept;

    // Returns when every task of the group has ended, running queued tasks of
    // the pool meanwhile. Fails with Canceled only when the calling thread is
    // itself inside a task whose group is being cancelled; the group may then
    // still hold tasks, which the caller cancels.
    Error wait(TaskGroup& group) noexcept;

    // Drops the group's tasks that have not started, asks the running ones to
    // stop (their waits fail with Canceled) and waits until they have ended.
    // The group is empty and reusable afterwards.
    void cancel(TaskGroup& group) noexcept;

private:
    struct TaskNode {
        TaskNode* next;
        TaskGroup* group;
        void (*invoke)(void* storage, bool run) noexcept;  // runs (or drops) and destroys the task
        alignas(kTaskAlign) std::byte storage[kTaskBytes];
    };
    struct NodeBlock;

    template <class Task>
    static void invokeTask(void* storage, bool run) noexcept {
        Task* task = std::launder(static_cast<Task*>(storage));
        if (run) (*task)();
        task->~Task();
    }

    // Takes the mutex, which is only ever held for a few instructions:
    // tries for a while before blocking, because a thread that blocks on it
    // needs a wake-up that costs far more than the wait.
    static void lockBriefly(std::unique_lock<std::mutex>& lock) noexcept;

    // The steps of start(), with the mutex held.
    TaskNode* takeNode() noexcept;
    void enqueue(TaskGroup& group, TaskNode* node) noexcept;
    void append(TaskGroup& group, TaskNode* node) noexcept;
    static void runInline(TaskGroup& group, void (*call)(void*) noexcept, void* task) noexcept;

    TaskNode* pop() noexcept;
    void kick() noexcept;
    void wake(std::size_t tasks) noexcept;
    bool spawnThread() noexcept;
    bool spinForTask(std::unique_lock<std::mutex>& lock) noexcept;
    void watchGroup(std::unique_lock<std::mutex>& lock, const TaskGroup& group, const TaskGroup* cancelable) noexcept;
    void runTask(std::unique_lock<std::mutex>& lock, TaskNode* node) noexcept;
    Error help(std::unique_lock<std::mutex>& lock, TaskGroup& group, const TaskGroup* cancelable) noexcept;
    static void threadMain(void* self) noexcept;

    std::mutex mutex_;
    std::condition_variable work_cv_;  // pool threads wait here for tasks
    std::condition_variable wait_cv_;  // wait() and cancel() sleep here
    TaskNode* head_ = nullptr;         // queued tasks, oldest first
    std::atomic<std::size_t> queued_ = 0;  // their number, read without the mutex by spinning threads
    std::atomic<bool> stopping_flag_ = false;
    TaskNode* tail_ = nullptr;
    TaskNode* free_ = nullptr;         // nodes ready for reuse
    NodeBlock* blocks_ = nullptr;      // every node block, freed with the pool
    std::unique_ptr<Thread[]> threads_;
    std::uint64_t workers_ = 1;
    std::size_t max_threads_ = 0;       // fixed at construction
    std::size_t thread_count_ = 0;
    std::size_t sleeping_threads_ = 0;  // pool threads inside work_cv_.wait
    std::size_t wakeups_ = 0;           // notifications of work_cv_ not yet taken up
    std::size_t sleeping_waiters_ = 0;
    bool spawn_failed_ = false;
    bool chain_spawn_ = false;          // startThreads(): each new thread starts the next
    bool stopping_ = false;
};

template <class F>
void WorkerPool::start(TaskGroup& group, F&& task) noexcept {
    using Task = std::decay_t<F>;
    static_assert(sizeof(Task) <= kTaskBytes && alignof(Task) <= kTaskAlign,
                  "a task's captures must fit the pool's fixed task slot");
    static_assert(std::is_nothrow_constructible_v<Task, F&&> && std::is_nothrow_destructible_v<Task>);
    if (max_threads_ != 0) {
        std::unique_lock lock(mutex_, std::defer_lock);
        lockBriefly(lock);
        if (TaskNode* node = takeNode()) {
            ::new (static_cast<void*>(node->storage)) Task(std::forward<F>(task));
            node->invoke = &invokeTask<Task>;
            enqueue(group, node);
            return;
        }
    }
    using Ref = std::remove_reference_t<F>;
    runInline(group, [](void* t) noexcept { (*static_cast<Ref*>(t))(); },
              const_cast<void*>(static_cast<const void*>(std::addressof(task))));
}

template <class MakeTask>
void WorkerPool::startEach(TaskGroup& group, std::uint64_t count, MakeTask&& make_task) noexcept {
    using Task = std::decay_t<decltype(make_task(std::uint64_t{0}))>;
    static_assert(sizeof(Task) <= kTaskBytes && alignof(Task) <= kTaskAlign,
                  "a task's captures must fit the pool's fixed task slot");
    static_assert(std::is_nothrow_move_constructible_v<Task> && std::is_nothrow_destructible_v<Task>);
    std::uint64_t queued = 0;
    if (max_threads_ != 0) {
        std::unique_lock lock(mutex_, std::defer_lock);
        lockBriefly(lock);
        for (; queued < count; ++queued) {
            TaskNode* node = takeNode();
            if (node == nullptr) break;
            ::new (static_cast<void*>(node->storage)) Task(make_task(queued));
            node->invoke = &invokeTask<Task>;
            append(group, node);
        }
        if (queued != 0) wake(queued);
    }
    for (std::uint64_t i = queued; i < count; ++i) {
        Task task = make_task(i);
        runInline(group, [](void* t) noexcept { (*static_cast<Task*>(t))(); }, &task);
    }
}

}  // namespace mavok
