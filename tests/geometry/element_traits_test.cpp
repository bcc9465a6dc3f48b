#include <gtest/gtest.h>

#include "geometry/element_traits.h"

namespace mavok {
namespace {

template <class E>
class DerivativeTables : public ::testing::Test {};
using AllTypes = ::testing::Types<Tri3Element, Tri6Element, Quad4Element, Quad8Element, Quad9Element>;
TYPED_TEST_SUITE(DerivativeTables, AllTypes);

// The tables reproduce the derivatives of every polynomial the element
// interpolates exactly: constants, xi and eta everywhere, and the quadratic
// terms where the element is quadratic.
TYPED_TEST(DerivativeTables, ReproduceInterpolatedPolynomials) {
    using E = TypeParam;
    constexpr auto& t = E::kDerivatives;
    constexpr auto& p = E::kNatural;
    constexpr bool quadratic = E::kNodes >= 6;
    for (unsigned k = 0; k < E::kNodes; ++k) {
        double s[2][6] = {};
        for (unsigned i = 0; i < E::kNodes; ++i) {
            const double x = p[i][0], e = p[i][1];
            const double f[6] = {1, x, e, x * x, e * e, x * e};
            for (int m = 0; m < 6; ++m) {
                s[0][m] += t.dxi[k][i] * f[m];
                s[1][m] += t.deta[k][i] * f[m];
            }
        }
        const double x = p[k][0], e = p[k][1];
        EXPECT_DOUBLE_EQ(s[0][0] + 1, 1) << k;
        EXPECT_DOUBLE_EQ(s[1][0] + 1, 1) << k;
        EXPECT_DOUBLE_EQ(s[0][1], 1) << k;
        EXPECT_DOUBLE_EQ(s[0][2] + 1, 1) << k;
        EXPECT_DOUBLE_EQ(s[1][1] + 1, 1) << k;
        EXPECT_DOUBLE_EQ(s[1][2], 1) << k;
        // xi * eta is reproduced by every type but Tri3.
        if (E::kNodes != 3) {
            EXPECT_DOUBLE_EQ(s[0][5] + 1, e + 1) << k;
            EXPECT_DOUBLE_EQ(s[1][5] + 1, x + 1) << k;
        }
        if (quadratic) {
            EXPECT_DOUBLE_EQ(s[0][3] + 1, 2 * x + 1) << k;
            EXPECT_DOUBLE_EQ(s[1][4] + 1, 2 * e + 1) << k;
        }
    }
}

TEST(DerivativeTables, Quad9NodeZeroRow) {
    const double want[9] = {-1.5, -0.5, 0, 0, 2, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Quad9Element::kDerivatives.dxi[0][i], want[i]) << i;
}

}  // namespace
}  // namespace mavok
