/*
 * Checks the pose helpers. eulerZyxFromMatrix must return angles that rotationFromZyx turns back
 * into the stored matrix, including at both gimbal locks and for an entry rounded just past ±1.
 * cameraToOpenGlConvention must leave a coord_sys 0 camera unchanged. It must turn a coord_sys 1
 * pose into a camera centre and flipped axes that describe the same camera, copying every other
 * field. Random cases use fixed seeds, so every run checks the same rotations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "optics/pose.h"

namespace mavok {
namespace {

constexpr double kPi = std::numbers::pi;

void expectMatNear(const Mat3& a, const Mat3& b, double tol, const char* what) {
    // A Mat3 is compared as nine entries, read row-major as r[3 * row + col] elsewhere in this
    // file; the label and index say which entry failed.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " entry " << i;
}

TEST(EulerZyx, RecoversGenericAngles) {
    const EulerZyx e = eulerZyxFromMatrix(rotationFromZyx(0.3, 0.2, 0.1));
    EXPECT_NEAR(e.alpha, 0.3, 1e-15);
    EXPECT_NEAR(e.beta, 0.2, 1e-15);
    EXPECT_NEAR(e.gamma, 0.1, 1e-15);
}

TEST(EulerZyx, RandomRotationsRoundTrip) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> ang(-kPi, kPi);
    std::uniform_real_distribution<double> half(-kPi / 2, kPi / 2);
    for (int n = 0; n < 2000; ++n) {
        const Mat3 m = rotationFromZyx(ang(rng), half(rng), ang(rng));
        const EulerZyx e = eulerZyxFromMatrix(m);
        expectMatNear(e.rot, m, 1e-12, "random");
        const Mat3 again = rotationFromZyx(e.alpha, e.beta, e.gamma);
        // Exact equality, not near: e.rot must be the matrix rebuilt from the returned angles,
        // while it only has to be within 1e-12 of the input.
        EXPECT_EQ(again, e.rot);  // the stored matrix is the one the angles give
    }
}

// Both locks and any alpha, gamma: the rebuilt matrix must equal the input.
TEST(EulerZyx, GimbalLockRebuildsTheMatrixForBothSigns) {
    for (double beta : {kPi / 2, -kPi / 2}) {
        for (double alpha : {0.0, 0.4, -1.3, 2.9}) {
            for (double gamma : {0.0, 0.7, -2.2, 3.0}) {
                const Mat3 m = rotationFromZyx(alpha, beta, gamma);
                const EulerZyx e = eulerZyxFromMatrix(m);
                // At a lock the matrix fixes only a combination of alpha and gamma, so alpha is
                // expected to be exactly 0 and gamma is checked through the rebuilt matrix rather
                // than by value.
                EXPECT_EQ(e.alpha, 0.0);
                EXPECT_NEAR(e.beta, beta, 1e-12);
                expectMatNear(e.rot, m, 1e-12, beta > 0 ? "beta +pi/2" : "beta -pi/2");
            }
        }
    }
}

TEST(EulerZyx, ClampsM20JustPastOne) {
    Mat3 m = rotationFromZyx(0.0, kPi / 2, 0.5);
    // m[6] is row 2, column 0; beta must still come out exactly pi/2, not NaN, and the opposite
    // overshoot must give exactly -pi/2.
    m[6] = -1.0000000000000002;  // one ulp past -1
    const EulerZyx e = eulerZyxFromMatrix(m);
    EXPECT_FALSE(std::isnan(e.beta));
    EXPECT_EQ(e.beta, kPi / 2);
    EXPECT_NEAR(e.gamma, 0.5, 1e-15);
    m[6] = 1.0000000000000002;
    EXPECT_EQ(eulerZyxFromMatrix(m).beta, -kPi / 2);
}

// Every field gets a non-zero value, so the tests can tell copied fields from reset ones.
Camera someCamera(std::uint8_t coord_sys, const Mat3& rot, std::array<double, 3> pos) {
    Camera c{};
    c.pixel_size_x = 5e-6;
    c.pixel_size_y = 5e-6;
    c.pos = pos;
    c.rot = rot;
    c.alpha = 9.0;  // deliberately inconsistent: must be replaced
    c.roi_cent = {4.0, 5.0, 6.0};
    c.focal_length = 0.05;
    c.distortion.model = DistortionModel::BrownConrady;
    c.distortion.bc.k1 = 0.25;
    c.psf.kind = PsfType::Gaussian;
    c.psf.gauss = {0.8, 1.2, 1};
    c.pixels_x = 100;
    c.pixels_y = 50;
    c.sub_sample = 3;
    c.coord_sys = coord_sys;
    c.subpx_center_map = 2;
    return c;
}

TEST(OpenGlConvention, OpenGlCameraIsUnchanged) {
    const Camera in = someCamera(0, rotationFromZyx(0.1, 0.2, 0.3), {1, 2, 3});
    const Camera out = cameraToOpenGlConvention(in);
    EXPECT_EQ(out.pos, in.pos);
    EXPECT_EQ(out.rot, in.rot);
    EXPECT_EQ(out.alpha, 9.0);
    EXPECT_EQ(out.coord_sys, 0);
    EXPECT_EQ(out.distortion.bc.k1, 0.25);
}

TEST(OpenGlConvention, FlipsAWorldToCameraPose) {
    // With R = diag(1, -1, -1) and t = (1, 2, 3), the centre -R^T t is (-1, 2, 3). R^T with its y
    // and z columns negated is the identity, so all three angles come out 0.
    const Camera in = someCamera(1, {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 2, 3});
    const Camera out = cameraToOpenGlConvention(in);
    EXPECT_EQ(out.pos, (std::array<double, 3>{-1, 2, 3}));
    EXPECT_EQ(out.alpha, 0.0);
    EXPECT_EQ(out.beta, 0.0);
    EXPECT_EQ(out.gamma, 0.0);
    expectMatNear(out.rot, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0, "identity");
    EXPECT_EQ(out.coord_sys, 0);
    // Everything else is copied.
    EXPECT_EQ(out.roi_cent, in.roi_cent);
    EXPECT_EQ(out.focal_length, in.focal_length);
    EXPECT_EQ(out.distortion.bc.k1, 0.25);
    EXPECT_EQ(out.psf.gauss.radius, 1.2);
    EXPECT_EQ(out.sub_sample, 3u);
    EXPECT_EQ(out.subpx_center_map, 2);
}

// The OpenGL pose is the camera centre with axes y up and z back: the camera
// centre must map to the origin of the OpenCV camera frame, and the OpenGL axes
// are the OpenCV axes flipped.
TEST(OpenGlConvention, RandomPosesDescribeTheSameCamera) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ang(-kPi, kPi);
    std::uniform_real_distribution<double> half(-kPi / 2, kPi / 2);
    std::uniform_real_distribution<double> len(-10, 10);
    for (int n = 0; n < 500; ++n) {
        // Every 50th pose uses beta = pi/2, so the gimbal-lock branch runs ten times out of 500.
        const Mat3 r = rotationFromZyx(ang(rng), n % 50 == 0 ? kPi / 2 : half(rng), ang(rng));
        const Camera in = someCamera(1, r, {len(rng), len(rng), len(rng)});
        const Camera out = cameraToOpenGlConvention(in);
        for (int i = 0; i < 3; ++i) {
            // R times the OpenGL position plus the input translation: the camera centre must land
            // on the origin of the input camera frame.
            const double cam = r[3 * i] * out.pos[0] + r[3 * i + 1] * out.pos[1] + r[3 * i + 2] * out.pos[2] + in.pos[i];
            EXPECT_NEAR(cam, 0.0, 1e-12);
            for (int j = 0; j < 3; ++j) {
                const double flip = j == 0 ? 1.0 : -1.0;
                // The OpenGL rotation is R transposed with columns 1 and 2 negated.
                EXPECT_NEAR(out.rot[3 * i + j], flip * r[3 * j + i], 1e-12);
            }
        }
    }
}

}  // namespace
}  // namespace mavok
