// The library's own sine and cosine, fixed bit for bit: the argument is
// reduced by pi/2 in three parts and both Taylor polynomials are evaluated
// for every argument; the quadrant then picks one without a branch. For
// |x| up to about 100 both stay within about 2^-53 of the true values; NaN
// and infinities give NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/numeric.h"
#include "solver/shape_functions.h"

namespace mavok {

namespace poly_trig {

inline constexpr double kTwoOverPi = 0.6366197723675814;
inline constexpr double kPio2Hi = 1.5707963267341256;  // low 22 significand bits zero
inline constexpr double kPio2Mid = 6.077100506506192e-11;
inline constexpr double kPio2Lo = 2.0222662487959506e-21;

inline constexpr double kS3 = -0.16666666666666666, kS5 = 0.008333333333333333, kS7 = -0.0001984126984126984,
                        kS9 = 2.7557319223985893e-06, kS11 = -2.505210838544172e-08,
                        kS13 = 1.6059043836821613e-10, kS15 = -7.647163731819816e-13;
inline constexpr double kC2 = -0.5, kC4 = 0.041666666666666664, kC6 = -0.001388888888888889,
                        kC8 = 2.48015873015873e-05, kC10 = -2.7557319223985894e-07, kC12 = 2.08767569878681e-09,
                        kC14 = -1.1470745597729725e-11, kC16 = 4.779477332387385e-14;

// Both polynomials at the reduced argument, and the quadrant.
struct Reduced {
    double sin_poly, cos_poly;
    std::int64_t quadrant;
};

MAVOK_LANE_INLINE Reduced reduce(double x) noexcept {
    const double n = std::round(x * kTwoOverPi);  // halves away from zero
    const double m = -n;
    const double r = std::fma(m, kPio2Lo, std::fma(m, kPio2Mid, std::fma(m, kPio2Hi, x)));
    const double z = r * r;
    const double ps =
        std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, kS15, kS13), kS11), kS9), kS7), kS5),
                 kS3);
    const double pc = std::fma(
        z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, kC16, kC14), kC12), kC10), kC8), kC6),
                    kC4),
        kC2);
    return {std::fma(z * r, ps, r), std::fma(z, pc, 1.0), truncToI64(n)};
}

MAVOK_LANE_INLINE double flipSignIf(double v, bool flip) noexcept {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (static_cast<std::uint64_t>(flip) << 63));
}

}  // namespace poly_trig

MAVOK_LANE_INLINE double polySin(double x) noexcept {
    const poly_trig::Reduced r = poly_trig::reduce(x);
    const double base = (r.quadrant & 1) == 0 ? r.sin_poly : r.cos_poly;
    return poly_trig::flipSignIf(base, (r.quadrant & 2) != 0);
}

MAVOK_LANE_INLINE double polyCos(double x) noexcept {
    const poly_trig::Reduced r = poly_trig::reduce(x);
    const double base = (r.quadrant & 1) == 0 ? r.cos_poly : r.sin_poly;
    const std::int64_t q = r.quadrant & 3;
    return poly_trig::flipSignIf(base, q == 1 || q == 2);
}

}  // namespace mavok
