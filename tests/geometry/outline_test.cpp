#include <gtest/gtest.h>

#include <cmath>

#include "geometry/element_traits.h"
#include "geometry/outline.h"

namespace mavok {
namespace {

// A front-facing square, corners (10,0), (0,0), (0,10), (10,10), mid-side
// nodes at the edge midpoints unless a test moves them (Quad8 node order).
struct Square {
    double x[8] = {10, 0, 0, 10, 5, 0, 5, 10};
    double y[8] = {0, 0, 10, 10, 0, 5, 10, 5};
    double ox[8] = {}, oy[8] = {};

    void build(bool angle_check) { buildOutline<Quad8Element>(x, y, angle_check, ox, oy); }
};

TEST(Outline, EdgePointIsTheControlPointOnlyForOutwardBulges) {
    Square s;
    s.y[4] = -2;  // edge 0-1 bulges outwards
    s.build(false);
    EXPECT_EQ(s.ox[1], 5);
    EXPECT_EQ(s.oy[1], -4);  // 2M - (A + B) / 2
    s.y[4] = 2;              // bulges inwards
    s.build(false);
    EXPECT_EQ(s.ox[1], 5);
    EXPECT_EQ(s.oy[1], 2);
    // Straight edges keep their midpoints; corners keep their places.
    const double want_x[8] = {10, 5, 0, 0, 0, 5, 10, 10}, want_y[8] = {0, 2, 0, 5, 10, 10, 10, 5};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.ox[i], want_x[i]) << i;
        EXPECT_EQ(s.oy[i], want_y[i]) << i;
    }
}

TEST(Outline, CornerCheckConvexifiesOnlyWhenACornerFails) {
    // Inward edge 0-1: every corner passes (corner 0 has cos ~ 0.37), so
    // hull mode 2 keeps the reflex edge point although convexification would
    // move it.
    Square s;
    s.y[4] = 2;
    s.build(true);
    EXPECT_EQ(s.oy[1], 2);

    // An inward edge 2-3 plus a zero-length side at corner 0 (mid-side node 4
    // on corner 0): the failed corner pulls the reflex point onto its chord.
    Square t;
    t.y[6] = 8;
    t.x[4] = 10;
    t.y[4] = 0;
    t.build(false);
    EXPECT_EQ(t.oy[5], 8);  // hull mode 1 never convexifies
    t.build(true);
    EXPECT_EQ(t.ox[5], 5);
    EXPECT_EQ(t.oy[5], 10);

    // A plain square passes every corner (cos = 0) and stays as it is.
    Square u;
    u.build(true);
    Square v;
    v.build(false);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(u.ox[i], v.ox[i]);
}

TEST(Outline, CornerAngleThreshold) {
    // The square with an inward edge 2-3 (whose point convexification would
    // move), and corner 0's two sides theta degrees apart; the other corners
    // pass. Corners sharper than 20 degrees, and straight ones, convexify.
    struct Case {
        double degrees;
        bool convexifies;
    } cases[] = {{90, false}, {21, false}, {19, true}, {10, true}, {180, true}};
    for (const Case& c : cases) {
        Square s;
        s.y[6] = 8;
        const double a = c.degrees * M_PI / 180.0;
        s.x[7] = 10 - 5 * std::cos(a);
        s.y[7] = 5 * std::sin(a);
        s.build(false);
        double raw_x[8], raw_y[8];
        for (int i = 0; i < 8; ++i) raw_x[i] = s.ox[i], raw_y[i] = s.oy[i];
        double cx[8], cy[8];
        for (int i = 0; i < 8; ++i) cx[i] = raw_x[i], cy[i] = raw_y[i];
        convexifyHull8(cx, cy);
        ASSERT_NE(cy[5], raw_y[5]) << "the fixture must have a reflex point";
        s.build(true);
        const double* want_x = c.convexifies ? cx : raw_x;
        const double* want_y = c.convexifies ? cy : raw_y;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(s.ox[i], want_x[i]) << c.degrees << " point " << i;
            EXPECT_EQ(s.oy[i], want_y[i]) << c.degrees << " point " << i;
        }
    }
}

TEST(Outline, ConvexificationPullsReflexPointsAndLeavesConvexOnes) {
    // Convex octagon: nothing moves.
    double xs[8] = {10, 5, 0, -1, 0, 5, 10, 11}, ys[8] = {0, -1, 0, 5, 10, 11, 10, 5};
    double x0[8], y0[8];
    for (int i = 0; i < 8; ++i) x0[i] = xs[i], y0[i] = ys[i];
    convexifyHull8(xs, ys);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(xs[i], x0[i]);
        EXPECT_EQ(ys[i], y0[i]);
    }
    // A dent at point 1 goes onto the chord of its neighbours; the later
    // points of the same pass already see it moved.
    ys[1] = 3;
    convexifyHull8(xs, ys);
    EXPECT_EQ(xs[1], 5);
    EXPECT_EQ(ys[1], 0);
    // The six-point form used by Tri6 outlines.
    double tx[6] = {0, 5, 10, 5, 0, 2}, ty[6] = {0, 0, 0, -5, -10, -5};  // dent at point 5
    convexifyOutline<6>(tx, ty);
    EXPECT_EQ(tx[5], 0);
    EXPECT_EQ(ty[5], -5);
}

TEST(Outline, PointOrderOfTri6AndQuad4) {
    // Tri6 corners (0,0), (10,0), (0,-10) on screen (y down: counter-clockwise),
    // mid-side nodes 3, 4, 5 on edges 0-1, 1-2, 2-0.
    double x[6] = {0, 10, 0, 5, 5, 0}, y[6] = {0, 0, -10, 0, -5, -5};
    double ox[6], oy[6];
    buildOutline<Tri6Element>(x, y, true, ox, oy);
    const double wx[6] = {0, 5, 10, 5, 0, 0}, wy[6] = {0, 0, 0, -5, -10, -5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ox[i], wx[i]) << i;
        EXPECT_EQ(oy[i], wy[i]) << i;
    }
    double qx[4] = {1, 2, 3, 4}, qy[4] = {5, 6, 7, 8}, a[4], b[4], c[4], d[4];
    buildOutline<Quad4Element>(qx, qy, false, a, b);
    buildOutline<Quad4Element>(qx, qy, true, c, d);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i], qx[i]);
        EXPECT_EQ(b[i], qy[i]);
        EXPECT_EQ(c[i], qx[i]);
        EXPECT_EQ(d[i], qy[i]);
    }
}

}  // namespace
}  // namespace mavok
