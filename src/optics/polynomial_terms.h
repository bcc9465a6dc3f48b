// The monomials of the polynomial distortion maps and their derivatives,
// shared by the forward evaluation and the Newton inversions.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/lanes.h"

namespace mavok::detail {

// m_0..m_9 = 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3; powers by repeated
// multiplication.
MAVOK_LANE_INLINE void polynomialMonomials(double x, double y, double (&m)[10]) noexcept {
    const double xx = x * x, yy = y * y;
    m[0] = 1.0;
    m[1] = x;
    m[2] = y;
    m[3] = xx;
    m[4] = x * y;
    m[5] = yy;
    m[6] = xx * x;
    m[7] = xx * y;
    m[8] = x * yy;
    m[9] = yy * y;
}

// d m_i / dx and d m_i / dy: e_x x^(e_x - 1) y^e_y and e_y x^e_x y^(e_y - 1).
MAVOK_LANE_INLINE void polynomialDerivatives(double x, double y, double (&dx)[10], double (&dy)[10]) noexcept {
    const double xx = x * x, yy = y * y;
    dx[0] = 0.0, dy[0] = 0.0;
    dx[1] = 1.0, dy[1] = 0.0;
    dx[2] = 0.0, dy[2] = 1.0;
    dx[3] = 2.0 * x, dy[3] = 0.0;
    dx[4] = y, dy[4] = x;
    dx[5] = 0.0, dy[5] = 2.0 * y;
    dx[6] = 3.0 * xx, dy[6] = 0.0;
    dx[7] = 2.0 * (x * y), dy[7] = xx;
    dx[8] = yy, dy[8] = 2.0 * (x * y);
    dx[9] = 0.0, dy[9] = 3.0 * yy;
}

// Calls f with the term count of a map of the given order (3, 6 or 10 for
// orders 1 to 3, 0 for any other) as a compile-time constant: loops over
// a fixed count unroll, and the lane loops around them run as vector code.
template <class F>
decltype(auto) withTermCount(std::uint8_t order, F&& f) {
    switch (order) {
        case 1: return f(std::integral_constant<int, 3>{});
        case 2: return f(std::integral_constant<int, 6>{});
        case 3: return f(std::integral_constant<int, 10>{});
        default: return f(std::integral_constant<int, 0>{});
    }
}

// The correction sums c_u = sum u_i m_i and c_v = sum v_i m_i over the
// first kTerms monomials, term by term from zero.
template <int kTerms>
MAVOK_LANE_INLINE void polynomialCorrection(const double (&u)[10], const double (&v)[10], const double (&m)[10],
                                             double& cu, double& cv) noexcept {
    cu = 0.0;
    cv = 0.0;
#pragma GCC unroll 10
    for (int i = 0; i < kTerms; ++i) {
        cu += u[i] * m[i];
        cv += v[i] * m[i];
    }
}

}  // namespace mavok::detail
