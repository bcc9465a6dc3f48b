// The texture batch sampler: the texture values of one batch of eight lanes
// from their texture coordinates (u, v), for every texel layout (one channel
// or RGB; u8, u16 or f64 texels), filter and weight mode. The raster shading
// step forms u and v per element type, picks a sampler once per element and
// calls it once per batch; it applies scale and offset and stores.
//
// Per lane: x = u (W - 1), y = v (H - 1), W - 1 and H - 1 formed as 64-bit
// integers, so u = 0 is the centre of column 0 and u = 1 that of the last
// column (no half-texel offset, v = 0 is row 0: no flip). Every conversion
// of a coordinate to an index goes through truncToI64 (NaN, infinite or out
// of range gives -2^63; an RGB sampler made with TexelIndexing::Saturate
// takes saturateToI64 in nearest and bilinear) and is clamped to the texture
// after it; index sums never overflow. So every lane, active or not and
// whatever its coordinates, reads inside the texture and the weight tables.
//
//   nearest   texel (clamp(round(x)), clamp(round(y))), round taking halves
//             away from zero; all eight lanes.
//   bilinear  ix = floor(x), fx = x - ix, taps ix and ix + 1 clamped, then
//             top = A + (B - A) fx, bottom = C + (D - C) fx,
//             value = top + (bottom - top) fy; all eight lanes. A NaN
//             coordinate gives NaN.
//   kernels   ix, fx, iy, fy as for bilinear, handed to the samplers of
//             sampler_select.h; how often is the layout's policy.
//
// Texel values enter as stored (u16 65535 is 65535.0, u8 255 is 255.0). No
// fused multiply-add anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "core/lanes.h"
#include "core/types.h"
#include "texture/samplers.h"
#include "texture/tex_view.h"

namespace mavok {

// Texel layouts: the planes a texture has and how its kernel filters call
// the samplers.
struct GrayTexels {
    static constexpr int kPlanes = 1;
    // Exact weights: one eight-lane call for the whole batch, inactive lanes
    // included; table weights: one call per active lane.
    static constexpr bool kExactEightLanes = true;
};
struct RgbTexels {
    static constexpr int kPlanes = 3;
    // One call per active lane in every weight mode. The eight-lane and the
    // one-lane exact forms may differ in the last bits, so plane 0 of an RGB
    // texture need not equal the same texels as a gray one under a kernel.
    static constexpr bool kExactEightLanes = false;
};

// How nearest and bilinear turn a texel coordinate (rounded or floored) into
// an index. Both keep every read inside the texture; they differ only for
// coordinates of magnitude 2^63 or more:
//   Truncate  through truncToI64: such a coordinate, either sign, and NaN
//             give -2^63, so they land on column (row) 0;
//   Saturate  through saturateToI64: +2^63 and beyond (+infinity included)
//             give 2^63 - 1 and land on the last column (row); NaN and
//             -2^63 and below land on 0. The tap after the index is formed
//             without passing 2^63 - 1.
// The kernel filters hand their index to the samplers, which clamp every tap
// whatever its origin; they always truncate.
enum class TexelIndexing : std::uint8_t { Truncate, Saturate };

// Values of one batch, plane by plane (only the layout's planes are set;
// lanes the kernels do not sample hold 0).
using TexBatchValues = std::array<LaneF64, 3>;

// One texture's batch sampler, its texel type, layout, filter and weight
// mode fixed when it is made. A default sampler has no planes and samples
// nothing.
class TexBatchSampler {
public:
    TexBatchSampler() noexcept = default;

    // Filter and mode as the shader record holds them; a weight mode other
    // than exact with nearest or bilinear is ignored (input conversion
    // refuses it).
    template <class T>
    static TexBatchSampler gray(const TexView<T>& view, TexSample filter, TexSampleMode mode) noexcept;
    template <class T>
    static TexBatchSampler rgb(const TexView<T>& view, TexSample filter, TexSampleMode mode,
                               TexelIndexing indexing = TexelIndexing::Truncate) noexcept;

    int planes() const noexcept { return planes_; }

    // lanes: bit k set when lane k is stored; only the per-lane kernel calls
    // look at it.
    void sample(const LaneF64& u, const LaneF64& v, std::uint8_t lanes, TexBatchValues& out) const noexcept {
        run_(*this, u, v, lanes, out);
    }

private:
    template <class T>
    struct Typed {
        TexView<T> view;
        LaneSampler<T> lane = nullptr;
        Exact8Sampler<T> exact8 = nullptr;
    };
    using Run = void (*)(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                         TexBatchValues&) noexcept;

    static void none(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                     TexBatchValues&) noexcept {}

    template <class T, class Layout>
    static TexBatchSampler make(const TexView<T>& view, TexSample filter, TexSampleMode mode,
                                TexelIndexing indexing) noexcept;
    template <class T, class Layout, class Index>
    static void nearest(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                        TexBatchValues&) noexcept;
    template <class T, class Layout, class Index>
    static void bilinear(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                         TexBatchValues&) noexcept;
    template <class T>
    static void kernelExact8(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                             TexBatchValues&) noexcept;
    template <class T, class Layout>
    static void kernelPerLane(const TexBatchSampler&, const LaneF64&, const LaneF64&, std::uint8_t,
                              TexBatchValues&) noexcept;

    template <class T>
    const Typed<T>& typed() const noexcept {
        return std::get<Typed<T>>(typed_);
    }

    std::tuple<Typed<std::uint8_t>, Typed<std::uint16_t>, Typed<double>> typed_{};
    Run run_ = &none;
    int planes_ = 0;
};

extern template TexBatchSampler TexBatchSampler::gray(const TexView<std::uint8_t>&, TexSample, TexSampleMode) noexcept;
extern template TexBatchSampler TexBatchSampler::gray(const TexView<std::uint16_t>&, TexSample, TexSampleMode) noexcept;
extern template TexBatchSampler TexBatchSampler::gray(const TexView<double>&, TexSample, TexSampleMode) noexcept;
extern template TexBatchSampler TexBatchSampler::rgb(const TexView<std::uint8_t>&, TexSample, TexSampleMode,
                                                      TexelIndexing) noexcept;
extern template TexBatchSampler TexBatchSampler::rgb(const TexView<std::uint16_t>&, TexSample, TexSampleMode,
                                                      TexelIndexing) noexcept;
extern template TexBatchSampler TexBatchSampler::rgb(const TexView<double>&, TexSample, TexSampleMode,
                                                      TexelIndexing) noexcept;

}  // namespace mavok
