// The separable filter samplers: one template for one lane per call and one
// for eight lanes with exact weights. Every named sampler (samplers.h) is an
// instance of one of them.
//
// A sample position arrives per axis as an integer texel index (the floor of
// the continuous position; texel centres lie on integers) and the fraction
// beyond it. Tap k of an axis with N taps reads the texel at index - h + k,
// h = N/2 - 1, and weighs the kernel at the distance fraction + h - k; the
// weight of a texel is its column weight times its row weight.
//
// One-lane template, sampleLane<Kernel, WeightMode, Texel, Planes>:
//   - weights: the kernel's one-lane form (Exact), one table row
//     (TableNearest) or two rows interpolated (TableLerp);
//   - fast path when every tap lies inside the texture: separable row sums,
//     normalised by the reciprocal of the product of the two axis sums when
//     its magnitude exceeds 1e-9;
//   - clamped path otherwise: each tap index clamped to the edge, the N x N
//     weight products summed, the value divided by their sum when its
//     magnitude exceeds 1e-9.
// Eight-lane template, sampleExact8<Kernel, Texel>: the kernel's eight-lane
//   form, every tap clamped (no fast path for the sums; where every lane's
//   window lies inside, its rows are read whole, which gives the same
//   texels), the value multiplied by the reciprocal of the weight sum unless
//   its magnitude is below 1e-9.
//
// Whatever the indices and fractions (NaN, infinite, huge, -2^63), no read
// leaves the texture or the weight table.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "core/lanes.h"
#include "core/numeric.h"
#include "texture/kernels.h"
#include "texture/tex_view.h"

namespace mavok {

namespace tex_detail {

// max(min(i, n - 1), 0): the edge clamp of a tap index, upper bound first.
constexpr std::int64_t clampIndex(std::int64_t i, std::int64_t n) noexcept {
    const std::int64_t upper = i < n - 1 ? i : n - 1;
    return upper > 0 ? upper : 0;
}

template <class T>
constexpr double texelValue(T v) noexcept {
    return static_cast<double>(v);  // u8 and u16 texels count with their raw values
}

// Table row of the nearest-row mode: trunc(t x 1023) of the fraction clamped
// to [0, 1]; a NaN fraction reads row 0.
inline std::int64_t nearestRow(double t) noexcept {
    const double tc = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
    return truncToI64(tc * (kKernelTableRows - 1));
}

// Weights interpolated between rows floor(t x 1023) and the next one (row
// 1023 twice for t = 1), from the fraction clamped to [0, 1]. A NaN fraction
// reads rows 0 and 1 and gives NaN weights.
template <int N>
inline void lerpRows(const KernelTable<N>& table, double t, double* w) noexcept {
    const double tc = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double s = tc * (kKernelTableRows - 1);
    const double d = std::floor(s);
    const std::int64_t i0 = clampIndex(truncToI64(d), kKernelTableRows);
    const std::int64_t i1 = (i0 < kKernelTableRows - 2 ? i0 : kKernelTableRows - 2) + 1;
    const double a = s - d;
    const double b = 1.0 - a;
    const double* r0 = table.row(i0);
    const double* r1 = table.row(i1);
    for (int k = 0; k < N; ++k) w[k] = r1[k] * a + r0[k] * b;
}

// The N weights of one axis from its fraction, by weight mode.
template <class K, TexSampleMode kMode>
inline void axisWeights(double f, double* w) noexcept {
    constexpr int kCentre = K::kTaps / 2 - 1;
    if constexpr (kMode == TexSampleMode::Exact) {
        for (int k = 0; k < K::kTaps; ++k) w[k] = K::weight(tapDistance<kCentre>(f, k));
    } else if constexpr (kMode == TexSampleMode::TableNearest) {
        const double* r = kernelTable<K>().row(nearestRow(f));
        for (int k = 0; k < K::kTaps; ++k) w[k] = r[k];
    } else {
        lerpRows(kernelTable<K>(), f, w);
    }
}

// Fast path: every tap inside the texture (the caller has checked).
template <int N, int kPlanes, class T>
inline void laneFast(double* out, const TexView<T>& tex, std::int64_t ix, std::int64_t iy, const double* wx,
                     const double* wy) noexcept {
    constexpr int h = N / 2 - 1;
    double sx = wx[0];
    double sy = wy[0];
    for (int k = 1; k < N; ++k) {
        sx = sx + wx[k];
        sy = sy + wy[k];
    }
    const double sum = sy * sx;
    const double scale = std::fabs(sum) > 1e-9 ? 1.0 / sum : 1.0;
    for (int p = 0; p < kPlanes; ++p) {
        const T* first = tex.data + p * tex.plane_stride + (iy - h) * tex.row_stride + (ix - h);
        double v = 0.0;
        for (int j = 0; j < N; ++j) {
            const T* row = first + j * tex.row_stride;
            double r = texelValue(row[0]) * wx[0];
            for (int k = 1; k < N; ++k) r = r + texelValue(row[k]) * wx[k];
            v = v + r * wy[j];
        }
        out[p] = v * scale;
    }
}

// Clamped path: any position; taps beyond an edge read the edge texel.
template <int N, int kPlanes, class T>
inline void laneClamped(double* out, const TexView<T>& tex, std::int64_t ix, std::int64_t iy, const double* wx,
                        const double* wy) noexcept {
    constexpr int h = N / 2 - 1;
    std::int64_t col[N];
    std::int64_t row[N];
    for (int k = 0; k < N; ++k) {
        col[k] = clampIndex(wrapAdd(ix, k - h), tex.cols);
        row[k] = clampIndex(wrapAdd(iy, k - h), tex.rows) * tex.row_stride;
    }
    double sum = 0.0;
    for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) sum = sum + wx[k] * wy[j];
    const bool normalise = std::fabs(sum) > 1e-9;
    for (int p = 0; p < kPlanes; ++p) {
        const T* plane = tex.data + p * tex.plane_stride;
        double v = 0.0;
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) v = v + texelValue(plane[row[j] + col[k]]) * (wx[k] * wy[j]);
        out[p] = normalise ? v / sum : v;
    }
}

