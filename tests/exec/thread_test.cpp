/*
 * Checks that Thread::start runs its entry on another thread whose stack holds a 12 MiB frame, and
 * that running() is true after start and false after join.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "exec/thread.h"

namespace mavok {
namespace {

struct DeepStackRun {
    std::thread::id id;
    std::size_t checked_pages = 0;
};

// Uses 12 MiB of stack: more than a default 8 MiB thread stack holds.
void useDeepStack(void* arg) {
    // One byte per 4096-byte page is written with its page index and read back; volatile keeps the
    // frame and its accesses from being dropped.
    constexpr std::size_t kBytes = std::size_t{12} << 20;
    constexpr std::size_t kPage = 4096;
    volatile unsigned char frame[kBytes];
    for (std::size_t i = 0; i < kBytes; i += kPage) frame[i] = static_cast<unsigned char>(i / kPage);
    auto* run = static_cast<DeepStackRun*>(arg);
    for (std::size_t i = 0; i < kBytes; i += kPage)
        if (frame[i] == static_cast<unsigned char>(i / kPage)) ++run->checked_pages;
    run->id = std::this_thread::get_id();
}

TEST(Thread, RunsItsEntryOnASixteenMebibyteStack) {
    DeepStackRun run;
    Thread t;
    ASSERT_EQ(t.start(&useDeepStack, &run), Error::None);
    EXPECT_TRUE(t.running());
    t.join();
    EXPECT_FALSE(t.running());
    // 12 MiB over 4096-byte pages is 3072 pages, and every one must read back intact.
    EXPECT_EQ(run.checked_pages, (std::size_t{12} << 20) / 4096);
    EXPECT_NE(run.id, std::this_thread::get_id());
}

}  // namespace
}  // namespace mavok
