// Element policies of the raster drivers' Newton paths (Quad4, Quad8, Quad9,
// Tri6): the solver's shape policy, the outline the tessellation check cuts
// into triangles, and the shape values of the shade pass.
//
// A raster element policy provides:
//   Shape                  the solver policy (solveNewton8, checkSolution)
//   kNodes                 node count n
//   kOutlinePoints         outline points m read from the hull array
//   kTriangles             the outline triangles (a, b, c) as point indices;
//                          index m is the fan centre C where there is one
//   kPointXi, kPointEta    natural coordinates of the m points and of C
//   centreOf(sum)          C from the sum of the m outline values
//   shadeValues(xi, eta, N) the n shape values as the shade pass forms them,
//                          into N[0] .. N[n-1] (an array or a lane's column)
//   kControlPoints         Bernstein control points of the sample bound
//   controlValues(v, c)    the control values of one node row v over the
//                          reference domain grown by kBoundGrow (Quad4: the
//                          grown square's corners; Quad8, Quad9: the 3 x 3
//                          biquadratic net; Tri6: the quadratic triangle net)
//
// The shade pass fixes its own grouping of every shape value (each product
// and sum rounded on its own); the solver policies keep theirs.
#pragma once

#include <array>
#include <cstdint>

#include "solver/shape_functions.h"

namespace mavok {

// Bilinear quadrilateral. Nodes (-1,-1), (1,-1), (1,1), (-1,1). Values are
// (0.25 (1 +- xi)) (1 +- eta); each derivative is the other factor times
// +-0.25. No fused multiply-add.
struct Quad4Shape {
    static constexpr int kNodes = 4;
    static constexpr double kSeedXi = 0.0;
    static constexpr double kSeedEta = 0.0;

    template <class Sink>
    MAVOK_LANE_INLINE static void eval(double xi, double eta, Sink&& sink) noexcept {
        const double xm = 1.0 - xi, xp = 1.0 + xi, em = 1.0 - eta, ep = 1.0 + eta;
        sink(0, (0.25 * xm) * em, -0.25 * em, -0.25 * xm);
        sink(1, (0.25 * xp) * em, 0.25 * em, -0.25 * xp);
        sink(2, (0.25 * xp) * ep, 0.25 * ep, 0.25 * xp);
        sink(3, (0.25 * xm) * ep, -0.25 * ep, 0.25 * xm);
    }

    static bool isHit(double xi, double eta) noexcept { return Quad9Shape::isHit(xi, eta); }
    MAVOK_LANE_INLINE static double domainViolation(double xi, double eta) noexcept {
        return Quad9Shape::domainViolation(xi, eta);
    }
};

// The sample bound (sample_bound.h) covers the reference domain grown by
// this much on every side: more than the hit tests' 1e-7.
inline constexpr double kBoundGrow = 1e-6;

namespace control_detail {

// One node row interpolated at (xi, eta) by the solver's shape functions.
template <class Shape>
double valueAt(const double* v, double xi, double eta) noexcept {
    double sum = 0.0;
    Shape::eval(xi, eta, [&](int i, double n, double, double) { sum = sum + n * v[i]; });
    return sum;
}

// The middle Bernstein coefficient of a quadratic from its values at both
// ends and the middle of an interval.
inline double middleControl(double end0, double mid, double end1) noexcept { return 2.0 * mid - 0.5 * (end0 + end1); }

// Biquadratic rows (Quad8 is one too) on the grown square: the values at the
// 3 x 3 points, then each line of three converted along xi and along eta.
template <class Shape>
void biquadraticControls(const double* v, double (&c)[9]) noexcept {
    constexpr double a = 1.0 + kBoundGrow;
    constexpr double t[3] = {-a, 0.0, a};
    double g[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) g[j][i] = valueAt<Shape>(v, t[i], t[j]);
    for (int j = 0; j < 3; ++j) g[j][1] = middleControl(g[j][0], g[j][1], g[j][2]);
    for (int i = 0; i < 3; ++i) g[1][i] = middleControl(g[0][i], g[1][i], g[2][i]);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c[3 * j + i] = g[j][i];
}

}  // namespace control_detail

// One outline triangle: point indices in the order the edge values and the
// barycentric weights are formed (a -> b, b -> c, c -> a).
struct OutlineTriangle {
    int a, b, c;
};

// The fan of m triangles (C, P_k, P_k+1) around the centre C (index m).
template <int M>
constexpr std::array<OutlineTriangle, M> outlineFan() noexcept {
    std::array<OutlineTriangle, M> t{};
    for (int k = 0; k < M; ++k) t[k] = {M, k, (k + 1) % M};
    return t;
}

struct RasterQuad4 {
    using Shape = Quad4Shape;
    static constexpr int kNodes = 4;
    static constexpr int kOutlinePoints = 4;
    // Split along the diagonal P0-P2; a sample in both takes the second's seed.
    static constexpr std::array<OutlineTriangle, 2> kTriangles{{{0, 1, 2}, {0, 2, 3}}};
    static constexpr double kPointXi[4] = {-1.0, 1.0, 1.0, -1.0};
    static constexpr double kPointEta[4] = {-1.0, -1.0, 1.0, 1.0};

    static double centreOf(double) noexcept { return 0.0; }  // no fan centre

    // Bilinear: the values at the grown square's corners.
    static constexpr int kControlPoints = 4;
    static void controlValues(const double (&v)[4], double (&c)[4]) noexcept {
        constexpr double a = 1.0 + kBoundGrow;
        c[0] = control_detail::valueAt<Quad4Shape>(v, -a, -a);
        c[1] = control_detail::valueAt<Quad4Shape>(v, a, -a);
        c[2] = control_detail::valueAt<Quad4Shape>(v, a, a);
        c[3] = control_detail::valueAt<Quad4Shape>(v, -a, a);
    }

