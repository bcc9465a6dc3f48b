// Filter kernels of the texture samplers and their 1024-row weight tables.
//
// Every kernel is a function of one signed tap distance, evaluated in f64
// with each operation rounded on its own and in the order written here: the
// weight tables and the exact samplers depend on these last bits.
//
// A kernel comes in two forms. The one-lane form serves the one-lane
// samplers and builds the tables; the eight-lane form serves the eight-lane
// exact samplers. They agree on every finite distance and differ only where
// noted: the quintic B-spline weighs a NaN distance NaN in its one-lane form
// and 0 in its eight-lane form (which selects its piece by masks), and the
// eight-lane Lanczos-3 form evaluates the sines at |d| instead of d (equal
// values wherever sin(-x) = -sin(x)).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "core/lanes.h"  // kLanes, laneSelect
#include "texture/tex_view.h"

namespace mavok {

inline constexpr int kKernelTableRows = 1024;
inline constexpr double kPi = 3.141592653589793;

// The distance of tap k of an axis whose centre tap is kCentre, for the
// fraction f: one rounded addition of the whole offset, none for the centre.
template <int kCentre>
constexpr double tapDistance(double f, int k) noexcept {
    return k == kCentre ? f : f + static_cast<double>(kCentre - k);
}

// ---- Cubic kernels: all pieces evaluated, the one that applies selected by
// ordered comparisons, so a NaN distance weighs 0 in both forms.

// Cubic B-spline: (3a^3 - 6a^2 + 4)/6 below 1, (2 - a)^3/6 below 2.
inline double bspline3Weight(double d) noexcept {
    const double a = std::fabs(d);
    const double p = ((3.0 * a) * a) * a;
    const double q = (6.0 * a) * a;
    const double near = ((p - q) + 4.0) / 6.0;
    const double s = 2.0 - a;
    const double far = ((s * s) * s) / 6.0;
    return laneSelect(a < 1.0, near, laneSelect(a < 2.0, far, 0.0));
}

// Mitchell-Netravali with B = C = 1/3: (7a^3 - 12a^2 + 16/3)/6 below 1,
// (-(7/3)a^3 + 12a^2 - 20a + 32/3)/6 below 2.
inline double mitchellWeight(double d) noexcept {
    const double a = std::fabs(d);
    const double q = (12.0 * a) * a;
    const double p = ((7.0 * a) * a) * a;
    const double c = (((7.0 / 3.0) * a) * a) * a;
    const double near = ((p - q) + 16.0 / 3.0) / 6.0;
    const double far = (((q - c) - 20.0 * a) + 32.0 / 3.0) / 6.0;
    return laneSelect(a < 1.0, near, laneSelect(a < 2.0, far, 0.0));
}

// Catmull-Rom: 1.5a^3 - 2.5a^2 + 1 up to and including 1,
// -0.5a^3 + 2.5a^2 - 4a + 2 below 2 (both pieces are 0 at 1).
inline double catmullRomWeight(double d) noexcept {
    const double a = std::fabs(d);
    const double near = ((1.5 * a - 2.5) * a) * a + 1.0;
    const double far = ((2.5 - 0.5 * a) * a - 4.0) * a + 2.0;
    return laneSelect(a <= 1.0, near, laneSelect(a < 2.0, far, 0.0));
}

// What a kernel form gives a NaN distance.
enum class NanWeight : std::uint8_t { Zero, Nan };

// Quintic B-spline, in Horner form with the coefficients divided by 120:
// 11/20 - a^2/2 + a^4/4 - a^5/12 up to 1, the middle piece in v = a - 1 up to
// 2, (1 - u)^5/120 with u = a - 2 below 3. The bounds 1 and 2 belong to the
// inner piece.
template <NanWeight kNan>
inline double bspline5Weight(double d) noexcept {
    const double a = std::fabs(d);
    const double near = ((((0.25 - a * (1.0 / 12.0)) * a) * a - 0.5) * a) * a + 0.55;
    const double v = a - 1.0;
    const double mid =
        ((((v * (1.0 / 24.0) - 1.0 / 6.0) * v + 1.0 / 6.0) * v + 1.0 / 6.0) * v - 5.0 / 12.0) * v + 13.0 / 60.0;
    const double u = a - 2.0;
    const double far =
        ((((1.0 / 24.0 - u * (1.0 / 120.0)) * u - 1.0 / 12.0) * u + 1.0 / 12.0) * u - 1.0 / 24.0) * u + 1.0 / 120.0;
    // The one-lane form tests "a >= 3" first and so lets NaN through to the
    // outer piece; the masked form keeps the outer piece only for a < 3.
    const bool outer = kNan == NanWeight::Nan ? !(a >= 3.0) : a < 3.0;
    return laneSelect(a <= 1.0, near, laneSelect(a <= 2.0, mid, laneSelect(outer, far, 0.0)));
}

// ---- Lanczos kernels: sinc(x) * sinc(x / R) below R, exactly 1 below 1e-6.

// Whether the sines are taken of the signed distance or of its magnitude.
enum class LanczosArg : std::uint8_t { Signed, Magnitude };

template <int kRadius, LanczosArg kArg>
inline double lanczosWeight(double d) noexcept {
    static_assert(kRadius == 2 || kRadius == 3);
    const double a = std::fabs(d);
    if (a < 1e-6) return 1.0;
    if (a >= kRadius) return 0.0;  // NaN passes both tests and gives NaN
    const double p = (kArg == LanczosArg::Magnitude ? a : d) * kPi;
    const double q = kRadius == 2 ? 0.5 * p : p / 3.0;
    return (std::sin(q) / q) * (std::sin(p) / p);
}

inline double lanczos2Weight(double d) noexcept { return lanczosWeight<2, LanczosArg::Signed>(d); }
inline double lanczos3Weight(double d) noexcept { return lanczosWeight<3, LanczosArg::Signed>(d); }

// The eight-lane Lanczos weights: lane k of out is the kernel at d[k].
inline void lanczos2Weight8(double* out, const double* d) noexcept {
    for (int k = 0; k < kLanes; ++k) out[k] = lanczosWeight<2, LanczosArg::Signed>(d[k]);
}
inline void lanczos3Weight8(double* out, const double* d) noexcept {
    for (int k = 0; k < kLanes; ++k) out[k] = lanczosWeight<3, LanczosArg::Magnitude>(d[k]);
}

// The eight-lane form of a kernel that is branch-free per lane.
template <double (*kWeight)(double)>
inline void eachLane(double* __restrict out, const double* __restrict d) noexcept {
    for (int k = 0; k < kLanes; ++k) out[k] = kWeight(d[k]);
}

// ---- Kernel policies: filter, taps per axis, one-lane and eight-lane form.

template <TexSample kF, int kN, double (*kWeight)(double), void (*kWeight8)(double*, const double*)>
struct KernelPolicy {
    static constexpr TexSample kFilter = kF;
    static constexpr int kTaps = kN;
    static double weight(double d) noexcept { return kWeight(d); }
    static void weight8(double* w, const double* d) noexcept { kWeight8(w, d); }
};

using CatmullRomKernel = KernelPolicy<TexSample::CatmullRom, 4, catmullRomWeight, eachLane<catmullRomWeight>>;
using MitchellKernel = KernelPolicy<TexSample::Mitchell, 4, mitchellWeight, eachLane<mitchellWeight>>;
using Lanczos3Kernel = KernelPolicy<TexSample::Lanczos3, 6, lanczos3Weight, lanczos3Weight8>;
using BSpline3Kernel = KernelPolicy<TexSample::CubicBSpline, 4, bspline3Weight, eachLane<bspline3Weight>>;
using BSpline5Kernel = KernelPolicy<TexSample::QuinticBSpline, 6, bspline5Weight<NanWeight::Nan>,
                                    eachLane<bspline5Weight<NanWeight::Zero>>>;
using Lanczos2Kernel = KernelPolicy<TexSample::Lanczos2, 4, lanczos2Weight, lanczos2Weight8>;

// ---- Weight tables

// 1024 rows of N tap weights; row i holds the kernel at the tap distances of
// the fraction i/1024 (the samplers look rows up with the fraction x 1023, so
// row 1023 also serves the fraction 1).
template <int N>
struct KernelTable {
    static constexpr int kTaps = N;
    alignas(64) std::array<double, static_cast<std::size_t>(kKernelTableRows) * N> w{};

