/*
 * Compiles the eight-lane Newton inverse mapping once for each of the three curved element types,
 * so callers link to a fixed function per type instead of instantiating the template. Each wrapper
 * forwards its arguments unchanged to solveNewton8 with the matching element policy. The node rows
 * hold 9, 8 or 6 values, matching the policy's node count, and shape receives every lane's last
 * shape values.
 */
#include "solver/newton_solver.h"

namespace mavok {

NewtonBatch solveQuad9Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Quad9Shape> node_x,
                              NodeRow<Quad9Shape> node_y, NodeRow<Quad9Shape> node_w, const LaneF64& seed_xi,
                              const LaneF64& seed_eta, ShapeValues<9>& shape) noexcept {
    return solveNewton8<Quad9Shape>(sample_x, sample_y, node_x, node_y, node_w, seed_xi, seed_eta, shape);
}

NewtonBatch solveQuad8Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Quad8Shape> node_x,
                              NodeRow<Quad8Shape> node_y, NodeRow<Quad8Shape> node_w, const LaneF64& seed_xi,
                              const LaneF64& seed_eta, ShapeValues<8>& shape) noexcept {
    return solveNewton8<Quad8Shape>(sample_x, sample_y, node_x, node_y, node_w, seed_xi, seed_eta, shape);
}

// The triangle's hit test accepts xi and eta down to -1e-7 and xi + eta up to 1.0000001, so its
// hit mask differs from the quads' square test.
NewtonBatch solveTri6Newton8(const LaneF64& sample_x, const LaneF64& sample_y, NodeRow<Tri6Shape> node_x,
                             NodeRow<Tri6Shape> node_y, NodeRow<Tri6Shape> node_w, const LaneF64& seed_xi,
                             const LaneF64& seed_eta, ShapeValues<6>& shape) noexcept {
    return solveNewton8<Tri6Shape>(sample_x, sample_y, node_x, node_y, node_w, seed_xi, seed_eta, shape);
}

}  // namespace mavok
