/*
 * Implements the library's memory resources. A general resource sits on aligned operator new. An
 * Arena bumps through a growing list of blocks taken from an upstream resource. A BlockCache keeps
 * given-back blocks for requests of the same size and alignment, capped by its peak. Large blocks
 * are mapped on their own. Each Arena block starts with a 64-byte header holding its link and
 * size, so its usable bytes begin 64-byte aligned.
 */
#include "core/allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mavok {
namespace {

constexpr std::size_t kHeader = 64;  // keeps the first byte of a block 64-byte aligned

// a must be a power of two: alignUp(70, 64) is 128 and alignUp(4097, 4096) is 8192.
std::size_t alignUp(std::size_t v, std::size_t a) noexcept { return (v + a - 1) & ~(a - 1); }

class GeneralResource final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        void* p = ::operator new(bytes, std::align_val_t{align}, std::nothrow);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        (void)bytes;  // unsized: not every compiler declares the sized form by default
        ::operator delete(p, std::align_val_t{align});
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

// The static is built on the first call, and that initialisation is thread-safe by the language.
std::pmr::memory_resource& generalAllocator() noexcept {
    // Never destroyed: memory may still be given back while statics go.
    union Holder {
        GeneralResource resource;
        Holder() : resource() {}
        ~Holder() {}
    };
    static Holder holder;
    return holder.resource;
}

// The first block is at least 256 bytes, whatever is asked.
Arena::Arena(std::pmr::memory_resource& upstream, std::size_t first_block_bytes) noexcept
    : upstream_(&upstream), first_block_bytes_(std::max<std::size_t>(first_block_bytes, 256)) {}

Arena::~Arena() { release(); }

// Rewinds to the first block; capacity() stays, and used() drops to 0.
void Arena::reset() noexcept {
    current_ = head_;
    offset_ = 0;
}

// Each block goes back with the size and alignment it was taken with: header plus size, aligned to
// kHeader.
void Arena::release() noexcept {
    for (Block* b = head_; b != nullptr;) {
        Block* next = b->next;
        upstream_->deallocate(b, kHeader + b->size, kHeader);
        b = next;
    }
    head_ = current_ = nullptr;
    offset_ = 0;
    capacity_ = 0;
}

void Arena::rebind(std::pmr::memory_resource& upstream) noexcept {
    release();
    upstream_ = &upstream;
}

void Arena::reserve(std::size_t bytes) noexcept {
    // Zero and sizes whose block size would overflow are ignored.
    if (bytes == 0 || bytes > SIZE_MAX / 2 - kHeader) return;
    // Only the current block, from offset_, and the blocks after it count; blocks before the
    // current one hold this round's live data.
    for (Block* b = current_ != nullptr ? current_ : head_; b != nullptr; b = b->next) {
        const std::size_t start = b == current_ ? offset_ : 0;
        if (start <= b->size && bytes <= b->size - start) return;
    }
    // Rounded to 4 KiB (5000 gives 8192) and appended after all kept blocks.
    const std::size_t size = alignUp(bytes, 4096);
    Block* b = nullptr;
    try {
        b = static_cast<Block*>(upstream_->allocate(kHeader + size, kHeader));
    } catch (const std::bad_alloc&) {
        return;
    }
    b->next = nullptr;
    b->size = size;
    Block* last = head_;
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last != nullptr) last->next = b; else head_ = b;
    capacity_ += size;
    // In an empty arena the new block becomes the one being filled.
    if (current_ == nullptr) {
        current_ = b;
        offset_ = 0;
    }
}

// Blocks before the current one count as full even when their tail was skipped. Example: 64 KiB
// and 128 KiB blocks, then 100 bytes into the third, give 196708.
std::size_t Arena::used() const noexcept {
    std::size_t total = 0;
    for (Block* b = head_; b != nullptr && b != current_; b = b->next) total += b->size;
    return current_ != nullptr ? total + offset_ : 0;
}

void* Arena::do_allocate(std::size_t bytes, std::size_t align) {
    // Block data is only 64-byte aligned, so a larger alignment cannot be promised.
    if (align > kHeader) throw std::bad_alloc();
    // A zero-byte request takes one byte, so each call returns a distinct address.
    if (bytes == 0) bytes = 1;
    // Try the current block, then the kept blocks after it.
    for (Block* b = current_; b != nullptr; b = b->next) {
        // Later blocks start at 0, which is already aligned for any alignment up to 64. Moving on
        // leaves the rest of the current block unused until reset.
        const std::size_t start = b == current_ ? alignUp(offset_, align) : 0;
        if (start <= b->size && bytes <= b->size - start) {
            current_ = b;
            offset_ = start + bytes;
            return reinterpret_cast<std::byte*>(b) + kHeader + start;
        }
    }
    // A new block at the end of the list, at least twice the last one.
    std::size_t size = first_block_bytes_;
    Block* last = head_;
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last != nullptr) size = std::max(size, last->size * 2);
    if (bytes > size) {
        if (bytes > SIZE_MAX / 2 - kHeader) throw std::bad_alloc();
        size = alignUp(bytes, 4096);
    }
    auto* b = static_cast<Block*>(upstream_->allocate(kHeader + size, kHeader));
    b->next = nullptr;
    b->size = size;
    if (last != nullptr) last->next = b; else head_ = b;
    capacity_ += size;
    current_ = b;
    // The new block becomes current, with the request at its start.
    offset_ = bytes;
    return reinterpret_cast<std::byte*>(b) + kHeader;
}

