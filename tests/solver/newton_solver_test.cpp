/*
 * Tests solveNewton8, which runs the Newton inverse mapping for eight lanes in lockstep and is run
 * here for each shape type. Each lane has a screen sample (sx, sy) and a seed, and all lanes share
 * the homogeneous node rows x, y and w. Each lane gets back its final (xi, eta), its residuals and
 * its iteration count, plus one bit in each of the convergence, iteration-limit and hit masks, and
 * the shape values at its final point. The main test rebuilds every lane with a scalar copy of the
 * algorithm that does the same fma operations in the same order, and it demands bit-equal results.
 * The other tests pin single outcomes: exact seeds, affine and collapsed elements, NaN lanes,
 * negated rows and the edge tolerances of the hit test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "solver/newton_solver.h"
#include "solver/solver_fixtures.h"

namespace mavok {
namespace {

using solver_test::affineElement;
using solver_test::curvedElement;
using solver_test::Element;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Result of one batched solve: solveNewton8 fills shape through its out parameter while it returns
// the batch.
template <class Shape>
struct Solve {
    NewtonBatch batch;
    ShapeValues<Shape::kNodes> shape;
};

// Passes the element's node rows as fixed-size spans, so every lane of one call sees the same
// element.
template <class Shape>
Solve<Shape> solve(const Element<Shape>& el, const LaneF64& sx, const LaneF64& sy, const LaneF64& seed_xi,
                   const LaneF64& seed_eta) {
    Solve<Shape> out;
    out.batch = solveNewton8<Shape>(sx, sy, el.xs(), el.ys(), el.ws(), seed_xi, seed_eta, out.shape);
    return out;
}

// Puts one value in every lane, for seeds or samples that all lanes share.
LaneF64 filled(double v) {
    LaneF64 a;
    a.fill(v);
    return a;
}

// Bit for bit, except that any NaN matches any NaN: payloads and signs of
// NaNs are not part of the result.
bool sameBits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One lane solved on its own, straight from the algorithm: the lockstep
// solver must give every lane exactly these numbers.
template <class Shape>
struct ReferenceLane {
    // f and g are the residuals at the last point that was evaluated; conv, limit and hit are the
    // lane's outcome flags.
    double xi, eta, f = 0, g = 0;
    int iters = 0;
    bool conv = false, limit = false, hit = false;
    std::array<double, Shape::kNodes> shape{};
};

// Scalar Newton iteration for one lane, at most 10 evaluations, with the convergence test made
// before each step. A lane that converges at once reports iters 1 and keeps its seed. A lane that
// stops on a small determinant has neither conv nor limit set. On the tenth step the point moves
// but is not evaluated again, so f, g and shape still belong to the point before that step.
template <class Shape>
ReferenceLane<Shape> referenceSolve(const Element<Shape>& el, double sx, double sy, double xi, double eta) {
    constexpr int n = Shape::kNodes;
    double d[n], e[n];
    for (int i = 0; i < n; ++i) {
        // d_i = sx*w_i - x_i rounded once, so F = sum N_i d_i = sx*W - X, which is zero where X/W
        // = sx; G likewise for y. The batched solver must form these in the same way for the bits
        // to agree.
        d[i] = std::fma(sx, el.w[i], -el.x[i]);
        e[i] = std::fma(sy, el.w[i], -el.y[i]);
    }
    ReferenceLane<Shape> r{xi, eta};
    for (int t = 1; t <= 10; ++t) {
        r.iters = t;
        const auto s = evalShape<Shape>(r.xi, r.eta);
        double f = 0, g = 0, w = 0, j11 = 0, j12 = 0, j21 = 0, j22 = 0;
        for (int i = 0; i < n; ++i) {
            f = std::fma(s.n[i], d[i], f);
            g = std::fma(s.n[i], e[i], g);
            w = std::fma(s.n[i], el.w[i], w);
            j11 = std::fma(s.dxi[i], d[i], j11);
            j12 = std::fma(s.deta[i], d[i], j12);
            j21 = std::fma(s.dxi[i], e[i], j21);
            j22 = std::fma(s.deta[i], e[i], j22);
        }
        r.f = f;
        r.g = g;
        r.shape = s.n;
        // The tolerance scales with |W|, and w != 0 keeps an all-zero element from converging.
        // Comparisons with NaN are false, so a NaN lane never converges here and never takes the
        // determinant break either, so it runs all 10 iterations.
        if (std::abs(f) <= std::abs(w) * 3e-11 && std::abs(g) <= std::abs(w) * 3e-11 && w != 0) {
            r.conv = true;
            break;
        }
        // Cramer's rule for J * delta = (f, g): delta_xi = (j22 f - j12 g) / det and delta_eta =
        // (j11 g - j21 f) / det.
        const double det = std::fma(j11, j22, -(j12 * j21));
        if (std::abs(det) <= 1e-12) break;
        const double inv = 1.0 / det;
        r.xi -= std::fma(j22, f, -(j12 * g)) * inv;
        r.eta -= std::fma(j11, g, -(j21 * f)) * inv;
        // The flag is recomputed on every step, so it stays set only when the tenth step is taken;
        // a lane that converges on its tenth evaluation leaves it false.
        r.limit = t == 10;
    }
    // Only a converged lane can hit; a lane that stopped on the limit or on a singular Jacobian is
    // never a hit, wherever it ended.
    r.hit = r.conv && Shape::isHit(r.xi, r.eta);
    return r;
}

// Typed suite: each TYPED_TEST below runs once for Quad9, Quad8 and Tri6.
template <class Shape>
class NewtonSolver : public ::testing::Test {};
using ShapeTypes = ::testing::Types<Quad9Shape, Quad8Shape, Tri6Shape>;
TYPED_TEST_SUITE(NewtonSolver, ShapeTypes);

// Random curved elements and samples: on the element, beyond its edges, far
// off it, a few poisoned lanes and a few elements flattened onto a line. Every lane must match its lone solve bit
// for bit, and every outcome must have been met.
TYPED_TEST(NewtonSolver, EveryLaneMatchesItsLoneSolveBitForBit) {
    // A fixed seed makes the 400 rounds the same on every run.
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int hits = 0, outside = 0, limits = 0, singular = 0;
    for (int round = 0; round < 400; ++round) {
        // Even rounds use mildly curved elements and odd rounds strongly curved ones.
        auto el = curvedElement<TypeParam>(rng, round % 2 == 0 ? 0.12 : 0.35);
        // Rounds 21, 71 and so on: with y_i = w_i every point projects to y = 1 exactly, so sy =
        // 1, every e_i is 0, and g, j21 and j22 vanish; det is then 0 and the lane ends singular
        // unless it has already converged.
        if (round % 50 == 21) el.y = el.w;
        LaneF64 sx, sy, seed_xi, seed_eta;
        for (int k = 0; k < kLanes; ++k) {
            // Lanes 0-3 sample on or just beyond the element, lanes 4-6 well beyond it and lane 7
            // far away, where Newton often fails.
            const double spread = k < 4 ? 1.1 : (k < 7 ? 2.5 : 40.0);
            const auto [px, py] = el.project(spread * u(rng), spread * u(rng));
            sx[k] = px;
            sy[k] = py;
            // Every third round draws random seeds per lane; the other rounds use the shape's
            // default seed.
            seed_xi[k] = round % 3 == 0 ? u(rng) : TypeParam::kSeedXi;
            seed_eta[k] = round % 3 == 0 ? u(rng) : TypeParam::kSeedEta;
        }
        // Rounds 7, 57 and so on get a NaN sample in lane 2, and rounds 9, 59 and so on an
        // infinite seed in lane 5.
        if (round % 50 == 7) sx[2] = kNaN;
        if (round % 50 == 9) seed_eta[5] = std::numeric_limits<double>::infinity();
        const auto got = solve(el, sx, sy, seed_xi, seed_eta);
        for (int k = 0; k < kLanes; ++k) {
            const auto ref = referenceSolve(el, sx[k], sy[k], seed_xi[k], seed_eta[k]);
            SCOPED_TRACE(::testing::Message() << "round " << round << " lane " << k);
            EXPECT_TRUE(sameBits(got.batch.xi[k], ref.xi));
            EXPECT_TRUE(sameBits(got.batch.eta[k], ref.eta));
            EXPECT_TRUE(sameBits(got.batch.resid_x[k], ref.f));
            EXPECT_TRUE(sameBits(got.batch.resid_y[k], ref.g));
            EXPECT_EQ(got.batch.iters[k], ref.iters);
            EXPECT_EQ((got.batch.conv_mask >> k) & 1, ref.conv ? 1 : 0);
            EXPECT_EQ((got.batch.iter_limit_mask >> k) & 1, ref.limit ? 1 : 0);
            EXPECT_EQ((got.batch.hit_mask >> k) & 1, ref.hit ? 1 : 0);
            // The batch's shape values must equal the reference's values at its last evaluated
            // point.
            for (int i = 0; i < TypeParam::kNodes; ++i) EXPECT_TRUE(sameBits(got.shape.node[i][k], ref.shape[i]));
            hits += ref.hit;
            outside += ref.conv && !ref.hit;
            limits += ref.limit;
            // Singular counts every lane that ended with neither convergence nor the limit.
            singular += !ref.conv && !ref.limit;
        }
    }
    // Each outcome must occur at least once, so the bit-for-bit comparisons covered every exit of
    // the iteration.
    EXPECT_GT(hits, 0);
    EXPECT_GT(outside, 0);
    EXPECT_GT(limits, 0);
    EXPECT_GT(singular, 0);
}

// Each seed is the preimage of its sample, so the first evaluation converges: iters is 1, the seed
// comes back unchanged and the shape values equal evalShape at the seed.
TYPED_TEST(NewtonSolver, ExactSeedsConvergeInTheFirstIteration) {
    std::mt19937_64 rng(7);
    const auto el = curvedElement<TypeParam>(rng);
    LaneF64 sx, sy, xi, eta;
    for (int k = 0; k < kLanes; ++k) {
        // All points lie inside: for Tri6 lane 7 is (0.7, 0.21), with sum 0.91; for the quads xi
        // runs from -0.9 to 0.85 and eta from 0.8 to -0.6, so every lane hits.
        xi[k] = TypeParam::kNodes == 6 ? 0.1 * k : -0.9 + 0.25 * k;
        eta[k] = TypeParam::kNodes == 6 ? 0.03 * k : 0.8 - 0.2 * k;
        const auto [px, py] = el.project(xi[k], eta[k]);
        sx[k] = px;
        sy[k] = py;
    }
    const auto got = solve(el, sx, sy, xi, eta);
    EXPECT_EQ(got.batch.conv_mask, 0xFF);
    EXPECT_EQ(got.batch.hit_mask, 0xFF);
    EXPECT_EQ(got.batch.iter_limit_mask, 0);
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_EQ(got.batch.iters[k], 1);
        EXPECT_EQ(got.batch.xi[k], xi[k]);
        EXPECT_EQ(got.batch.eta[k], eta[k]);
        const auto s = evalShape<TypeParam>(xi[k], eta[k]);
        for (int i = 0; i < TypeParam::kNodes; ++i) EXPECT_EQ(got.shape.node[i][k], s.n[i]);
    }
}

// The first step of an affine map lands on the solution.
TYPED_TEST(NewtonSolver, AffineElementsConvergeInTwoIterations) {
    // Nodes placed by an affine map with w = 2.5; quadratic shapes reproduce it exactly, so J is
    // constant and one step reaches the solution up to rounding. The second evaluation confirms
    // it, hence iters == 2.
    const auto el = affineElement<TypeParam>(30.0, 4.0, -7.0, -3.0, 22.0, 11.0, 2.5);
    LaneF64 sx, sy, want_xi, want_eta;
    for (int k = 0; k < kLanes; ++k) {
        want_xi[k] = TypeParam::kNodes == 6 ? 0.02 + 0.11 * k : -0.95 + 0.27 * k;
        want_eta[k] = TypeParam::kNodes == 6 ? 0.2 - 0.02 * k : 0.9 - 0.23 * k;
        const auto [px, py] = el.project(want_xi[k], want_eta[k]);
        sx[k] = px;
        sy[k] = py;
    }
    const auto got = solve(el, sx, sy, filled(TypeParam::kSeedXi), filled(TypeParam::kSeedEta));
    EXPECT_EQ(got.batch.conv_mask, 0xFF);
    EXPECT_EQ(got.batch.hit_mask, 0xFF);
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_EQ(got.batch.iters[k], 2) << k;
        // The step lands on the point only up to rounding, so the coordinates are compared within
        // 1e-12.
        EXPECT_NEAR(got.batch.xi[k], want_xi[k], 1e-12);
        EXPECT_NEAR(got.batch.eta[k], want_eta[k], 1e-12);
    }
}

// Nodes all in one place: the Jacobian vanishes, so every lane ends singular
// on its seed, except the lane whose sample is that place.
TYPED_TEST(NewtonSolver, DegenerateElementsEndSingular) {
    // Every node is (7.5, -4.5, 1.5), which projects to (5, -3); the shape derivatives sum to
    // nearly zero, so det stays within the 1e-12 cut.
    Element<TypeParam> point;
    point.x.fill(5.0 * 1.5);
    point.y.fill(-3.0 * 1.5);
    point.w.fill(1.5);
    LaneF64 sx = filled(1.0), sy = filled(2.0), seed_xi, seed_eta;
    for (int k = 0; k < kLanes; ++k) {
        seed_xi[k] = 0.1 * k;
        seed_eta[k] = 0.05 * k;
    }
    // For lane 6, d_i = 5*1.5 - 7.5 = 0 and e_i = -3*1.5 + 4.5 = 0, so f = g = 0 with W = 1.5 and
    // it converges at once.
    sx[6] = 5.0;
    sy[6] = -3.0;
    const auto got = solve(point, sx, sy, seed_xi, seed_eta);
    EXPECT_EQ(got.batch.conv_mask, 1 << 6);
    EXPECT_EQ(got.batch.iter_limit_mask, 0);
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_EQ(got.batch.iters[k], 1);
        EXPECT_EQ(got.batch.xi[k], seed_xi[k]);
        EXPECT_EQ(got.batch.eta[k], seed_eta[k]);
    }

    // All rows zero: F = G = 0, but W = 0 never converges.
    const auto zero = solve(Element<TypeParam>{}, sx, sy, seed_xi, seed_eta);
    EXPECT_EQ(zero.batch.conv_mask, 0);
    EXPECT_EQ(zero.batch.iter_limit_mask, 0);
    EXPECT_EQ(zero.batch.hit_mask, 0);
    for (int k = 0; k < kLanes; ++k) EXPECT_EQ(zero.batch.iters[k], 1);
}

// A NaN seed in lane 3 spreads through f, g and the step, so that lane neither converges nor
// breaks on the determinant and runs all 10 iterations. The other lanes must match an unpoisoned
// run exactly, which shows the lanes do not leak into each other.
TYPED_TEST(NewtonSolver, NanLaneRunsToTheLimitAlone) {
    std::mt19937_64 rng(11);
    const auto el = curvedElement<TypeParam>(rng);
    LaneF64 sx, sy;
    for (int k = 0; k < kLanes; ++k) {
        const auto [px, py] = el.project(0.1 + 0.05 * k, 0.3 - 0.03 * k);
        sx[k] = px;
        sy[k] = py;
    }
    const LaneF64 seed_eta = filled(TypeParam::kSeedEta);
    LaneF64 seed_xi = filled(TypeParam::kSeedXi);
    const auto clean = solve(el, sx, sy, seed_xi, seed_eta);
    seed_xi[3] = kNaN;
    const auto poisoned = solve(el, sx, sy, seed_xi, seed_eta);

    EXPECT_EQ(poisoned.batch.iters[3], 10);
    EXPECT_TRUE(std::isnan(poisoned.batch.xi[3]));
    EXPECT_TRUE(std::isnan(poisoned.batch.resid_x[3]));
    EXPECT_EQ(poisoned.batch.iter_limit_mask, 1 << 3);
    EXPECT_EQ(poisoned.batch.conv_mask, clean.batch.conv_mask & ~(1 << 3));
    EXPECT_EQ(poisoned.batch.hit_mask, clean.batch.hit_mask & ~(1 << 3));
    for (int k = 0; k < kLanes; ++k) {
        if (k == 3) continue;
        EXPECT_TRUE(sameBits(poisoned.batch.xi[k], clean.batch.xi[k])) << k;
        EXPECT_TRUE(sameBits(poisoned.batch.eta[k], clean.batch.eta[k])) << k;
        EXPECT_TRUE(sameBits(poisoned.batch.resid_x[k], clean.batch.resid_x[k])) << k;
        EXPECT_EQ(poisoned.batch.iters[k], clean.batch.iters[k]) << k;
    }
}

// |W| in the tests: rows all negated give the same iterates and negated residuals.
TYPED_TEST(NewtonSolver, NegatedRowsFindTheSamePoints) {
    // Negating every row negates each d_i and e_i, and with them f, g and all four Jacobian
    // entries. det keeps its sign, and each step numerator changes sign once, as det does not, so
    // the iterates are the same and only the residuals flip.
    std::mt19937_64 rng(5);
    const auto el = curvedElement<TypeParam>(rng);
    Element<TypeParam> neg;
    for (int i = 0; i < TypeParam::kNodes; ++i) {
        neg.x[i] = -el.x[i];
        neg.y[i] = -el.y[i];
        neg.w[i] = -el.w[i];
    }
    LaneF64 sx, sy;
    for (int k = 0; k < kLanes; ++k) {
        const auto [px, py] = el.project(0.12 * k - 0.2, 0.4 - 0.07 * k);
        sx[k] = px;
        sy[k] = py;
    }
    const LaneF64 seed_xi = filled(TypeParam::kSeedXi), seed_eta = filled(TypeParam::kSeedEta);
    const auto a = solve(el, sx, sy, seed_xi, seed_eta);
    const auto b = solve(neg, sx, sy, seed_xi, seed_eta);
    EXPECT_EQ(a.batch.conv_mask, 0xFF);
    EXPECT_EQ(b.batch.conv_mask, 0xFF);
    EXPECT_EQ(b.batch.hit_mask, a.batch.hit_mask);
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_EQ(b.batch.xi[k], a.batch.xi[k]);
        EXPECT_EQ(b.batch.eta[k], a.batch.eta[k]);
        EXPECT_EQ(b.batch.iters[k], a.batch.iters[k]);
        EXPECT_EQ(b.batch.resid_x[k], -a.batch.resid_x[k]);
    }
}

// Lanes converge on their seeds at once (identity-like element), so the hit
// test sees exactly the seeded coordinates.
TEST(NewtonHitTolerance, QuadrilateralsAcceptUpTo1Point0000001) {
    // edge is the accepted bound and beyond the next double above it. Lanes 0, 2, 5 and 7 sit at
    // ±edge and hit; lanes 1, 3 and 6 sit at ±beyond and lane 4 at 1.01, and these miss, giving
    // bits 0b1010'0101.
    const double edge = 1.0000001, beyond = std::nextafter(edge, 2.0);
    const LaneF64 xi = {edge, beyond, -edge, -beyond, 1.01, 0.5, 0.5, -0.3};
    const LaneF64 eta = {0.0, 0.0, 0.2, 0.2, 0.0, edge, -beyond, -edge};
    const std::uint8_t want_hit = 0b1010'0101;
    // A generic lambda so that both quadrilateral shapes run the same checks.
    const auto check = [&](auto shape_tag) {
        using Shape = decltype(shape_tag);
        // The identity map x = xi, y = eta, w = 1, so each sample is its own preimage and the
        // seeds equal the samples.
        const auto el = affineElement<Shape>(1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        const auto got = solve(el, xi, eta, xi, eta);
        EXPECT_EQ(got.batch.conv_mask, 0xFF);
        EXPECT_EQ(got.batch.hit_mask, want_hit);
        for (int k = 0; k < kLanes; ++k) EXPECT_EQ(got.batch.xi[k], xi[k]);
    };
    check(Quad9Shape{});
    check(Quad8Shape{});
}

TEST(NewtonHitTolerance, Tri6AcceptsDownToMinus1e7AndSumsUpTo1Point0000001) {
    const double low = -1e-7, high = 1.0000001;
    // Lanes 0, 2, 4 and 6 sit exactly on the xi >= low, sum <= high and eta >= low bounds, and
    // lane 7 lies inside, so they hit. Lanes 1, 3 and 5 are one double beyond, which gives
    // 0b1101'0101.
    const LaneF64 xi = {low, std::nextafter(low, -1.0), 0.0, 0.0, 0.5, 0.5, high, 0.3};
    const LaneF64 eta = {0.5, 0.5, high, std::nextafter(high, 2.0), low, std::nextafter(low, -1.0), 0.0, 0.3};
    const std::uint8_t want_hit = 0b1101'0101;
    const auto el = affineElement<Tri6Shape>(1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    const auto got = solve(el, xi, eta, xi, eta);
    EXPECT_EQ(got.batch.conv_mask, 0xFF);
    EXPECT_EQ(got.batch.hit_mask, want_hit);
}

// The sample's preimage (1.15, 0.3) lies beyond the xi = 1 edge; Newton still converges there from
// (0, 0), but the hit test refuses it.
TEST(NewtonOutcomes, ConvergingBeyondTheEdgeIsNoHit) {
    std::mt19937_64 rng(3);
    const auto el = curvedElement<Quad9Shape>(rng);
    const auto [px, py] = el.project(1.15, 0.3);
    const auto got = solve(el, filled(px), filled(py), filled(0.0), filled(0.0));
    EXPECT_EQ(got.batch.conv_mask, 0xFF);
    EXPECT_EQ(got.batch.hit_mask, 0);
    EXPECT_NEAR(got.batch.xi[0], 1.15, 1e-9);
    EXPECT_NEAR(got.batch.eta[0], 0.3, 1e-9);
}

}  // namespace
}  // namespace mavok
