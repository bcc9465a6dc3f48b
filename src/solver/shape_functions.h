// Shape functions of the curved elements (Quad9, Quad8, Tri6) with their first
// derivatives, written as element policies for the inverse-mapping templates.
//
// Every value is formed in one fixed grouping, because the solvers' results
// are reproduced bit for bit: change a bracket here and the Newton iterates
// move. The formulas take any (xi, eta) and extrapolate outside the reference
// domain; nothing is clamped.
//
// A policy provides:
//   kNodes                      node count n, nodes in connectivity order
//   kSeedXi, kSeedEta           the default Newton seed of the element type
//   eval(xi, eta, sink)         calls sink(i, N_i, dN_i/dxi, dN_i/deta) for
//                               i = 0 .. n-1, in node order
//   isHit(xi, eta)              the solver's "inside with tolerance" test
//   domainViolation(xi, eta)    how far (xi, eta) lies outside; 0 inside,
//                               and a NaN term counts as 0 (the seed check
//                               and the full-statistics maps share it)
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "core/lanes.h"

namespace mavok {

// Shape values of one element at the eight lanes of a batch, node-major:
// node[i][k] is N_i of lane k.
template <int N>
struct ShapeValues {
    std::array<LaneF64, N> node;
};
static_assert(sizeof(ShapeValues<9>) == 72 * sizeof(double));

namespace shape_detail {

// max(d, 0), with a NaN d giving 0.
MAVOK_LANE_INLINE double positivePart(double d) noexcept { return d > 0.0 ? d : 0.0; }

}  // namespace shape_detail

// Values and derivatives of all n shape functions at one point.
template <int N>
struct ShapeEval {
    std::array<double, N> n;
    std::array<double, N> dxi;
    std::array<double, N> deta;
};

// Biquadratic Lagrange quadrilateral. Nodes: corners (-1,-1), (1,-1), (1,1),
// (-1,1); mid-sides (0,-1), (1,0), (0,1), (-1,0); centre (0,0).
struct Quad9Shape {
    static constexpr int kNodes = 9;
    static constexpr double kSeedXi = 0.0;
    static constexpr double kSeedEta = 0.0;

    template <class Sink>
    MAVOK_LANE_INLINE static void eval(double xi, double eta, Sink&& sink) noexcept {
        // One-dimensional factors L-, L0, L+ and their derivatives.
        const double mx = ((xi - 1.0) * xi) * 0.5, zx = 1.0 - xi * xi, px = (xi * 0.5) * (xi + 1.0);
        const double me = ((eta - 1.0) * eta) * 0.5, ze = 1.0 - eta * eta, pe = (eta * 0.5) * (eta + 1.0);
        const double dmx = xi - 0.5, dzx = -2.0 * xi, dpx = xi + 0.5;
        const double dme = eta - 0.5, dze = -2.0 * eta, dpe = eta + 0.5;
        sink(0, mx * me, dmx * me, mx * dme);
        sink(1, px * me, dpx * me, px * dme);
        sink(2, px * pe, dpx * pe, px * dpe);
        sink(3, mx * pe, dmx * pe, mx * dpe);
        sink(4, zx * me, dzx * me, zx * dme);
        sink(5, px * ze, dpx * ze, px * dze);
        sink(6, zx * pe, dzx * pe, zx * dpe);
        sink(7, mx * ze, dmx * ze, mx * dze);
        sink(8, zx * ze, dzx * ze, zx * dze);
    }

    static bool isHit(double xi, double eta) noexcept {
        return (std::abs(xi) <= 1.0000001) & (std::abs(eta) <= 1.0000001);
    }

    // max(|xi| - 1, 0) + max(|eta| - 1, 0).
    MAVOK_LANE_INLINE static double domainViolation(double xi, double eta) noexcept {
        return shape_detail::positivePart(std::abs(xi) - 1.0) + shape_detail::positivePart(std::abs(eta) - 1.0);
    }
};

// Eight-node serendipity quadrilateral: the first eight nodes of Quad9.
struct Quad8Shape {
    static constexpr int kNodes = 8;
    static constexpr double kSeedXi = 0.0;
    static constexpr double kSeedEta = 0.0;

    template <class Sink>
    MAVOK_LANE_INLINE static void eval(double xi, double eta, Sink&& sink) noexcept {
        corner(sink, 0, xi, eta, -1.0, -1.0);
        corner(sink, 1, xi, eta, 1.0, -1.0);
        corner(sink, 2, xi, eta, 1.0, 1.0);
        corner(sink, 3, xi, eta, -1.0, 1.0);
        sideEta(sink, 4, xi, eta, -1.0);
        sideXi(sink, 5, xi, eta, 1.0);
        sideEta(sink, 6, xi, eta, 1.0);
        sideXi(sink, 7, xi, eta, -1.0);
    }

