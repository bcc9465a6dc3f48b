/*
 * Starts a POSIX thread with a kStackBytes stack. The thread runs the stored entry(arg) through
 * trampoline, which receives the Thread itself. join waits for it and lets the object be started
 * again.
 */
#include "exec/thread.h"

namespace mavok {

void* Thread::trampoline(void* self) noexcept {
    auto* t = static_cast<Thread*>(self);
    t->entry_(t->arg_);
    return nullptr;
}

Error Thread::start(Entry entry, void* arg) noexcept {
    if (started_ || entry == nullptr) return Error::Unexpected;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return Error::Unexpected;
    // Stored before pthread_create, since the new thread reads them through trampoline at once.
    entry_ = entry;
    arg_ = arg;
    const bool ok = pthread_attr_setstacksize(&attr, kStackBytes) == 0 &&
                    pthread_create(&handle_, &attr, &Thread::trampoline, this) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return Error::Unexpected;
    started_ = true;
    return Error::None;
}

void Thread::join() noexcept {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

}  // namespace mavok