// The first kept block of exactly this size and alignment is reused. Otherwise kept blocks are
// evicted newest first: with peak 10 MiB, 6 out, kept 2 then 1 MiB and a 4 MiB request, both go.
// Upstream calls run outside the lock.
void* BlockCache::do_allocate(std::size_t bytes, std::size_t align) {
    Kept* evicted = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (Kept** link = &kept_; *link != nullptr; link = &(*link)->next) {
            Kept* k = *link;
            if (k->bytes != bytes || k->align != align) continue;
            *link = k->next;
            kept_bytes_ -= bytes;
            out_bytes_ += bytes;
            return k;
        }
        // Room for the new block within the peak: give kept blocks back.
        while (kept_ != nullptr && out_bytes_ + kept_bytes_ + bytes > peak_bytes_) {
            Kept* k = kept_;
            kept_ = k->next;
            kept_bytes_ -= k->bytes;
            k->next = evicted;
            evicted = k;
        }
    }
    while (evicted != nullptr) {
        Kept* next = evicted->next;
        upstream_->deallocate(evicted, evicted->bytes, evicted->align);
        evicted = next;
    }
    // If this throws, the evicted blocks are already gone and the counts are unchanged.
    void* p = upstream_->allocate(bytes, align);
    std::lock_guard lock(mutex_);
    out_bytes_ += bytes;
    if (out_bytes_ > peak_bytes_) peak_bytes_ = out_bytes_;
    return p;
}

void BlockCache::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
    if (p == nullptr) return;
    std::unique_lock lock(mutex_);
    out_bytes_ -= bytes;
    // A block too small to hold the record goes straight back.
    if (bytes < sizeof(Kept) || align < alignof(Kept)) {
        lock.unlock();
        upstream_->deallocate(p, bytes, align);
        return;
    }
    auto* k = static_cast<Kept*>(p);
    k->bytes = bytes;
    k->align = align;
    k->next = kept_;
    kept_ = k;
    kept_bytes_ += bytes;
}

void BlockCache::trim() noexcept {
    Kept* list = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The list is detached under the lock and freed outside it. out_bytes_ and the peak are
        // unchanged.
        list = kept_;
        kept_ = nullptr;
        kept_bytes_ = 0;
    }
    while (list != nullptr) {
        Kept* next = list->next;
        upstream_->deallocate(list, list->bytes, list->align);
        list = next;
    }
}

std::size_t BlockCache::keptBytes() const noexcept {
    std::lock_guard lock(mutex_);
    return kept_bytes_;
}

namespace {

constexpr std::size_t kSmallPage = std::size_t{4} << 10;
constexpr std::size_t kHugePage = kLargeBlockUnit;

// The mapped size of a large block: whole small pages.
bool largeBlockSize(std::size_t bytes, std::size_t& mapped) noexcept {
    // Zero is refused, and so are sizes near the maximum, so size plus slack cannot overflow; 5000
    // bytes map as 8192.
    if (bytes == 0 || bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) return false;
    mapped = (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
    return true;
}

}  // namespace

#if defined(__linux__)

void* allocLargeBlock(std::size_t bytes) noexcept {
    std::size_t size = 0;
    if (!largeBlockSize(bytes, size)) return nullptr;
    // One extra huge page guarantees a 2 MiB-aligned start inside the mapping.
    const std::size_t slack = size >= kHugePage ? kHugePage : 0;
    void* map = mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* const base = static_cast<char*>(map);
    if (slack == 0) return base;
    // The aligned block; the slack before and after it goes back.
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    // Example: a base 1 MiB into a 2 MiB unit gives a block at base + 1 MiB; 1 MiB is unmapped
    // before it and 1 MiB after.
    char* const block = base + ((kHugePage - at % kHugePage) % kHugePage);
    if (block > base) munmap(base, static_cast<std::size_t>(block - base));
    char* const end = block + size;
    if (end < base + size + slack) munmap(end, static_cast<std::size_t>(base + size + slack - end));
#if defined(MADV_HUGEPAGE)
    madvise(block, size, MADV_HUGEPAGE);  // advice only: without it the block keeps small pages
#endif
    return block;
}

void freeLargeBlock(void* p, std::size_t bytes) noexcept {
    std::size_t size = 0;
    // The size is recomputed from bytes, so the caller must pass the size it allocated with.
    if (p != nullptr && largeBlockSize(bytes, size)) munmap(p, size);
}

#else

void* allocLargeBlock(std::size_t bytes) noexcept {
    std::size_t size = 0;
    if (!largeBlockSize(bytes, size)) return nullptr;
    void* p = allocArray<unsigned char>(generalAllocator(), size);
    // Cleared to match the zero fill of an anonymous mapping.
    if (p != nullptr) std::memset(p, 0, size);
    return p;
}

void freeLargeBlock(void* p, std::size_t bytes) noexcept {
    std::size_t size = 0;
    if (p != nullptr && largeBlockSize(bytes, size)) freeArray(generalAllocator(), static_cast<unsigned char*>(p), size);
}

#endif

void touchLargeBlockUnits(void* p, std::size_t bytes, std::size_t first, std::size_t end) noexcept {
    // end is clamped to the block's unit count: a 5 MiB block has 3 units.
    end = std::min(end, (bytes + kHugePage - 1) / kHugePage);
    if (p == nullptr || first >= end) return;
    auto* const block = static_cast<volatile unsigned char*>(p);
    const std::size_t stop = std::min(bytes, end * kHugePage);
    // Volatile, so the writes are not dropped. Units 1 to 2 of a 5 MiB block take 512 writes, one
    // per 4 KiB page.
    for (std::size_t at = first * kHugePage; at < stop; at += kSmallPage) block[at] = 0;
}

}  // namespace mavok
