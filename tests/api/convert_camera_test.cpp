/*
 * Checks how convertCameraInput turns a flat CameraInput record into a Camera. Plain fields are
 * copied, the rotation matrix is built from rot_alpha_z, and the distortion and PSF sections keep
 * only the values their selected model or kind reads. A fixed order of refusals is pinned, along
 * with the rule that a refused record leaves the output untouched. Every test starts from
 * validInput and edits only the fields under test, and several tests reuse one Camera across calls
 * to show that each call overwrites what the previous one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "api/convert_camera.h"

namespace mavok {
namespace {

// Value-initialising first leaves every unset field at zero, so distortion model, PSF type,
// coordinate system, centre map and polynomial order all start at 0, which the tests below treat
// as a valid base; the two pixel sizes differ so a swapped x and y would show.
CameraInput validInput() {
    CameraInput in{};
    in.pixels_x = 640;
    in.pixels_y = 480;
    in.pixel_size_x_m = 5e-6;
    in.pixel_size_y_m = 6e-6;
    in.pos_x_m = 1.0;
    in.pos_y_m = 2.0;
    in.pos_z_m = 3.0;
    in.roi_cent_x_m = 0.1;
    in.focal_length_m = 0.05;
    in.sub_sample = 3;
    return in;
}

TEST(ConvertCamera, CopiesFieldsAndBuildsTheRotation) {
    CameraInput in = validInput();
    // A quarter turn about z makes cos 0 and sin 1, so the expected matrix below is row-major
    // [cos, -sin, 0; sin, cos, 0; 0, 0, 1].
    in.rot_alpha_z = std::numbers::pi / 2;
    in.coord_sys = MAVOK_COORD_SYS_OPENCV;
    in.subpx_center_map = MAVOK_CENTER_MAP_CHECK_PIXELS;
    Camera c{};
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(c.pixels_x, 640u);
    EXPECT_EQ(c.pixels_y, 480u);
    EXPECT_EQ(c.pixel_size_y, 6e-6);
    EXPECT_EQ(c.pos[2], 3.0);
    EXPECT_EQ(c.roi_cent[0], 0.1);
    EXPECT_EQ(c.focal_length, 0.05);
    EXPECT_EQ(c.sub_sample, 3u);
    EXPECT_EQ(c.alpha, std::numbers::pi / 2);
    // The enum inputs are stored as plain numbers: the OpenCV system becomes 1 and the
    // check-pixels centre map becomes 2.
    EXPECT_EQ(c.coord_sys, 1);
    EXPECT_EQ(c.subpx_center_map, 2);
    const double expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // std::cos(pi/2) is about 6e-17 rather than exactly 0, hence a tolerance instead of exact
    // equality.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.rot[i], expected[i], 1e-15) << i;

    in.rot_alpha_z = 0.0;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    // At angle 0 the result is exactly the identity: indices 0, 4 and 8 (i % 4 == 0) are the
    // diagonal of the 3×3 row-major matrix, and reusing c shows the quarter-turn matrix is fully
    // overwritten.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c.rot[i], i % 4 == 0 ? 1.0 : 0.0) << i;
}

TEST(ConvertCamera, SubSampleZeroIsKeptForTheRunRecord) {
    CameraInput in = validInput();
    // Zero passes through unchanged rather than being refused or clamped.
    in.sub_sample = 0;
    Camera c{};
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(c.sub_sample, 0u);
}

// Each case starts from a valid record; the first failing test wins, so the
// later fields of a case are broken too where that shows the order.
TEST(ConvertCamera, RefusesInOrder) {
    // A case names the edit applied to a fresh valid record and the single error the conversion
    // must return.
    struct Case {
        const char* name;
        std::function<void(CameraInput&)> edit;
        Error expected;
    };
    // The order pinned here is polynomial order, distortion model, missing polynomial map, the PSF
    // separable flag or type, coordinate system, then sub-pixel centre map; orders 9 and -1,
    // models -1, 6 and 7, separable 5, -1 and 2, PSF types 3 and -1, coordinate systems 2 and -1
    // and centre maps 3 and -1 all lie out of range.
    const Case cases[] = {
        {"order 9 with model none", [](CameraInput& c) { c.poly_order = 9; }, Error::InvalidPolynomialOrder},
        {"negative order", [](CameraInput& c) { c.poly_order = -1; }, Error::InvalidPolynomialOrder},
        {"order before model",
         [](CameraInput& c) {
             c.poly_order = 4;
             c.distortion_model = 6;
         },
         Error::InvalidPolynomialOrder},
        {"model 6", [](CameraInput& c) { c.distortion_model = 6; }, Error::InvalidDistortionModel},
        {"model -1", [](CameraInput& c) { c.distortion_model = -1; }, Error::InvalidDistortionModel},
        {"model before psf",
         [](CameraInput& c) {
             c.distortion_model = 7;
             c.psf_type = 9;
         },
         Error::InvalidDistortionModel},
        {"polynomial without maps", [](CameraInput& c) { c.distortion_model = MAVOK_DIST_POLYNOMIAL; }, Error::MissingPolynomialMap},
        {"bc polynomial without maps", [](CameraInput& c) { c.distortion_model = MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL; }, Error::MissingPolynomialMap},
        {"missing map before psf",
         [](CameraInput& c) {
             c.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL;
             c.psf_type = MAVOK_PSF_GAUSSIAN;
             c.psf_separable = 2;
         },
         Error::MissingPolynomialMap},
        {"gaussian separable 5",
         [](CameraInput& c) {
             c.psf_type = MAVOK_PSF_GAUSSIAN;
             c.psf_separable = 5;
         },
         Error::InvalidSeparablePSF},
        {"anisotropic separable -1",
         [](CameraInput& c) {
             c.psf_type = MAVOK_PSF_ANISOTROPIC_GAUSSIAN;
             c.psf_separable = -1;
         },
         Error::InvalidSeparablePSF},
        {"psf type 3", [](CameraInput& c) { c.psf_type = 3; }, Error::InvalidPsfType},
        {"psf before coord sys",
         [](CameraInput& c) {
             c.psf_type = -1;
             c.coord_sys = 2;
         },
         Error::InvalidPsfType},
        {"coord sys 2", [](CameraInput& c) { c.coord_sys = 2; }, Error::InvalidCoordSys},
        {"coord sys before centre map",
         [](CameraInput& c) {
             c.coord_sys = -1;
             c.subpx_center_map = 3;
         },
         Error::InvalidCoordSys},
        {"centre map 3", [](CameraInput& c) { c.subpx_center_map = 3; }, Error::InvalidSubPixelCenterMap},
        {"centre map -1", [](CameraInput& c) { c.subpx_center_map = -1; }, Error::InvalidSubPixelCenterMap},
        // Accepted: values a model or kind does not read are not looked at.
        {"pixel box ignores separable", [](CameraInput& c) { c.psf_separable = 5; }, Error::None},
        {"polynomial with only the inverse map",
         [](CameraInput& c) {
             c.distortion_model = MAVOK_DIST_POLYNOMIAL;
             c.poly_has_inv = 1;
         },
         Error::None},
    };
    for (const Case& k : cases) {
        CameraInput in = validInput();
        k.edit(in);
        Camera c{};
        // 77 is a sentinel: a refused record must not write any output field, so it has to survive
        // every failing case.
        c.pixels_x = 77;
        EXPECT_EQ(convertCameraInput(in, c), k.expected) << k.name;
        if (k.expected != Error::None) {
            EXPECT_EQ(c.pixels_x, 77u) << k.name << ": output written on failure";
        }
    }
}

TEST(ConvertCamera, KeepsOnlyTheCoefficientsOfTheModel) {
    CameraInput in = validInput();
    // Every coefficient gets a distinct value so a copied or zeroed slot can be told apart.
    in.k1 = 1, in.k2 = 2, in.k3 = 3, in.k4 = 4, in.k5 = 5, in.k6 = 6, in.p1 = 7, in.p2 = 8;
    for (int i = 0; i < 10; ++i) {
        // Each map array gets its own range (10.., 20.., 30.., 40..) so u, v, forward and inverse
        // cannot be mixed up unseen.
        in.poly_forward_u[i] = 10 + i;
        in.poly_forward_v[i] = 20 + i;
        in.poly_inv_u[i] = 30 + i;
        in.poly_inv_v[i] = 40 + i;
    }
    Camera c{};

    in.distortion_model = MAVOK_DIST_BROWN_CONRADY;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(c.distortion.model, DistortionModel::BrownConrady);
    // radialCoefficients returns the extended Brown–Conrady set whatever the model; for plain
    // Brown–Conrady only k1 to k3, p1 and p2 survive.
    const BrownConradyExtCoeffs bc = radialCoefficients(c.distortion);
    EXPECT_EQ(bc.k3, 3);
    EXPECT_EQ(bc.k4, 0);  // given but not part of the model
    EXPECT_EQ(bc.k6, 0);
    EXPECT_EQ(bc.p1, 7);
    EXPECT_EQ(bc.p2, 8);
    // Models without a polynomial part expose no polynomial block.
    EXPECT_EQ(polynomialBlock(c.distortion), nullptr);

    in.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(radialCoefficients(c.distortion).k6, 6);
    EXPECT_EQ(radialCoefficients(c.distortion).p2, 8);

    // Model 5 with only the forward map and order 0 (selects 2).
    in.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL;
    in.poly_has_forward = 3;  // any non-zero byte
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(radialCoefficients(c.distortion).k5, 5);
    const PolynomialBlock* b = polynomialBlock(c.distortion);
    ASSERT_NE(b, nullptr);
    // The stored flag is 1 whatever non-zero value came in.
    EXPECT_EQ(b->poly_has_forward, 1);
    EXPECT_EQ(b->poly_has_inv, 0);
    EXPECT_EQ(b->poly_forward.order, 2);
    EXPECT_EQ(b->poly_inv.order, 2);
    EXPECT_EQ(b->poly_forward.u[9], 19);
    EXPECT_EQ(b->poly_forward.v[0], 20);
    // The inverse arrays were filled with 30.. and 40.., so a sum of 0 in every slot shows the
    // absent map's coefficients are dropped, not copied.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b->poly_inv.u[i] + b->poly_inv.v[i], 0) << "absent map not zeroed";

    // Model 4 with only the inverse map at order 3.
    in.distortion_model = MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL;
    in.poly_has_forward = 0;
    in.poly_has_inv = 1;
    in.poly_order = 3;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    // k4 was 4 in the input and 5 is still set for k5; model 4 zeroes k4 as plain Brown–Conrady
    // does, while p1 is kept.
    EXPECT_EQ(radialCoefficients(c.distortion).k4, 0);
    EXPECT_EQ(radialCoefficients(c.distortion).p1, 7);
    b = polynomialBlock(c.distortion);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->poly_inv.order, 3);
    EXPECT_EQ(b->poly_inv.v[9], 49);
    // The forward map held 10.. after the previous call; with poly_has_forward 0 its slots read 0
    // again.
    EXPECT_EQ(b->poly_forward.u[0], 0);

    in.distortion_model = MAVOK_DIST_NONE;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    // Switching back to no distortion clears the coefficients left by the earlier calls.
    EXPECT_EQ(radialCoefficients(c.distortion).k1, 0);
    EXPECT_EQ(polynomialBlock(c.distortion), nullptr);
}

TEST(ConvertCamera, KeepsThePsfValuesOfTheKind) {
    CameraInput in = validInput();
    // Distinct values for each PSF input make it visible which one each kind copies.
    in.psf_sigma_x = 0.7;
    in.psf_sigma_y = 0.9;
    in.psf_angle = 0.3;
    in.psf_radius = 1.5;
    in.psf_separable = 1;
    Camera c{};

    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    // The zero PSF type is the pixel box, whose only value is a fixed half width of 0.5 that no
    // input sets.
    EXPECT_EQ(c.psf.kind, PsfType::PixelBox);
    EXPECT_EQ(c.psf.box.half_width, 0.5);

    in.psf_type = MAVOK_PSF_GAUSSIAN;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(c.psf.kind, PsfType::Gaussian);
    // The isotropic Gaussian takes its sigma from psf_sigma_x.
    EXPECT_EQ(c.psf.gauss.sigma, 0.7);
    EXPECT_EQ(c.psf.gauss.radius, 1.5);
    EXPECT_EQ(c.psf.gauss.separable, 1);

    in.psf_type = MAVOK_PSF_ANISOTROPIC_GAUSSIAN;
    // Separable 0 is accepted as well as 1.
    in.psf_separable = 0;
    ASSERT_EQ(convertCameraInput(in, c), Error::None);
    EXPECT_EQ(c.psf.kind, PsfType::AnisotropicGaussian);
    EXPECT_EQ(c.psf.aniso.sigma_x, 0.7);
    EXPECT_EQ(c.psf.aniso.sigma_y, 0.9);
    EXPECT_EQ(c.psf.aniso.angle, 0.3);
    EXPECT_EQ(c.psf.aniso.radius, 1.5);
    EXPECT_EQ(c.psf.aniso.separable, 0);
}

}  // namespace
}  // namespace mavok
