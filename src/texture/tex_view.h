// The planar texture view that the filter samplers read, and the filter and
// weight-mode choices of a textured mesh.
#pragma once

#include <cstdint>

#include "core/nd_array.h"
#include "core/types.h"  // TexSample, TexSampleMode

namespace mavok {

// The filter and weight mode as a shader record holds them: the low three
// bits of the filter byte, the low two bits of the mode byte (3 reads as 2).
constexpr TexSample texSampleFromByte(std::uint8_t b) noexcept { return static_cast<TexSample>(b & 7u); }
constexpr TexSampleMode texSampleModeFromByte(std::uint8_t b) noexcept {
    const unsigned m = b & 3u;
    return static_cast<TexSampleMode>(m == 3u ? 2u : m);
}

// A planar texture: plane p, row r, column c is element
// p * plane_stride + r * row_stride + c of data. The texels of a row are
// adjacent; the strides may leave gaps between rows or planes. One-channel
// samplers read plane 0 only. rows and cols are at least 1 (input conversion
// refuses empty textures), which every clamped tap relies on.
template <class T>
struct TexView {
    const T* data = nullptr;
    std::int64_t plane_stride = 0;  // in texels
    std::int64_t row_stride = 0;    // in texels
    std::int64_t rows = 0;          // H
    std::int64_t cols = 0;          // W
};

using TexViewF64 = TexView<double>;
using TexViewU16 = TexView<std::uint16_t>;
using TexViewU8 = TexView<std::uint8_t>;

// The view of a converted planar texel array (channels x rows x columns).
template <class T>
constexpr TexView<T> texViewOf(const NdArrayT<const T>& planar) noexcept {
    TexView<T> v;
    v.data = planar.data;
    v.plane_stride = static_cast<std::int64_t>(planar.strides[0]);
    v.row_stride = static_cast<std::int64_t>(planar.strides[1]);
    v.rows = static_cast<std::int64_t>(planar.shape[1]);
    v.cols = static_cast<std::int64_t>(planar.shape[2]);
    return v;
}

}  // namespace mavok