// Whether every tap of an N-tap window at (ix, iy) lies inside the texture;
// written without ix + N so that no index near the 64-bit limits overflows.
template <int N, class T>
constexpr bool windowInside(const TexView<T>& tex, std::int64_t ix, std::int64_t iy) noexcept {
    constexpr int h = N / 2 - 1;
    return ix >= h && ix <= tex.cols - (N - h) && iy >= h && iy <= tex.rows - (N - h);
}

// The eight lanes' texels of one tap: one run when lane k's index is lane 0's
// plus k, else one by one (the same values either way).
template <class T>
[[gnu::always_inline]] inline void loadTexels8(const T* data, const std::int64_t* row, const std::int64_t* col,
                                               double* t) noexcept {
    std::int64_t idx[kLanes];
    for (int l = 0; l < kLanes; ++l) idx[l] = row[l] + col[l];
    bool run = true;
    for (int l = 1; l < kLanes; ++l) run = run & (idx[l] == idx[0] + l);
    if (run) {
        const T* first = data + idx[0];
        for (int l = 0; l < kLanes; ++l) t[l] = texelValue(first[l]);
    } else {
        for (int l = 0; l < kLanes; ++l) t[l] = texelValue(data[idx[l]]);
    }
}

// Whether the N taps of a window row are read as 32-bit words of adjacent
// texels: integer texels narrower than a word, whole words per row, on a
// little-endian machine (texel k of a word in its k-th lowest bits).
template <class T, int N>
inline constexpr bool kRowWords = std::endian::native == std::endian::little && std::is_integral_v<T> &&
                                  sizeof(T) < 4 && (N * sizeof(T)) % 4 == 0;

// The N texels of one window row for the eight lanes: lane l's run of N
// adjacent texels starts at data[row[l] + first[l]], and t[k][l] receives its
// texel k. Every run lies inside the texture (the caller has checked). Texels
// narrower than 32 bits come as whole words, with AVX2 gathered eight lanes
// at a time, and are split into texels in vector registers, so that the
// eight-wide reads of t that follow find them stored eight wide.
template <int N, class T>
[[gnu::always_inline]] inline void loadWindowRow8(const T* data, const std::int64_t* row, const std::int64_t* first,
                                                  double (*t)[kLanes]) noexcept {
    std::int64_t start[kLanes];
    for (int l = 0; l < kLanes; ++l) start[l] = row[l] + first[l];
    if constexpr (kRowWords<T, N>) {
        constexpr int kPerWord = static_cast<int>(4 / sizeof(T));
        constexpr int kBits = static_cast<int>(8 * sizeof(T));
        constexpr std::uint32_t kMask = (std::uint32_t{1} << kBits) - 1u;
#if defined(__AVX2__)
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + 4));
        const auto* base = reinterpret_cast<const int*>(data);
        const __m256i mask = _mm256_set1_epi32(static_cast<int>(kMask));