    static bool isHit(double xi, double eta) noexcept { return Quad9Shape::isHit(xi, eta); }
    MAVOK_LANE_INLINE static double domainViolation(double xi, double eta) noexcept {
        return Quad9Shape::domainViolation(xi, eta);
    }

private:
    // Corner at (a, b), a and b = +-1: every product with a or b is an exact
    // sign change, so one form serves all four corners.
    template <class Sink>
    MAVOK_LANE_INLINE static void corner(Sink& sink, int node, double xi, double eta, double a, double b) noexcept {
        const double axi = a * xi, beta = b * eta;
        const double n = ((1.0 - axi) - beta) * (((1.0 + axi) * -0.25) * (1.0 + beta));
        const double dxi = ((0.25 * a) * (1.0 + beta)) * ((2.0 * a) * xi + beta);
        const double deta = ((0.25 * b) * (1.0 + axi)) * (axi + (2.0 * b) * eta);
        sink(node, n, dxi, deta);
    }

    // Mid-side at (0, b).
    template <class Sink>
    MAVOK_LANE_INLINE static void sideEta(Sink& sink, int node, double xi, double eta, double b) noexcept {
        const double beta = b * eta, bubble = 1.0 - xi * xi;
        sink(node, (bubble * 0.5) * (1.0 + beta), (-xi) * (1.0 + beta), (0.5 * b) * bubble);
    }

    // Mid-side at (a, 0).
    template <class Sink>
    MAVOK_LANE_INLINE static void sideXi(Sink& sink, int node, double xi, double eta, double a) noexcept {
        const double axi = a * xi, bubble = 1.0 - eta * eta;
        sink(node, ((1.0 + axi) * 0.5) * bubble, (0.5 * a) * bubble, (-eta) * (1.0 + axi));
    }
};

// Quadratic triangle. Nodes: corners (0,0), (1,0), (0,1); mid-sides
// (1/2,0), (1/2,1/2), (0,1/2).
struct Tri6Shape {
    static constexpr int kNodes = 6;
    static constexpr double kSeedXi = 1.0 / 3.0;
    static constexpr double kSeedEta = 1.0 / 3.0;

    template <class Sink>
    MAVOK_LANE_INLINE static void eval(double xi, double eta, Sink&& sink) noexcept {
        const double l = (1.0 - xi) - eta;
        const double d0 = ((4.0 * xi) + (4.0 * eta)) - 3.0;  // both directions
        sink(0, l * ((2.0 * l) - 1.0), d0, d0);
        sink(1, xi * ((2.0 * xi) - 1.0), (4.0 * xi) - 1.0, 0.0);
        sink(2, eta * ((2.0 * eta) - 1.0), 0.0, (4.0 * eta) - 1.0);
        sink(3, (4.0 * l) * xi, 4.0 * ((1.0 - 2.0 * xi) - eta), -4.0 * xi);
        sink(4, (4.0 * xi) * eta, 4.0 * eta, 4.0 * xi);
        sink(5, (4.0 * eta) * l, -4.0 * eta, 4.0 * ((1.0 - xi) - 2.0 * eta));
    }

    static bool isHit(double xi, double eta) noexcept {
        return (xi >= -1e-7) & (eta >= -1e-7) & (xi + eta <= 1.0000001);
    }

    // max(xi + eta - 1, 0) + (max(-eta, 0) + max(-xi, 0)).
    MAVOK_LANE_INLINE static double domainViolation(double xi, double eta) noexcept {
        using shape_detail::positivePart;
        return positivePart((xi + eta) - 1.0) + (positivePart(-eta) + positivePart(-xi));
    }
};

template <class Shape>
ShapeEval<Shape::kNodes> evalShape(double xi, double eta) noexcept {
    ShapeEval<Shape::kNodes> out;
    Shape::eval(xi, eta, [&](int i, double n, double dxi, double deta) MAVOK_LANE_LAMBDA {
        out.n[i] = n;
        out.dxi[i] = dxi;
        out.deta[i] = deta;
    });
    return out;
}

inline ShapeEval<9> evalShapeQuad9(double xi, double eta) noexcept { return evalShape<Quad9Shape>(xi, eta); }
inline ShapeEval<8> evalShapeQuad8(double xi, double eta) noexcept { return evalShape<Quad8Shape>(xi, eta); }
inline ShapeEval<6> evalShapeTri6(double xi, double eta) noexcept { return evalShape<Tri6Shape>(xi, eta); }

}  // namespace mavok
