// Scalar check of a starting guess: does (xi, eta) already locate one sample
// well enough to seed the eight-lane Newton solve with it?
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "solver/newton_solver.h"

namespace mavok {

struct SolutionCheck {
    double dom_violation;  // how far (xi, eta) lies outside the domain; 0 inside
    double resid2;         // F^2 + G^2, in node-row units (not divided by W)
    double abs_jac_det;    // |det J|
    std::uint8_t ok;       // 1 when the point is accepted
};
static_assert(sizeof(SolutionCheck) == 32);

// Acceptance bounds; looser than the solver's own tests.
inline constexpr double kCheckMaxDomViolation = 1e-5;
inline constexpr double kCheckMinAbsDet = 1e-10;
inline constexpr double kCheckMaxResid2 = 1e-4;

// Same node terms, shape functions and sums as one lane of solveNewton8.
template <class Shape>
SolutionCheck checkSolution(double sample_x, double sample_y, NodeRow<Shape> node_x, NodeRow<Shape> node_y,
                            NodeRow<Shape> node_w, double xi, double eta) noexcept {
    if (!std::isfinite(xi) || !std::isfinite(eta)) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0.0, 0};
    }
    const PointSums s = sumsAtPoint<Shape>(
        xi, eta,
        [&](int i) MAVOK_LANE_LAMBDA { return nodeTerm(sample_x, sample_y, node_x[i], node_y[i], node_w[i]); },
        [](int, double) MAVOK_LANE_LAMBDA {});
    SolutionCheck out;
    out.abs_jac_det = std::abs(jacobianDet(s.j11, s.j12, s.j21, s.j22));
    out.resid2 = s.f * s.f + s.g * s.g;
    out.dom_violation = Shape::domainViolation(xi, eta);
    out.ok = static_cast<std::uint8_t>(out.dom_violation <= kCheckMaxDomViolation &&
                                       out.abs_jac_det >= kCheckMinAbsDet && out.resid2 <= kCheckMaxResid2);
    return out;
}

SolutionCheck checkQuad9Solution(double sample_x, double sample_y, NodeRow<Quad9Shape> node_x,
                                 NodeRow<Quad9Shape> node_y, NodeRow<Quad9Shape> node_w, double xi,
                                 double eta) noexcept;
SolutionCheck checkQuad8Solution(double sample_x, double sample_y, NodeRow<Quad8Shape> node_x,
                                 NodeRow<Quad8Shape> node_y, NodeRow<Quad8Shape> node_w, double xi,
                                 double eta) noexcept;
SolutionCheck checkTri6Solution(double sample_x, double sample_y, NodeRow<Tri6Shape> node_x,
                                NodeRow<Tri6Shape> node_y, NodeRow<Tri6Shape> node_w, double xi,
                                double eta) noexcept;

}  // namespace mavok