#pragma GCC unroll 4
        for (int w = 0; w < N / kPerWord; ++w) {
            const __m256i step = _mm256_set1_epi64x(w * kPerWord);
            const __m128i a = _mm256_i64gather_epi32(base, _mm256_add_epi64(lo, step), static_cast<int>(sizeof(T)));
            const __m128i b = _mm256_i64gather_epi32(base, _mm256_add_epi64(hi, step), static_cast<int>(sizeof(T)));
            const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
#pragma GCC unroll 4
            for (int q = 0; q < kPerWord; ++q) {
                const __m256i x = _mm256_and_si256(_mm256_srli_epi32(words, q * kBits), mask);
                double* out = t[w * kPerWord + q];
                _mm256_storeu_pd(out, _mm256_cvtepi32_pd(_mm256_castsi256_si128(x)));
                _mm256_storeu_pd(out + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)));
            }
        }
        return;
#else
        for (int w = 0; w < N / kPerWord; ++w) {
            std::uint32_t words[kLanes];
            for (int l = 0; l < kLanes; ++l) std::memcpy(&words[l], data + start[l] + w * kPerWord, 4);
            for (int q = 0; q < kPerWord; ++q)
                for (int l = 0; l < kLanes; ++l)
                    t[w * kPerWord + q][l] = static_cast<double>(static_cast<std::int32_t>((words[l] >> (q * kBits)) & kMask));
        }
        return;
#endif
    } else {
        for (int k = 0; k < N; ++k)
            for (int l = 0; l < kLanes; ++l) t[k][l] = texelValue(data[start[l] + k]);
    }
}

}  // namespace tex_detail

// One lane: out receives kPlanes values (plane 0 first).
template <class K, TexSampleMode kMode, class T, int kPlanes>
void sampleLane(double* out, const TexView<T>& tex, std::int64_t ix, std::int64_t iy, double fx,
                double fy) noexcept {
    constexpr int n = K::kTaps;
    double wx[n];
    double wy[n];
    tex_detail::axisWeights<K, kMode>(fx, wx);
    tex_detail::axisWeights<K, kMode>(fy, wy);
    if (tex_detail::windowInside<n>(tex, ix, iy))
        tex_detail::laneFast<n, kPlanes>(out, tex, ix, iy, wx, wy);
    else
        tex_detail::laneClamped<n, kPlanes>(out, tex, ix, iy, wx, wy);
}

// Eight lanes of a one-channel texture with exact weights: lane l uses ix[l],
// iy[l], fx[l], fy[l] and writes out[l]. All eight lanes are computed.
template <class K, class T>
void sampleExact8(double* out, const TexView<T>& tex, const std::int64_t* ix, const std::int64_t* iy,
                  const double* fx, const double* fy) noexcept {
    constexpr int n = K::kTaps;
    constexpr int h = n / 2 - 1;
    double wx[n][kLanes];
    double wy[n][kLanes];
    const auto axis = [](const double* f, double (*w)[kLanes]) MAVOK_LANE_LAMBDA {
        double d[kLanes];
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k) {
            // tapDistance, the centre's without an addition.
            const double offset = static_cast<double>(h - k);
            for (int l = 0; l < kLanes; ++l) d[l] = k == h ? f[l] : f[l] + offset;
            K::weight8(w[k], d);
        }
    };
    axis(fx, wx);
    axis(fy, wy);
    std::int64_t col[n][kLanes];
    std::int64_t row[n][kLanes];
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            col[k][l] = tex_detail::clampIndex(wrapAdd(ix[l], k - h), tex.cols);
            row[k][l] = tex_detail::clampIndex(wrapAdd(iy[l], k - h), tex.rows) * tex.row_stride;
        }
    }
    // Every lane's row of taps adjacent and inside (the common case): the
    // texels come row by row, else tap by tap, clamped. Either way the same
    // sums in the same order.
    bool inside = true;
    std::int64_t first[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        inside = inside & (ix[l] >= h) & (ix[l] <= tex.cols - (n - h));
        first[l] = wrapAdd(ix[l], -h);
    }
    // All taps' texels first, then one lane loop over the whole window, so
    // that the sums stay in vector registers.
    alignas(32) double t[n][n][kLanes];
    if (inside) {
        for (int j = 0; j < n; ++j) tex_detail::loadWindowRow8<n>(tex.data, row[j], first, t[j]);
    } else {
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) tex_detail::loadTexels8(tex.data, row[j], col[k], t[j][k]);
    }
    for (int l = 0; l < kLanes; ++l) {
        double v = 0.0, s = 0.0;
#pragma GCC unroll 8
        for (int j = 0; j < n; ++j) {
#pragma GCC unroll 8
            for (int k = 0; k < n; ++k) {
                const double p = wx[k][l] * wy[j][l];
                v = v + p * t[j][k][l];
                s = s + p;
            }
        }
        out[l] = v * laneSelect(std::fabs(s) < 1e-9, 1.0, 1.0 / s);
    }
}

}  // namespace mavok
