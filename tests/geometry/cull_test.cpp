#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/cull.h"
#include "geometry/element_traits.h"

namespace mavok {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One element of type E whose nodes land on screen at (cx + s xi, cy - s eta)
// (counter-clockwise as the image shows it) or mirrored (clockwise), at the
// given depths, on a 100 x 100 screen with halo 2. Rows are stored in
// reverse node order so that the connectivity matters.
template <class E>
struct OneElement {
    static constexpr unsigned N = E::kNodes;
    double px[N], py[N], depth[N];
    ScreenFrame screen = pinholeScreen(100, 100, 50, 50, 2);

    explicit OneElement(double cx = 40, double cy = 40, double s = 8, bool clockwise = false, double d = 2) {
        for (unsigned i = 0; i < N; ++i) {
            px[i] = cx + s * E::kNatural[i][0];
            py[i] = clockwise ? cy + s * E::kNatural[i][1] : cy - s * E::kNatural[i][1];
            depth[i] = d;
        }
    }
    ElementCullResult cull(std::uint8_t mode) const {
        std::vector<double> rows(3 * N);
        std::vector<std::uint64_t> conn(N);
        for (unsigned i = 0; i < N; ++i) {
            double* r = &rows[(N - 1 - i) * 3];
            conn[i] = N - 1 - i;
            if constexpr (E::kRows == RowKind::Pixel) {
                r[0] = px[i], r[1] = py[i], r[2] = depth[i];
            } else {
                r[0] = (px[i] - 50) * depth[i], r[1] = (py[i] - 50) * depth[i], r[2] = depth[i];
            }
        }
        return cullAny<E>(screen, {rows.data(), conn.data()}, 0, mode);
    }
};

template <class E>
class CullEveryType : public ::testing::Test {};
using AllTypes = ::testing::Types<Tri3Element, Tri6Element, Quad4Element, Quad8Element, Quad9Element>;
TYPED_TEST_SUITE(CullEveryType, AllTypes);

TYPED_TEST(CullEveryType, OnlyCounterClockwiseElementsSurviveInEveryHullMode) {
    for (std::uint8_t mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(OneElement<TypeParam>().cull(mode).kept, 1) << int(mode);
        EXPECT_EQ(OneElement<TypeParam>(40, 40, 8, true).cull(mode).kept, 0) << int(mode);
        EXPECT_EQ(OneElement<TypeParam>(40, 40, 0).cull(mode).kept, 0) << "collinear, mode " << int(mode);
    }
}

TYPED_TEST(CullEveryType, DepthTests) {
    OneElement<TypeParam> too_near(40, 40, 8, false, 0.0005);
    EXPECT_EQ(too_near.cull(0).kept, 0);
    too_near.depth[1] = 0.002;  // one node deep enough: the depth tests pass
    EXPECT_EQ(too_near.cull(0).kept, 1);

    // One node behind, on or too close to the camera plane, or undefined:
    // the element is dropped whole, the others lying well in front.
    for (double bad : {-1.0, 0.0, 1e-12, kNaN}) {
        OneElement<TypeParam> e;
        e.depth[0] = bad;
        for (std::uint8_t mode = 0; mode < 3; ++mode) EXPECT_EQ(e.cull(mode).kept, 0) << bad << " mode " << int(mode);
    }
    // Non-finite positions never reach the raster stage.
    for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        OneElement<TypeParam> e;
        e.px[0] = bad;
        EXPECT_EQ(e.cull(1).kept, 0) << bad;
    }
}

TEST(Cull, CulledElementsGiveAnAllZeroRecord) {
    OneElement<Quad9Element> e(40, 40, 8, true);
    const ElementCullResult r = e.cull(2);
    EXPECT_EQ(r.element, 0u);
    EXPECT_EQ(r.x0 | r.x1 | r.y0 | r.y1, 0);
    EXPECT_EQ(r.kept, 0);
}

TEST(Cull, NodeBoxHasAMarginAndHullBoxHasNone) {
    // An element spanning x 10.2 ... 20.2 and y 5.5 ... 9.5.
    const ScreenFrame s = pinholeScreen(100, 100, 50, 50, 40);
    double x[4] = {10.2, 20.2, 20.2, 10.2}, y[4] = {9.5, 9.5, 5.5, 5.5};
    ElementCullResult r = boxOfPoints<4>(s, 7, x, y, kNodeBoxMargin);
    EXPECT_EQ(r.element, 7u);
    EXPECT_EQ(r.kept, 1);
    EXPECT_EQ(r.x0, 8);
    EXPECT_EQ(r.x1, 22);
    EXPECT_EQ(r.y0, 4);
    EXPECT_EQ(r.y1, 11);
    r = boxOfPoints<4>(s, 7, x, y, 0.0);
    EXPECT_EQ(r.x0, 10);
    EXPECT_EQ(r.x1, 21);
    EXPECT_EQ(r.y0, 5);
    EXPECT_EQ(r.y1, 10);

    // The same through a whole Quad4 cull: mode 0 pads, modes 1 and 2 do not.
    OneElement<Quad4Element> q(16, 24, 4);  // x 12 ... 20, y 20 ... 28
    const ElementCullResult m0 = q.cull(0), m1 = q.cull(1), m2 = q.cull(2);
    EXPECT_EQ(m0.x0, 10);  // margin 1.2
    EXPECT_EQ(m0.x1, 22);
    EXPECT_EQ(m1.x0, 12);
    EXPECT_EQ(m1.x1, 20);
    EXPECT_EQ(m1.y0, 20);
    EXPECT_EQ(m1.y1, 28);
    EXPECT_EQ(m2.x0, m1.x0);
    EXPECT_EQ(m2.y1, m1.y1);
}

