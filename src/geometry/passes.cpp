/*
 * Copies each kept element's contiguous value block into its kept position, one memcpy per
 * element.
 */
#include "geometry/passes.h"

namespace mavok {

Error gatherElementRows(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    auto& a = *static_cast<RowGatherArgs*>(ctx);
    // E.g. shape (elements, 2, 6) copies 12 doubles.
    const std::uint64_t block = a.source.shape[1] * a.source.shape[2];
    for (std::uint64_t k = first; k < end; ++k)
        std::memcpy(a.out.data + k * block, a.source.data + a.kept[k] * a.source.strides[0], block * sizeof(double));
    return Error::None;
}

}  // namespace mavok
