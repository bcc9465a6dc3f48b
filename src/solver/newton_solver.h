// Eight-lane Newton inverse mapping of curved elements: finds, for each of
// eight samples, the natural coordinates (xi, eta) of the element point that
// projects onto it.
//
// The element is given by its homogeneous node rows x, y, w (n values each,
// node order). The residual of a lane at (xi, eta) is
//   F = sum N_i (sx w_i - x_i),  G = sum N_i (sy w_i - y_i),
// which vanishes where (X / W, Y / W) lies on the sample (sx, sy). Every node
// sum starts at +0 and takes one fused multiply-add per node, in node order.
//
// One template serves every element type; the element policy (see
// shape_functions.h) gives the node count, the shape functions and the hit
// test. All eight lanes are solved in lockstep: lane flags are selects, the
// only branches are "is any lane still active" and the iteration counter.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "core/lanes.h"
#include "solver/shape_functions.h"

namespace mavok {

// Result of one eight-lane solve. Lane k of a mask byte is bit k.
struct NewtonBatch {
    LaneF64 resid_x;  // F at the lane's last evaluated point
    LaneF64 resid_y;  // G at the same point
    LaneF64 xi;       // final point
    LaneF64 eta;
    std::array<std::uint8_t, kLanes> iters;  // last iteration (1..10) in which the lane was solved
    std::uint8_t hit_mask;         // converged and inside the domain (with tolerance)
    std::uint8_t conv_mask;        // converged by the residual test
    std::uint8_t iter_limit_mask;  // still unsolved after the last iteration
};
static_assert(sizeof(NewtonBatch) == 4 * 64 + 8 + 3 + 5);

inline constexpr int kNewtonMaxIters = 10;
inline constexpr double kNewtonResidTol = 3e-11;  // relative to |W|
inline constexpr double kNewtonSingularDet = 1e-12;

// The node sums of one point: residuals, W and the Jacobian of (F, G).
struct PointSums {
    double f = 0.0, g = 0.0, w = 0.0;
    double j11 = 0.0, j12 = 0.0, j21 = 0.0, j22 = 0.0;
};

// The node terms d_i = sx w_i - x_i and e_i = sy w_i - y_i, each one rounding.
struct NodeTerm {
    double d, e, w;
};

MAVOK_LANE_INLINE NodeTerm nodeTerm(double sample_x, double sample_y, double x, double y, double w) noexcept {
    return {std::fma(sample_x, w, -x), std::fma(sample_y, w, -y), w};
}

// Evaluates the shape functions at (xi, eta) and accumulates the node sums.
// term(i) gives node i's NodeTerm; shape_out(i, N_i) sees each shape value.
template <class Shape, class Terms, class ShapeOut>
MAVOK_LANE_INLINE PointSums sumsAtPoint(double xi, double eta, Terms&& term, ShapeOut&& shape_out) noexcept {
    PointSums s;
    Shape::eval(xi, eta, [&](int i, double n, double dn_dxi, double dn_deta) MAVOK_LANE_LAMBDA {
        const NodeTerm t = term(i);
        shape_out(i, n);
        s.f = std::fma(n, t.d, s.f);
        s.g = std::fma(n, t.e, s.g);
        s.w = std::fma(n, t.w, s.w);
        s.j11 = std::fma(dn_dxi, t.d, s.j11);
        s.j12 = std::fma(dn_deta, t.d, s.j12);
        s.j21 = std::fma(dn_dxi, t.e, s.j21);
        s.j22 = std::fma(dn_deta, t.e, s.j22);
    });
    return s;
}

MAVOK_LANE_INLINE double jacobianDet(double j11, double j12, double j21, double j22) noexcept {
    return std::fma(j11, j22, -(j12 * j21));
}

template <class Shape>
using NodeRow = std::span<const double, Shape::kNodes>;

// Solves all eight lanes from their seeds. `shape` receives the shape values
// of the last evaluation of every lane.
template <class Shape>
NewtonBatch solveNewton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Shape> node_x,
                         NodeRow<Shape> node_y, NodeRow<Shape> node_w, const LaneF64& seed_xi,
                         const LaneF64& seed_eta, ShapeValues<Shape::kNodes>& shape) noexcept {
    constexpr int n = Shape::kNodes;
    // Everything the lane loops write is local, so the compiler needs no
    // aliasing checks to run them as vectors.
    double d[n][kLanes], e[n][kLanes], w[n];
    for (int i = 0; i < n; ++i) {
        w[i] = node_w[i];
        for (int k = 0; k < kLanes; ++k) {
            const NodeTerm t = nodeTerm(sample_x[k], sample_y[k], node_x[i], node_y[i], node_w[i]);
            d[i][k] = t.d;
            e[i][k] = t.e;
        }
    }

    // Lane flags are all-ones or all-zero words, so that a flag selects
    // between two values bit by bit and every lane loop stays branch-free.
    double xi[kLanes], eta[kLanes];
    double f[kLanes], g[kLanes], ww[kLanes], j11[kLanes], j12[kLanes], j21[kLanes], j22[kLanes];
    LaneFlags active, converged;
    std::int64_t iters[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        xi[k] = seed_xi[k];
        eta[k] = seed_eta[k];
        active[k] = -1;
        converged[k] = 0;
        iters[k] = 0;
    }

    for (int t = 1; t <= kNewtonMaxIters; ++t) {
        for (int k = 0; k < kLanes; ++k) iters[k] = (active[k] & t) | (~active[k] & iters[k]);

        for (int k = 0; k < kLanes; ++k) {
            const PointSums s = sumsAtPoint<Shape>(
                xi[k], eta[k], [&](int i) MAVOK_LANE_LAMBDA { return NodeTerm{d[i][k], e[i][k], w[i]}; },
                [&](int i, double v) MAVOK_LANE_LAMBDA { shape.node[i][k] = v; });
            f[k] = s.f;
            g[k] = s.g;
            ww[k] = s.w;
            j11[k] = s.j11;
            j12[k] = s.j12;
            j21[k] = s.j21;
            j22[k] = s.j22;
        }

        // Residual test: the element point lies within 3e-11 of the sample
        // in each screen axis. A zero or NaN W never converges.
        std::int64_t any = 0;
        for (int k = 0; k < kLanes; ++k) {
            const double tol = std::abs(ww[k]) * kNewtonResidTol;
            const std::int64_t now =
                active[k] & laneFlag((std::abs(f[k]) <= tol) & (std::abs(g[k]) <= tol) & (ww[k] != 0.0));
            converged[k] |= now;
            active[k] &= ~now;
            any |= active[k];
        }
        if (any == 0) break;

        // Singularity test; the bound is absolute. A NaN determinant stays.
        double det[kLanes];
        any = 0;
        for (int k = 0; k < kLanes; ++k) {
            det[k] = jacobianDet(j11[k], j12[k], j21[k], j22[k]);
            active[k] &= ~laneFlag(std::abs(det[k]) <= kNewtonSingularDet);
            any |= active[k];
        }
        if (any == 0) break;

        // Newton step for the lanes still active; no damping, no clamping.
        for (int k = 0; k < kLanes; ++k) {
            const double r = 1.0 / laneSelect(active[k], det[k], 1.0);
            const double dxi = std::fma(j22[k], f[k], -(j12[k] * g[k])) * r;
            const double deta = std::fma(j11[k], g[k], -(j21[k] * f[k])) * r;
            xi[k] = laneSelect(active[k], xi[k] - dxi, xi[k]);
            eta[k] = laneSelect(active[k], eta[k] - deta, eta[k]);
        }
    }

    // The masks from lane flags, without a branch per lane.
    NewtonBatch out;
    for (int k = 0; k < kLanes; ++k) {
        out.resid_x[k] = f[k];
        out.resid_y[k] = g[k];
        out.xi[k] = xi[k];
        out.eta[k] = eta[k];
    }
    for (int k = 0; k < kLanes; ++k) out.iters[k] = static_cast<std::uint8_t>(iters[k]);
    LaneFlags hit;
    for (int k = 0; k < kLanes; ++k) hit[k] = converged[k] & laneFlag(Shape::isHit(xi[k], eta[k]));
    out.hit_mask = laneBits(hit);
    out.conv_mask = laneBits(converged);
    out.iter_limit_mask = laneBits(active);
    return out;
}

// The three instances, element node rows of 9, 8 and 6 values.
NewtonBatch solveQuad9Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Quad9Shape> node_x,
                              NodeRow<Quad9Shape> node_y, NodeRow<Quad9Shape> node_w, const LaneF64& seed_xi,
                              const LaneF64& seed_eta, ShapeValues<9>& shape) noexcept;
NewtonBatch solveQuad8Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Quad8Shape> node_x,
                              NodeRow<Quad8Shape> node_y, NodeRow<Quad8Shape> node_w, const LaneF64& seed_xi,
                              const LaneF64& seed_eta, ShapeValues<8>& shape) noexcept;
NewtonBatch solveTri6Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Tri6Shape> node_x,
                             NodeRow<Tri6Shape> node_y, NodeRow<Tri6Shape> node_w, const LaneF64& seed_xi,
                             const LaneF64& seed_eta, ShapeValues<6>& shape) noexcept;

}  // namespace mavok
