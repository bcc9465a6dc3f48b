// The Newton paths' sample bound must never leave out a sample the solver
// would accept: random curved elements under tilted perspective, against
// points of the grown domain mapped exactly and against a brute-force solve
// of every sample of the element's box from several seeds, with and
// without a lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "raster/newton_path.h"

namespace mavok::test {
namespace {

// Reference positions of each element type's nodes, in node order.
template <class Elem>
struct Reference;
template <>
struct Reference<RasterQuad4> {
    static constexpr double xi[4] = {-1, 1, 1, -1}, eta[4] = {-1, -1, 1, 1};
};
template <>
struct Reference<RasterQuad8> {
    static constexpr double xi[8] = {-1, 1, 1, -1, 0, 1, 0, -1}, eta[8] = {-1, -1, 1, 1, -1, 0, 1, 0};
};
template <>
struct Reference<RasterQuad9> {
    static constexpr double xi[9] = {-1, 1, 1, -1, 0, 1, 0, -1, 0}, eta[9] = {-1, -1, 1, 1, -1, 0, 1, 0, 0};
};
template <>
struct Reference<RasterTri6> {
    static constexpr double xi[6] = {0, 1, 0, 0.5, 0.5, 0}, eta[6] = {0, 0, 1, 0, 0.5, 0.5};
};

template <class Elem>
constexpr bool kTriangle = std::is_same_v<Elem, RasterTri6>;

// A random element of about `size` pixels around (cx, cy) (centred pixels):
// an affine map of the reference nodes, every non-corner node pushed off by
// up to `bend` of the size (strongly curved elements fold their images far
// past the nodes), and homogeneous weights of a tilted plane, 0.35 to 2.9.
template <class Elem>
ElementNodes<Elem::kNodes> randomElement(std::mt19937_64& rng, double cx, double cy, double size, double bend) {
    constexpr int N = Elem::kNodes;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double angle = 3.2 * u(rng), shear = 0.4 * u(rng), stretch = 1.0 + 0.5 * u(rng);
    const double a11 = size * std::cos(angle) * stretch, a21 = size * std::sin(angle) * stretch;
    const double a12 = size * (-std::sin(angle) + shear * std::cos(angle)) / stretch;
    const double a22 = size * (std::cos(angle) + shear * std::sin(angle)) / stretch;
    const double gx = u(rng), gy = u(rng);
    const double g = std::hypot(gx, gy) + 1e-9;
    const double tilt = 0.85 * (0.5 + 0.5 * u(rng));  // w from 1 - tilt to 1 + tilt about
    ElementNodes<N> nd;
    for (int i = 0; i < N; ++i) {
        const double r = Reference<Elem>::xi[i], e = Reference<Elem>::eta[i];
        const bool corner = i < (kTriangle<Elem> ? 3 : 4);
        const double push = corner ? 0.05 : bend;
        const double x = cx + a11 * r + a12 * e + push * size * u(rng);
        const double y = cy + a21 * r + a22 * e + push * size * u(rng);
        const double w = (1.0 + tilt * ((gx * (x - cx) + gy * (y - cy)) / (g * 1.6 * size))) * (0.5 + u(rng) * 0.2 + 0.5);
        nd.x[i] = w * x;
        nd.y[i] = w * y;
        nd.w[i] = w;
    }
    return nd;
}

// The image point of (xi, eta): (sum N x, sum N y) / sum N w.
template <class Elem>
void imagePoint(const ElementNodes<Elem::kNodes>& nd, double xi, double eta, double& x, double& y, double& w) {
    double sx = 0, sy = 0, sw = 0;
    Elem::Shape::eval(xi, eta, [&](int i, double n, double, double) {
        sx += n * nd.x[i];
        sy += n * nd.y[i];
        sw += n * nd.w[i];
    });
    x = sx / sw;
    y = sy / sw;
    w = sw;
}

// (xi, eta) of the domain the hit test accepts, its edges included: a
// random point, or one on the edge of the tolerance band.
template <class Elem>
void acceptedPoint(std::mt19937_64& rng, double& xi, double& eta) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> side(0, 5);
    constexpr double kFar = 1.0000001;  // the hit tests' own bounds
    if constexpr (kTriangle<Elem>) {
        const double a = u(rng), b = u(rng);
        xi = std::min(a, b);
        eta = std::max(a, b) - xi;
        switch (side(rng)) {
            case 0: xi = -1e-7; break;
            case 1: eta = -1e-7; break;
            case 2: eta = kFar - xi; break;
            case 3: xi = -1e-7; eta = kFar + 1e-7; break;
            default: break;
        }
        if (!Tri6Shape::isHit(xi, eta)) xi = eta = 0.25;
    } else {
        xi = 2 * u(rng) - 1;
        eta = 2 * u(rng) - 1;
        switch (side(rng)) {
            case 0: xi = kFar; break;
            case 1: eta = -kFar; break;
            case 2: xi = -kFar; eta = kFar; break;
            default: break;
        }
    }
}

template <class Elem>
void checkImagePoints() {
    std::mt19937_64 rng(42);
    int valid = 0, beyond_nodes = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const double bend = trial % 2 == 0 ? 0.45 : 0.15;
        const auto nd = randomElement<Elem>(rng, 300.0 * (trial % 7 - 3), -200.0 * (trial % 5 - 2), 12.0, bend);
        const ImageBound b = imageBound<Elem>(nd, 1000.0);
        if (!b.valid) continue;
        ++valid;
        double node_x0 = 1e300, node_x1 = -1e300;
        for (int i = 0; i < Elem::kNodes; ++i) {
            node_x0 = std::min(node_x0, nd.x[i] / nd.w[i]);
            node_x1 = std::max(node_x1, nd.x[i] / nd.w[i]);
        }
        for (int k = 0; k < 400; ++k) {
            double xi = 0, eta = 0, x = 0, y = 0, w = 0;
            acceptedPoint<Elem>(rng, xi, eta);
            imagePoint<Elem>(nd, xi, eta, x, y, w);
            ASSERT_GT(w, 0.0);
            double xl = 0, xr = 0;
            ASSERT_TRUE(b.rowRange(y, xl, xr)) << "trial " << trial << " xi " << xi << " eta " << eta;
            ASSERT_LE(xl, x) << "trial " << trial << " xi " << xi << " eta " << eta;
            ASSERT_GE(xr, x) << "trial " << trial << " xi " << xi << " eta " << eta;
            beyond_nodes += x < node_x0 - 0.5 || x > node_x1 + 0.5;
        }
    }
    // Most elements have a bound; the curved ones reach well past their nodes.
    EXPECT_GT(valid, 300);
    if (Elem::kNodes > 4) {
        EXPECT_GT(beyond_nodes, 100);
    }
}

