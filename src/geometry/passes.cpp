#include "geometry/passes.h"

#include <thread>

namespace mavok {

namespace cull_detail {

std::uint64_t keptBefore(std::uint64_t* states, std::uint64_t p) noexcept {
    std::uint64_t sum = 0;
    for (std::uint64_t q = p; q-- > 0;) {
        std::uint64_t s = 0;
        for (unsigned spins = 0; (s = std::atomic_ref<std::uint64_t>(states[q]).load(std::memory_order_acquire)) == 0;
             ++spins) {
            // The part is being culled; a party that was preempted meanwhile
            // gets the core back sooner when this one yields.
            if (spins < 4096) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
        sum += s >> 2;
        if ((s & kEnded) != 0) break;
    }
    return sum;
}

void moveKeptRun(const CullArgs& a, std::uint64_t from, std::uint64_t n, std::uint64_t to) noexcept {
    std::memcpy(a.kept_indices + to, a.scratch_indices + from, n * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < n; ++i) {
        a.boxes[to + i] = a.scratch_boxes[from + i];
        a.boxes[to + i].element = to + i;
    }
}

}  // namespace cull_detail

Error gatherElementRows(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    auto& a = *static_cast<RowGatherArgs*>(ctx);
    const std::uint64_t block = a.source.shape[1] * a.source.shape[2];
    for (std::uint64_t k = first; k < end; ++k)
        std::memcpy(a.out.data + k * block, a.source.data + a.kept[k] * a.source.strides[0], block * sizeof(double));
    return Error::None;
}

}  // namespace mavok
