/*
 * Implements the eight-lane sampling paths (nearest, bilinear, and two kernel drivers) and make,
 * which picks one of them once per sampler as the run_ function pointer. make stores the view in
 * the tuple slot for T, and every run function reads that slot back through typed<T>() and fills
 * the layout's planes of out. Nearest and bilinear turn coordinates into clamped indices and
 * gather texels plane by plane. The kernel drivers form integer taps and fractions and pass them
 * to sampler functions held in Typed<T>: either one eight-lane exact call or one call per active
 * lane.
 */
#include "texture/batch_sampler.h"

#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "core/numeric.h"
#include "texture/sampler_select.h"

namespace mavok {
namespace {

// t (n - 1) for the eight lanes, n - 1 formed as a 64-bit integer.
[[gnu::always_inline]] inline void texelAxis(const LaneF64& t, std::int64_t n, double* x) noexcept {
    // n - 1 is formed in 64-bit integers before the conversion. For n = 1, m is 0, so every finite
    // coordinate maps to texel 0.
    const double m = static_cast<double>(n - 1);
    for (int k = 0; k < kLanes; ++k) x[k] = t[k] * m;
}

// i = floor(x) through the one conversion, f = x - i.
[[gnu::always_inline]] inline void splitFloor(double x, std::int64_t& i, double& f) noexcept {
    // Flooring before truncating makes negative positions round down. For x = -0.5, floor gives
    // -1, so i = -1 and f = 0.5.
    i = truncToI64(std::floor(x));
    f = x - static_cast<double>(i);
}

// The kernel samplers' arguments for all eight lanes.
struct LanePositions {
    std::int64_t ix[kLanes], iy[kLanes];
    double fx[kLanes], fy[kLanes];
};

// d = floor(x) for the eight lanes: with AVX as vectors (the compiler keeps
// std::floor scalar where floating-point exceptions count).
[[gnu::always_inline]] inline void floorLanes(const double* x, double* d) noexcept {
#if defined(__AVX__)
    for (int k = 0; k < kLanes; k += 4)
        _mm256_storeu_pd(d + k, _mm256_round_pd(_mm256_loadu_pd(x + k), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#else
    for (int k = 0; k < kLanes; ++k) d[k] = std::floor(x[k]);
#endif
}

// x - double(truncToI64(d)) for d = floor(x), as eight-lane vectors: where
// the conversion holds, double(i) is d itself but for -0, which turns +0
// (d + 0); elsewhere i is -2^63.
[[gnu::always_inline]] inline double fractionAfter(double x, double d) noexcept {
    // Both bounds are strict, so d = -2^63 takes the other branch, but that gives the same -2^63.
    // A NaN d fails both tests and yields a NaN fraction.
    const bool converts = (d > -9223372036854775808.0) & (d < 9223372036854775808.0);
    return x - laneSelect(converts, d + 0.0, -9223372036854775808.0);
}

// splitFloor for all eight lanes; the fractions are formed eight wide, as
// the samplers read them.
template <class T>
inline void lanePositions(const TexView<T>& tex, const LaneF64& u, const LaneF64& v, LanePositions& p) noexcept {
    double x[kLanes], y[kLanes], dx[kLanes], dy[kLanes];
    texelAxis(u, tex.cols, x);
    texelAxis(v, tex.rows, y);
    floorLanes(x, dx);
    floorLanes(y, dy);
    for (int k = 0; k < kLanes; ++k) {
        // Indices come from the vector-floored values, so they match what splitFloor would give
        // lane by lane.
        p.ix[k] = truncToI64(dx[k]);
        p.iy[k] = truncToI64(dy[k]);
    }
    for (int k = 0; k < kLanes; ++k) {
        p.fx[k] = fractionAfter(x[k], dx[k]);
        p.fy[k] = fractionAfter(y[k], dy[k]);
    }
}

// The eight lanes' texels at row offset + column, each read on its own (in
// magnified views several lanes share a texel, so runs are rare); integer
// texels are gathered first and widened eight at a time.
template <class T>
[[gnu::always_inline]] inline void gatherTexels(const T* data, const std::int64_t* row, const std::int64_t* col,
                                                double* t) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        for (int k = 0; k < kLanes; ++k) t[k] = data[row[k] + col[k]];
    } else {
        // u8 and u16 texels fit in int32, so this narrowing loses nothing before the eight-wide
        // widening to double.
        std::int32_t raw[kLanes];
        for (int k = 0; k < kLanes; ++k) raw[k] = data[row[k] + col[k]];
        for (int k = 0; k < kLanes; ++k) t[k] = static_cast<double>(raw[k]);
    }
}

// The index conversions of TexelIndexing: index(x) of a rounded or floored
// coordinate, and next(i) = i + 1 (never past 2^63 - 1 when saturating;
// truncation never gives 2^63 - 1).
struct TruncatingIndex {
    static std::int64_t index(double x) noexcept { return truncToI64(x); }
    static std::int64_t next(std::int64_t i) noexcept { return wrapAdd(i, 1); }
};
struct SaturatingIndex {
    static std::int64_t index(double x) noexcept { return saturateToI64(x); }
    static std::int64_t next(std::int64_t i) noexcept {
        return i < std::numeric_limits<std::int64_t>::max() ? i + 1 : i;
    }
};

}  // namespace

// Worked example: cols = 5, u = 0.375 gives x = 1.5, which rounds away from zero to column 2. u =
// 1 gives x = 4, the last column.
template <class T, class Layout, class Index>
void TexBatchSampler::nearest(const TexBatchSampler& s, const LaneF64& u, const LaneF64& v, std::uint8_t,
                              TexBatchValues& out) noexcept {
    const TexView<T>& tex = s.typed<T>().view;
    double x[kLanes], y[kLanes];
    texelAxis(u, tex.cols, x);
    texelAxis(v, tex.rows, y);
    std::int64_t col[kLanes], row[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        col[k] = tex_detail::clampIndex(Index::index(std::round(x[k])), tex.cols);
        // Rows are pre-multiplied by row_stride, so gatherTexels needs only one addition per lane.
        row[k] = tex_detail::clampIndex(Index::index(std::round(y[k])), tex.rows) * tex.row_stride;
    }
    // Plane p starts plane_stride elements after plane p - 1 and fills out[p]; planes beyond
    // Layout::kPlanes are left untouched.
    for (int p = 0; p < Layout::kPlanes; ++p)
        gatherTexels(tex.data + p * tex.plane_stride, row, col, out[static_cast<std::size_t>(p)].data());
}

// Example: cols = 5, u = 0.3 gives x = 1.2, ix = 1, fx about 0.2, and taps 1 and 2. At u = 1, x =
// 4, and the next tap 5 clamps back to 4, so both taps read the same texel.
template <class T, class Layout, class Index>
void TexBatchSampler::bilinear(const TexBatchSampler& s, const LaneF64& u, const LaneF64& v, std::uint8_t,
                               TexBatchValues& out) noexcept {
    const TexView<T>& tex = s.typed<T>().view;
    const double mx = static_cast<double>(tex.cols - 1), my = static_cast<double>(tex.rows - 1);
    double x[kLanes], y[kLanes], fx[kLanes], fy[kLanes];
    std::int64_t ix[kLanes], iy[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        x[k] = u[static_cast<std::size_t>(k)] * mx;
        y[k] = v[static_cast<std::size_t>(k)] * my;
    }
    for (int k = 0; k < kLanes; ++k) {
        ix[k] = Index::index(std::floor(x[k]));
        iy[k] = Index::index(std::floor(y[k]));
    }
    for (int k = 0; k < kLanes; ++k) {
        // The fraction is taken against the converted index, not the floor. When the index is
        // -2^63 from an out-of-range coordinate, fx is no longer in [0, 1).
        fx[k] = x[k] - static_cast<double>(ix[k]);
        fy[k] = y[k] - static_cast<double>(iy[k]);
    }
    std::int64_t c0[kLanes], c1[kLanes], r0[kLanes], r1[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        c0[k] = tex_detail::clampIndex(ix[k], tex.cols);
        // next runs before the clamp, so an index already at the last column gives a second tap
        // equal to the first.
        c1[k] = tex_detail::clampIndex(Index::next(ix[k]), tex.cols);
        r0[k] = tex_detail::clampIndex(iy[k], tex.rows) * tex.row_stride;
        r1[k] = tex_detail::clampIndex(Index::next(iy[k]), tex.rows) * tex.row_stride;
    }
    for (int p = 0; p < Layout::kPlanes; ++p) {
        const T* plane = tex.data + p * tex.plane_stride;
        double a[kLanes], b[kLanes], c[kLanes], d[kLanes];
        gatherTexels(plane, r0, c0, a);
        gatherTexels(plane, r0, c1, b);
        gatherTexels(plane, r1, c0, c);
        gatherTexels(plane, r1, c1, d);
        LaneF64& o = out[static_cast<std::size_t>(p)];
        for (int k = 0; k < kLanes; ++k) {
            // Interpolation goes along x on both rows first, then along y between the two results;
            // changing this order changes the last bits of the output.
            const double top = a[k] + (b[k] - a[k]) * fx[k];
            const double bottom = c[k] + (d[k] - c[k]) * fx[k];
            o[static_cast<std::size_t>(k)] = top + (bottom - top) * fy[k];
        }
    }
}

template <class T>
void TexBatchSampler::kernelExact8(const TexBatchSampler& s, const LaneF64& u, const LaneF64& v, std::uint8_t,
                                   TexBatchValues& out) noexcept {
    const Typed<T>& t = s.typed<T>();
    LanePositions pos;
    lanePositions(t.view, u, v, pos);
    // One exact call covers all eight lanes, inactive ones included, and writes only plane 0; this
    // path is chosen only for the gray layout.
    t.exact8(out[0].data(), t.view, pos.ix, pos.iy, pos.fx, pos.fy);
}

template <class T, class Layout>
void TexBatchSampler::kernelPerLane(const TexBatchSampler& s, const LaneF64& u, const LaneF64& v,
                                    std::uint8_t lanes, TexBatchValues& out) noexcept {
    const Typed<T>& t = s.typed<T>();
    // Zeroing first leaves 0 in every lane whose bit is clear, since those lanes are never written
    // below.
    for (int p = 0; p < Layout::kPlanes; ++p) out[static_cast<std::size_t>(p)].fill(0.0);
    const double mx = static_cast<double>(t.view.cols - 1), my = static_cast<double>(t.view.rows - 1);
    for (int k = 0; k < kLanes; ++k) {
        if (((lanes >> k) & 1u) == 0) continue;
        std::int64_t ix, iy;
        double fx, fy;
        // This uses the same single rounded product as texelAxis, so the per-lane path sees the
        // same x as the eight-lane path.
        splitFloor(u[static_cast<std::size_t>(k)] * mx, ix, fx);
        splitFloor(v[static_cast<std::size_t>(k)] * my, iy, fy);
        double r[Layout::kPlanes];
        // The lane sampler gets the unclamped index and the fraction, and it clamps every tap
        // itself.
        t.lane(r, t.view, ix, iy, fx, fy);
        for (int p = 0; p < Layout::kPlanes; ++p) out[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = r[p];
    }
}

template <class T, class Layout>
TexBatchSampler TexBatchSampler::make(const TexView<T>& view, TexSample filter_in, TexSampleMode mode_in,
                                      TexelIndexing indexing) noexcept {
    // Only the low bits of filter and mode count; mode 3 reads as 2.
    const TexSample filter = texSampleFromByte(static_cast<std::uint8_t>(filter_in));
    const TexSampleMode mode = texSampleModeFromByte(static_cast<std::uint8_t>(mode_in));
    TexBatchSampler s;
    Typed<T>& t = std::get<Typed<T>>(s.typed_);
    t.view = view;
    // An empty or null view returns with run_ still none and planes_ 0, so sample() writes
    // nothing; the view is still stored.
    if (view.data == nullptr || view.rows < 1 || view.cols < 1) return s;
    switch (filter) {
        case TexSample::Nearest:
            s.run_ = indexing == TexelIndexing::Saturate ? &nearest<T, Layout, SaturatingIndex>
                                                         : &nearest<T, Layout, TruncatingIndex>;
            break;
        case TexSample::Bilinear:
            s.run_ = indexing == TexelIndexing::Saturate ? &bilinear<T, Layout, SaturatingIndex>
                                                         : &bilinear<T, Layout, TruncatingIndex>;
            break;
        default:
            // For gray textures, the exact weight mode never falls back to the table sampler: if
            // no exact8 sampler exists for the filter, run_ stays none.
            if constexpr (Layout::kExactEightLanes) {
                if (mode == TexSampleMode::Exact) {
                    t.exact8 = grayExact8Sampler<T>(filter);
                    if (t.exact8 != nullptr) s.run_ = &kernelExact8<T>;
                    break;
                }
                t.lane = grayTableSampler<T>(filter, mode);
            } else {
                // RGB textures take the per-lane path in every mode, so lanes is honoured there.
                t.lane = rgbSampler<T>(filter, mode);
            }
            if (t.lane != nullptr) s.run_ = &kernelPerLane<T, Layout>;
            break;
    }
    // planes_ is nonzero only when a run function was chosen, so planes() == 0 marks a sampler
    // that does nothing.
    if (s.run_ != &none) s.planes_ = Layout::kPlanes;
    return s;
}

template <class T>
TexBatchSampler TexBatchSampler::gray(const TexView<T>& view, TexSample filter, TexSampleMode mode) noexcept {
    // Gray samplers always use truncating indices; only rgb exposes TexelIndexing.
    return make<T, GrayTexels>(view, filter, mode, TexelIndexing::Truncate);
}

template <class T>
TexBatchSampler TexBatchSampler::rgb(const TexView<T>& view, TexSample filter, TexSampleMode mode,
                                     TexelIndexing indexing) noexcept {
    return make<T, RgbTexels>(view, filter, mode, indexing);
}

// These explicit instantiations are the definitions that the extern template declarations in the
// header refer to; other texel types will not link.
template TexBatchSampler TexBatchSampler::gray(const TexView<std::uint8_t>&, TexSample, TexSampleMode) noexcept;
template TexBatchSampler TexBatchSampler::gray(const TexView<std::uint16_t>&, TexSample, TexSampleMode) noexcept;
template TexBatchSampler TexBatchSampler::gray(const TexView<double>&, TexSample, TexSampleMode) noexcept;
template TexBatchSampler TexBatchSampler::rgb(const TexView<std::uint8_t>&, TexSample, TexSampleMode,
                                               TexelIndexing) noexcept;
template TexBatchSampler TexBatchSampler::rgb(const TexView<std::uint16_t>&, TexSample, TexSampleMode,
                                               TexelIndexing) noexcept;
template TexBatchSampler TexBatchSampler::rgb(const TexView<double>&, TexSample, TexSampleMode,
                                               TexelIndexing) noexcept;

}  // namespace mavok