TEST(SampleBound, HoldsTheImageOfTheGrownDomain) {
    checkImagePoints<RasterQuad4>();
    checkImagePoints<RasterQuad8>();
    checkImagePoints<RasterQuad9>();
    checkImagePoints<RasterTri6>();
}

// A strong Brown-Conrady lens about the image centre: the ideal position of
// each sub-pixel centre of the item, as the lens grid holds it.
struct LensGrid {
    static constexpr std::uint64_t kSide = 400;
    std::vector<double> x, y;

    explicit LensGrid(const ItemContext& ctx) : x(kSide * kSide), y(kSide * kSide) {
        constexpr double k1 = 0.3, k2 = 0.02, p1 = 0.01, p2 = -0.008, scale = 50.0;
        for (std::uint64_t r = 0; r < kSide; ++r)
            for (std::uint64_t c = 0; c < kSide; ++c) {
                const double u = (ctx.centres.x(static_cast<std::int64_t>(c)) - ctx.half_w) / scale;
                const double v = (ctx.centres.y(static_cast<std::int64_t>(r)) - ctx.half_h) / scale;
                const double r2 = u * u + v * v, radial = 1.0 + r2 * (k1 + r2 * k2);
                x[r * kSide + c] = ctx.half_w + scale * (u * radial + 2 * p1 * u * v + p2 * (r2 + 2 * u * u));
                y[r * kSide + c] = ctx.half_h + scale * (v * radial + p1 * (r2 + 2 * v * v) + 2 * p2 * u * v);
            }
    }
};

