/*
 * Tests the camera placement exports: orbit and stereo poses, the fov-scale conversion, and
 * framing and region-of-interest centres over point arrays. Expected positions and Z-Y-X angles
 * are worked by hand and compared to within 1e-15, with a few checked as exact doubles to pin the
 * rounding. Framing uses FramingArgs, a 100 x 100 camera with tan(fov / 2) = 0.5, so a half extent
 * h gives a distance of 2h, and an unturned camera stands on +z above the point it frames. Errors
 * are read back by name, and success resets the name to empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "camera_io_fixture.h"
#include "mavok.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTol = 1e-15;

std::string lastError() {
    char buf[64];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

void expectVec(const double* got, double x, double y, double z, const std::string& what) {
    EXPECT_NEAR(got[0], x, kTol) << what;
    EXPECT_NEAR(got[1], y, kTol) << what;
    EXPECT_NEAR(got[2], z, kTol) << what;
}

// The camera stands at the given distance from the target along the azimuth and elevation and is
// turned to look back at it; a negative distance puts it on the far side turned by pi, and
// distance 0 leaves it on the target with zero angles.
TEST(OrbitCamera, PlacesAndAimsAtTheTarget) {
    const struct {
        const char* what;
        double target[3], azimuth, elevation, distance;
        double pos[3], rot[3];
    } rows[] = {
        {"along +x", {1, 2, 3}, 0, 0, 5, {6, 2, 3}, {0, kPi / 2, 0}},
        {"along +y", {1, 2, 3}, kPi / 2, 0, 5, {1.0000000000000002, 7, 3}, {kPi / 2, kPi / 2, 0}},
        {"overhead, origin", {0, 0, 0}, 0.7, kPi / 2, 5, {2.3e-16, 2.0e-16, 5}, {0.7, 6e-17, 0}},
        {"overhead, offsets lost", {1, 2, 3}, 0.7, kPi / 2, 5, {1, 2, 8}, {0, 0, 0}},
        {"distance 0", {1, 2, 3}, 0.3, 0.2, 0, {1, 2, 3}, {0, 0, 0}},
        {"negative distance", {1, 2, 3}, 0, 0, -5, {-4, 2, 3}, {kPi, kPi / 2, 0}},
    };
    for (const auto& r : rows) {
        double pos[3] = {}, rot[3] = {};
        ASSERT_EQ(mavokPosOrbitCam(r.target, r.azimuth, r.elevation, r.distance, pos, rot), 0) << r.what;
        expectVec(pos, r.pos[0], r.pos[1], r.pos[2], r.what);
        expectVec(rot, r.rot[0], r.rot[1], r.rot[2], r.what);
    }
    // The exact double of the +y case, and the azimuth that survives overhead.
    double pos[3], rot[3];
    const double target[3] = {1, 2, 3};
    mavokPosOrbitCam(target, kPi / 2, 0, 5, pos, rot);
    // cos(kPi / 2) is about 6.1e-17, not 0, so x = 1 + 5 * 6.1e-17 rounds to the next double above
    // 1.
    EXPECT_EQ(pos[0], 1.0000000000000002);
    const double origin[3] = {0, 0, 0};
    mavokPosOrbitCam(origin, 0.7, kPi / 2, 5, pos, rot);
    // Overhead about the origin the tiny x and y offsets still carry the azimuth, so 0.7 comes
    // back exactly and the y angle lands just above 0.
    EXPECT_EQ(rot[0], 0.7);
    EXPECT_GT(rot[1], 0.0);
}

TEST(OrbitCamera, NanPropagatesAndPointersAreChecked) {
    const double target[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
    double pos[3], rot[3] = {1, 1, 1};
    // NaN in the target is not rejected; it reaches both the position and the angles.
    ASSERT_EQ(mavokPosOrbitCam(target, 0, 0, 1, pos, rot), 0);
    EXPECT_TRUE(std::isnan(pos[0]));
    EXPECT_TRUE(std::isnan(rot[0]));  // a NaN sum is not taken for 0

    const double good[3] = {0, 0, 0};
    EXPECT_EQ(mavokPosOrbitCam(nullptr, 0, 0, 1, pos, rot), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokPosOrbitCam(good, 0, 0, 1, nullptr, rot), 1);
    EXPECT_EQ(mavokPosOrbitCam(good, 0, 0, 1, pos, nullptr), 1);
    // A successful call clears the NullPointer left by the failing ones.
    EXPECT_EQ(mavokPosOrbitCam(good, 0, 0, 1, pos, rot), 0);
    EXPECT_EQ(lastError(), "");
}

TEST(StereoPose, SymmetricAboutTheCentreAzimuth) {
    const double target[3] = {0, 0, 0};
    double p0[3], r0[3], p1[3], r1[3];
    // Distance 1 and an angle of pi / 2 put the two cameras at azimuths -pi / 4 and +pi / 4 about
    // azimuth 0, each aimed back at the target.
    ASSERT_EQ(mavokPosStereoPair(target, 1, kPi / 2, 0, p0, r0, p1, r1), 0);
    const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    expectVec(p0, c, -s, 0, "pos0");
    expectVec(r0, -kPi / 4, kPi / 2, 0, "rot0");
    expectVec(p1, c, s, 0, "pos1");
    expectVec(r1, kPi / 4, kPi / 2, 0, "rot1");

    const double t2[3] = {1, -2, 0.5};
    // With 0 in the third argument the pair coincides exactly, and z stays at the target's height
    // with 1.1 in the fourth.
    ASSERT_EQ(mavokPosStereoPair(t2, 3, 0, 1.1, p0, r0, p1, r1), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p0[k], p1[k]);
        EXPECT_EQ(r0[k], r1[k]);
    }
    EXPECT_EQ(p0[2], 0.5);  // at the target's height

    // Cases 0 to 3 null one output each and case 4 nulls the target; each must fail as
    // NullPointer.
    for (int missing = 0; missing < 5; ++missing) {
        double* outs[4] = {p0, r0, p1, r1};
        if (missing < 4) outs[missing] = nullptr;
        const double* t = missing == 4 ? nullptr : target;
        EXPECT_EQ(mavokPosStereoPair(t, 1, 0.2, 0, outs[0], outs[1], outs[2], outs[3]), 1) << missing;
        EXPECT_EQ(lastError(), "NullPointer");
    }
}

TEST(FovScale, OneFunctionUnderTwoNamesThatKeepsTheLastError) {
    // Both names share one function address, so the reciprocal serves both ways: 1 / 1.25 = 0.8, 1
    // / 0.8 = 1.25, and 0 and -0 give infinities of matching sign.
    EXPECT_EQ(&mavokFovScaleToCoverage, &mavokCoverageToFovScale);
    EXPECT_EQ(mavokFovScaleToCoverage(1.25), 0.8);
    EXPECT_EQ(mavokCoverageToFovScale(0.8), 1.25);
    EXPECT_EQ(mavokFovScaleToCoverage(0.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(mavokFovScaleToCoverage(-0.0), -std::numeric_limits<double>::infinity());

    // The null call sets NullPointer; the conversions after it must leave that error in place.
    mavokPosOrbitCam(nullptr, 0, 0, 1, nullptr, nullptr);
    mavokFovScaleToCoverage(2.0);
    mavokCoverageToFovScale(2.0);
    EXPECT_EQ(lastError(), "NullPointer");
}

// Binds the fixed camera arguments so each test varies only the points, the target and the fit
// mode.
struct Framing : camio_test::FramingArgs {
    int centre(const CoordArray& c, int32_t mode, double* pos) const {
        return mavokPosFrameCoords(&c, pixels, pixel_size, focal, rot, fov_scale, mode, pos);
    }
    int target(const CoordArray& c, const double* t, int32_t mode, double* pos) const {
        return mavokPosFrameCoordsTarg(&c, t, pixels, pixel_size, focal, rot, fov_scale, mode, pos);
    }
};

// The points span -1..1 in x and y, half extent 1, so on the square sensor every mode gives 1 /
// 0.5 = 2.
TEST(FrameCoords, DistanceByFitMode) {
    const double pts[] = {-1, -1, 0, 1, 1, 0};
    const CoordArray coords{pts, 2, 3};
    Framing f;
    double pos[3];
    for (int32_t mode = 0; mode < 4; ++mode) {
        ASSERT_EQ(f.centre(coords, mode, pos), 0);
        expectVec(pos, 0, 0, 2, "square, mode " + std::to_string(mode));
    }
    ASSERT_EQ(mavokPosFillFrameFromRot(&coords, f.pixels, f.pixel_size, f.focal, f.rot, f.fov_scale, pos), 0);
    expectVec(pos, 0, 0, 2, "fill");

    // Width 200 raises tan(fov / 2) across to 1; the expected table has modes 0 and 3 take the
    // larger distance and modes 1 and 2 the smaller.
    f.pixels = {200, 100};  // D_x = 1, D_y = 2
    const double expected[4] = {2, 1, 1, 2};
    for (int32_t mode = 0; mode < 4; ++mode) {
        ASSERT_EQ(f.centre(coords, mode, pos), 0);
        expectVec(pos, 0, 0, expected[mode], "wide, mode " + std::to_string(mode));
    }

    f.pixels = {100, 100};
    // fov_scale 1.25 lengthens the distance: 2 * 1.25 = 2.5.
    f.fov_scale = 1.25;
    ASSERT_EQ(f.centre(coords, 0, pos), 0);
    expectVec(pos, 0, 0, 2.5, "fov_scale 1.25");
}

// The set spans x -1..3 and y -1..1: about its centre (1, 0, 0) the half extents 2 and 1 give 4,
// and about the origin the largest x offset of 3 gives 6.
TEST(FrameCoords, CentreAndTargetFramingOfAnOffCentreSet) {
    const double pts[] = {-1, -1, 0, 3, 1, 0};
    const CoordArray coords{pts, 2, 3};
    const Framing f;
    double pos[3];
    ASSERT_EQ(f.centre(coords, 0, pos), 0);
    expectVec(pos, 1, 0, 4, "centre");
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(f.target(coords, origin, 0, pos), 0);
    expectVec(pos, 0, 0, 6, "target");

    // A camera turned by 90 degrees about z measures world y against the
    // image width: the set is 2 wide and 4 high for it.
    Framing turned;
    turned.rot[0] = kPi / 2;
    // The width fit sees world y, half extent 1, so 1 / 2 = 0.5; the height fit sees world x, half
    // extent 2, so 2 / 0.5 = 4.
    turned.pixels = {400, 100};  // tan = 2 across, 0.5 down
    ASSERT_EQ(turned.centre(coords, MAVOK_FIT_WIDTH, pos), 0);
    expectVec(pos, 1, 0, 0.5, "turned, width");
    ASSERT_EQ(turned.centre(coords, MAVOK_FIT_HEIGHT, pos), 0);
    expectVec(pos, 1, 0, 4, "turned, height");
}

// Without the NaN point, x and y span -1..1 and z spans 0..4, so the centre z is 2 and the
// distance 1 / 0.5 = 2 puts the camera at z 4.
TEST(FrameCoords, NanCoordinatesAreIgnoredByTheBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pts[] = {nan, 0, 0, -1, -1, 0, 1, 1, 4};
    const CoordArray coords{pts, 3, 3};
    const Framing f;
    double pos[3];
    ASSERT_EQ(f.centre(coords, 0, pos), 0);
    expectVec(pos, 0, 0, 4, "the NaN point leaves the extent; its z widens the centre");
    double c[3];
    ASSERT_EQ(mavokRoiCentFromCoords(&coords, c), 0);
    expectVec(c, 0, 0, 2, "roi");
}

TEST(RoiCentre, MidpointOfTheBoundingBox) {
    const double pts[] = {0, 0, 0, 2, 4, 6};
    const CoordArray coords{pts, 2, 3};
    double out[3];
    ASSERT_EQ(mavokRoiCentFromCoords(&coords, out), 0);
    // Per-axis midpoint of (0, 0, 0) and (2, 4, 6).
    expectVec(out, 1, 2, 3, "roi");
}

// The shape check comes before the null-data check: two columns with null data report
// InvalidCoordsShape, while three columns with null data and rows report NullPointer.
TEST(FrameCoords, ArgumentErrors) {
    const double pts[] = {0, 0, 0, 1, 1, 1};
    const Framing f;
    const double target[3] = {0.5, 0.5, 0.5};
    double pos[3] = {7, 7, 7};
    double out[3] = {7, 7, 7};
    const CoordArray good{pts, 2, 3}, two_cols{nullptr, 2, 2}, no_data{nullptr, 3, 3}, empty{nullptr, 0, 3};
    const PixelCounts px = f.pixels;
    const double* ps = f.pixel_size;
    const double* rot = f.rot;

    const struct {
        const char* what;
        std::function<int()> call;
        const char* error;
    } rows[] = {
        {"cols 2, null data", [&] { return f.centre(two_cols, 0, pos); }, "InvalidCoordsShape"},
        {"null data with rows", [&] { return f.centre(no_data, 0, pos); }, "NullPointer"},
        {"null coords", [&] { return mavokPosFrameCoords(nullptr, px, ps, 1e-3, rot, 1, 0, pos); }, "NullPointer"},
        {"null pixel size", [&] { return mavokPosFrameCoords(&good, px, nullptr, 1e-3, rot, 1, 0, pos); },
         "NullPointer"},
        {"null rot", [&] { return mavokPosFrameCoords(&good, px, ps, 1e-3, nullptr, 1, 0, pos); }, "NullPointer"},
        {"null pos", [&] { return mavokPosFrameCoords(&good, px, ps, 1e-3, rot, 1, 0, nullptr); }, "NullPointer"},
        {"null target", [&] { return f.target(good, nullptr, 0, pos); }, "NullPointer"},
        {"fit mode 4", [&] { return f.centre(good, 4, pos); }, "OptionUnsupported"},
        {"fit mode -1, target", [&] { return f.target(good, target, -1, pos); }, "OptionUnsupported"},
        {"no point", [&] { return f.centre(empty, 0, pos); }, "ZeroCoordinateCount"},
        {"no point, fill", [&] { return mavokPosFillFrameFromRot(&empty, px, ps, 1e-3, rot, 1, pos); },
         "ZeroCoordinateCount"},
        {"roi, no point", [&] { return mavokRoiCentFromCoords(&empty, out); }, "ZeroCoordinateCount"},
        {"roi, null out", [&] { return mavokRoiCentFromCoords(&good, nullptr); }, "NullPointer"},
        {"roi, cols 2", [&] { return mavokRoiCentFromCoords(&two_cols, out); }, "InvalidCoordsShape"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.call(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
    }
    EXPECT_EQ(pos[0], 7.0);  // no output on failure
    EXPECT_EQ(out[0], 7.0);

    // The target exports accept an empty set and return the target.
    ASSERT_EQ(f.target(empty, target, 0, pos), 0);
    // An empty set about a target succeeds with the target itself as the position, and the last
    // row's error is cleared.
    expectVec(pos, 0.5, 0.5, 0.5, "empty set about a target");
    EXPECT_EQ(lastError(), "");
}

}  // namespace
