// The monomials of the polynomial distortion maps and their derivatives,
// shared by the forward evaluation and the Newton inversions.
#pragma once

namespace mavok::detail {

// m_0..m_9 = 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3; powers by repeated
// multiplication.
inline void polynomialMonomials(double x, double y, double (&m)[10]) noexcept {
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
inline void polynomialDerivatives(double x, double y, double (&dx)[10], double (&dy)[10]) noexcept {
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

}  // namespace mavok::detail
