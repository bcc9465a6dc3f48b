// The named samplers: every one an instance of the two templates of
// sampler.h, fixed by kernel, weight mode, texel type and plane count.
//
//   sampleGray<Texel><Kernel>Table{Nearest,Lerp}(out[1], tex, ix, iy, fx, fy)
//   sampleGray<Texel><Kernel>Exact8(out[8], tex, ix[8], iy[8], fx[8], fy[8])
//   sampleRgb<Texel><Kernel>{Exact,TableNearest,TableLerp}(out[3], tex, ix, iy, fx, fy)
#pragma once

#include <cstdint>

#include "texture/kernels.h"
#include "texture/sampler.h"
#include "texture/tex_view.h"

namespace mavok {

// The one-lane form that every table and RGB sampler takes: out, the view, the integer texel
// indices ix and iy (the floor of the position), then the fractions fx and fy beyond them. The
// sampler writes one value per plane into out, so out must hold 1 value for a one-channel sampler
// and 3 for an RGB one. noexcept is part of the type, so only noexcept functions convert to it.
template <class T>
using LaneSampler = void (*)(double*, const TexView<T>&, std::int64_t, std::int64_t, double, double) noexcept;
// The eight-lane form: out, ix, iy, fx and fy each point to kLanes entries, and lane l reads entry
// l of each and writes out[l]. All eight lanes are read and computed. A caller with fewer live
// lanes still passes eight entries in each array and ignores the extra outputs; every tap is
// clamped, so any index those entries hold stays inside the texture.
template <class T>
using Exact8Sampler = void (*)(double*, const TexView<T>&, const std::int64_t*, const std::int64_t*, const double*,
                               const double*) noexcept;

// One plane and nearest-row table weights: the fraction is clamped to [0, 1] and row trunc(f x
// 1023) is used. For example, f = 0.5 gives 511.5, so row 511 supplies all N weights of that axis.
template <class K, class T>
inline constexpr LaneSampler<T> kGrayNearest = &sampleLane<K, TexSampleMode::TableNearest, T, 1>;
// Weights interpolated between two table rows: f = 0.5 reads rows 511 and 512, each with factor
// 0.5. f = 1 gives s = 1023 and a = 0, so row 1023 is read twice and the second row index never
// passes the table.
template <class K, class T>
inline constexpr LaneSampler<T> kGrayLerp = &sampleLane<K, TexSampleMode::TableLerp, T, 1>;
// The only exact sampler for one channel is the eight-lane one; grayTableSampler gives nullptr for
// Exact. It reads plane 0 only, because sampleExact8 never adds a plane stride.
template <class K, class T>
inline constexpr Exact8Sampler<T> kGrayExact8 = &sampleExact8<K, T>;
// Three planes, with plane p at data + p x plane_stride, and out[0..2] filled plane 0 first. Exact
// weights come from K::weight at the distance f + h - k for tap k.
template <class K, class T>
inline constexpr LaneSampler<T> kRgbExact = &sampleLane<K, TexSampleMode::Exact, T, 3>;
// The RGB form of the nearest-row table mode: one table row per axis, shared by all three planes.
template <class K, class T>
inline constexpr LaneSampler<T> kRgbNearest = &sampleLane<K, TexSampleMode::TableNearest, T, 3>;
// The RGB form of the interpolated table mode.
template <class K, class T>
inline constexpr LaneSampler<T> kRgbLerp = &sampleLane<K, TexSampleMode::TableLerp, T, 3>;

// One channel, f64 texels.
inline constexpr auto sampleGrayF64CatmullRomTableNearest = kGrayNearest<CatmullRomKernel, double>;
// Each named constant and the variable template it copies refer to the same function template
// specialisation, so a pointer from sampler_select.h compares equal to the matching name here.
inline constexpr auto sampleGrayF64CatmullRomTableLerp = kGrayLerp<CatmullRomKernel, double>;
// f64 texels are not integral, so kRowWords is false for them. Even when every lane's window is
// inside, the rows are read texel by texel.
inline constexpr auto sampleGrayF64CatmullRomExact8 = kGrayExact8<CatmullRomKernel, double>;
inline constexpr auto sampleGrayF64MitchellTableNearest = kGrayNearest<MitchellKernel, double>;
inline constexpr auto sampleGrayF64MitchellTableLerp = kGrayLerp<MitchellKernel, double>;
inline constexpr auto sampleGrayF64MitchellExact8 = kGrayExact8<MitchellKernel, double>;
inline constexpr auto sampleGrayF64Lanczos3TableNearest = kGrayNearest<Lanczos3Kernel, double>;
inline constexpr auto sampleGrayF64Lanczos3TableLerp = kGrayLerp<Lanczos3Kernel, double>;
inline constexpr auto sampleGrayF64Lanczos3Exact8 = kGrayExact8<Lanczos3Kernel, double>;
inline constexpr auto sampleGrayF64BSpline3TableNearest = kGrayNearest<BSpline3Kernel, double>;
inline constexpr auto sampleGrayF64BSpline3TableLerp = kGrayLerp<BSpline3Kernel, double>;
inline constexpr auto sampleGrayF64BSpline3Exact8 = kGrayExact8<BSpline3Kernel, double>;
inline constexpr auto sampleGrayF64BSpline5TableNearest = kGrayNearest<BSpline5Kernel, double>;
inline constexpr auto sampleGrayF64BSpline5TableLerp = kGrayLerp<BSpline5Kernel, double>;
inline constexpr auto sampleGrayF64BSpline5Exact8 = kGrayExact8<BSpline5Kernel, double>;
inline constexpr auto sampleGrayF64Lanczos2TableNearest = kGrayNearest<Lanczos2Kernel, double>;
inline constexpr auto sampleGrayF64Lanczos2TableLerp = kGrayLerp<Lanczos2Kernel, double>;
// For N = 4 (h = 1) and a texture 10 columns wide, the one-lane fast path holds for 1 <= ix <= 7,
// which covers columns ix - 1 .. ix + 2. At ix = -5 every tap clamps to column 0.
inline constexpr auto sampleGrayF64Lanczos2Exact8 = kGrayExact8<Lanczos2Kernel, double>;

// One channel, u16 texels.
inline constexpr auto sampleGrayU16CatmullRomTableNearest = kGrayNearest<CatmullRomKernel, std::uint16_t>;
// u16 texels enter the sums with their raw values (0..65535), not scaled to [0, 1]. The result is
// in those same units, and nothing here clamps it to the texel range.
inline constexpr auto sampleGrayU16CatmullRomTableLerp = kGrayLerp<CatmullRomKernel, std::uint16_t>;
// With u16 texels, a window row is read as 32-bit words only when N x 2 is a multiple of 4, which
// means N is even. Each word then holds two adjacent texels, the lower one in the low 16 bits on
// the little-endian machines this path requires.
inline constexpr auto sampleGrayU16CatmullRomExact8 = kGrayExact8<CatmullRomKernel, std::uint16_t>;
inline constexpr auto sampleGrayU16MitchellTableNearest = kGrayNearest<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleGrayU16MitchellTableLerp = kGrayLerp<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleGrayU16MitchellExact8 = kGrayExact8<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleGrayU16Lanczos3TableNearest = kGrayNearest<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16Lanczos3TableLerp = kGrayLerp<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16Lanczos3Exact8 = kGrayExact8<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline3TableNearest = kGrayNearest<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline3TableLerp = kGrayLerp<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline3Exact8 = kGrayExact8<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline5TableNearest = kGrayNearest<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline5TableLerp = kGrayLerp<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16BSpline5Exact8 = kGrayExact8<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16Lanczos2TableNearest = kGrayNearest<Lanczos2Kernel, std::uint16_t>;
inline constexpr auto sampleGrayU16Lanczos2TableLerp = kGrayLerp<Lanczos2Kernel, std::uint16_t>;
// When the sum of the weight products has a magnitude below 1e-9, the value is left unnormalised
// (scale 1) instead of being divided.
inline constexpr auto sampleGrayU16Lanczos2Exact8 = kGrayExact8<Lanczos2Kernel, std::uint16_t>;

// One channel, u8 texels.
inline constexpr auto sampleGrayU8CatmullRomTableNearest = kGrayNearest<CatmullRomKernel, std::uint8_t>;
// u8 texels likewise count with their raw values 0..255.
inline constexpr auto sampleGrayU8CatmullRomTableLerp = kGrayLerp<CatmullRomKernel, std::uint8_t>;
// With u8 texels, the word path needs N to be a multiple of 4, since each 32-bit word carries four
// texels. For example, N = 6 fails that test and falls back to per-texel reads; under AVX2, two
// gathers of four lanes fetch each word column.
inline constexpr auto sampleGrayU8CatmullRomExact8 = kGrayExact8<CatmullRomKernel, std::uint8_t>;
inline constexpr auto sampleGrayU8MitchellTableNearest = kGrayNearest<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleGrayU8MitchellTableLerp = kGrayLerp<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleGrayU8MitchellExact8 = kGrayExact8<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleGrayU8Lanczos3TableNearest = kGrayNearest<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8Lanczos3TableLerp = kGrayLerp<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8Lanczos3Exact8 = kGrayExact8<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline3TableNearest = kGrayNearest<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline3TableLerp = kGrayLerp<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline3Exact8 = kGrayExact8<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline5TableNearest = kGrayNearest<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline5TableLerp = kGrayLerp<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8BSpline5Exact8 = kGrayExact8<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8Lanczos2TableNearest = kGrayNearest<Lanczos2Kernel, std::uint8_t>;
inline constexpr auto sampleGrayU8Lanczos2TableLerp = kGrayLerp<Lanczos2Kernel, std::uint8_t>;
// The eight-lane sum multiplies by 1 / s, while the one-lane clamped path divides by its sum. The
// two can therefore differ in the last bits for the same weights.
inline constexpr auto sampleGrayU8Lanczos2Exact8 = kGrayExact8<Lanczos2Kernel, std::uint8_t>;

// RGB, f64 texels.
inline constexpr auto sampleRgbF64CatmullRomExact = kRgbExact<CatmullRomKernel, double>;
// RGB with f64 texels: the fast path sums each axis's weights once and scales all three planes by
// the reciprocal of their product.
inline constexpr auto sampleRgbF64CatmullRomTableNearest = kRgbNearest<CatmullRomKernel, double>;
inline constexpr auto sampleRgbF64CatmullRomTableLerp = kRgbLerp<CatmullRomKernel, double>;
inline constexpr auto sampleRgbF64MitchellExact = kRgbExact<MitchellKernel, double>;
inline constexpr auto sampleRgbF64MitchellTableNearest = kRgbNearest<MitchellKernel, double>;
inline constexpr auto sampleRgbF64MitchellTableLerp = kRgbLerp<MitchellKernel, double>;
inline constexpr auto sampleRgbF64Lanczos3Exact = kRgbExact<Lanczos3Kernel, double>;
inline constexpr auto sampleRgbF64Lanczos3TableNearest = kRgbNearest<Lanczos3Kernel, double>;
inline constexpr auto sampleRgbF64Lanczos3TableLerp = kRgbLerp<Lanczos3Kernel, double>;
inline constexpr auto sampleRgbF64BSpline3Exact = kRgbExact<BSpline3Kernel, double>;
inline constexpr auto sampleRgbF64BSpline3TableNearest = kRgbNearest<BSpline3Kernel, double>;
inline constexpr auto sampleRgbF64BSpline3TableLerp = kRgbLerp<BSpline3Kernel, double>;
inline constexpr auto sampleRgbF64BSpline5Exact = kRgbExact<BSpline5Kernel, double>;
inline constexpr auto sampleRgbF64BSpline5TableNearest = kRgbNearest<BSpline5Kernel, double>;
inline constexpr auto sampleRgbF64BSpline5TableLerp = kRgbLerp<BSpline5Kernel, double>;
inline constexpr auto sampleRgbF64Lanczos2Exact = kRgbExact<Lanczos2Kernel, double>;
inline constexpr auto sampleRgbF64Lanczos2TableNearest = kRgbNearest<Lanczos2Kernel, double>;
// Outside the texture, taps read the edge texel of each plane, and the clamped path's N x N
// weight-product sum normalises all three planes alike.
inline constexpr auto sampleRgbF64Lanczos2TableLerp = kRgbLerp<Lanczos2Kernel, double>;

// RGB, u16 texels.
inline constexpr auto sampleRgbU16CatmullRomExact = kRgbExact<CatmullRomKernel, std::uint16_t>;
// RGB with u16 texels goes through the one-lane path only, so there are no word loads. Each tap
// reads a texel and converts it to double.
inline constexpr auto sampleRgbU16CatmullRomTableNearest = kRgbNearest<CatmullRomKernel, std::uint16_t>;
inline constexpr auto sampleRgbU16CatmullRomTableLerp = kRgbLerp<CatmullRomKernel, std::uint16_t>;
inline constexpr auto sampleRgbU16MitchellExact = kRgbExact<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleRgbU16MitchellTableNearest = kRgbNearest<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleRgbU16MitchellTableLerp = kRgbLerp<MitchellKernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos3Exact = kRgbExact<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos3TableNearest = kRgbNearest<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos3TableLerp = kRgbLerp<Lanczos3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline3Exact = kRgbExact<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline3TableNearest = kRgbNearest<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline3TableLerp = kRgbLerp<BSpline3Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline5Exact = kRgbExact<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline5TableNearest = kRgbNearest<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16BSpline5TableLerp = kRgbLerp<BSpline5Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos2Exact = kRgbExact<Lanczos2Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos2TableNearest = kRgbNearest<Lanczos2Kernel, std::uint16_t>;
inline constexpr auto sampleRgbU16Lanczos2TableLerp = kRgbLerp<Lanczos2Kernel, std::uint16_t>;

// RGB, u8 texels.
inline constexpr auto sampleRgbU8CatmullRomExact = kRgbExact<CatmullRomKernel, std::uint8_t>;
// RGB with u8 texels: the plane stride is in texels, not bytes, because it is added to a const
// std::uint8_t pointer.
inline constexpr auto sampleRgbU8CatmullRomTableNearest = kRgbNearest<CatmullRomKernel, std::uint8_t>;
inline constexpr auto sampleRgbU8CatmullRomTableLerp = kRgbLerp<CatmullRomKernel, std::uint8_t>;
inline constexpr auto sampleRgbU8MitchellExact = kRgbExact<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleRgbU8MitchellTableNearest = kRgbNearest<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleRgbU8MitchellTableLerp = kRgbLerp<MitchellKernel, std::uint8_t>;
inline constexpr auto sampleRgbU8Lanczos3Exact = kRgbExact<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8Lanczos3TableNearest = kRgbNearest<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8Lanczos3TableLerp = kRgbLerp<Lanczos3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline3Exact = kRgbExact<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline3TableNearest = kRgbNearest<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline3TableLerp = kRgbLerp<BSpline3Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline5Exact = kRgbExact<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline5TableNearest = kRgbNearest<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8BSpline5TableLerp = kRgbLerp<BSpline5Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8Lanczos2Exact = kRgbExact<Lanczos2Kernel, std::uint8_t>;
inline constexpr auto sampleRgbU8Lanczos2TableNearest = kRgbNearest<Lanczos2Kernel, std::uint8_t>;
// NaN fractions read table rows 0 and 1, and the interpolated weights are NaN. The result is then
// NaN, but the indices and table rows read stay in range.
inline constexpr auto sampleRgbU8Lanczos2TableLerp = kRgbLerp<Lanczos2Kernel, std::uint8_t>;

}  // namespace mavok
