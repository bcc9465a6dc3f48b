#include "geometry/passes.h"

namespace mavok {

namespace cull_detail {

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
