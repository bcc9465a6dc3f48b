// Surface normals of the kept elements: per-element normals (the element's
// own tangents at each node) or smooth nodal normals (the area-weighted sum
// over every element of the mesh around a node, culled or not), one unit
// vector per node of every kept element.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory_resource>

#include "core/error.h"
#include "core/nd_array.h"
#include "geometry/element_traits.h"
#include "geometry/parallel.h"

namespace mavok {

// The normals of one mesh in one view.
struct NormalsBlock {
    NdArray normals;                          // (K, 3, n): [k][c][j]
    std::uint64_t* element_index = nullptr;   // K entries: 0, 1, ..., K - 1
    std::uint64_t element_index_len = 0;
    std::uint8_t present = 0;                 // 0 for NormalType 0
};

// What the normals read: the rows the camera stage left (focal-scaled camera
// coordinates, or pixel x, pixel y and depth for triangles), the mesh's
// connectivity and the kept list.
struct NormalsInput {
    std::pmr::memory_resource* allocator = nullptr;
    const GeometryWorkers* workers = nullptr;
    const double* rows = nullptr;                 // node_count x 3
    const std::uint64_t* connectivity = nullptr;  // element_count x n
    std::uint64_t element_count = 0;
    const std::uint64_t* kept = nullptr;
    std::uint64_t kept_count = 0;
};

inline constexpr double kNormalMinLength = 1e-12;

// v / |v| when |v| > 1e-12, else v unchanged.
inline void normaliseVector(double (&v)[3]) noexcept {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > kNormalMinLength) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// The rows of one element, node by node.
template <class E>
struct ElementRows {
    double p[E::kNodes][3];

    ElementRows(const double* rows, const std::uint64_t* conn) noexcept {
        for (unsigned i = 0; i < E::kNodes; ++i)
            for (unsigned c = 0; c < 3; ++c) p[i][c] = rows[conn[i] * 3 + c];
    }

    // The unnormalised normal at local node j: T_xi x T_eta, its length the
    // local area scale.
    void nodeNormal(unsigned j, double (&n)[3]) const noexcept {
        constexpr auto& t = E::kDerivatives;
        double txi[3] = {0, 0, 0}, teta[3] = {0, 0, 0};
        for (unsigned i = 0; i < E::kNodes; ++i)
            for (unsigned c = 0; c < 3; ++c) {
                txi[c] += t.dxi[j][i] * p[i][c];
                teta[c] += t.deta[j][i] * p[i][c];
            }
        n[0] = txi[1] * teta[2] - txi[2] * teta[1];
        n[1] = txi[2] * teta[0] - txi[0] * teta[2];
        n[2] = txi[0] * teta[1] - txi[1] * teta[0];
    }

    // Whether the element takes part in smooth sums (triangles: every node
    // in front of the camera plane and every row finite).
    bool contributes() const noexcept {
        if constexpr (E::kSmoothSkipsUnprojectable) {
            for (unsigned i = 0; i < E::kNodes; ++i) {
                if (!(p[i][2] > 1e-12)) return false;
                for (unsigned c = 0; c < 3; ++c)
                    if (!std::isfinite(p[i][c])) return false;
            }
        }
        return true;
    }
};

// Builds the block for NormalType normal_type (low two bits): 0 nothing,
// 1 per-element normals, 2 smooth nodal normals. Smooth sums run node by
// node over the incident elements in ascending order, so the result does
// not depend on the number of workers.
// Errors: OutOfMemory, and those of ndArrayAlloc.
template <class E>
Error computeNormals(const NormalsInput& in, std::uint8_t normal_type, NormalsBlock& out) noexcept;

}  // namespace mavok

#include "geometry/normals_impl.h"
