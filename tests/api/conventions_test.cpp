// The conventions the header and the README state, checked through the
// exports as a caller uses them: pixel edges and axes, element winding, what
// coord_sys does to a render, the image axes of the placement exports and
// the README's picture of a plate seen by a stereo pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_io/camera_io_fixture.h"
#include "mavok.h"
#include "mesh_input.h"

namespace mavok {
namespace {

constexpr double kPi = 3.14159265358979323846;

using camio_test::lastError;
using camio_test::placeCamera;

// Flat squares, each a Quad4 of one constant nodal value, corners listed
// counter-clockwise in the (a, b) axes of the square's plane.
struct Squares {
    std::vector<double> coords;
    std::vector<std::uint64_t> connectivity;
    std::vector<double> field;

    // The square [a0, a1] x [b0, b1] at the world point origin + a A + b B.
    void add(const double origin[3], const double A[3], const double B[3], double a0, double a1, double b0,
             double b1, double value, bool clockwise = false) {
        const std::uint64_t first = coords.size() / 3;
        const double ab[4][2] = {{a0, b0}, {a1, b0}, {a1, b1}, {a0, b1}};
        for (const auto& p : ab) {
            for (int k = 0; k < 3; ++k) coords.push_back(origin[k] + p[0] * A[k] + p[1] * B[k]);
            field.push_back(value);
        }
        if (clockwise)
            connectivity.insert(connectivity.end(), {first, first + 3, first + 2, first + 1});
        else
            connectivity.insert(connectivity.end(), {first, first + 1, first + 2, first + 3});
    }

    MeshInput mesh() const {
        MeshInput m = test::meshGeometry(MAVOK_ELEM_QUAD4, coords.data(), coords.size() / 3, connectivity.data(),
                                         connectivity.size() / 4, 4);
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), 1, m.node_count, 1};
        return m;
    }
};

CameraInput pinhole(std::uint32_t px, std::uint32_t py, double pixel_x, double pixel_y, double focal) {
    CameraInput c{};
    c.pixels_x = px;
    c.pixels_y = py;
    c.pixel_size_x_m = pixel_x;
    c.pixel_size_y_m = pixel_y;
    c.focal_length_m = focal;
    c.sub_sample = 4;
    return c;
}

// One frame per camera, [camera][row][column].
std::vector<double> render(const Squares& scene, const std::vector<CameraInput>& cameras) {
    const MeshInput mesh = scene.mesh();
    RenderOptionsInput options{};
    options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    options.save_strategy = MAVOK_SAVE_ARRAY;
    OutputDims dims{};
    EXPECT_EQ(mavokCalcOutputDimsScene(&mesh, 1, cameras.data(), cameras.size(), &options, &dims), 0) << lastError();
    std::vector<double> image(dims.n_cameras * dims.height * dims.width, -1.0);
    const OutputBufferDesc out{image.data(), {dims.n_cameras, 1, 1, dims.height, dims.width}};
    EXPECT_EQ(mavokRaster(&mesh, 1, cameras.data(), cameras.size(), &options, nullptr, &out), 0) << lastError();
    return image;
}

// The value-weighted centre of the pixels holding `value`, in the library's
// pixel coordinates (pixel (i, j) centred at (i + 0.5, j + 0.5)).
struct Centre {
    double x = 0, y = 0;
    int count = 0;
};
Centre centreOf(const std::vector<double>& image, std::size_t offset, std::uint32_t w, std::uint32_t h, double value) {
    Centre c;
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i)
            if (image[offset + j * w + i] == value) {
                c.x += i + 0.5;
                c.y += j + 0.5;
                ++c.count;
            }
    if (c.count > 0) {
        c.x /= c.count;
        c.y /= c.count;
    }
    return c;
}

// A camera at (0, 0, 1) with the identity pose looks down -z: world +x is
// image right and world +y image up. One pixel covers 1 mm of the plane
// z = 0, and the principal point (4, 3) sits on the corner of four pixels,
// so squares with edges on whole millimetres cover whole pixels: pixel (i, j)
// is [i, i + 1) x [j, j + 1) from the image's top-left corner. A square whose
// corners run clockwise as the camera sees it is culled.
TEST(Conventions, PixelEdgesAxesAndWinding) {
    struct Row {
        const char* what;
        double x0, x1, y0, y1;  // millimetres
        bool clockwise;
        std::vector<std::pair<int, int>> pixels;  // (column, row) covered
    };
    const std::vector<Row> rows = {
        {"right of and above the principal point", 0, 2, 0, 1, false, {{4, 2}, {5, 2}}},
        {"left of and below it", -3, -2, -3, -1, false, {{1, 3 + 1}, {1, 3 + 2}}},
        {"the top-left pixel", -4, -3, 2, 3, false, {{0, 0}}},
        {"the bottom-right pixel", 3, 4, -3, -2, false, {{7, 5}}},
        {"clockwise", 0, 2, 0, 1, true, {}},
    };
    const double origin[3] = {0, 0, 0}, X[3] = {1e-3, 0, 0}, Y[3] = {0, 1e-3, 0};
    const double pos[3] = {0, 0, 1}, rot[3] = {0, 0, 0};
    for (const Row& r : rows) {
        Squares scene;
        scene.add(origin, X, Y, r.x0, r.x1, r.y0, r.y1, 1.0, r.clockwise);
        // coord_sys names the file's convention only: the render is the same.
        for (int coord_sys : {MAVOK_COORD_SYS_OPENGL, MAVOK_COORD_SYS_OPENCV}) {
            CameraInput cam = pinhole(8, 6, 1e-5, 1e-5, 0.01);
            placeCamera(cam, pos, rot);
            cam.coord_sys = coord_sys;
            const std::vector<double> image = render(scene, {cam});
            std::vector<double> expected(8 * 6, 0.0);
            for (const auto& [i, j] : r.pixels) expected[j * 8 + i] = 1.0;
            EXPECT_EQ(image, expected) << r.what << ", coord_sys " << coord_sys;
        }
    }
}