    template <class Out>
    MAVOK_LANE_INLINE static void shadeValues(double xi, double eta, Out&& n) noexcept {
        n[0] = (0.25 * (1.0 - xi)) * (1.0 - eta);
        n[1] = (0.25 * (1.0 + xi)) * (1.0 - eta);
        n[2] = (0.25 * (1.0 + xi)) * (1.0 + eta);
        n[3] = (0.25 * (1.0 - xi)) * (1.0 + eta);
    }
};

// The outline of both eight-node quadrilaterals: corner, mid-side, corner, ...
// from node 0, then the centre.
struct QuadOutline8 {
    static constexpr int kOutlinePoints = 8;
    static constexpr std::array<OutlineTriangle, 8> kTriangles = outlineFan<8>();
    static constexpr double kPointXi[9] = {-1.0, 0.0, 1.0, 1.0, 1.0, 0.0, -1.0, -1.0, 0.0};
    static constexpr double kPointEta[9] = {-1.0, -1.0, -1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0};

    static double centreOf(double sum) noexcept { return sum * 0.125; }
};

struct RasterQuad9 : QuadOutline8 {
    using Shape = Quad9Shape;
    static constexpr int kNodes = 9;
    static constexpr int kControlPoints = 9;

    static void controlValues(const double (&v)[9], double (&c)[9]) noexcept {
        control_detail::biquadraticControls<Quad9Shape>(v, c);
    }

    // N_i = L_a(xi) L_b(eta) with L-(t) = (t - 1)(0.5 t), L0(t) = 1 - t t,
    // L+(t) = (0.5 t)(t + 1).
    template <class Out>
    MAVOK_LANE_INLINE static void shadeValues(double xi, double eta, Out&& n) noexcept {
        const double mx = (xi + -1.0) * (0.5 * xi), zx = 1.0 - xi * xi, px = (0.5 * xi) * (xi + 1.0);
        const double me = (eta + -1.0) * (0.5 * eta), ze = 1.0 - eta * eta, pe = (0.5 * eta) * (eta + 1.0);
        n[0] = mx * me;
        n[1] = px * me;
        n[2] = px * pe;
        n[3] = mx * pe;
        n[4] = me * zx;
        n[5] = px * ze;
        n[6] = zx * pe;
        n[7] = mx * ze;
        n[8] = zx * ze;
    }
};

struct RasterQuad8 : QuadOutline8 {
    using Shape = Quad8Shape;
    static constexpr int kNodes = 8;
    static constexpr int kControlPoints = 9;

    static void controlValues(const double (&v)[8], double (&c)[9]) noexcept {
        control_detail::biquadraticControls<Quad8Shape>(v, c);
    }

    template <class Out>
    MAVOK_LANE_INLINE static void shadeValues(double xi, double eta, Out&& n) noexcept {
        const double a = (1.0 - xi) * -0.25, b = (xi + 1.0) * -0.25;
        n[0] = ((xi + 1.0) + eta) * (a * (1.0 - eta));
        n[1] = ((1.0 - xi) + eta) * (b * (1.0 - eta));
        n[2] = ((1.0 - xi) - eta) * (b * (eta + 1.0));
        n[3] = ((xi + 1.0) - eta) * (a * (eta + 1.0));
        n[4] = (1.0 - eta) * ((1.0 - xi * xi) * 0.5);
        n[5] = ((xi + 1.0) * 0.5) * (1.0 - eta * eta);
        n[6] = ((1.0 - xi * xi) * 0.5) * (eta + 1.0);
        n[7] = ((1.0 - xi) * 0.5) * (1.0 - eta * eta);
    }
};

struct RasterTri6 {
    using Shape = Tri6Shape;
    static constexpr int kNodes = 6;
    static constexpr int kOutlinePoints = 6;
    static constexpr std::array<OutlineTriangle, 6> kTriangles = outlineFan<6>();
    static constexpr double kPointXi[7] = {0.0, 0.5, 1.0, 0.5, 0.0, 0.0, 1.0 / 3.0};
    static constexpr double kPointEta[7] = {0.0, 0.0, 0.0, 0.5, 1.0, 0.5, 1.0 / 3.0};

    static double centreOf(double sum) noexcept { return sum / 6.0; }

    // Quadratic on the grown triangle xi, eta >= -g, xi + eta <= 1 + g:
    // its corners' values, and for each side 2 v(middle) - (ends) / 2.
    static constexpr int kControlPoints = 6;
    static void controlValues(const double (&v)[6], double (&c)[6]) noexcept {
        constexpr double lo = -kBoundGrow, hi = 1.0 + 2.0 * kBoundGrow, mid = 0.5 * (lo + hi);
        const auto at = [&](double xi, double eta) { return control_detail::valueAt<Tri6Shape>(v, xi, eta); };
        c[0] = at(lo, lo);
        c[1] = at(hi, lo);
        c[2] = at(lo, hi);
        c[3] = control_detail::middleControl(c[0], at(mid, lo), c[1]);
        c[4] = control_detail::middleControl(c[1], at(mid, mid), c[2]);
        c[5] = control_detail::middleControl(c[2], at(lo, mid), c[0]);
    }

    template <class Out>
    MAVOK_LANE_INLINE static void shadeValues(double xi, double eta, Out&& n) noexcept {
        const double l = (1.0 - xi) - eta;
        n[0] = ((l + l) + -1.0) * l;
        n[1] = ((xi + xi) + -1.0) * xi;
        n[2] = ((eta + eta) + -1.0) * eta;
        n[3] = (l * 4.0) * xi;
        n[4] = (xi * 4.0) * eta;
        n[5] = (eta * 4.0) * l;
    }
};

}  // namespace mavok
