/*
 * Tests for computeNormals across every element type. Each test builds rows, connectivity and a
 * kept list, runs the computation through the Normals holder and reads the block as [kept slot,
 * component, node]. Type 0 yields no block. Types 1 and 2 yield one unit normal per node of each
 * kept element: type 1 from that element alone, type 2 area-weighted over all elements sharing the
 * node, culled ones included. Elements that cannot be projected, and degenerate ones, must not
 * disturb the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/allocator.h"
#include "geometry/normals.h"
#include "geometry_fixtures.h"

namespace mavok {
namespace {

using geometry_test::Scene;

// Keeps the arena, workers, block and error alive together so that the block's storage stays valid
// while a test reads it.
struct Normals {
    Arena arena;
    GeometryWorkers w;
    NormalsBlock block;
    Error err;

    // The `element` argument only carries the element type E; conn.size() / n gives the element
    // count.
    Normals(const std::vector<double>& rows, const std::vector<std::uint64_t>& conn, std::uint64_t n,
            const std::vector<std::uint64_t>& kept, std::uint8_t type, std::uint64_t workers, auto element) {
        using E = decltype(element);
        w = geometry_test::workers(workers);
        const NormalsInput in{&arena, &w, rows.data(), conn.data(), conn.size() / n, kept.data(), kept.size()};
        err = computeNormals<E>(in, type, block);
    }
    // Component c of the normal at node j of kept slot k.
    double at(std::uint64_t k, int c, unsigned j) const { return block.normals.at(k, c, j); }
};

std::vector<std::uint64_t> allElements(std::uint64_t count) {
    std::vector<std::uint64_t> k(count);
    for (std::uint64_t i = 0; i < count; ++i) k[i] = i;
    return k;
}

template <class E>
class NormalsEveryType : public ::testing::Test {};
using AllTypes = ::testing::Types<Tri3Element, Tri6Element, Quad4Element, Quad8Element, Quad9Element>;
TYPED_TEST_SUITE(NormalsEveryType, AllTypes);

TYPED_TEST(NormalsEveryType, FlatCounterClockwisePlatesFacePlusZ) {
    Scene s = Scene::grid<TypeParam>(3, 2, 0.5);
    // Only z is changed, so every element still faces +z and both normal types must give (0, 0,
    // 1).
    for (std::size_t i = 2; i < s.coords.size(); i += 3) s.coords[i] = 7;  // the plane z = 7
    const auto kept = allElements(s.mesh.element_count);
    for (std::uint8_t type : {1, 2}) {
        Normals n(s.coords, s.conn, TypeParam::kNodes, kept, type, 3, TypeParam{});
        ASSERT_EQ(n.err, Error::None);
        ASSERT_EQ(n.block.present, 1);
        ASSERT_EQ(n.block.element_index_len, kept.size());
        for (std::uint64_t k = 0; k < kept.size(); ++k) {
            // The kept list is the identity here, so slot k maps back to element k.
            EXPECT_EQ(n.block.element_index[k], k);
            for (unsigned j = 0; j < TypeParam::kNodes; ++j) {
                EXPECT_NEAR(n.at(k, 0, j), 0, 1e-15) << int(type) << " " << k << " " << j;
                EXPECT_NEAR(n.at(k, 1, j), 0, 1e-15);
                EXPECT_NEAR(n.at(k, 2, j), 1, 1e-15);
            }
        }
    }
}

TYPED_TEST(NormalsEveryType, NoneAndNoKeptElements) {
    Scene s = Scene::grid<TypeParam>(1, 1, 0.5);
    geometry_test::AllocationCounter counting;
    GeometryWorkers w = geometry_test::workers(2);
    // An empty kept list (null pointer, zero count) with a counting resource shows what is
    // allocated.
    NormalsInput in{&counting, &w, s.coords.data(), s.conn.data(), s.mesh.element_count, nullptr, 0};
    NormalsBlock b;
    ASSERT_EQ(computeNormals<TypeParam>(in, 0, b), Error::None);
    EXPECT_EQ(b.present, 0);
    // Type 0 must return before touching the allocator.
    EXPECT_EQ(counting.allocations, 0);
    for (std::uint8_t type : {1, 2}) {
        ASSERT_EQ(computeNormals<TypeParam>(in, type, b), Error::None);
        EXPECT_EQ(b.present, 1);
        // Even with nothing kept, types 1 and 2 publish a present block shaped [0, 3, nodes].
        EXPECT_EQ(b.normals.shape[0], 0u);
        EXPECT_EQ(b.normals.shape[1], 3u);
        EXPECT_EQ(b.normals.shape[2], TypeParam::kNodes);
        EXPECT_EQ(b.element_index_len, 0u);
    }
}

// Node 0 is shared by a unit triangle in z = 1 (raw normal (0, 0, 1)) and a
// larger tilted one (raw normal (0, 3, 3)); only the first is kept.
struct SharedNode {
    // Four nodes; node 3 sits at (0, -3, 4), so triangle 0-3-1 tilts and is larger. Summing (0, 0,
    // 1) and (0, 3, 3) at node 0 gives (0, 3, 4).
    std::vector<double> rows = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, -3, 4};
    std::vector<std::uint64_t> conn = {0, 1, 2, 0, 3, 1};
};

TEST(Normals, SmoothNormalsAreAreaWeightedOverCulledElementsToo) {
    SharedNode m;
    // Three nodes per element, only element 0 kept, type 2, two workers.
    Normals n(m.rows, m.conn, 3, {0}, 2, 2, Tri3Element{});
    ASSERT_EQ(n.err, Error::None);
    EXPECT_DOUBLE_EQ(n.at(0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(n.at(0, 1, 0), 0.6);  // (0, 3, 4) / 5
    EXPECT_DOUBLE_EQ(n.at(0, 2, 0), 0.8);
    // Node 2 belongs to the kept triangle alone.
    EXPECT_DOUBLE_EQ(n.at(0, 2, 2), 1);
    // Type 1 ignores the neighbour, so node 0 keeps the kept triangle's own (0, 0, 1).
    Normals flat(m.rows, m.conn, 3, {0}, 1, 2, Tri3Element{});
    EXPECT_DOUBLE_EQ(flat.at(0, 1, 0), 0);
    EXPECT_DOUBLE_EQ(flat.at(0, 2, 0), 1);
}

TEST(Normals, TriangleSumsSkipElementsThatCannotBeProjected) {
    // Triangle rows are pixel x, pixel y and depth. Elements with a node on
    // or behind the camera plane, or with a row that is not finite, would
    // put arbitrary vectors into their neighbours' sums.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {0.0, -2.0, 1e-12, nan, std::numeric_limits<double>::infinity()}) {
        SharedNode m;
        // Node 4 gets a bad depth, and triangle 0-4-2 also touches node 0; the unchanged 0.6 and
        // 0.8 show it adds nothing to the sum.
        m.rows.insert(m.rows.end(), {5, 5, bad});  // node 4
        m.conn.insert(m.conn.end(), {0, 4, 2});
        Normals n(m.rows, m.conn, 3, {0}, 2, 3, Tri3Element{});
        ASSERT_EQ(n.err, Error::None);
        EXPECT_DOUBLE_EQ(n.at(0, 1, 0), 0.6) << bad;
        EXPECT_DOUBLE_EQ(n.at(0, 2, 0), 0.8) << bad;
    }
    // A triangle whose x is not finite is skipped the same way.
    SharedNode m;
    m.rows.insert(m.rows.end(), {nan, 5, 2});
    m.conn.insert(m.conn.end(), {0, 4, 2});
    Normals n(m.rows, m.conn, 3, {0}, 2, 1, Tri3Element{});
    EXPECT_DOUBLE_EQ(n.at(0, 2, 0), 0.8);
}

TEST(Normals, DegenerateElementsGiveZero) {
    // Collinear nodes: parallel tangents.
    std::vector<double> rows = {0, 0, 1, 1, 1, 1, 2, 2, 1, 3, 3, 1};
    std::vector<std::uint64_t> conn = {0, 1, 2, 3};
    for (std::uint8_t type : {1, 2}) {
        Normals n(rows, conn, 4, {0}, type, 1, Quad4Element{});
        for (unsigned j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(n.at(0, c, j), 0) << int(type);
    }
}

TEST(Normals, CurvedQuad9NormalsVaryFromNodeToNode) {
    // One cell with h = 0.5, so x runs from -0.5 to 0.5 and the slope 2x changes sign across the
    // element.
    Scene s = Scene::grid<Quad9Element>(1, 1, 0.5, 1.0);  // z = x^2
    Normals n(s.coords, s.conn, 9, {0}, 1, 1, Quad9Element{});
    // Nodes 0 and 1 sit at x = -0.5 and x = 0.5: tilted opposite ways.
    EXPECT_GT(n.at(0, 0, 0), 0.5);
    EXPECT_LT(n.at(0, 0, 1), -0.5);
    // Node 8 is the centre, x = 0, where the slope is zero.
    EXPECT_NEAR(n.at(0, 0, 8), 0, 1e-15);
    for (unsigned j = 0; j < 9; ++j) {
        // Each normal must be normalised whatever its tilt.
        const double len = std::hypot(n.at(0, 0, j), n.at(0, 1, j), n.at(0, 2, j));
        EXPECT_NEAR(len, 1, 1e-15);
    }
}

}  // namespace
}  // namespace mavok