// An orbit camera's image up is horizontal, (-sin alpha, cos alpha, 0), and
// at elevation 0 its image right is world -z: a mark above the target along
// that up direction shows above the image centre, a mark at +z left of it.
TEST(Conventions, OrbitCameraImageAxes) {
    for (const double azimuth : {0.0, 0.7, -2.0}) {
        const double target[3] = {0.1, -0.2, 0.3};
        double pos[3], rot[3];
        ASSERT_EQ(mavokPosOrbitCam(target, azimuth, 0.0, 1.0, pos, rot), 0);
        const double up[3] = {-std::sin(azimuth), std::cos(azimuth), 0};
        const double z[3] = {0, 0, 1};
        // Marks in the plane through the target facing the camera: 3 mm
        // squares 10 mm up and 10 mm towards +z.
        const double right_axis[3] = {0, 0, -1};
        Squares scene;
        double mark_up[3], mark_z[3];
        for (int k = 0; k < 3; ++k) {
            mark_up[k] = target[k] + 0.01 * up[k];
            mark_z[k] = target[k] + 0.01 * z[k];
        }
        scene.add(mark_up, right_axis, up, -0.0015, 0.0015, -0.0015, 0.0015, 1.0);
        scene.add(mark_z, right_axis, up, -0.0015, 0.0015, -0.0015, 0.0015, 0.5);
        CameraInput cam = pinhole(41, 41, 1e-5, 1e-5, 0.01);  // 1 mm per pixel at the target
        placeCamera(cam, pos, rot);
        const std::vector<double> image = render(scene, {cam});
        const Centre u = centreOf(image, 0, 41, 41, 1.0), s = centreOf(image, 0, 41, 41, 0.5);
        ASSERT_EQ(u.count, 9) << azimuth;
        ASSERT_EQ(s.count, 9) << azimuth;
        EXPECT_NEAR(u.x, 20.5, 1e-9) << azimuth;
        EXPECT_NEAR(u.y, 20.5 - 10, 1e-9) << azimuth;  // above the centre
        EXPECT_NEAR(s.x, 20.5 - 10, 1e-9) << azimuth;  // +z is image left
        EXPECT_NEAR(s.y, 20.5, 1e-9) << azimuth;
    }
}

// A stereo pair's baseline runs along the images' up axis: a point nearer
// than the target shows in the same column in both images, lower in camera
// 1's (which sits above camera 0 as the images show it).
TEST(Conventions, StereoPairDisparityIsAlongTheImageColumns) {
    const double target[3] = {0, 0, 0};
    double pos[2][3], rot[2][3];
    ASSERT_EQ(mavokPosStereoPair(target, 1.0, 20 * kPi / 180, 0.0, pos[0], rot[0], pos[1], rot[1]), 0);
    Squares scene;
    const double near[3] = {0.2, 0, 0}, A[3] = {0, 0, -1}, B[3] = {0, 1, 0};
    scene.add(near, A, B, -0.002, 0.002, -0.002, 0.002, 1.0);
    std::vector<CameraInput> cams(2, pinhole(101, 201, 1e-5, 1e-5, 0.01));
    placeCamera(cams[0], pos[0], rot[0]);
    placeCamera(cams[1], pos[1], rot[1]);
    const std::vector<double> image = render(scene, cams);
    const Centre c0 = centreOf(image, 0, 101, 201, 1.0), c1 = centreOf(image, 101 * 201, 101, 201, 1.0);
    ASSERT_GT(c0.count, 0);
    ASSERT_EQ(c1.count, c0.count);
    EXPECT_EQ(c0.x, 50.5);
    EXPECT_EQ(c1.x, 50.5);
    EXPECT_GT(c1.y, c0.y + 10);  // the near point moves down in the upper camera
    EXPECT_NEAR(c0.y + c1.y, 201.0, 1e-9);  // symmetric about the centre row
}

