#include "exec/worker_pool.h"

#include "exec/clock.h"

namespace mavok {

namespace {

// The group of the task this thread is running (innermost, when a waiting
// thread runs further tasks); null outside any task.
thread_local const TaskGroup* tl_current_group = nullptr;

class CurrentGroupScope {
public:
    explicit CurrentGroupScope(const TaskGroup* group) noexcept : saved_(tl_current_group) {
        tl_current_group = group;
    }
    ~CurrentGroupScope() { tl_current_group = saved_; }
    CurrentGroupScope(const CurrentGroupScope&) = delete;
    CurrentGroupScope& operator=(const CurrentGroupScope&) = delete;

private:
    const TaskGroup* saved_;
};

constexpr std::size_t kNodesPerBlock = 32;

// How often lockBriefly tries the mutex before it blocks (a few
// microseconds in all).
constexpr int kLockTries = 200;

inline void spinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

struct WorkerPool::NodeBlock {
    NodeBlock* next;
    TaskNode nodes[kNodesPerBlock];
};

WorkerPool::WorkerPool(std::uint64_t workers) noexcept : workers_(workers > 1 ? workers : 1) {
    const std::uint64_t threads = workers_ - 1;
    if (threads == 0) return;
    threads_.reset(new (std::nothrow) Thread[threads]);
    // Without room for thread handles every task runs inline.
    if (threads_ != nullptr) max_threads_ = threads;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopping_flag_.store(true, std::memory_order_relaxed);
    }
    work_cv_.notify_all();
    for (std::size_t i = 0; i < thread_count_; ++i) threads_[i].join();
    while (blocks_ != nullptr) {
        NodeBlock* next = blocks_->next;
        delete blocks_;
        blocks_ = next;
    }
}

WorkerPool::TaskNode* WorkerPool::takeNode() noexcept {
    // A queued task needs a thread that can run it, unless its starter waits.
    // The first thread is started here so that a pool whose threads cannot
    // be started runs every task inline instead.
    if (thread_count_ == 0 && !spawnThread()) return nullptr;
    if (free_ == nullptr) {
        auto* block = new (std::nothrow) NodeBlock;
        if (block == nullptr) return nullptr;
        block->next = blocks_;
        blocks_ = block;
        for (TaskNode& n : block->nodes) {
            n.next = free_;
            free_ = &n;
        }
    }
    TaskNode* node = free_;
    free_ = node->next;
    return node;
}

void WorkerPool::enqueue(TaskGroup& group, TaskNode* node) noexcept {
    append(group, node);
    kick();
}

void WorkerPool::append(TaskGroup& group, TaskNode* node) noexcept {
    node->next = nullptr;
    node->group = &group;
    if (tail_ != nullptr) {
        tail_->next = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    queued_.fetch_add(1, std::memory_order_release);
    group.pending_.fetch_add(1, std::memory_order_relaxed);
}

// Brings threads to `tasks` new tasks (mutex held): every sleeping pool
// thread that is needed at once, and one new thread when they are too few
// (a new thread that finds more tasks queued brings the next, see pop()).
void WorkerPool::wake(std::size_t tasks) noexcept {
    const std::size_t idle = sleeping_threads_ - wakeups_;
    if (tasks >= idle && idle > 1) {
        wakeups_ += idle;
        work_cv_.notify_all();
    } else {
        for (std::size_t i = 0; i < tasks && sleeping_threads_ > wakeups_; ++i) {
            ++wakeups_;
            work_cv_.notify_one();
        }
    }
    if (tasks > idle && !spawnThread() && sleeping_waiters_ > 0) wait_cv_.notify_one();
}

void WorkerPool::lockBriefly(std::unique_lock<std::mutex>& lock) noexcept {
    for (int i = 0; i < kLockTries; ++i) {
        if (lock.try_lock()) return;
        spinPause();
    }
    lock.lock();
}

void WorkerPool::runInline(TaskGroup& group, void (*call)(void*) noexcept, void* task) noexcept {
    CurrentGroupScope scope(&group);
    call(task);
}

// Takes the oldest queued task (mutex held); when more remain, makes sure
// somebody else comes for them.
WorkerPool::TaskNode* WorkerPool::pop() noexcept {
    TaskNode* node = head_;
    if (node == nullptr) return nullptr;
    queued_.fetch_sub(1, std::memory_order_relaxed);
    head_ = node->next;
    if (head_ == nullptr) {
        tail_ = nullptr;
    } else {
        kick();
    }
    return node;
}

// Brings one more thread to the queue (mutex held, queue not empty): a
// sleeping pool thread, else a new one, else a thread sleeping in a wait.
void WorkerPool::kick() noexcept {
    if (sleeping_threads_ > wakeups_) {
        ++wakeups_;
        work_cv_.notify_one();
    } else if (!spawnThread() && sleeping_waiters_ > 0) {
        wait_cv_.notify_one();
    }
}

bool WorkerPool::spawnThread() noexcept {
    if (thread_count_ == max_threads_ || spawn_failed_ || stopping_) return false;
    if (threads_[thread_count_].start(&WorkerPool::threadMain, this) != Error::None) {
        // The system refuses threads; live with those we have.
        spawn_failed_ = true;
        return false;
    }
    ++thread_count_;
    return true;
}

void WorkerPool::runTask(std::unique_lock<std::mutex>& lock, TaskNode* node) noexcept {
    TaskGroup* group = node->group;
    lock.unlock();
    {
        CurrentGroupScope scope(group);
        node->invoke(node->storage, true);
    }
    lockBriefly(lock);
    node->next = free_;
    free_ = node;
    if (group->pending_.fetch_sub(1, std::memory_order_release) == 1) wait_cv_.notify_all();
}

// Runs queued tasks until `group` is empty (mutex held). When `cancelable` is
// a group that gets cancelled meanwhile, gives up with Canceled.
Error WorkerPool::help(std::unique_lock<std::mutex>& lock, TaskGroup& group,
                       const TaskGroup* cancelable) noexcept {
    Error result = Error::None;
    bool watched = false;  // the group was watched since the last task
    for (;;) {
        if (cancelable != nullptr && cancelable->canceling_.load(std::memory_order_acquire)) {
            result = Error::Canceled;
            break;
        }
        if (group.pending_.load(std::memory_order_acquire) == 0) break;
        if (TaskNode* node = pop()) {
            runTask(lock, node);
            watched = false;
            continue;
        }
        if (!watched) {
            // The group's last tasks usually end within microseconds; a
            // sleep would add a wake-up on top. The state is looked at
            // again with the mutex held before sleeping.
            watchGroup(lock, group, cancelable);
            watched = true;
            continue;
        }
        watched = false;
        ++sleeping_waiters_;
        wait_cv_.wait(lock);
        --sleeping_waiters_;
    }
    // This thread may have been woken for a task it leaves behind.
    if (head_ != nullptr) kick();
    return result;
}

Error WorkerPool::wait(TaskGroup& group) noexcept {
    std::unique_lock lock(mutex_, std::defer_lock);
    lockBriefly(lock);
    return help(lock, group, tl_current_group);
}

void WorkerPool::cancel(TaskGroup& group) noexcept {
    std::unique_lock lock(mutex_, std::defer_lock);
    lockBriefly(lock);
    group.canceling_.store(true, std::memory_order_release);
    TaskNode* kept_tail = nullptr;
    for (TaskNode** link = &head_; *link != nullptr;) {
        TaskNode* node = *link;
        if (node->group != &group) {
            kept_tail = node;
            link = &node->next;
            continue;
        }
        *link = node->next;
        queued_.fetch_sub(1, std::memory_order_relaxed);
        node->invoke(node->storage, false);
        node->next = free_;
        free_ = node;
        group.pending_.fetch_sub(1, std::memory_order_relaxed);
    }
    tail_ = kept_tail;
    // Tasks of the group sleeping in a wait must see the request.
    wait_cv_.notify_all();
    help(lock, group, nullptr);
    group.canceling_.store(false, std::memory_order_release);
}

// Watches the queue without the mutex for up to kIdleSpinNs (mutex held on
// entry and return); true when a task or a stop request may have come.
bool WorkerPool::spinForTask(std::unique_lock<std::mutex>& lock) noexcept {
    lock.unlock();
    const std::int64_t deadline = monotonicNanos() + kIdleSpinNs;
    bool seen = false;
    do {
        for (int i = 0; i < 16; ++i) {
            if (queued_.load(std::memory_order_acquire) != 0 || stopping_flag_.load(std::memory_order_relaxed)) {
                seen = true;
                break;
            }
            spinPause();
        }
    } while (!seen && monotonicNanos() < deadline);
    lockBriefly(lock);
    return seen;
}

// Watches the group's count of pending tasks, the queue and the group's
// cancel request without the mutex for up to kIdleSpinNs (mutex held on
// entry and return).
void WorkerPool::watchGroup(std::unique_lock<std::mutex>& lock, const TaskGroup& group,
                            const TaskGroup* cancelable) noexcept {
    lock.unlock();
    const std::int64_t deadline = monotonicNanos() + kIdleSpinNs;
    bool seen = false;
    do {
        for (int i = 0; i < 16; ++i) {
            if (group.pending_.load(std::memory_order_acquire) == 0 || queued_.load(std::memory_order_acquire) != 0 ||
                (cancelable != nullptr && cancelable->canceling_.load(std::memory_order_acquire))) {
                seen = true;
                break;
            }
            spinPause();
        }
    } while (!seen && monotonicNanos() < deadline);
    lockBriefly(lock);
}

void WorkerPool::rouse() noexcept {
    std::unique_lock lock(mutex_, std::defer_lock);
    lockBriefly(lock);
    if (sleeping_threads_ <= wakeups_) return;
    wakeups_ = sleeping_threads_;
    work_cv_.notify_all();
}

void WorkerPool::startThreads() noexcept {
    std::lock_guard lock(mutex_);
    if (thread_count_ == max_threads_ || spawn_failed_ || stopping_) return;
    chain_spawn_ = true;
    if (!spawnThread()) chain_spawn_ = false;
}

void WorkerPool::threadMain(void* self) noexcept {
    auto& pool = *static_cast<WorkerPool*>(self);
    std::unique_lock lock(pool.mutex_, std::defer_lock);
    lockBriefly(lock);
    if (pool.chain_spawn_ && !pool.spawnThread()) pool.chain_spawn_ = false;
    bool watched = false;  // the queue was watched since the last task
    for (;;) {
        if (TaskNode* node = pool.pop()) {
            pool.runTask(lock, node);
            watched = false;
            continue;
        }
        if (pool.stopping_) break;
        if (!watched) {
            // Whatever the watch saw, the queue and the stop request are
            // looked at again with the mutex held before sleeping.
            pool.spinForTask(lock);
            watched = true;
            continue;
        }
        watched = false;
        ++pool.sleeping_threads_;
        pool.work_cv_.wait(lock);
        --pool.sleeping_threads_;
        if (pool.wakeups_ > 0) --pool.wakeups_;
    }
}

}  // namespace mavok
