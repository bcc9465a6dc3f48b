// Element outlines: small screen polygons that bound the projected picture
// of a curved element (four corners and one point per curved edge), and the
// convexification that hull mode 2 applies to badly shaped ones.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/element_traits.h"

namespace mavok {

inline constexpr double kCos20Degrees = 0.9396926207859084;
inline constexpr unsigned kConvexifyPasses = 10;

// Pulls reflex points of a closed P-point polygon onto the chord of their
// neighbours, pass by pass (a point moved earlier in a pass is used moved),
// until a pass moves nothing or ten passes have run.
template <unsigned P>
void convexifyOutline(double (&xs)[P], double (&ys)[P]) noexcept {
    for (unsigned pass = 0; pass < kConvexifyPasses; ++pass) {
        bool moved = false;
        for (unsigned i = 0; i < P; ++i) {
            const unsigned prev = (i + P - 1) % P, next = (i + 1) % P;
            const double ax = xs[i] - xs[prev], ay = ys[i] - ys[prev];
            const double bx = xs[next] - xs[prev], by = ys[next] - ys[prev];
            if (ax * by - ay * bx > 0) {
                xs[i] = (xs[prev] + xs[next]) / 2;
                ys[i] = (ys[prev] + ys[next]) / 2;
                moved = true;
            }
        }
        if (!moved) return;
    }
}

inline void convexifyHull8(double (&xs)[8], double (&ys)[8]) noexcept { convexifyOutline<8>(xs, ys); }

namespace outline_detail {

// True when the corner at c with edge directions towards the mid-side nodes
// a and b is sharper than 20 degrees, straight, or has a zero-length side.
inline bool cornerFails(double cx, double cy, double ax, double ay, double bx, double by) noexcept {
    const double ux = ax - cx, uy = ay - cy, vx = bx - cx, vy = by - cy;
    const double lu2 = ux * ux + uy * uy, lv2 = vx * vx + vy * vy;
    if (!(lu2 > 0) || !(lv2 > 0)) return true;
    const double lu = std::sqrt(lu2), lv = std::sqrt(lv2);
    const double cos_theta = (ux / lu) * (vx / lv) + (uy / lu) * (vy / lv);
    return cos_theta >= kCos20Degrees || cos_theta <= -1.0;
}

}  // namespace outline_detail

// The outline of one element from its projected (undistorted) node
// positions px, py (node order). Writes E::kOutlinePoints points: for types
// with mid-side nodes corner, edge point, corner, ... ; for Quad4 the four
// corners. angle_check selects hull mode 2's corner test and
// convexification.
template <class E>
void buildOutline(const double* px, const double* py, bool angle_check, double* ox, double* oy) noexcept {
    constexpr unsigned C = E::kCorners;
    if constexpr (E::kOutlinePoints == C) {
        for (unsigned i = 0; i < C; ++i) {
            ox[i] = px[i];
            oy[i] = py[i];
        }
    } else {
        static_assert(E::kOutlinePoints == 2 * C);
        double xs[2 * C], ys[2 * C];
        for (unsigned e = 0; e < C; ++e) {
            const unsigned a = e, b = (e + 1) % C, m = E::kMidSide[e];
            const double c = (px[b] - px[a]) * (py[m] - py[a]) - (py[b] - py[a]) * (px[m] - px[a]);
            xs[2 * e] = px[a];
            ys[2 * e] = py[a];
            if (c > 0) {
                // The control point of the quadratic curve through A, M and B.
                xs[2 * e + 1] = 2.0 * px[m] - (px[a] + px[b]) / 2;
                ys[2 * e + 1] = 2.0 * py[m] - (py[a] + py[b]) / 2;
            } else {
                xs[2 * e + 1] = px[m];
                ys[2 * e + 1] = py[m];
            }
        }
        if (angle_check) {
            bool fails = false;
            for (unsigned k = 0; k < C && !fails; ++k) {
                const unsigned before = E::kMidSide[(k + C - 1) % C], after = E::kMidSide[k];
                fails = outline_detail::cornerFails(px[k], py[k], px[before], py[before], px[after], py[after]);
            }
            if (fails) convexifyOutline<2 * C>(xs, ys);
        }
        for (unsigned i = 0; i < 2 * C; ++i) {
            ox[i] = xs[i];
            oy[i] = ys[i];
        }
    }
}

// Projects homogeneous node rows (x', y', depth) to pixel positions.
template <unsigned N>
void projectRows(const double* x, const double* y, const double* w, double half_w, double half_h, double* px,
                 double* py) noexcept {
    for (unsigned i = 0; i < N; ++i) {
        px[i] = x[i] / w[i] + half_w;
        py[i] = y[i] / w[i] + half_h;
    }
}

}  // namespace mavok
