// What an element path hands the shading step for one batch of eight
// consecutive sub-pixels of one scratch row, and the per-element nodal
// record that the nodal and texture cases fill.
#pragma once

#include <array>
#include <cstdint>

#include "core/lanes.h"
#include "raster/driver.h"
#include "solver/shape_functions.h"

namespace mavok {

// Where a batch lies and which of its lanes are shaded. Lane k is the
// sub-pixel (row, col + k) of the item's scratch.
struct ShadeBatch {
    std::uint64_t index = 0;         // scratch index of lane 0: row * n + col
    std::uint64_t colour_index = 0;  // index of lane 0 in the colour planes
    std::uint64_t row = 0, col = 0;
    std::uint8_t lanes = 0;          // bit k: lane k is inside the element and passed the depth test
};

// Hand-off of the Newton paths (Quad4, Quad8, Quad9, Tri6): the shape values
// at every lane's solution and the solution itself.
template <int N>
struct ShapeInputs {
    static constexpr int kNodes = N;
    ShapeValues<N> shape;
    LaneF64 xi, eta;
};

// Hand-off of the triangle paths: screen-space barycentric weights, the
// nodes' 1/w, the interpolated inverse depth z and c = 1 / z.
struct TriangleInputs {
    static constexpr int kNodes = 3;
    std::array<double, 3 * kLanes> lambda;  // lambda_0 of lanes 0..7, then lambda_1, lambda_2
    std::array<double, 3 * kLanes> inv_w;   // inv_w_0 eight times, then inv_w_1, inv_w_2
    LaneF64 z, c;
    bool flat = false;     // fixed-point walk of three equal w: z is inv_w_0
    bool fused = false;    // fixed-point walk: element-local products by fused multiply-add
};

// Per-element attribute rows of the nodal and texture cases: the nodal case
// puts field k in row k, the texture cases U in row 0 and V in row 1; rows
// 11 to 13 are kept for nodal normals.
template <int N>
struct ElementNodalData {
    double row[14][N];
    std::uint8_t count;
};

}  // namespace mavok