// At elevation 0 an orbit pose is the gimbal lock of the Z-Y-X angles
// (beta = pi/2): a camera file of coord_sys 1 brings it back as the same
// rotation with alpha 0. Off the lock the angles come back as they were.
TEST(Conventions, OrbitPoseAtElevationZeroIsAGimbalLock) {
    const camio_test::TempDir dir;
    for (const double elevation : {0.0, 0.3}) {
        const double target[3] = {0, 0, 0};
        double pos[3], rot[3];
        ASSERT_EQ(mavokPosOrbitCam(target, 0.5, elevation, 2.0, pos, rot), 0);
        EXPECT_NEAR(rot[1], kPi / 2 - elevation, 1e-12);
        CameraInput cam = pinhole(64, 48, 1e-5, 1e-5, 0.02);
        placeCamera(cam, pos, rot);
        cam.coord_sys = MAVOK_COORD_SYS_OPENCV;
        ASSERT_EQ(mavokSaveCamera(dir.str().c_str(), "cam.csv", 0, &cam), 0) << lastError();
        CameraInput back{};
        ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &back), 0) << lastError();
        EXPECT_NEAR(back.rot_alpha_z, elevation == 0.0 ? 0.0 : 0.5, 1e-9) << elevation;
        // The same rotation either way: compare the optical axes and image ups.
        const auto axes = [](const CameraInput& c) {
            const double ca = std::cos(c.rot_alpha_z), sa = std::sin(c.rot_alpha_z);
            const double cb = std::cos(c.rot_beta_y), sb = std::sin(c.rot_beta_y);
            const double cg = std::cos(c.rot_gamma_x), sg = std::sin(c.rot_gamma_x);
            return std::vector<double>{sa * sg + sb * ca * cg, sa * sb * cg - ca * sg, cb * cg,
                                       sb * ca * sg - sa * cg, ca * cg + sa * sb * sg, cb * sg};
        };
        const std::vector<double> a = axes(cam), b = axes(back);
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << elevation << " " << k;
    }
}

// The README's picture is what the library renders: a 120 mm plate in the
// y-z plane facing +x, with a bar towards +y, a square at +z and a tab
// 200 mm in front of its centre, seen by the pair mavokPosStereoPair places
// about the origin with centre azimuth 0 (20 degrees apart, 1 m away), one
// sample per character cell: ' ' background, '.' plate, '#' the +y bar,
// 'o' the +z square, '@' the tab.
std::string pictureOfThePair() {
    Squares scene;
    const double origin[3] = {0, 0, 0}, front[3] = {0.001, 0, 0}, tab[3] = {0.2, 0, 0};
    const double A[3] = {0, 0, -1}, B[3] = {0, 1, 0};  // a = -z, b = +y
    scene.add(origin, A, B, -0.06, 0.06, -0.06, 0.06, 0.25);
    scene.add(front, A, B, -0.005, 0.005, 0.0, 0.05, 0.75);
    scene.add(front, A, B, -0.05, -0.03, -0.01, 0.01, 0.5);
    scene.add(tab, A, B, -0.01, 0.01, -0.01, 0.01, 1.0);
    const double target[3] = {0, 0, 0};
    double pos[2][3], rot[2][3];
    EXPECT_EQ(mavokPosStereoPair(target, 1.0, 20 * kPi / 180, 0.0, pos[0], rot[0], pos[1], rot[1]), 0);
    constexpr std::uint32_t w = 36, h = 17;
    std::vector<CameraInput> cams(2, pinhole(w, h, 2.5e-4, 5e-4, 0.05));  // cells twice as tall as wide
    for (int k = 0; k < 2; ++k) {
        cams[k].sub_sample = 1;
        placeCamera(cams[k], pos[k], rot[k]);
    }
    const std::vector<double> image = render(scene, cams);
    const auto glyph = [](double v) { return " .o#@"[std::lround(std::clamp(v, 0.0, 1.0) * 4)]; };
    std::ostringstream s;
    const std::string rule = "+" + std::string(w, '-') + "+";
    s << "camera 0" << std::string(w + 3 - 8, ' ') << "camera 1\n" << rule << " " << rule << "\n";
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            s << (k == 0 ? "|" : " |");
            for (std::uint32_t i = 0; i < w; ++i) s << glyph(image[(k * h + j) * w + i]);
            s << "|";
        }
        s << "\n";
    }
    s << rule << " " << rule << "\n";
    return s.str();
}

TEST(Conventions, ReadmePictureIsWhatThePairSees) {
    const std::filesystem::path readme = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "README.md";
    std::ifstream in(readme);
    ASSERT_TRUE(in) << readme;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string picture = pictureOfThePair();
    EXPECT_NE(text.str().find(picture), std::string::npos) << "README.md should hold this picture:\n" << picture;
}

}  // namespace
}  // namespace mavok
