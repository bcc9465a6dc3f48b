/*
 * Tests the shape functions behind the inverse-mapping solvers for Quad9, Quad8 and Tri6. It
 * checks that they interpolate exactly at the nodes, sum to one, and have derivatives that agree
 * with their values. Fixed values pin the node centres and extrapolation outside the domain. The
 * exact floating-point grouping of every value and first derivative is pinned with EXPECT_EQ,
 * because the solvers' bit-for-bit agreement rests on it. It also covers domainViolation,
 * including NaN input, and how LaneMask reads its per-lane words.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "core/lanes.h"
#include "solver/shape_functions.h"
#include "solver/solver_fixtures.h"

namespace mavok {
namespace {

using solver_test::nodeCoords;

// Typed suite: each TYPED_TEST below runs for all three shapes.
template <class Shape>
class ShapeFunctions : public ::testing::Test {};
using ShapeTypes = ::testing::Types<Quad9Shape, Quad8Shape, Tri6Shape>;
TYPED_TEST_SUITE(ShapeFunctions, ShapeTypes);

// Points inside, on the boundary and well outside the reference domains.
constexpr std::pair<double, double> kProbePoints[] = {
    {0.0, 0.0}, {0.3, -0.7}, {-0.9, 0.45}, {1.0, 1.0}, {0.2, 0.2}, {1.5, -2.0}, {-3.25, 2.5}, {0.77, 0.11}};

// Exact equality: at node j, N_j is 1.0 and every other N_i is 0.0, with no rounding allowed.
TYPED_TEST(ShapeFunctions, NodesInterpolateExactly) {
    constexpr int n = TypeParam::kNodes;
    for (int node = 0; node < n; ++node) {
        const auto [xi, eta] = nodeCoords<TypeParam>(node);
        const auto s = evalShape<TypeParam>(xi, eta);
        for (int i = 0; i < n; ++i) EXPECT_EQ(s.n[i], i == node ? 1.0 : 0.0) << "node " << node << ", N_" << i;
    }
}

// Partition of unity, also at probe points far outside the domain, such as (-3.25, 2.5).
TYPED_TEST(ShapeFunctions, ValuesSumToOneAndDerivativesToZero) {
    for (const auto& [xi, eta] : kProbePoints) {
        const auto s = evalShape<TypeParam>(xi, eta);
        double sum = 0.0, sum_dxi = 0.0, sum_deta = 0.0;
        for (int i = 0; i < TypeParam::kNodes; ++i) {
            sum += s.n[i];
            sum_dxi += s.dxi[i];
            sum_deta += s.deta[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-13) << xi << ", " << eta;
        EXPECT_NEAR(sum_dxi, 0.0, 1e-13) << xi << ", " << eta;
        EXPECT_NEAR(sum_deta, 0.0, 1e-13) << xi << ", " << eta;
    }
}

// The derivatives are those of the values: central differences of these
// polynomials (degree 4 at most) are accurate to about h^2.
TYPED_TEST(ShapeFunctions, DerivativesMatchTheValues) {
    // With h = 1e-5 the truncation error is of order h^2 times the third derivative, and the
    // rounding of the difference is of order 1e-16 / h; a tolerance of 1e-7 covers both.
    constexpr double h = 1e-5;
    for (const auto& [xi, eta] : kProbePoints) {
        const auto s = evalShape<TypeParam>(xi, eta);
        const auto xp = evalShape<TypeParam>(xi + h, eta), xm = evalShape<TypeParam>(xi - h, eta);
        const auto ep = evalShape<TypeParam>(xi, eta + h), em = evalShape<TypeParam>(xi, eta - h);
        for (int i = 0; i < TypeParam::kNodes; ++i) {
            EXPECT_NEAR(s.dxi[i], (xp.n[i] - xm.n[i]) / (2 * h), 1e-7) << "node " << i << " at " << xi << ", " << eta;
            EXPECT_NEAR(s.deta[i], (ep.n[i] - em.n[i]) / (2 * h), 1e-7) << "node " << i << " at " << xi << ", " << eta;
        }
    }
}

// At the Quad8 centre the four corners give -0.25 and the four mid-edges 0.5, which sums to 1. At
// the Tri6 centroid the values are -1/9 and 4/9, compared within 1e-15 because 1/3 is not exact in
// binary.
TEST(ShapeFunctionValues, CentresAndExtrapolation) {
    const auto q8 = evalShapeQuad8(0.0, 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q8.n[i], -0.25);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(q8.n[i], 0.5);

    const auto q9 = evalShapeQuad9(0.0, 0.0);
    EXPECT_EQ(q9.n[8], 1.0);

    const auto t6 = evalShapeTri6(1.0 / 3.0, 1.0 / 3.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t6.n[i], -1.0 / 9.0, 1e-15);
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(t6.n[i], 4.0 / 9.0, 1e-15);

    // Outside the square nothing is clamped: L+(1.5) L-(-1) = 1.875 * 1.
    const auto out = evalShapeQuad9(1.5, -1.0);
    // n[4] is the mid-edge node (0, -1): L0(1.5) * L-(-1) = (1 - 2.25) * 1 = -1.25.
    EXPECT_EQ(out.n[1], 1.875);
    EXPECT_EQ(out.n[4], -1.25);
}

// At (0.25, 0.5) every entry of the closed-form table is exact in binary, so EXPECT_EQ is used;
// for example dN_3/dxi = 4 * (1 - 0.5 - 0.5) = 0.
TEST(ShapeFunctionValues, Tri6DerivativeTable) {
    const double xi = 0.25, eta = 0.5;
    const auto s = evalShapeTri6(xi, eta);
    const double dxi[6] = {4 * xi + 4 * eta - 3, 4 * xi - 1, 0, 4 * (1 - 2 * xi - eta), 4 * eta, -4 * eta};
    const double deta[6] = {4 * xi + 4 * eta - 3, 0, 4 * eta - 1, -4 * xi, 4 * xi, 4 * (1 - xi - 2 * eta)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.dxi[i], dxi[i]) << i;
        EXPECT_EQ(s.deta[i], deta[i]) << i;
    }
}

// The solvers' results depend on the grouping of each value, not just on
// the polynomial. Pin the written forms of a corner at scattered points.
TEST(ShapeFunctionValues, CornerFormsKeepTheirGrouping) {
    // Each expected value uses the same parentheses as the library formula, so a change in
    // evaluation order that changes rounding fails here.
    for (const auto& [xi, eta] : kProbePoints) {
        const double q8 = ((1 + xi) + eta) * (((1 - xi) * -0.25) * (1 - eta));
        EXPECT_EQ(evalShapeQuad8(xi, eta).n[0], q8) << xi << ", " << eta;
        const double q8_2 = ((1 - xi) - eta) * (((1 + xi) * -0.25) * (1 + eta));
        EXPECT_EQ(evalShapeQuad8(xi, eta).n[2], q8_2) << xi << ", " << eta;
        const double q9 = (((xi - 1) * xi) * 0.5) * (((eta - 1) * eta) * 0.5);
        EXPECT_EQ(evalShapeQuad9(xi, eta).n[0], q9) << xi << ", " << eta;
        const double l = (1 - xi) - eta;
        EXPECT_EQ(evalShapeTri6(xi, eta).n[0], l * (2 * l - 1)) << xi << ", " << eta;
    }
}

// Every value and first derivative in the grouping that the solvers'
// bit-exact results rest on, written out node by node: (N, dN/dxi, dN/deta).
using Forms = std::array<std::array<double, 3>, 9>;

// Quad9 is a tensor product of 1D quadratic Lagrange factors for the nodes at -1, 0 and 1 (lm, l0,
// lp), with their derivatives (dm, d0, dp). Nodes follow nodeCoords order: corners, mid-edges,
// then the centre.
Forms quad9Forms(double xi, double eta) {
    const auto lm = [](double t) { return ((t - 1) * t) * 0.5; };
    const auto l0 = [](double t) { return 1 - t * t; };
    const auto lp = [](double t) { return (t * 0.5) * (t + 1); };
    const auto dm = [](double t) { return t - 0.5; };
    const auto d0 = [](double t) { return -2 * t; };
    const auto dp = [](double t) { return t + 0.5; };
    // Value la*lb; d/dxi differentiates only the xi factor and d/deta only the eta factor.
    const auto node = [&](auto la, auto da, auto lb, auto db) {
        return std::array<double, 3>{la(xi) * lb(eta), da(xi) * lb(eta), la(xi) * db(eta)};
    };
    return {node(lm, dm, lm, dm), node(lp, dp, lm, dm), node(lp, dp, lp, dp), node(lm, dm, lp, dp),
            node(l0, d0, lm, dm), node(lp, dp, l0, d0), node(l0, d0, lp, dp), node(lm, dm, l0, d0),
            node(l0, d0, l0, d0)};
}

// bx and be are the bubble factors 1 - xi^2 and 1 - eta^2 of the Quad8 mid-edge nodes.
Forms quad8Forms(double xi, double eta) {
    const double bx = 1 - xi * xi, be = 1 - eta * eta;
    return {{
        {((1 + xi) + eta) * (((1 - xi) * -0.25) * (1 - eta)), (-0.25 * (1 - eta)) * (-2 * xi - eta),
         (-0.25 * (1 - xi)) * (-xi - 2 * eta)},
        {((1 - xi) + eta) * (((1 + xi) * -0.25) * (1 - eta)), (0.25 * (1 - eta)) * (2 * xi - eta),
         (-0.25 * (1 + xi)) * (xi - 2 * eta)},
        {((1 - xi) - eta) * (((1 + xi) * -0.25) * (1 + eta)), (0.25 * (1 + eta)) * (2 * xi + eta),
         (0.25 * (1 + xi)) * (xi + 2 * eta)},
        {((1 + xi) - eta) * (((1 - xi) * -0.25) * (1 + eta)), (-0.25 * (1 + eta)) * (-2 * xi + eta),
         (0.25 * (1 - xi)) * (-xi + 2 * eta)},
        {(bx * 0.5) * (1 - eta), (-xi) * (1 - eta), -0.5 * bx},
        {((1 + xi) * 0.5) * be, 0.5 * be, (-eta) * (1 + xi)},
        {(bx * 0.5) * (1 + eta), (-xi) * (1 + eta), 0.5 * bx},
        {((1 - xi) * 0.5) * be, -0.5 * be, (-eta) * (1 - xi)},
    }};
}

// l is the third barycentric coordinate; corner 0 has the same derivative d0 in both directions.
Forms tri6Forms(double xi, double eta) {
    const double l = (1 - xi) - eta, d0 = (4 * xi + 4 * eta) - 3;
    return {{
        {l * (2 * l - 1), d0, d0},
        {xi * (2 * xi - 1), 4 * xi - 1, 0},
        {eta * (2 * eta - 1), 0, 4 * eta - 1},
        {(4 * l) * xi, 4 * ((1 - 2 * xi) - eta), -4 * xi},
        {(4 * xi) * eta, 4 * eta, 4 * xi},
        {(4 * eta) * l, -4 * eta, 4 * ((1 - xi) - 2 * eta)},
    }};
}

// Compares every N, dN/dxi and dN/deta exactly at every probe point, for the shape's node count
// only.
template <class Shape>
void expectForms(Forms (*forms)(double, double)) {
    for (const auto& [xi, eta] : kProbePoints) {
        const auto s = evalShape<Shape>(xi, eta);
        const Forms want = forms(xi, eta);
        for (int i = 0; i < Shape::kNodes; ++i) {
            EXPECT_EQ(s.n[i], want[i][0]) << "N_" << i << " at " << xi << ", " << eta;
            EXPECT_EQ(s.dxi[i], want[i][1]) << "dN_" << i << "/dxi at " << xi << ", " << eta;
            EXPECT_EQ(s.deta[i], want[i][2]) << "dN_" << i << "/deta at " << xi << ", " << eta;
        }
    }
}

TEST(ShapeFunctionValues, ValuesAndDerivativesKeepTheirWrittenGrouping) {
    expectForms<Quad9Shape>(quad9Forms);
    expectForms<Quad8Shape>(quad8Forms);
    expectForms<Tri6Shape>(tri6Forms);
}

// Each expected violation is the sum of how far each bound is exceeded. The square at (1.5, -2)
// gives 0.5 + 1 = 1.5, and the triangle there gives 0 + 2 + 0 = 2 because its sum term 1.5 - 2 - 1
// is negative. A NaN term adds nothing: the square at (NaN, 2) gives 1.
TEST(ShapeFunctionValues, DomainViolationIsTheElementsOwnWithNanTermsCountingAsZero) {
    const double nan = std::nan("");
    struct Case {
        double xi, eta, square, triangle;
    };
    const Case cases[] = {
        {0.25, 0.5, 0.0, 0.0},
        {0.078125, 0.984375, 0.0, 0.0625},  // inside the square, past the hypotenuse
        {-0.25, -0.5, 0.0, 0.75},
        {1.5, -2.0, 1.5, 2.0},
        {nan, 2.0, 1.0, 0.0},  // the triangle's sum term is NaN too
        {nan, -0.5, 0.0, 0.5},
        {nan, nan, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xi) + ", " + std::to_string(c.eta));
        EXPECT_EQ(Quad9Shape::domainViolation(c.xi, c.eta), c.square);
        EXPECT_EQ(Quad8Shape::domainViolation(c.xi, c.eta), c.square);
        EXPECT_EQ(Tri6Shape::domainViolation(c.xi, c.eta), c.triangle);
    }
}

// Only bit 0 of each lane word marks the lane: 0xFFFE leaves lane 3 off. bits() packs lanes 5 and
// 7 into 0b1010'0000 = 0xA0, and fromBits gives the words back.
TEST(LaneMaskWords, OnlyBitZeroCounts) {
    LaneMask m;
    EXPECT_FALSE(m.any());
    m.word[3] = 0xFFFE;
    EXPECT_FALSE(m.active(3));
    EXPECT_FALSE(m.any());
    m.word[5] = 0x0001;
    m.word[7] = 0xFFFF;
    EXPECT_TRUE(m.active(5));
    EXPECT_TRUE(m.active(7));
    EXPECT_TRUE(m.any());
    EXPECT_EQ(m.bits(), 0xA0);
    EXPECT_EQ(LaneMask::fromBits(0xA0).bits(), 0xA0);
    EXPECT_TRUE(LaneMask::fromBits(0x01).active(0));
}

}  // namespace
}  // namespace mavok
