#include <gtest/gtest.h>

#include "../api/fixtures.h"
#include "core/allocator.h"

namespace mavok {
namespace {

using test::CountingResource;

// Rounds that allocate alike get the very blocks of the round before; other
// sizes or alignments go upstream, and nothing is lost on the way back.
TEST(BlockCache, GivesBackBlocksOfTheSameSizeAndAlignmentOnly) {
    CountingResource upstream;
    {
        BlockCache cache(upstream);
        void* a = cache.allocate(4096, 64);
        void* b = cache.allocate(4096, 64);
        cache.deallocate(a, 4096, 64);
        cache.deallocate(b, 4096, 64);
        EXPECT_EQ(cache.keptBytes(), 8192u);
        EXPECT_EQ(upstream.live_blocks, 2);
        void* c = cache.allocate(4096, 64);
        void* d = cache.allocate(4096, 64);
        EXPECT_TRUE((c == a && d == b) || (c == b && d == a));
        EXPECT_EQ(upstream.live_blocks, 2);
        void* e = cache.allocate(8192, 64);  // no kept block of this size
        void* f = cache.allocate(4096, 8);   // nor of this alignment
        void* g = cache.allocate(4, 4);      // too small to be kept
        EXPECT_EQ(upstream.live_blocks, 5);
        for (void* p : {c, d}) cache.deallocate(p, 4096, 64);
        cache.deallocate(e, 8192, 64);
        cache.deallocate(f, 4096, 8);
        cache.deallocate(g, 4, 4);
        EXPECT_EQ(upstream.live_blocks, 4);  // the small one went straight back
        // An arena on the cache: its second round reuses the first's blocks.
        Arena arena(cache, 1024);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i) ASSERT_NE(arena.allocate(3000, 8), nullptr);
            arena.release();
        }
        const std::int64_t after_rounds = upstream.live_blocks;
        Arena again(cache, 1024);
        for (int i = 0; i < 20; ++i) ASSERT_NE(again.allocate(3000, 8), nullptr);
        again.release();
        EXPECT_EQ(upstream.live_blocks, after_rounds);
        cache.trim();
        EXPECT_EQ(cache.keptBytes(), 0u);
        EXPECT_EQ(upstream.live_blocks, 0);
    }
    EXPECT_EQ(upstream.live_bytes, 0);
}

// Kept blocks of sizes no longer asked for are given back before the cache
// would hold more than the most it ever had out at once.
TEST(BlockCache, NeverHoldsMoreThanItsPeak) {
    CountingResource upstream;
    BlockCache cache(upstream);
    void* p[3];
    for (void*& b : p) b = cache.allocate(1024, 64);
    for (void* b : p) cache.deallocate(b, 1024, 64);
    void* big = cache.allocate(2048, 64);
    EXPECT_LE(upstream.live_bytes, 3 * 1024);
    void* again = cache.allocate(1024, 64);  // the one kept block left
    EXPECT_LE(upstream.live_bytes, 3 * 1024);
    cache.deallocate(big, 2048, 64);
    cache.deallocate(again, 1024, 64);
    cache.trim();
    EXPECT_EQ(upstream.live_bytes, 0);
}

// A reserved block takes the allocations of a round whose size is known up
// front: no further block is taken, and a reservation that the arena can
// already meet takes nothing.
TEST(Arena, ReserveTakesOneBlockForTheRound) {
    CountingResource upstream;
    Arena arena(upstream, 1024);
    arena.reserve(100000);
    EXPECT_EQ(upstream.live_blocks, 1);
    arena.reserve(50000);
    EXPECT_EQ(upstream.live_blocks, 1);
    for (int i = 0; i < 30; ++i) ASSERT_NE(arena.allocate(3000, 64), nullptr);
    EXPECT_EQ(upstream.live_blocks, 1);
    EXPECT_GE(arena.capacity(), 100000u);
    arena.reset();
    arena.reserve(100000);  // the kept block has room again
    EXPECT_EQ(upstream.live_blocks, 1);
    upstream.fail = true;
    arena.reserve(std::size_t{1} << 30);  // refused upstream: nothing happens
    EXPECT_EQ(upstream.live_blocks, 1);
    upstream.fail = false;
    arena.release();
    EXPECT_EQ(upstream.live_blocks, 0);
}

}  // namespace
}  // namespace mavok