// Every sample of the element's box (sub-sampling 2, an odd image centre;
// with a lens, the grid's positions), solved from the element's seed and
// from random seeds: each hit lies in the row's bound columns, or with a
// lens among the lanes the polygon keeps. The bound must also leave most
// misses out.
template <class Elem>
void checkAgainstSolves(std::uint64_t seed, int elements, bool lens) {
    using Shape = typename Elem::Shape;
    constexpr int N = Elem::kNodes;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    ItemContext ctx;
    ctx.s = 2;
    ctx.n = LensGrid::kSide;
    ctx.half_w = 61.5;
    ctx.half_h = 40.0;
    ctx.centres = SubpxCentres::of(-8, -8, 2);  // the item's outer corner
    const LensGrid grid(ctx);
    constexpr std::uint64_t kBandStride = (LensGrid::kSide + kLanes - 1) / kLanes;
    std::vector<double> bands(2 * LensGrid::kSide * kBandStride);
    if (lens) {
        ctx.lens = true;
        ctx.grid_x = grid.x.data();
        ctx.grid_y = grid.y.data();
        ctx.grid_stride = LensGrid::kSide;
        newton_detail::lensRowBands(grid.x.data(), grid.y.data(), LensGrid::kSide, LensGrid::kSide, LensGrid::kSide,
                                    bands.data(), kBandStride);
        ctx.bands = bands.data();
        ctx.band_stride = kBandStride;
    }
    std::uint64_t hits = 0, solved = 0, bounded = 0, windows = 0;
    for (int el = 0; el < elements; ++el) {
        const ElementNodes<N> nd = randomElement<Elem>(rng, 9.0 * u(rng), 7.0 * u(rng), 10.0, el % 3 == 0 ? 0.4 : 0.2);
        // The box: the image's extent sampled densely, plus 3 pixels (with
        // the lens, the sub-pixels whose ideal positions come near it).
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (int i = 0; i <= 64; ++i)
            for (int j = 0; j <= 64; ++j) {
                double xi = -1.0 + i / 32.0, eta = -1.0 + j / 32.0;
                if constexpr (kTriangle<Elem>) {
                    xi = i / 64.0;
                    eta = (1.0 - xi) * (j / 64.0);
                }
                double x = 0, y = 0, w = 0;
                imagePoint<Elem>(nd, xi, eta, x, y, w);
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        SubpxBox box{LensGrid::kSide, 0, LensGrid::kSide, 0};
        for (std::uint64_t r = 0; r < LensGrid::kSide; ++r)
            for (std::uint64_t c = 0; c < LensGrid::kSide; ++c) {
                LaneF64 px, py;
                loadSamples(ctx, r, c, 1, px, py);
                if (px[0] - ctx.half_w < x0 - 3 || px[0] - ctx.half_w > x1 + 3 || py[0] - ctx.half_h < y0 - 3 ||
                    py[0] - ctx.half_h > y1 + 3)
                    continue;
                box = {std::min(box.c0, c), std::max(box.c1, c + 1), std::min(box.r0, r), std::max(box.r1, r + 1)};
            }
        ASSERT_FALSE(box.empty());
        const ImageBound b = newton_detail::sampleBound<Elem>(ctx, box, nd);
        if (!b.valid) continue;
        const NodeRow<Shape> xs{nd.x}, ys{nd.y}, ws{nd.w};
        for (std::uint64_t r = box.r0; r < box.r1; ++r) {
            std::uint64_t c0 = 0, c1 = 0;
            if (!lens && !newton_detail::boundColumns(ctx, b, box, r, c0, c1)) c0 = c1 = box.c1;
            // With a lens, the row's window where one is found, else the
            // polygon sample by sample.
            bool window = false;
            if (lens) {
                c0 = box.c0;
                c1 = box.c1;
                window = newton_detail::lensBoundColumns(ctx, b, r, c0, c1);
                windows += window;
            }
            for (std::uint64_t c = box.c0; c < box.c1; c += kLanes) {
                LaneF64 px, py;
                loadSamples(ctx, r, c, kLanes, px, py);
                for (int k = 0; k < kLanes; ++k) {
                    px[k] = px[k] - ctx.half_w;
                    py[k] = py[k] - ctx.half_h;
                }
                const std::uint8_t in_range = inRangeLanes(c, box.c1);
                std::uint8_t kept = 0;
                for (int k = 0; k < kLanes; ++k) {
                    const std::uint64_t at = c + static_cast<unsigned>(k);
                    kept |= static_cast<unsigned>(at >= c0 && at < c1) << k;
                }
                if (lens && !window) kept = b.insideLanes<Elem::kControlPoints>(px, py, in_range);
                kept &= in_range;
                bounded += static_cast<unsigned>(std::popcount(kept));
                for (int attempt = 0; attempt < 3; ++attempt) {
                    LaneF64 sxi, seta;
                    for (int k = 0; k < kLanes; ++k) {
                        sxi[k] = attempt == 0 ? Shape::kSeedXi : 0.5 + 0.7 * u(rng);
                        seta[k] = attempt == 0 ? Shape::kSeedEta : (kTriangle<Elem> ? 0.3 : 0.0) + 0.7 * u(rng);
                    }
                    ShapeValues<N> unused;
                    const NewtonBatch res = solveNewton8<Shape>(px, py, xs, ys, ws, sxi, seta, unused);
                    solved += std::popcount(in_range);
                    for (int k = 0; k < kLanes; ++k) {
                        if (((res.hit_mask & in_range) >> k & 1u) == 0) continue;
                        ++hits;
                        ASSERT_TRUE((kept >> k) & 1u) << "element " << el << " row " << r << " col " << c + k
                                                       << " bound [" << c0 << ", " << c1 << ") lens " << lens;
                    }
                }
            }
        }
    }
    EXPECT_GT(hits, 1000u);
    // The bound keeps at most half the box (solved three times over).
    EXPECT_LT(bounded * 3 * 2, solved) << bounded << " of " << solved / 3;
    if (lens) {
        EXPECT_GT(windows, 100u);
    }
}

TEST(SampleBound, KeepsEverySampleTheSolverHitsFromAnySeed) {
    checkAgainstSolves<RasterQuad4>(1, 12, false);
    checkAgainstSolves<RasterQuad8>(2, 12, false);
    checkAgainstSolves<RasterQuad9>(3, 12, false);
    checkAgainstSolves<RasterTri6>(4, 12, false);
}

TEST(SampleBound, KeepsEverySampleTheSolverHitsFromAnySeedWithALens) {
    checkAgainstSolves<RasterQuad4>(5, 12, true);
    checkAgainstSolves<RasterQuad8>(6, 12, true);
    checkAgainstSolves<RasterQuad9>(7, 12, true);
    checkAgainstSolves<RasterTri6>(8, 12, true);
}

// Samples past the extent the margin covers, or not finite, are kept.
TEST(SampleBound, LanesPastTheExtentAreKept) {
    std::mt19937_64 rng(5);
    const auto nd = randomElement<RasterQuad4>(rng, 0.0, 0.0, 10.0, 0.1);
    const ImageBound b = imageBound<RasterQuad4>(nd, 50.0);
    ASSERT_TRUE(b.valid);
    ASSERT_GE(b.extent, 50.0);
    LaneF64 qx{0.0, 200.0, 0.0, -1e9, std::nan(""), 30.0, 0.0, 0.0};
    LaneF64 qy{0.0, 0.0, -200.0, 0.0, 0.0, 30.0, std::numeric_limits<double>::infinity(), 0.0};
    qx[7] = b.extent * 2;
    // Lane 0 (the centre) inside; 5 (in the extent, far off) out; the
    // others past the extent; lane 7 not offered.
    EXPECT_EQ(b.insideLanes<ImageBound::kMaxEdges>(qx, qy, 0x7F), 0x5F);
}

// The lens window of a row holds every sample the polygon keeps; a row
// whose x does not grow along it, or with a NaN, has no window (the caller
// tests its samples one by one), nor has a row of one sample or an item
// without row bands.
TEST(SampleBound, LensRowWindowHoldsThePolygonsSamplesOrIsRefused) {
    std::mt19937_64 rng(11);
    const auto nd = randomElement<RasterQuad4>(rng, 0.0, 0.0, 10.0, 0.1);
    constexpr std::uint64_t kCols = 40;
    std::vector<double> x(4 * kCols), y(4 * kCols);
    ItemContext ctx;
    ctx.lens = true;
    ctx.half_w = 20.0;
    ctx.half_h = 20.0;
    ctx.grid_x = x.data();
    ctx.grid_y = y.data();
    ctx.grid_stride = kCols;
    // Row 0 runs across the element, sloping in y; row 1 likewise with one
    // sample stepping back; row 2 with a NaN y; row 3 a gentle curve.
    for (std::uint64_t c = 0; c < kCols; ++c) {
        const double t = static_cast<double>(c) - 20.0;
        for (std::uint64_t r = 0; r < 4; ++r) {
            x[r * kCols + c] = 20.0 + 1.5 * t;
            y[r * kCols + c] = 20.0 + (r == 3 ? 0.005 * t * t - 1.0 : 0.05 * t);
        }
    }
    x[kCols + 17] = x[kCols + 15];
    y[2 * kCols + 9] = std::nan("");
    constexpr std::uint64_t kBandStride = kCols / kLanes;
    std::vector<double> bands(2 * 4 * kBandStride);
    newton_detail::lensRowBands(x.data(), y.data(), kCols, kCols, 4, bands.data(), kBandStride);
    ctx.bands = bands.data();
    ctx.band_stride = kBandStride;
    const ImageBound b = imageBound<RasterQuad4>(nd, 40.0);
    ASSERT_TRUE(b.valid);
    for (const std::uint64_t row : {0u, 3u}) {
        for (const auto& [b0, b1] : {std::pair<std::uint64_t, std::uint64_t>{0, kCols}, {3, 29}, {18, 23}, {5, 7}}) {
            std::uint64_t c0 = b0, c1 = b1;
            ASSERT_TRUE(newton_detail::lensBoundColumns(ctx, b, row, c0, c1));
            std::uint64_t kept = 0;
            for (std::uint64_t c = b0; c < b1; ++c) {
                LaneF64 qx{}, qy{};
                qx[0] = x[row * kCols + c] - ctx.half_w;
                qy[0] = y[row * kCols + c] - ctx.half_h;
                if (b.insideLanes<ImageBound::kMaxEdges>(qx, qy, 1) == 0) continue;
                ++kept;
                EXPECT_TRUE(c >= c0 && c < c1) << "row " << row << " col " << c << " window [" << c0 << ", " << c1 << ")";
            }
            if (b1 - b0 == kCols) {
                EXPECT_GT(kept, 5u);
                EXPECT_LT(c1 - c0, kCols) << "row " << row;
            }
        }
    }
    for (const std::uint64_t row : {1u, 2u}) {
        std::uint64_t c0 = 0, c1 = kCols;
        EXPECT_FALSE(newton_detail::lensBoundColumns(ctx, b, row, c0, c1));
        EXPECT_EQ(c0, 0u);
        EXPECT_EQ(c1, kCols);
    }
    // A bound whose extent the whole row passes: only the rows' middle
    // columns, inside it, get a window.
    const ImageBound near = imageBound<RasterQuad4>(nd, 0.0);
    ASSERT_TRUE(near.valid);
    ASSERT_LT(near.extent, 28.0);
    for (const std::uint64_t row : {0u, 3u}) {
        std::uint64_t w0 = 0, w1 = kCols;
        EXPECT_FALSE(newton_detail::lensBoundColumns(ctx, near, row, w0, w1));
        EXPECT_EQ(w0, 0u);
        EXPECT_EQ(w1, kCols);
        w0 = 18;
        w1 = 23;
        EXPECT_TRUE(newton_detail::lensBoundColumns(ctx, near, row, w0, w1)) << "row " << row;
    }
    std::uint64_t c0 = 7, c1 = 8;
    EXPECT_FALSE(newton_detail::lensBoundColumns(ctx, b, 0, c0, c1));
    c1 = kCols;
    ctx.bands = nullptr;
    EXPECT_FALSE(newton_detail::lensBoundColumns(ctx, b, 0, c0, c1));
}

TEST(SampleBound, NoBoundWhereAWeightIsNotPositiveOrAValueNotFinite) {
    std::mt19937_64 rng(9);
    auto nd = randomElement<RasterQuad9>(rng, 0.0, 0.0, 10.0, 0.1);
    ASSERT_TRUE(imageBound<RasterQuad9>(nd, 100.0).valid);
    auto behind = nd;
    behind.w[8] = -0.5;  // the centre node behind the camera
    EXPECT_FALSE(imageBound<RasterQuad9>(behind, 100.0).valid);
    auto nan = nd;
    nan.x[2] = std::nan("");
    EXPECT_FALSE(imageBound<RasterQuad9>(nan, 100.0).valid);
    // Seed reuse: no bound at all.
    ItemContext ctx;
    ctx.s = 1;
    const SubpxBox box{0, 20, 0, 20};
    EXPECT_TRUE(newton_detail::sampleBound<RasterQuad9>(ctx, box, nd).valid);
    ctx.seed_reuse = true;
    EXPECT_FALSE(newton_detail::sampleBound<RasterQuad9>(ctx, box, nd).valid);
}

}  // namespace
}  // namespace mavok::test
