/*
 * Exercises the core array, arena and numeric helpers. ndArrayAlloc lays out row-major arrays from
 * an Arena or the general allocator and refuses shapes it cannot hold, ndArraySubView fixes
 * leading indices to get a view into the same data, and convertArray2DInput and
 * convertArray3DInput wrap caller buffers as arrays. Arena and SharedArena are checked for
 * alignment, for disjoint blocks under concurrent use and for keeping their capacity across reset.
 * The truncation helpers map NaN and out-of-range doubles to a sentinel instead of overflowing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "core/nd_array.h"
#include "core/numeric.h"

namespace mavok {
namespace {

using Shape = std::vector<std::uint64_t>;

// For shape {3, 4, 2} the last stride is 1, the middle one 2 and the first 4 * 2 = 8, so at(2, 1,
// 1) reads flat index 2 * 8 + 1 * 2 + 1 = 19, which is also its value after the fill loop.
TEST(NdArray, AllocLaysOutRowMajorStrides) {
    Arena arena;
    NdArray a;
    ASSERT_EQ(ndArrayAlloc(arena, Shape{3, 4, 2}, a), Error::None);
    EXPECT_EQ(a.len, 24u);
    EXPECT_EQ(a.ndim, 3u);
    EXPECT_EQ(a.strides[0], 8u);
    EXPECT_EQ(a.strides[1], 2u);
    EXPECT_EQ(a.strides[2], 1u);
    ASSERT_NE(a.data, nullptr);
    for (std::uint64_t i = 0; i < a.len; ++i) a.data[i] = static_cast<double>(i);
    EXPECT_EQ(a.at(2, 1, 1), 2 * 8 + 2 + 1);

    // A zero leading dimension gives len 0 and no data pointer, yet the strides are still built
    // from the other dimensions: {5, 1}.
    NdArray empty;
    ASSERT_EQ(ndArrayAlloc(arena, Shape{0, 5}, empty), Error::None);
    EXPECT_EQ(empty.len, 0u);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.strides[0], 5u);
    EXPECT_EQ(empty.strides[1], 1u);
}

TEST(NdArray, AllocRefusesSizesThatCannotBeRepresented) {
    NdArray a;
    // 2^61 elements of 8 bytes each is 2^64 bytes, one past what a 64-bit size holds; 2^40 * 2^40
    // overflows the element count itself.
    EXPECT_EQ(ndArrayAlloc(generalAllocator(), Shape{std::uint64_t{1} << 61}, a), Error::OutOfMemory);
    EXPECT_EQ(ndArrayAlloc(generalAllocator(), Shape{std::uint64_t{1} << 40, std::uint64_t{1} << 40}, a),
              Error::OutOfMemory);
    // An empty shape and a five-dimensional one are refused with OutOfMemory as well, while the
    // shapes of one to four dimensions in these tests are accepted.
    EXPECT_EQ(ndArrayAlloc(generalAllocator(), Shape{}, a), Error::OutOfMemory);
    EXPECT_EQ(ndArrayAlloc(generalAllocator(), Shape{1, 1, 1, 1, 1}, a), Error::OutOfMemory);
    // A zero dimension beside huge ones is an empty array, not an overflow.
    EXPECT_EQ(ndArrayAlloc(generalAllocator(), Shape{0, std::uint64_t{1} << 40, std::uint64_t{1} << 40}, a),
              Error::None);
    EXPECT_EQ(a.len, 0u);
}

// Shape {5, 3, 4, 2} has strides {24, 8, 2, 1}; fixing the first index at 2 moves the data pointer
// by 2 * 24 = 48 and leaves shape {3, 4, 2} of 24 elements with unchanged strides.
TEST(NdArray, SubViewsShareTheSourceData) {
    NdArray a;
    ASSERT_EQ(ndArrayAlloc(generalAllocator(), Shape{5, 3, 4, 2}, a), Error::None);
    NdArray v;
    const std::uint64_t one[] = {2};
    ASSERT_EQ(ndArraySubView(a, one, v), Error::None);
    EXPECT_EQ(v.data, a.data + 2 * 24);
    EXPECT_EQ(v.len, 24u);
    EXPECT_EQ(v.ndim, 3u);
    EXPECT_EQ(v.shape[0], 3u);
    EXPECT_EQ(v.strides[0], 8u);
    EXPECT_EQ(v.strides[1], 2u);
    EXPECT_EQ(v.strides[2], 1u);

    // Fixing {2, 1} adds 2 * 24 + 1 * 8 = 56 and leaves shape {4, 2} of 8 elements.
    const std::uint64_t two[] = {2, 1};
    ASSERT_EQ(ndArraySubView(a, two, v), Error::None);
    EXPECT_EQ(v.data, a.data + 2 * 24 + 8);
    EXPECT_EQ(v.len, 8u);
    EXPECT_EQ(v.ndim, 2u);
    EXPECT_EQ(v.shape[0], 4u);
    EXPECT_EQ(v.shape[1], 2u);

    NdArray m;
    ASSERT_EQ(ndArrayAlloc(generalAllocator(), Shape{3, 4}, m), Error::None);
    // Shape {3, 4} has strides {4, 1}, so fixing both indices gives a single element at 1 * 4 + 2
    // = 6, with ndim 0 and len 1.
    const std::uint64_t all[] = {1, 2};
    ASSERT_EQ(ndArraySubView(m, all, v), Error::None);  // zero-dimensional view
    EXPECT_EQ(v.ndim, 0u);
    EXPECT_EQ(v.len, 1u);
    EXPECT_EQ(v.data, m.data + 6);

    NdArray line;
    ASSERT_EQ(ndArrayAlloc(generalAllocator(), Shape{3}, line), Error::None);
    // Two indices on a one-dimensional array are more than it has; this is reported as
    // OutOfMemory.
    EXPECT_EQ(ndArraySubView(line, two, v), Error::OutOfMemory);
    // Only the three allocated arrays are freed; the views point into their data.
    ndArrayFree(generalAllocator(), a);
    ndArrayFree(generalAllocator(), m);
    ndArrayFree(generalAllocator(), line);
}

TEST(NdArray, CallerArrayViews) {
    NdArray v;
    // A null pointer is accepted only with zero rows; four rows with no data is NullPointer.
    EXPECT_EQ(convertArray2DInput(nullptr, 0, 2, v), Error::None);
    EXPECT_EQ(v.len, 0u);
    EXPECT_EQ(convertArray2DInput(nullptr, 4, 2, v), Error::NullPointer);
    const double uv[6] = {0, 1, 2, 3, 4, 5};
    // The inner dimension must be 2, so a 2 by 3 view is rejected; as 3 by 2, at(2, 1) reads uv[2
    // * 2 + 1] = 5.
    EXPECT_EQ(convertArray2DInput(uv, 2, 3, v), Error::InvalidArray2DShape);
    ASSERT_EQ(convertArray2DInput(uv, 3, 2, v), Error::None);
    EXPECT_EQ(v.at(2, 1), 5.0);

    NdArrayT<const std::uint8_t> t;
    // The first two calls differ from the third only by a 1 or a 0 in a size argument, and they
    // fail the shape check before the null data is looked at.
    EXPECT_EQ(convertArray3DInput<std::uint8_t>(nullptr, 1, 4, 4, 3, t), Error::InvalidTexShape);
    EXPECT_EQ(convertArray3DInput<std::uint8_t>(nullptr, 3, 0, 4, 3, t), Error::InvalidTexShape);
    EXPECT_EQ(convertArray3DInput<std::uint8_t>(nullptr, 3, 4, 4, 3, t), Error::NullPointer);
    const std::uint16_t tex[2 * 3] = {1, 2, 3, 4, 5, 6};
    NdArrayT<const std::uint16_t> t16;
    // With sizes 1, 2, 3 the result is consistent with strides {6, 3, 1}: at(0, 1, 2) reads tex[3
    // + 2] = 6.
    ASSERT_EQ(convertArray3DInput(tex, 1, 2, 3, 1, t16), Error::None);
    EXPECT_EQ(t16.len, 6u);
    EXPECT_EQ(t16.strides[0], 6u);
    EXPECT_EQ(t16.at(0, 1, 2), 6);
}

TEST(Arena, ResetKeepsCapacityAndAlignment) {
    Arena arena(generalAllocator(), 1024);
    std::size_t first_capacity = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            // Request sizes run from 24 to 123 bytes, so most are not multiples of 32, yet each
            // pointer must be 32-aligned.
            void* p = arena.allocate(24 + i, 32);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
        }
        // The 1 MiB request is written in full to show the whole block is usable memory.
        void* big = arena.allocate(1 << 20, 8);
        std::memset(big, 1, 1 << 20);
        const std::size_t cap = arena.capacity();
        // reset drops the used count to zero but keeps the blocks; round 0 records the capacity
        // and rounds 1 and 2 must end with the same one, so nothing new was allocated.
        arena.reset();
        EXPECT_EQ(arena.used(), 0u);
        EXPECT_EQ(arena.capacity(), cap);
        // Later rounds fit into the blocks of the first.
        if (round == 0) first_capacity = cap;
        EXPECT_EQ(cap, first_capacity);
    }
    arena.release();
    EXPECT_EQ(arena.capacity(), 0u);
}

// Threads allocating from one shared arena at once must get disjoint blocks:
// each fills its blocks with its own pattern and finds them intact at the end.
TEST(SharedArena, ConcurrentAllocationsDoNotOverlap) {
    constexpr int kThreads = 8;
    constexpr int kBlocks = 500;
    SharedArena arena(generalAllocator(), 512);
    for (int round = 0; round < 2; ++round) {
        struct Block {
            unsigned char* p;
            std::size_t n;
        };
        std::vector<std::vector<Block>> blocks(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kBlocks; ++i) {
                    // Sizes run from 1 to 300 bytes; thread 2, block 3 gets 1 + (111 + 22) % 300 =
                    // 134.
                    const std::size_t n = 1 + static_cast<std::size_t>((i * 37 + t * 11) % 300);
                    auto* p = static_cast<unsigned char*>(arena.allocate(n, 8));
                    // An ASSERT failure here only returns from the thread's lambda, not from the
                    // test.
                    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
                    // Each thread writes its own value t + 1, so any overlap with another thread's
                    // block shows up as a foreign byte in the check after the joins.
                    std::memset(p, t + 1, n);
                    blocks[t].push_back({p, n});
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t)
            for (const Block& b : blocks[t])
                for (std::size_t i = 0; i < b.n; ++i) ASSERT_EQ(b.p[i], t + 1) << "thread " << t;
        const std::size_t cap = arena.capacity();
        arena.reset();
        EXPECT_EQ(arena.capacity(), cap);
    }
}

// Values outside the int64 range, including 2^63 and -2^63, and NaN all give kI64Invalid; in-range
// values truncate toward zero, so -2.7 becomes -2.
TEST(Numeric, TruncationNeverOverflows) {
    EXPECT_EQ(truncToI64(std::nan("")), kI64Invalid);
    EXPECT_EQ(truncToI64(1e19), kI64Invalid);
    EXPECT_EQ(truncToI64(-1e19), kI64Invalid);
    EXPECT_EQ(truncToI64(9223372036854775808.0), kI64Invalid);
    EXPECT_EQ(truncToI64(-9223372036854775808.0), kI64Invalid);
    EXPECT_EQ(truncToI64(-2.7), -2);
    EXPECT_EQ(truncToI64(2.7), 2);
    EXPECT_EQ(truncToI32(3e9), INT32_MIN);
    EXPECT_EQ(truncToI32(-5.5), -5);
    // Adding -1 wraps to INT64_MAX only when kI64Invalid equals INT64_MIN.
    EXPECT_EQ(wrapAdd(kI64Invalid, -1), INT64_MAX);
}

}  // namespace
}  // namespace mavok
