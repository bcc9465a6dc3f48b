/*
 * Checks the set-up of a three-edge rasterising record from double vertices in 16.16 fixed point:
 * the edge values at a box's first sample, their per-column and per-row increments, twice the area
 * and the subsample step. Each typed test runs once per wide-integer arithmetic: the portable one
 * always, and the native 128-bit one when MAVOK_HAVE_NATIVE_INT128 is defined. A refused triangle
 * is recognised by the whole record matching a value-initialised one. Two final tests hold the
 * portable arithmetic, and the set-ups built on it, to the native results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "solver/tri3_fixed_edges.h"
#include "solver/wide_int.h"

namespace mavok {
namespace {

// The i64 and u64 extremes feed box origins and extents in the overflow cases below.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Inputs of one set-up call. The defaults give one sample per pixel and a box from column 0, row 0
// to last column 7 and last row 3, which is the 8 x 4 box of kRight.
struct Args {
    double xs[3];
    double ys[3];
    // s is the number of samples per pixel along each axis; the tests below accept only powers of
    // two from 1 to 32768.
    std::uint64_t s = 1;
    std::int64_t first_col = 0, first_row = 0;
    std::uint64_t last_col = 7, last_row = 3;
};

// The triangle (0, 0), (0, 4), (4, 0) pixels over a 8 x 4 sample box.
constexpr Args kRight = {{0.0, 0.0, 4.0}, {0.0, 4.0, 0.0}};

// Builds a record with a chosen wide arithmetic, so the same inputs can run through either one.
template <class Wide>
Tri3FixedEdges setup(const Args& a) {
    Tri3FixedEdges r;
    setupTri3FixedEdgesWith<Wide>(r, a.xs, a.ys, a.s, a.first_col, a.first_row, a.last_col, a.last_row);
    return r;
}

// True only when every field equals a value-initialised record. inv_area2 must also be +0.0, since
// -0.0 == 0.0 would pass the equality alone.
bool refused(const Tri3FixedEdges& r) {
    const Tri3FixedEdges zero{};
    return r.valid == 0 && r.edge == zero.edge && r.col_inc == zero.col_inc && r.row_inc == zero.row_inc &&
           r.area2 == 0 && std::signbit(r.inv_area2) == false && r.inv_area2 == 0.0 && r.inside_tol == 0 &&
           r.subpx_step == 0;
}

// Barycentric weight E_i / 2A of vertex i at the first sample.
double weight(const Tri3FixedEdges& r, int i) { return static_cast<double>(r.edge[i]) / static_cast<double>(r.area2); }

template <class Wide>
class FixedEdges : public ::testing::Test {};
#ifdef MAVOK_HAVE_NATIVE_INT128
using WideTypes = ::testing::Types<WideIntPortable, WideIntNative>;
#else
using WideTypes = ::testing::Types<WideIntPortable>;
#endif
TYPED_TEST_SUITE(FixedEdges, WideTypes);

TYPED_TEST(FixedEdges, RightTriangleRecord) {
    // In 16.16 each leg is 4 · 2^16 = 2^18, so twice the area is 2^36 and the edge growing along x
    // steps by 4 · 2^16 · 2^16 = 2^34 per column. The first sample is the pixel centre (0.5, 0.5),
    // where vertex 0 weighs 1 − 0.5/4 − 0.5/4 = 0.75, i.e. 3 · 2^34 out of 2^36.
    const auto r = setup<TypeParam>(kRight);
    ASSERT_EQ(r.valid, 1);
    EXPECT_EQ(r.edge, (std::array<std::int64_t, 3>{51539607552, 8589934592, 8589934592}));
    EXPECT_EQ(r.col_inc, (std::array<std::int64_t, 3>{-17179869184, 0, 17179869184}));
    EXPECT_EQ(r.row_inc, (std::array<std::int64_t, 3>{-17179869184, 17179869184, 0}));
    EXPECT_EQ(r.area2, 68719476736);
    EXPECT_EQ(r.inv_area2, std::ldexp(1.0, -36));
    EXPECT_EQ(r.inside_tol, 69);
    EXPECT_EQ(r.subpx_step, 65536u);
    EXPECT_EQ(weight(r, 0), 0.75);
    EXPECT_EQ(weight(r, 1), 0.125);
    EXPECT_EQ(weight(r, 2), 0.125);
}

TYPED_TEST(FixedEdges, OppositeWindingIsNormalised) {
    // Swapping vertices 1 and 2 reverses the winding. The record keeps area2 positive and the edge
    // values unchanged, and entries 1 and 2 of the increments trade places because vertex 1 now
    // lies on the x axis.
    Args swapped = {{0.0, 4.0, 0.0}, {0.0, 0.0, 4.0}};
    const auto r = setup<TypeParam>(swapped);
    ASSERT_EQ(r.valid, 1);
    EXPECT_EQ(r.edge, (std::array<std::int64_t, 3>{51539607552, 8589934592, 8589934592}));
    EXPECT_EQ(r.col_inc, (std::array<std::int64_t, 3>{-17179869184, 17179869184, 0}));
    EXPECT_EQ(r.row_inc, (std::array<std::int64_t, 3>{-17179869184, 0, 17179869184}));
    EXPECT_EQ(r.area2, 68719476736);
    EXPECT_EQ(r.inside_tol, 69);

    // A sliver whose 16.16 vertices turn its small positive area negative.
    const Args sliver = {{0.0, 1000.0, 500.0}, {0.0, 1.4 / 65536, 0.6 / 65536}};
    ASSERT_GT((sliver.xs[2] - sliver.xs[0]) * (sliver.ys[1] - sliver.ys[0]) -
                  (sliver.xs[1] - sliver.xs[0]) * (sliver.ys[2] - sliver.ys[0]),
              1e-6);
    // Rounded to nearest, both y values become one 16.16 unit, so the fixed cross product is 500 ·
    // 2^16 − 1000 · 2^16 = −500 · 2^16, and the record must store its magnitude.
    const auto s = setup<TypeParam>(sliver);
    ASSERT_EQ(s.valid, 1);
    EXPECT_EQ(s.area2, 500 * 65536);
    // The three edge values at any point sum to twice the area, so the first-sample values must
    // add up to the normalised area2.
    EXPECT_EQ(s.edge[0] + s.edge[1] + s.edge[2], s.area2);
}

TYPED_TEST(FixedEdges, SubSamplingAndHaloBoxes) {
    Args half = kRight;
    // Two samples per pixel halve the step to 32768 and the increments to 2^33, while area2 is
    // unchanged. The first sample moves to (0.25, 0.25), where vertices 1 and 2 weigh 0.25/4 =
    // 1/16.
    half.s = 2;
    const auto r2 = setup<TypeParam>(half);
    ASSERT_EQ(r2.valid, 1);
    EXPECT_EQ(r2.subpx_step, 32768u);
    EXPECT_EQ(r2.col_inc, (std::array<std::int64_t, 3>{-8589934592, 0, 8589934592}));
    EXPECT_EQ(r2.row_inc, (std::array<std::int64_t, 3>{-8589934592, 8589934592, 0}));
    EXPECT_EQ(r2.area2, 68719476736);
    EXPECT_EQ(weight(r2, 0), 7.0 / 8);
    EXPECT_EQ(weight(r2, 1), 1.0 / 16);
    EXPECT_EQ(weight(r2, 2), 1.0 / 16);

    Args halo = kRight;
    // A box starting three pixels early puts the first sample at (−2.5, −2.5). There vertices 1
    // and 2 weigh −2.5/4 = −5/8 and vertex 0 weighs 1 + 5/4 = 9/4, while the increments do not
    // depend on the origin.
    halo.first_col = halo.first_row = -3;
    const auto rh = setup<TypeParam>(halo);
    ASSERT_EQ(rh.valid, 1);
    EXPECT_EQ(weight(rh, 0), 9.0 / 4);
    EXPECT_EQ(weight(rh, 1), -5.0 / 8);
    EXPECT_EQ(weight(rh, 2), -5.0 / 8);
    EXPECT_EQ(rh.col_inc, setup<TypeParam>(kRight).col_inc);
    EXPECT_EQ(rh.row_inc, setup<TypeParam>(kRight).row_inc);
}

TYPED_TEST(FixedEdges, OnlyPowersOfTwoUpTo32768Subsample) {
    // Every power of two up to 32768 sets up, with a step of 65536 / s, which is 2 at s = 32768.
    for (std::uint64_t s = 1; s <= 32768; s *= 2) {
        Args a = kRight;
        a.s = s;
        const auto r = setup<TypeParam>(a);
        EXPECT_EQ(r.valid, 1) << s;
        EXPECT_EQ(r.subpx_step, 65536 / s) << s;
    }
    // Zero, non-powers of two and powers from 65536 upward are all refused.
    for (std::uint64_t s : {0ull, 3ull, 6ull, 12ull, 65536ull, 65537ull, 1ull << 63}) {
        Args a = kRight;
        a.s = s;
        EXPECT_TRUE(refused(setup<TypeParam>(a))) << s;
    }
}

TYPED_TEST(FixedEdges, UnrepresentableTrianglesAreRefused) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Worked bounds: 1.5e14 · 2^16 ≈ 9.8e18 exceeds 2^63 ≈ 9.22e18. Legs of 50000 give twice the
    // area as 50000² · 2^32 ≈ 1.07e19, also past 2^63.
    const Args cases[] = {
        {{0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}},    // collinear
        {{0.0, 0.0, nan}, {0.0, 4.0, 0.0}},    // NaN coordinate
        {{0.0, 0.0, 4.0}, {0.0, -inf, 0.0}},   // infinite coordinate
        {{0.0, 0.0, 1.5e14}, {0.0, 4.0, 0.0}}, // beyond the 16.16 range
        {{0.0, 0.0, 50000.0}, {0.0, 50000.0, 0.0}},  // twice the area reaches 2^63
    };
    for (const Args& a : cases) EXPECT_TRUE(refused(setup<TypeParam>(a))) << a.xs[2] << ", " << a.ys[1];

    // Legs of 40000 give 40000² · 2^32 ≈ 6.87e18, still below 2^63, so the record is built.
    const Args big = {{0.0, 0.0, 40000.0}, {0.0, 40000.0, 0.0}};
    EXPECT_EQ(setup<TypeParam>(big).valid, 1);
}

// Every edge value of the box must fit an i64. For the right triangle:
// edge 2 (E = 2^33, +2^34 per column) leaves the range at column offset 2^29,
// edge 1 likewise over rows, and edge 0 (E = 3 * 2^34, -2^34 per column and
// per row) at the far corner once columns + rows exceed 2^29 + 3.
TYPED_TEST(FixedEdges, BoxCornersBoundTheRecord) {
    // Each pair straddles one overflow bound from the comment above: one step inside it is
    // accepted and the next is refused.
    struct Row { std::uint64_t last_col, last_row; bool valid; };
    const Row rows[] = {
        {(1ull << 29) - 1, 3, true},
        {1ull << 29, 3, false},
        {3, (1ull << 29) - 1, true},
        {3, 1ull << 29, false},
        {(1ull << 28) + 1, (1ull << 28) + 1, true},
        {(1ull << 28) + 2, (1ull << 28) + 2, false},
    };
    for (const Row& row : rows) {
        Args a = kRight;
        a.last_col = row.last_col;
        a.last_row = row.last_row;
        // For (2^29 − 1, 3), edge 2 at the last column is 2^33 + (2^29 − 1) · 2^34 = 2^63 − 2^33,
        // which is inside, while one column more gives 2^63 + 2^33. For (2^28 + 1)² the offsets
        // sum to 2^29 + 2, so edge 0 ends at −2^63 + 2^34.
        const auto r = setup<TypeParam>(a);
        if (row.valid)
            EXPECT_EQ(r.valid, 1) << row.last_col << " x " << row.last_row;
        else
            EXPECT_TRUE(refused(r)) << row.last_col << " x " << row.last_row;
    }
}

// Vertices near the camera plane project to enormous pixel coordinates; the
// set-up must refuse them without ever overflowing (the sanitizer build
// checks the native path).
TYPED_TEST(FixedEdges, ExtremeInputsAreRefusedWithoutOverflow) {
    const double edge_of_range = 1.4e14;  // * 65536 is just below 2^63
    // The cases put vertices at the edge of the 16.16 range, box origins at or scaled to the i64
    // extremes, and box extents up to the u64 maximum; each must come back refused.
    const Args cases[] = {
        {{edge_of_range, -edge_of_range, 0.0}, {-edge_of_range, edge_of_range, 1.0}},
        {{edge_of_range, edge_of_range, edge_of_range - 1}, {edge_of_range, -edge_of_range, 0.0}},
        {{1e14, 1e14 + 1, 1e14}, {1e14, 1e14, 1e14 + 1}, 1, kMin64 / 65536, kMin64 / 65536, 7, 3},
        {{0.0, 0.0, 4.0}, {0.0, 4.0, 0.0}, 1, kMax64, kMin64, kMaxU64, kMaxU64},
        {{0.0, 0.0, 4.0}, {0.0, 4.0, 0.0}, 1, kMin64, kMax64, 7, 3},
        {{-edge_of_range, edge_of_range, 0.0}, {0.0, 0.0, edge_of_range}, 2, 0, 0, kMaxU64, kMaxU64},
        {{-edge_of_range, edge_of_range, -edge_of_range}, {-edge_of_range, -edge_of_range, edge_of_range}},
        // A diagonal sliver: increments near 2^62 along both axes of one edge.
        {{0.0, 0x1p30, 0x1p30}, {0.0, 0x1p30, 0x1p30 + 0x1p-16}, 1, 0, 0, kMaxU64, kMaxU64},
    };
    for (const Args& a : cases) EXPECT_TRUE(refused(setup<TypeParam>(a)));
}

// The non-template entry point must give the same record as setup<WideInt>.
TEST(FixedEdgesEntry, UsesTheDefaultArithmetic) {
    Tri3FixedEdges r;
    setupTri3FixedEdges(r, kRight.xs, kRight.ys, 1, 0, 0, 7, 3);
    const auto want = setup<WideInt>(kRight);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.edge, want.edge);
    EXPECT_EQ(r.area2, want.area2);
}

#ifdef MAVOK_HAVE_NATIVE_INT128
// The portable words against the native type at the extremes that the
// set-up reaches.
TEST(WideInt, PortableArithmeticMatchesNative) {
    // Operands include 0, ±1, both i64 extremes and mixed bit patterns, so the pairings carry
    // across the 64-bit words with both signs.
    const std::int64_t values[] = {0, 1, -1, 2, -3, 65536, kMax64, kMin64, kMin64 + 1, 0x1234'5678'9ABC'DEF0,
                                   -0x0FED'CBA9'8765'4321};
    // Two wide values agree when both their low and high 64-bit words match.
    const auto same = [](WideIntPortable p, WideIntNative n) { return p.low() == n.low() && p.high() == n.high(); };
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            const auto pa = WideIntPortable::mul(a, b);
            const auto na = WideIntNative::mul(a, b);
            EXPECT_TRUE(same(pa, na)) << a << " * " << b;
            const auto ub = static_cast<std::uint64_t>(a);
            // The same product with the first operand reinterpreted as unsigned, so kMin64 becomes
            // 2^63 and −1 becomes 2^64 − 1.
            EXPECT_TRUE(same(WideIntPortable::mul(ub, b), WideIntNative::mul(ub, b))) << ub << " * " << b;
            EXPECT_TRUE(same(pa - WideIntPortable(a), na - WideIntNative(a)));
            EXPECT_TRUE(same(-pa + WideIntPortable(b), -na + WideIntNative(b)));
            // The range predicates and the sign must also agree on every product in the grid.
            EXPECT_EQ(pa.fitsI64(), na.fitsI64());
            EXPECT_EQ(pa.fitsI65(), na.fitsI65());
            EXPECT_EQ(pa.isNegative(), na.isNegative());
        }
    }
}

// Both arithmetics give the same record for triangles from the ordinary to
// the absurd, valid and refused alike.
TEST(WideInt, PortableAndNativeSetUpsAgree) {
    // A fixed seed keeps the 20000 triangles the same on every run.
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> decade(0, 15);
    int valid = 0, refusals = 0;
    for (int n = 0; n < 20000; ++n) {
        Args a{};
        // Scales run from 1 to 10^15, so the larger triangles reach past the 16.16 range.
        const double scale = std::pow(10.0, decade(rng));
        const double cx = unit(rng) * scale, cy = unit(rng) * scale;
        for (int i = 0; i < 3; ++i) {
            // Every third triangle is shrunk a millionfold about its centre, giving slivers and
            // degenerate cases at each scale.
            a.xs[i] = cx + unit(rng) * scale * (n % 3 == 0 ? 1e-6 : 1.0);
            a.ys[i] = cy + unit(rng) * scale * (n % 3 == 0 ? 1e-6 : 1.0);
        }
        // s cycles through 2^0 to 2^15, all of them accepted subsample factors.
        a.s = std::uint64_t{1} << (n % 16);
        const auto s = static_cast<double>(a.s);
        // The box starts at the centre's sample index, clamped to ±9e18 so the double converts to
        // i64 without leaving its range.
        a.first_col = static_cast<std::int64_t>(std::floor(std::clamp(cx * s, -9e18, 9e18)));
        a.first_row = static_cast<std::int64_t>(std::floor(std::clamp(cy * s, -9e18, 9e18)));
        // Every 7th column extent and every 11th row extent is a full 64-bit random value, which
        // drives box-overflow refusals.
        a.last_col = n % 7 == 0 ? rng() : rng() % 4096;
        a.last_row = n % 11 == 0 ? rng() : rng() % 4096;
        const auto p = setup<WideIntPortable>(a), q = setup<WideIntNative>(a);
        ASSERT_EQ(p.valid, q.valid) << n;
        EXPECT_EQ(p.edge, q.edge);
        EXPECT_EQ(p.col_inc, q.col_inc);
        EXPECT_EQ(p.row_inc, q.row_inc);
        EXPECT_EQ(p.area2, q.area2);
        EXPECT_EQ(p.inside_tol, q.inside_tol);
        valid += p.valid;
        refusals += !p.valid;
    }
    // Both outcomes must occur often, so the agreement covers valid and refused records alike.
    EXPECT_GT(valid, 1000);
    EXPECT_GT(refusals, 1000);
}
#endif

}  // namespace
}  // namespace mavok
