// Memory: the general allocator and the resettable arenas. Every builder
// takes the resource to allocate from as a std::pmr::memory_resource.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <new>

namespace mavok {

// The general-purpose allocator: aligned operator new/delete underneath. A
// request that cannot be met throws std::bad_alloc as every resource must,
// but asks operator new without throwing, so an allocator that reports a
// failed request as null (a sanitizer runtime can be set up to) still lets
// the library answer OutOfMemory.
std::pmr::memory_resource& generalAllocator() noexcept;

// Allocates n objects of T from r, or returns nullptr when memory is exhausted
// or the size computation would overflow. Contents are not initialised.
template <class T>
T* allocArray(std::pmr::memory_resource& r, std::size_t n) noexcept {
    if (n == 0) return nullptr;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    try {
        return static_cast<T*>(r.allocate(n * sizeof(T), alignof(T)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T>
void freeArray(std::pmr::memory_resource& r, T* p, std::size_t n) noexcept {
    if (p != nullptr && n != 0) r.deallocate(p, n * sizeof(T), alignof(T));
}

// A large block that lives for a whole run (a camera's lens grid), mapped
// from the system on its own. From 2 MiB on it is aligned to 2 MiB and
// advised for transparent huge pages where the system offers them, so that
// its first touch faults in a few large pages instead of one per 4 KiB (and
// unmapping it is as quick). Zero-filled; null when it cannot be mapped or
// bytes is 0. Give it back with freeLargeBlock and the same size.
void* allocLargeBlock(std::size_t bytes) noexcept;
void freeLargeBlock(void* p, std::size_t bytes) noexcept;

// The pages of a large block come in 2 MiB units: with huge pages the first
// touch of a unit zeroes all of it while other threads touching it wait.
// Workers that fill a block together can first touch its units in parallel,
// one worker per unit: touchLargeBlockUnits writes a zero byte into every
// 4 KiB page of units [first, end) of a block of `bytes` bytes (which leaves
// the zero-filled block as it is).
inline constexpr std::size_t kLargeBlockUnit = std::size_t{2} << 20;
void touchLargeBlockUnits(void* p, std::size_t bytes, std::size_t first, std::size_t end) noexcept;

// A bump allocator over a list of blocks. reset() makes all blocks free again
// while keeping them, so a loop that resets after every round stops allocating
// once it has seen its largest round. Deallocation is a no-op; not thread-safe.
class Arena : public std::pmr::memory_resource {
public:
    explicit Arena(std::pmr::memory_resource& upstream = generalAllocator(),
                   std::size_t first_block_bytes = 64 * 1024) noexcept;
    ~Arena() override;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Frees every allocation at once; the blocks stay for the next round.
    void reset() noexcept;
    // Returns every block to the upstream resource.
    void release() noexcept;
    // Returns every block and takes later ones from `upstream`.
    void rebind(std::pmr::memory_resource& upstream) noexcept;
    // Makes sure a block with `bytes` free lies ahead, taking one block of
    // that size now when none does, so that the allocations of a round
    // whose size is known up front come from one block. Nothing happens
    // when the upstream resource cannot give it: the arena then grows as
    // usual.
    void reserve(std::size_t bytes) noexcept;

    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t used() const noexcept;

private:
    struct Block {
        Block* next;
        std::size_t size;  // usable bytes after the header
    };
    void* do_allocate(std::size_t bytes, std::size_t align) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::pmr::memory_resource* upstream_;
    std::size_t first_block_bytes_;
    Block* head_ = nullptr;     // all blocks, in allocation order
    Block* current_ = nullptr;  // the block being filled
    std::size_t offset_ = 0;    // bytes used in current_
    std::size_t capacity_ = 0;
};

// A resource that keeps the blocks given back to it and hands them out again
// for requests of the very same size and alignment, so a loop whose rounds
// allocate alike (the views of a render group: arenas, scratch, buffers)
// reuses memory whose pages are already mapped instead of faulting fresh
// pages in every round. It never holds more than the most it ever had out at
// once: a request it cannot meet from its blocks first gives kept blocks
// back upstream until the blocks out, the kept ones and the new one fit
// that peak. Thread-safe; everything kept goes back upstream when the cache
// is destroyed or trimmed.
class BlockCache : public std::pmr::memory_resource {
public:
    explicit BlockCache(std::pmr::memory_resource& upstream = generalAllocator()) noexcept : upstream_(&upstream) {}
    ~BlockCache() override { trim(); }
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // Gives every kept block back upstream.
    void trim() noexcept;
    std::size_t keptBytes() const noexcept;

private:
    struct Kept {
        Kept* next;
        std::size_t bytes;
        std::size_t align;
    };
    void* do_allocate(std::size_t bytes, std::size_t align) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::pmr::memory_resource* upstream_;
    mutable std::mutex mutex_;
    Kept* kept_ = nullptr;
    std::size_t kept_bytes_ = 0;
    std::size_t out_bytes_ = 0;   // handed out and not given back
    std::size_t peak_bytes_ = 0;  // the most ever handed out at once
};

// An arena that several threads allocate from at once (a render group's
// arena while its tasks run). Resetting is for a moment with no allocators.
class SharedArena : public std::pmr::memory_resource {
public:
    explicit SharedArena(std::pmr::memory_resource& upstream = generalAllocator(),
                         std::size_t first_block_bytes = 64 * 1024) noexcept
        : arena_(upstream, first_block_bytes) {}

    void reset() noexcept {
        std::lock_guard lock(mutex_);
        arena_.reset();
    }
    void release() noexcept {
        std::lock_guard lock(mutex_);
        arena_.release();
    }
    std::size_t capacity() const noexcept {
        std::lock_guard lock(mutex_);
        return arena_.capacity();
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        std::lock_guard lock(mutex_);
        return arena_.allocate(bytes, align);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    mutable std::mutex mutex_;
    Arena arena_;
};

}  // namespace mavok
