/*
 * Compiles the scalar check of a starting guess once for each of the three curved element types by
 * forwarding to checkSolution with the matching policy. Each result holds the domain violation,
 * F^2 + G^2 and |det J| at (xi, eta). The point is accepted only when all three meet the check's
 * bounds; a non-finite xi or eta gives infinite violation and residual and is refused.
 */
#include "solver/solution_check.h"

namespace mavok {

SolutionCheck checkQuad9Solution(double sample_x, double sample_y, NodeRow<Quad9Shape> node_x,
                                 NodeRow<Quad9Shape> node_y, NodeRow<Quad9Shape> node_w, double xi,
                                 double eta) noexcept {
    return checkSolution<Quad9Shape>(sample_x, sample_y, node_x, node_y, node_w, xi, eta);
}

SolutionCheck checkQuad8Solution(double sample_x, double sample_y, NodeRow<Quad8Shape> node_x,
                                 NodeRow<Quad8Shape> node_y, NodeRow<Quad8Shape> node_w, double xi,
                                 double eta) noexcept {
    return checkSolution<Quad8Shape>(sample_x, sample_y, node_x, node_y, node_w, xi, eta);
}

// For the triangle, the violation adds the excess of xi + eta over 1 to the negative parts of xi
// and eta.
SolutionCheck checkTri6Solution(double sample_x, double sample_y, NodeRow<Tri6Shape> node_x,
                                NodeRow<Tri6Shape> node_y, NodeRow<Tri6Shape> node_w, double xi,
                                double eta) noexcept {
    return checkSolution<Tri6Shape>(sample_x, sample_y, node_x, node_y, node_w, xi, eta);
}

}  // namespace mavok
