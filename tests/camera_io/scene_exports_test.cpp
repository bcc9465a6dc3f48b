// The scene queries through the C interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/fixtures.h"
#include "mavok.h"
#include "optics/pose.h"

namespace mavok {
namespace {

// Reads the library's last error name into a 512-byte buffer; the tests compare it with "" after a
// successful call, so success is expected to clear it.
std::string lastError() {
    char buf[512];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

// Marker values for all five output fields; untouched() checks each of them, so a failing call
// that writes any field of out is caught.
constexpr OutputDims kUntouched = {11, 22, 33, 44, 55};

bool untouched(const OutputDims& d) {
    return d.n_cameras == 11 && d.n_frames == 22 && d.channels == 33 && d.height == 44 && d.width == 55;
}

// Default setup for one scene call: two cameras whose sizes peak on different axes (640x480 and
// 320x600), zeroed options, and out preset to the markers; each test fills meshes itself.
struct Scene {
    test::QuadScene s;
    std::vector<MeshInput> meshes;
    std::vector<CameraInput> cameras{test::testCamera(640, 480), test::testCamera(320, 600)};
    RenderOptionsInput options = test::zeroOptions();
    OutputDims out = kUntouched;

    // Passes the vector sizes as the counts, so clearing a vector passes a count of 0; the
    // returned status is 0 on success and 1 on failure in these tests.
    int operator()() {
        return mavokCalcOutputDimsScene(meshes.data(), meshes.size(), cameras.data(), cameras.size(), &options,
                                        &out);
    }
};

// The cameras never change, so every row expects 2 cameras and the per-axis maxima 600 by 640;
// only the meshes and image_mode decide frames and channels.
TEST(OutputDimsScene, DimensionsOfTheScene) {
    struct Row {
        const char* what;
        std::function<std::vector<MeshInput>(const test::QuadScene&)> meshes;
        int image_mode;
        std::uint64_t frames, channels;
    };
    // Rows 2 and 3 use the same counts: on two meshes the frame count is 8, but on one mesh it is
    // 5, so a mesh's displacement frames set its frames over its own nodal field. Mode 0 gives 1
    // channel even with an RGB texture, and mode 1 gives 3 from a one-channel texture. Mode 2
    // takes its count from the meshes: 3 in the first row, 5 in the last.
    const std::vector<Row> rows = {
        {"no displacements, no nodal field", [](auto& s) { return std::vector{s.texture(), s.func(true)}; }, 2, 1, 3},
        {"5 displacement frames beside a nodal field of 8",
         [](auto& s) { return std::vector{s.withDisplacements(s.texture(), 5), s.nodal(1, 8)}; }, 0, 8, 1},
        {"a mesh with 5 displacement frames and a nodal field of 8",
         [](auto& s) { return std::vector{s.withDisplacements(s.nodal(1, 8), 5)}; }, 0, 5, 1},
        {"one and three channels in one channel", [](auto& s) { return std::vector{s.texture(), s.texture(true)}; },
         0, 1, 1},
        {"one channel in three", [](auto& s) { return std::vector{s.texture()}; }, 1, 1, 3},
        {"RGB texture and 5 fields per field", [](auto& s) { return std::vector{s.texture(true), s.nodal(5, 1)}; },
         2, 1, 5},
    };
    for (const Row& r : rows) {
        Scene sc;
        sc.meshes = r.meshes(sc.s);
        sc.options.image_mode = r.image_mode;
        // ASSERT ends the whole test on the first failing row, because the checks after it read
        // out.
        ASSERT_EQ(sc(), 0) << r.what << ": " << lastError();
        EXPECT_EQ(lastError(), "");
        EXPECT_EQ(sc.out.n_cameras, 2u) << r.what;
        EXPECT_EQ(sc.out.n_frames, r.frames) << r.what;
        EXPECT_EQ(sc.out.channels, r.channels) << r.what;
        EXPECT_EQ(sc.out.height, 600u) << r.what;  // the two maxima come from different cameras
        EXPECT_EQ(sc.out.width, 640u) << r.what;
    }
}

// Mesh a is valid, but b's mesh and camera hold values that render validation refuses, and every
// option except image_mode is changed. The call still succeeds with byte-identical dims, so the
// dims query neither runs that validation nor reads those options.
TEST(OutputDimsScene, OnlyTheImageModeOfTheOptionsCounts) {
    Scene a;
    a.meshes = {a.s.texture()};
    ASSERT_EQ(a(), 0);
    Scene b;
    b.meshes = {b.s.texture()};
    b.meshes[0].bit_depth = 9;           // refused by render validation
    b.cameras[0].focal_length_m = -1;    // refused by render validation
    b.options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    b.options.total_threads = 9;
    b.options.save_strategy = MAVOK_SAVE_ARRAY;         // would need an output array
    b.options.buffer_mode = MAVOK_BUFFER_GLOBAL_SUBPX_STRIPE;
    ASSERT_EQ(b(), 0) << lastError();
    EXPECT_EQ(std::memcmp(&a.out, &b.out, sizeof a.out), 0);
}

// Each row starts from one texture mesh, the two default cameras and zero options, applies one
// change, and expects status 1, that exact error name and out still at the markers.
TEST(OutputDimsScene, FailuresLeaveTheirNameAndTheOutputAlone) {
    struct Row {
        const char* what;
        std::function<void(Scene&)> change;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"two fields in one channel", [](Scene& s) { s.meshes = {s.s.nodal(2)}; }, "UnsuppedImageModeFieldCount"},
        {"two fields in three channels",
         [](Scene& s) {
             s.meshes = {s.s.nodal(2)};
             s.options.image_mode = MAVOK_IMAGE_THREE_CHANNELS;
         },
         "UnsuppedImageModeFieldCount"},
        {"camera distortion model 6", [](Scene& s) { s.cameras[1].distortion_model = 6; }, "InvalidDistortionModel"},
        {"shader data that does not convert", [](Scene& s) { s.meshes[0].texture_f64.channels = 3; },
         "InvalidTexShape"},
        {"mesh before camera before options",
         [](Scene& s) {
             // With three faults at once only the mesh's is named, so meshes are checked before
             // cameras and cameras before options.
             s.meshes[0].normal_type = 7;
             s.cameras[0].coord_sys = 2;
             s.options.report_mode = 3;
         },
         "InvalidNormalType"},
        {"camera before options",
         [](Scene& s) {
             // With the mesh valid, the camera's fault is named ahead of the options' fault.
             s.cameras[0].coord_sys = 2;
             s.options.report_mode = 3;
         },
         "InvalidCoordSys"},
        {"options", [](Scene& s) { s.options.report_mode = 3; }, "InvalidReportMode"},
        {"no meshes", [](Scene& s) { s.meshes.clear(); }, "NoMeshes"},
        {"no cameras", [](Scene& s) { s.cameras.clear(); }, "NoCameras"},
    };
    for (const Row& r : rows) {
        Scene sc;
        sc.meshes = {sc.s.texture()};
        r.change(sc);
        EXPECT_EQ(sc(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
        EXPECT_TRUE(untouched(sc.out)) << r.what;
    }
    // The name is copied whole or cut to the capacity.
    Scene sc;
    // Two fields in the default one-channel mode fail with UnsuppedImageModeFieldCount, a name 27
    // characters long.
    sc.meshes = {sc.s.nodal(2)};
    ASSERT_EQ(sc(), 1);
    // 28 bytes hold the 27 characters plus the terminator exactly; the return value is the full
    // length of the name.
    char buf[28];
    EXPECT_EQ(mavokGetLastError(buf, sizeof buf), 27u);
    EXPECT_STREQ(buf, "UnsuppedImageModeFieldCount");
}

// Any null among meshes, cameras, options or out fails with NullPointer while its count is
// nonzero. A null array with count 0 reports NoMeshes or NoCameras instead, so an empty count is
// checked rather than the pointer.
TEST(OutputDimsScene, NullPointers) {
    Scene sc;
    sc.meshes = {sc.s.texture()};
    const MeshInput* m = sc.meshes.data();
    const CameraInput* c = sc.cameras.data();
    EXPECT_EQ(mavokCalcOutputDimsScene(nullptr, 1, c, 2, &sc.options, &sc.out), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokCalcOutputDimsScene(m, 1, nullptr, 2, &sc.options, &sc.out), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokCalcOutputDimsScene(m, 1, c, 2, nullptr, &sc.out), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_TRUE(untouched(sc.out));
    EXPECT_EQ(mavokCalcOutputDimsScene(m, 1, c, 2, &sc.options, nullptr), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokCalcOutputDimsScene(nullptr, 0, c, 2, &sc.options, &sc.out), 1);
    EXPECT_EQ(lastError(), "NoMeshes");
    EXPECT_EQ(mavokCalcOutputDimsScene(m, 1, nullptr, 0, &sc.options, &sc.out), 1);
    EXPECT_EQ(lastError(), "NoCameras");
    EXPECT_TRUE(untouched(sc.out));
}

// A camera 10 m up the z axis looking down it (OpenGL: along -z).
CameraInput downwardCamera() {
    // With a 0.05 m focal length and 5e-6 m pixels, one pixel spans 5e-6 / 0.05 = 1e-4 m per metre
    // of depth, the factor the PixelResolution rows scale.
    CameraInput c = test::testCamera(100, 80);
    c.pos_z_m = 10;
    c.focal_length_m = 0.05;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    return c;
}

// Points at z 8 and z 12 both lie 2 m from the camera along its axis and give 2 * 1e-4 = 2e-4, so
// the distance is taken on either side. The lateral offset of the first point changes nothing, and
// a point in the camera's own plane yields 0 rather than an error.
TEST(PixelResolution, FootprintAtThePointsDepth) {
    const CameraInput cam = downwardCamera();
    struct Row {
        const char* what;
        double point[3];
        double expected;
    };
    const Row rows[] = {
        {"2 m in front", {0.3, -0.2, 8}, 2e-4},
        {"2 m behind", {0, 0, 12}, 2e-4},
        {"in the camera's plane", {4, 5, 10}, 0},
    };
    for (const Row& r : rows) {
        // Preset to -1 so that a call which succeeds without writing fails the check.
        double out = -1;
        ASSERT_EQ(mavokCalcPixelResolution(&cam, r.point, &out), 0) << r.what;
        EXPECT_NEAR(out, r.expected, 1e-18) << r.what;
        EXPECT_EQ(lastError(), "");
    }
    // Different pixel pitches: the mean of the two footprints.
    CameraInput aniso = cam;
    // At 2 m the footprints are 2e-4 (x) and 6e-4 (y), and their mean is 4e-4.
    aniso.pixel_size_y_m = 15e-6;
    const double p[3] = {0, 0, 8};
    double out = 0;
    ASSERT_EQ(mavokCalcPixelResolution(&aniso, p, &out), 0);
    EXPECT_NEAR(out, 4e-4, 1e-18);
}

// Builds by hand the OpenCV record of the same pose and expects the same result. The same numbers
// read as OpenGL must then differ, which shows that coord_sys is honoured.
TEST(PixelResolution, OpenCvRecordsAreConvertedFirst) {
    // An OpenGL camera at C with angles (a, b, g) and rotation R is the OpenCV
    // camera with rotation (R diag(1, -1, -1))^T and translation -R_cv C.
    CameraInput gl = downwardCamera();
    gl.pos_x_m = 1;
    gl.pos_y_m = -2;
    gl.pos_z_m = 7;
    gl.rot_alpha_z = 0.3;
    gl.rot_beta_y = -0.2;
    gl.rot_gamma_x = 0.1;
    const Mat3 r = rotationFromZyx(gl.rot_alpha_z, gl.rot_beta_y, gl.rot_gamma_x);
    Mat3 cv;
    // cv[i][j] = r[j][i], with rows 1 and 2 negated, using the 3*row+col layout. This is the
    // transpose of R diag(1, -1, -1).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cv[3 * i + j] = r[3 * j + i] * (i == 0 ? 1 : -1);
    // The record holds rotations as ZYX angles, so cv is turned back into angles for it.
    const EulerZyx angles = eulerZyxFromMatrix(cv);
    CameraInput opencv = gl;
    opencv.coord_sys = MAVOK_COORD_SYS_OPENCV;
    opencv.rot_alpha_z = angles.alpha;
    opencv.rot_beta_y = angles.beta;
    opencv.rot_gamma_x = angles.gamma;
    const double c[3] = {gl.pos_x_m, gl.pos_y_m, gl.pos_z_m};
    double t[3];
    // t = -cv * C, the OpenCV translation of the camera centre.
    for (int i = 0; i < 3; ++i) t[i] = -(cv[3 * i] * c[0] + cv[3 * i + 1] * c[1] + cv[3 * i + 2] * c[2]);
    opencv.pos_x_m = t[0];
    opencv.pos_y_m = t[1];
    opencv.pos_z_m = t[2];

    const double point[3] = {0.5, 0.25, -1};
    double from_gl = 0, from_cv = 0, cv_as_gl = 0;
    ASSERT_EQ(mavokCalcPixelResolution(&gl, point, &from_gl), 0);
    ASSERT_EQ(mavokCalcPixelResolution(&opencv, point, &from_cv), 0);
    // The tolerance leaves room for round-off from the matrix-to-angle round trip.
    EXPECT_NEAR(from_cv, from_gl, 1e-15);
    opencv.coord_sys = MAVOK_COORD_SYS_OPENGL;  // the same numbers read as an OpenGL pose
    ASSERT_EQ(mavokCalcPixelResolution(&opencv, point, &cv_as_gl), 0);
    // The values must differ by more than 1e-6, so the match above does not come from a result
    // that ignores the pose.
    EXPECT_GT(std::fabs(cv_as_gl - from_gl), 1e-6);
}

// Each of the three pointers, when null, fails with NullPointer. A Gaussian PSF with psf_separable
// 5 fails with InvalidSeparablePSF, so the camera is validated before computing, and out keeps 42
// on failure.
TEST(PixelResolution, Failures) {
    CameraInput cam = downwardCamera();
    const double p[3] = {0, 0, 0};
    double out = 42;
    EXPECT_EQ(mavokCalcPixelResolution(nullptr, p, &out), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokCalcPixelResolution(&cam, nullptr, &out), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(mavokCalcPixelResolution(&cam, p, nullptr), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    cam.psf_type = MAVOK_PSF_GAUSSIAN;
    cam.psf_separable = 5;
    EXPECT_EQ(mavokCalcPixelResolution(&cam, p, &out), 1);
    EXPECT_EQ(lastError(), "InvalidSeparablePSF");
    EXPECT_EQ(out, 42);
}

}  // namespace
}  // namespace mavok