TEST(Cull, HaloBordersAndClamping) {
    // W = H = 100, halo 2: the far sides are strict, the near sides not.
    const ScreenFrame s = pinholeScreen(100, 100, 50, 50, 2);
    struct Case {
        double x0, x1;
        bool kept;
        std::int32_t bx0, bx1;
    } cases[] = {
        {102, 110, false, 0, 0},                       // minx == W + halo
        {101.5, 110, true, 101, 102},                  // just inside, clamped to W + halo
        {-10, -2, true, -2, -2},                       // maxx == -halo
        {-10, -2.0000001, false, 0, 0},                // just outside
        {50, 1e300, true, 50, 102},                    // beyond the i32 range
        {-1e300, 50, true, -2, 50},
        {-std::numeric_limits<double>::infinity(), 5, true, -2, 5},
    };
    for (const Case& c : cases) {
        double x[3] = {c.x0, c.x1, c.x0}, y[3] = {10, 10, 20};
        const ElementCullResult r = boxOfPoints<3>(s, 1, x, y, 0.0);
        EXPECT_EQ(r.kept, c.kept) << c.x0 << " " << c.x1;
        if (!c.kept) continue;
        EXPECT_EQ(r.x0, c.bx0) << c.x0;
        EXPECT_EQ(r.x1, c.bx1) << c.x1;
        EXPECT_EQ(r.y0, 10);
        EXPECT_EQ(r.y1, 20);
    }
    // A margin that reaches in from outside keeps the element.
    double x[2] = {103, 113}, y[2] = {10, 11};
    EXPECT_EQ(boxOfPoints<2>(s, 1, x, y, kNodeBoxMargin).kept, 1);  // 103 - 1.5 < 102
    // NaN coordinates are skipped in the extent.
    double xn[3] = {kNaN, 10, 20}, yn[3] = {5, kNaN, 6};
    const ElementCullResult r = boxOfPoints<3>(s, 1, xn, yn, 0.0);
    EXPECT_EQ(r.kept, 1);
    EXPECT_EQ(r.x0, 10);
    EXPECT_EQ(r.x1, 20);
    EXPECT_EQ(r.y0, 5);
    EXPECT_EQ(r.y1, 6);
}

// A lens that doubles normalised coordinates.
bool doubling(const void*, double xn, double yn, double& xd, double& yd) {
    xd = 2 * xn;
    yd = 2 * yn;
    return true;
}

// A lens that cannot place points right of the centre.
bool failingRight(const void*, double xn, double yn, double& xd, double& yd) {
    xd = xn;
    yd = yn;
    return xn <= 0;
}

TEST(Cull, BoxesAreTakenAfterTheLensStep) {
    ScreenFrame s = pinholeScreen(100, 100, 10, 20, 0);
    s.distort = &doubling;
    double x[2] = {60, 70}, y[2] = {50, 60};
    const ElementCullResult r = boxOfPoints<2>(s, 0, x, y, 0.0);
    EXPECT_EQ(r.x0, 70);  // (60 - 50) / 10 = 1 -> 2 -> 70
    EXPECT_EQ(r.x1, 90);
    EXPECT_EQ(r.y0, 50);
    EXPECT_EQ(r.y1, 70);  // (60 - 50) / 20 = 0.5 -> 1 -> 70

    // A Tri3 that the lens pushes out of the image is dropped.
    OneElement<Tri3Element> t(85, 50, 4);
    t.screen = s;
    t.screen.fx = t.screen.fy = 50;
    t.screen.halo_px = 0;
    EXPECT_EQ(t.cull(0).kept, 0);
    t.screen.distort = nullptr;
    EXPECT_EQ(t.cull(0).kept, 1);

    // A point the lens cannot place keeps the element over the whole haloed
    // image.
    ScreenFrame f = pinholeScreen(100, 80, 10, 10, 3);
    f.distort = &failingRight;
    double fx[3] = {60, 70, 60}, fy[3] = {10, 10, 20};
    const ElementCullResult whole = boxOfPoints<3>(f, 4, fx, fy, 0.0);
    EXPECT_EQ(whole.kept, 1);
    EXPECT_EQ(whole.element, 4u);
    EXPECT_EQ(whole.x0, -3);
    EXPECT_EQ(whole.x1, 103);
    EXPECT_EQ(whole.y0, -3);
    EXPECT_EQ(whole.y1, 83);
}

TEST(Cull, TriangleAreaThresholdAndHullModeIndependence) {
    // Doubled signed area a = (x1-x0)(y2-y0) - (y1-y0)(x2-x0) of the nodes
    // (0,0), (1,0), (0,a).
    struct Case {
        double a;
        bool kept;
    } cases[] = {{-5e-7, false}, {-2e-6, true}, {-1e-6, false}, {-1.0000001e-6, true}, {2e-6, false}};
    for (const Case& c : cases) {
        std::vector<double> rows = {0, 0, 1, 1, 0, 1, 0, c.a, 1};
        std::vector<std::uint64_t> conn = {0, 1, 2};
        const ScreenFrame s = pinholeScreen(100, 100, 50, 50, 0);
        for (std::uint8_t mode = 0; mode < 3; ++mode)
            EXPECT_EQ(cullAny<Tri3Element>(s, {rows.data(), conn.data()}, 0, mode).kept, c.kept)
                << c.a << " mode " << int(mode);
    }
}

}  // namespace
}  // namespace mavok
