/*
 * Tests checkSolution, which rates a candidate (xi, eta) for a sample and an element. It reports
 * how far the candidate lies outside the domain, the squared screen residual, |det J| and an ok
 * flag. Worked examples on a scaled element pin these numbers for each shape. Typed tests then
 * cover non-finite candidates, collapsed and NaN elements, and the edge of the domain tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/solution_check.h"
#include "solver/solver_fixtures.h"

namespace mavok {
namespace {

using solver_test::affineElement;
using solver_test::Element;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Passes the element's rows as spans to checkSolution for the given shape.
template <class Shape>
SolutionCheck check(const Element<Shape>& el, double sx, double sy, double xi, double eta) {
    return checkSolution<Shape>(sx, sy, el.xs(), el.ys(), el.ws(), xi, eta);
}

// x_i = 3 xi_i, y_i = 2 eta_i, w_i = 1: det J = 6 everywhere.
template <class Shape>
Element<Shape> scaled() {
    return affineElement<Shape>(3.0, 0.0, 0.0, 0.0, 2.0, 0.0);
}

TEST(SolutionCheck, Quad9Examples) {
    const auto el = scaled<Quad9Shape>();
    // Node (-1, -1) maps to exactly (-3, -2), so the residual is zero.
    const auto on = checkQuad9Solution(-3.0, -2.0, el.xs(), el.ys(), el.ws(), -1.0, -1.0);
    EXPECT_EQ(on.dom_violation, 0.0);
    EXPECT_EQ(on.resid2, 0.0);
    EXPECT_EQ(on.abs_jac_det, 6.0);
    EXPECT_EQ(on.ok, 1);

    const auto off = checkQuad9Solution(0.0, 0.0, el.xs(), el.ys(), el.ws(), 1.5, -2.0);
    EXPECT_EQ(off.dom_violation, 1.5);
    // (1.5, -2) maps to (4.5, -4), which gives 4.5^2 + 4^2 = 20.25 + 16 = 36.25 against the sample
    // (0, 0); the violation is 0.5 + 1 = 1.5.
    EXPECT_EQ(off.resid2, 36.25);
    EXPECT_EQ(off.abs_jac_det, 6.0);
    EXPECT_EQ(off.ok, 0);
}

TEST(SolutionCheck, Tri6CountsEachWayOutOfTheTriangle) {
    const auto el = scaled<Tri6Shape>();
    // (-0.1, 0.6) breaks only xi >= 0, by 0.1; (-0.1, -0.2) breaks both coordinate bounds, 0.1 +
    // 0.2 = 0.3.
    EXPECT_NEAR(check(el, 0.0, 0.0, -0.1, 0.6).dom_violation, 0.1, 1e-15);
    EXPECT_NEAR(check(el, 0.0, 0.0, -0.1, -0.2).dom_violation, 0.3, 1e-15);

    // On its own image but beyond the long edge: no residual, still refused.
    const auto beyond = checkTri6Solution(2.1, 1.4, el.xs(), el.ys(), el.ws(), 0.7, 0.7);
    EXPECT_NEAR(beyond.resid2, 0.0, 1e-20);
    // (0.7, 0.7) sums to 1.4, which is 0.4 past xi + eta <= 1.
    EXPECT_NEAR(beyond.dom_violation, 0.4, 1e-15);
    EXPECT_EQ(beyond.ok, 0);
}

TEST(SolutionCheck, Quad8ResidualBound) {
    const auto el = scaled<Quad8Shape>();
    // (0.5, 0.5) maps to (1.5, 1.0). A miss of 0.005 gives resid2 2.5e-5 and is accepted, and a
    // miss of 0.02 gives 4e-4 and is refused, so the residual bound lies between these.
    const auto near = checkQuad8Solution(1.5 + 0.005, 1.0, el.xs(), el.ys(), el.ws(), 0.5, 0.5);
    EXPECT_NEAR(near.resid2, 2.5e-5, 1e-12);
    EXPECT_EQ(near.ok, 1);
    const auto far = checkQuad8Solution(1.5 + 0.02, 1.0, el.xs(), el.ys(), el.ws(), 0.5, 0.5);
    EXPECT_NEAR(far.resid2, 4e-4, 1e-12);
    EXPECT_EQ(far.ok, 0);
}

template <class Shape>
class SolutionCheckAll : public ::testing::Test {};
using ShapeTypes = ::testing::Types<Quad9Shape, Quad8Shape, Tri6Shape>;
TYPED_TEST_SUITE(SolutionCheckAll, ShapeTypes);

// Any infinite or NaN coordinate gives an infinite violation and residual, a zero determinant and
// a refusal.
TYPED_TEST(SolutionCheckAll, NonFiniteCandidatesAreRefusedWholesale) {
    const auto el = scaled<TypeParam>();
    for (const auto& [xi, eta] : {std::pair{kInf, 0.2}, std::pair{0.2, kNaN}, std::pair{-kInf, kNaN}}) {
        const auto c = check(el, 0.1, 0.1, xi, eta);
        EXPECT_EQ(c.dom_violation, kInf);
        EXPECT_EQ(c.resid2, kInf);
        EXPECT_EQ(c.abs_jac_det, 0.0);
        EXPECT_EQ(c.ok, 0);
    }
}

TYPED_TEST(SolutionCheckAll, DegenerateOrPoisonedElementsAreRefused) {
    Element<TypeParam> point;
    point.x.fill(4.0);
    point.y.fill(1.0);
    point.w.fill(1.0);
    // The sample is the single point every node projects to, so the residual is zero, but |det J|
    // is 0 and the candidate is refused.
    const auto c = check(point, 4.0, 1.0, 0.25, 0.25);
    EXPECT_EQ(c.resid2, 0.0);
    EXPECT_EQ(c.abs_jac_det, 0.0);
    EXPECT_EQ(c.ok, 0);

    auto poisoned = scaled<TypeParam>();
    poisoned.y[1] = kNaN;
    // One NaN node coordinate makes the residual and determinant NaN, and the candidate is
    // refused.
    const auto p = check(poisoned, 0.0, 0.0, 0.25, 0.25);
    EXPECT_TRUE(std::isnan(p.resid2));
    EXPECT_TRUE(std::isnan(p.abs_jac_det));
    EXPECT_EQ(p.ok, 0);
}

// A point on its own image is accepted just inside the domain tolerance and
// refused just beyond it.
TYPED_TEST(SolutionCheckAll, DomainToleranceDecidesAcceptance) {
    const auto el = scaled<TypeParam>();
    // Each sample is the exact image of its candidate (x = 3 xi, y = 2 * 0.15 = 0.3). An overshoot
    // of 0.5e-5 passes and one of 2e-5 fails, so the domain tolerance lies between them.
    const double inside = TypeParam::kNodes == 6 ? -0.5e-5 : 1.0 + 0.5e-5;
    const double outside = TypeParam::kNodes == 6 ? -2e-5 : 1.0 + 2e-5;
    EXPECT_EQ(check(el, 3.0 * inside, 0.3, inside, 0.15).ok, 1);
    EXPECT_EQ(check(el, 3.0 * outside, 0.3, outside, 0.15).ok, 0);
}

}  // namespace
}  // namespace mavok