    const double* row(std::int64_t i) const noexcept { return w.data() + i * N; }
};

template <class K>
KernelTable<K::kTaps> buildKernelTable() noexcept {
    constexpr int kCentre = K::kTaps / 2 - 1;
    KernelTable<K::kTaps> table;
    for (int i = 0; i < kKernelTableRows; ++i) {
        const double t = static_cast<double>(i) / kKernelTableRows;
        for (int k = 0; k < K::kTaps; ++k) table.w[static_cast<std::size_t>(i) * K::kTaps + k] = K::weight(tapDistance<kCentre>(t, k));
    }
    return table;
}

// The kernel's table, built once on first use (thread-safe) and never changed.
template <class K>
inline const KernelTable<K::kTaps>& kernelTable() noexcept {
    static const KernelTable<K::kTaps> table = buildKernelTable<K>();
    return table;
}

inline const KernelTable<4>& catmullRomTable() noexcept { return kernelTable<CatmullRomKernel>(); }
inline const KernelTable<4>& mitchellTable() noexcept { return kernelTable<MitchellKernel>(); }
inline const KernelTable<6>& lanczos3Table() noexcept { return kernelTable<Lanczos3Kernel>(); }
inline const KernelTable<4>& bspline3Table() noexcept { return kernelTable<BSpline3Kernel>(); }
inline const KernelTable<6>& bspline5Table() noexcept { return kernelTable<BSpline5Kernel>(); }
inline const KernelTable<4>& lanczos2Table() noexcept { return kernelTable<Lanczos2Kernel>(); }

}  // namespace mavok
