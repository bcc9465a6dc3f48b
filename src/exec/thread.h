// Threads the library starts itself: render-group threads, saver threads and
// the worker threads of the pools. Every one gets a 16 MiB stack, which
// std::thread cannot ask for.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "core/error.h"

namespace mavok {

class Thread {
public:
    static constexpr std::size_t kStackBytes = std::size_t{16} << 20;
    using Entry = void (*)(void* arg);

    Thread() noexcept = default;
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(arg) on a new thread. A thread that cannot be started is
    // Unexpected; the object is then left as it was. Not for a running Thread.
    Error start(Entry entry, void* arg) noexcept;

    // Waits without a time limit for the thread to end; nothing when none runs.
    void join() noexcept;

    bool running() const noexcept { return started_; }

private:
    static void* trampoline(void* self) noexcept;

    pthread_t handle_{};
    Entry entry_ = nullptr;
    void* arg_ = nullptr;
    bool started_ = false;
};

}  // namespace mavok
