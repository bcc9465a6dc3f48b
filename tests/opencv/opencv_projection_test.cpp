// The pixel and pose conventions against an independent oracle, OpenCV's
// cv::projectPoints, in both directions. The library renders a small
// tent-shaped blob of a nodal field around each world point; each blob's
// intensity centroid, taken with OpenCV's integer pixel centres, is compared
// with OpenCV's projection.
// - OpenCvProjection: a library camera saved with OpenCV extrinsics; the
//   oracle's camera is the file's values, its principal point the file's
//   cx_px, cy_px minus 0.5 (OpenCV puts pixel centres at integers, this
//   library at i + 0.5).
// - OpenCvCalibration: an OpenCV calibration (camera matrix, distortion
//   vector, rvec, tvec) turned into a CameraInput by the README's steps
//   ("From an OpenCV calibration to the library"), one by one; with a
//   principal point off the image centre the blobs lie off by the difference.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "camera_io/camera_io_fixture.h"
#include "mavok.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using camio_test::lastError;

// The "key,value" lines of a camera file.
std::map<std::string, std::string> readKeyValues(const std::filesystem::path& file) {
    std::map<std::string, std::string> kv;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos) kv[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return kv;
}

// Blobs of a nodal field on the plane x = 0, front facing +x: around each
// centre (0, v, -u) a 3 x 3 node patch of four Quad4 elements of half-width
// h, value 1 at the centre node and 0 at the others, so the field is a tent.
struct Blobs {
    std::vector<cv::Point3d> centres;
    std::vector<double> coords;
    std::vector<std::uint64_t> connectivity;
    std::vector<double> field;

    Blobs(const std::vector<std::array<double, 2>>& uv, double h) {
        for (const auto& c : uv) {
            const std::uint64_t first = coords.size() / 3;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const double u = c[0] + i * h, v = c[1] + j * h;
                    coords.insert(coords.end(), {0.0, v, -u});
                    field.push_back(i == 0 && j == 0 ? 1.0 : 0.0);
                }
            // Counter-clockwise in (u, v), which a camera on the +x side sees
            // with u to the right of v's up.
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const std::uint64_t a = first + static_cast<std::uint64_t>(3 * j + i);
                    connectivity.insert(connectivity.end(), {a, a + 1, a + 4, a + 3});
                }
            centres.emplace_back(0.0, c[1], -c[0]);
        }
    }

    MeshInput mesh() const {
        MeshInput m{};
        m.element_type = MAVOK_ELEM_QUAD4;
        m.coords = coords.data();
        m.node_count = coords.size() / 3;
        m.coord_cols = 3;
        m.connectivity = connectivity.data();
        m.element_count = connectivity.size() / 4;
        m.nodes_per_element = 4;
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), 1, m.node_count, 1};
        m.bit_depth = MAVOK_BIT_DEPTH_NOT_SET;
        m.scale_strategy = MAVOK_SCALE_FIXED;
        return m;
    }
};

// Renders the blobs with the camera and checks that each blob's centroid,
// in OpenCV's pixels, lies within 0.02 px of where[k] + shift; blobs too
// close to the border are skipped, but at least 15 are measured.
void expectBlobsAt(const CameraInput& cam, const Blobs& blobs, const std::vector<cv::Point2d>& where,
                   cv::Point2d shift) {
    const MeshInput mesh = blobs.mesh();
    RenderOptionsInput options{};
    options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    options.save_strategy = MAVOK_SAVE_ARRAY;
    std::vector<double> image(static_cast<std::size_t>(cam.pixels_x) * cam.pixels_y);
    const OutputBufferDesc out{image.data(), {1, 1, 1, cam.pixels_y, cam.pixels_x}};
    ASSERT_EQ(mavokRaster(&mesh, 1, &cam, 1, &options, nullptr, &out), 0) << lastError();

    // Each blob's centroid over a window around the awaited point that holds
    // the whole blob.
    const int r = 9;
    int measured = 0;
    for (std::size_t k = 0; k < where.size(); ++k) {
        const cv::Point2d want = where[k] + shift;
        const int ci = static_cast<int>(std::lround(want.x)), cj = static_cast<int>(std::lround(want.y));
        if (ci - r < 0 || cj - r < 0 || ci + r >= static_cast<int>(cam.pixels_x) ||
            cj + r >= static_cast<int>(cam.pixels_y))
            continue;
        double sum = 0, sx = 0, sy = 0;
        for (int j = cj - r; j <= cj + r; ++j)
            for (int i = ci - r; i <= ci + r; ++i) {
                const double w = image[static_cast<std::size_t>(j) * cam.pixels_x + static_cast<std::size_t>(i)];
                sum += w;
                sx += w * i;
                sy += w * j;
            }
        ASSERT_GT(sum, 1.0) << "no blob near " << want;
        const cv::Point2d found(sx / sum, sy / sum);
        EXPECT_NEAR(found.x, want.x, 0.02) << "blob " << k;
        EXPECT_NEAR(found.y, want.y, 0.02) << "blob " << k;
        ++measured;
    }
    EXPECT_GE(measured, 15) << "the blobs fill the view";
}

// The blob centres: a 5 x 5 grid over 200 x 160 mm of the plane x = 0.
Blobs blobGrid() {
    std::vector<std::array<double, 2>> uv;
    for (double u : {-0.1, -0.05, 0.0, 0.05, 0.1})
        for (double v : {-0.08, -0.04, 0.0, 0.04, 0.08}) uv.push_back({u, v});
    return Blobs(uv, 0.004);
}

struct Lens {
    const char* what;
    int model;
    double k1, k2, k3, k4, k5, k6, p1, p2;
};

void PrintTo(const Lens& lens, std::ostream* os) { *os << lens.what; }

// A pinhole and the two OpenCV lens models, every coefficient in use.
const auto kLenses = ::testing::Values(Lens{"pinhole", MAVOK_DIST_NONE, 0, 0, 0, 0, 0, 0, 0, 0},
                                       Lens{"brown_conrady", MAVOK_DIST_BROWN_CONRADY, -0.25, 0.1, -0.05, 0, 0, 0,
                                            5e-3, -3e-3},
                                       Lens{"brown_conrady_ext", MAVOK_DIST_BROWN_CONRADY_EXT, -0.2, 0.05, 0.01, 0.1,
                                            0.02, 0.005, -4e-3, 2e-3});

class OpenCvProjection : public ::testing::TestWithParam<Lens> {};

TEST_P(OpenCvProjection, BlobCentresMatchWithThePrincipalPointShiftedByHalfAPixel) {
    const Lens lens = GetParam();

    // An oblique camera about 1 m from the plate's centre, every angle in
    // use; odd pixel counts and unequal pixel pitches.
    const double target[3] = {0, 0, 0};
    double pos[3], rot[3];
    ASSERT_EQ(mavokPosOrbitCam(target, 0.3, 0.25, 1.0, pos, rot), 0);
    CameraInput cam{};
    cam.pixels_x = 321;
    cam.pixels_y = 241;
    cam.pixel_size_x_m = 1e-5;
    cam.pixel_size_y_m = 1.2e-5;
    rot[2] += 0.03;  // a small turn about the camera's x axis
    camio_test::placeCamera(cam, pos, rot);
    cam.focal_length_m = 0.012;
    cam.sub_sample = 4;
    cam.distortion_model = lens.model;
    cam.k1 = lens.k1;
    cam.k2 = lens.k2;
    cam.k3 = lens.k3;
    cam.k4 = lens.k4;
    cam.k5 = lens.k5;
    cam.k6 = lens.k6;
    cam.p1 = lens.p1;
    cam.p2 = lens.p2;
    cam.psf_type = MAVOK_PSF_PIXEL_BOX;
    cam.coord_sys = MAVOK_COORD_SYS_OPENCV;  // the file holds OpenCV extrinsics

    // The oracle's camera: the file's values only.
    const camio_test::TempDir dir;
    ASSERT_EQ(mavokSaveCamera(dir.str().c_str(), "cam.csv", 0, &cam), 0) << lastError();
    const auto kv = readKeyValues(dir.sub("cam.csv"));
    ASSERT_EQ(kv.at("coord_sys"), "opencv");
    const auto num = [&](const char* key) { return std::stod(kv.at(key)); };
    const cv::Matx33d K(num("fx_px"), 0, num("cx_px") - 0.5, 0, num("fy_px"), num("cy_px") - 0.5, 0, 0, 1);
    const cv::Mat dist = (cv::Mat_<double>(1, 8) << num("k1"), num("k2"), num("p1"), num("p2"), num("k3"),
                          num("k4"), num("k5"), num("k6"));
    const double deg = kPi / 180;
    const double a = num("rot_alpha_z_deg") * deg, b = num("rot_beta_y_deg") * deg, g = num("rot_gamma_x_deg") * deg;
    const cv::Matx33d Rz(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
    const cv::Matx33d Ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d Rx(1, 0, 0, 0, std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g));
    const cv::Matx33d world_to_camera = Rz * Ry * Rx;
    cv::Vec3d rvec;
    cv::Rodrigues(world_to_camera, rvec);
    const cv::Vec3d tvec(num("pos_x_m"), num("pos_y_m"), num("pos_z_m"));

    const Blobs blobs = blobGrid();
    std::vector<cv::Point2d> expected;
    cv::projectPoints(blobs.centres, rvec, tvec, K, dist, expected);

    expectBlobsAt(cam, blobs, expected, {0, 0});
}

INSTANTIATE_TEST_SUITE_P(Lenses, OpenCvProjection, kLenses, [](const auto& info) {
    return std::string(info.param.what);
});

// One view of an OpenCV calibration: the image size, camera matrix,
// distortion vector (as long as OpenCV's model makes it), rvec and tvec.
struct OpenCvView {
    int width, height;
    cv::Matx33d camera_matrix;
    std::vector<double> dist;
    cv::Vec3d rvec, tvec;
};

// The README's steps from an OpenCV calibration to a CameraInput, in order.
CameraInput cameraFromOpenCv(const OpenCvView& view) {
    CameraInput cam{};
    const cv::Matx33d& K = view.camera_matrix;

    // Step 1: image and focal length. Any pixel pitch will do.
    cam.pixels_x = static_cast<std::uint32_t>(view.width);
    cam.pixels_y = static_cast<std::uint32_t>(view.height);
    cam.pixel_size_x_m = 4e-6;
    cam.focal_length_m = K(0, 0) * cam.pixel_size_x_m;
    cam.pixel_size_y_m = cam.focal_length_m / K(1, 1);

    // Step 2: principal point. Nothing to set: the library's is
    // (W/2 - 0.5, H/2 - 0.5) in OpenCV's pixels, whatever K's cx, cy say.

    // Step 3: distortion. OpenCV's order is k1, k2, p1, p2, k3, k4, k5, k6.
    const std::vector<double>& d = view.dist;
    if (!d.empty()) {
        cam.distortion_model = d.size() <= 5 ? MAVOK_DIST_BROWN_CONRADY : MAVOK_DIST_BROWN_CONRADY_EXT;
        const auto at = [&](std::size_t i) { return i < d.size() ? d[i] : 0.0; };
        cam.k1 = at(0);
        cam.k2 = at(1);
        cam.p1 = at(2);
        cam.p2 = at(3);
        cam.k3 = at(4);
        cam.k4 = at(5);
        cam.k5 = at(6);
        cam.k6 = at(7);
    }

    // Step 4: pose. R_cv turns world axes into OpenCV's camera axes; the
    // centre is -R_cv^T tvec, the library's rotation R_cv^T diag(1, -1, -1).
    cv::Matx33d r_cv;
    cv::Rodrigues(view.rvec, r_cv);
    const cv::Vec3d centre = -(r_cv.t() * view.tvec);
    const cv::Matx33d R = r_cv.t() * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    cam.pos_x_m = centre[0];
    cam.pos_y_m = centre[1];
    cam.pos_z_m = centre[2];
    cam.rot_beta_y = std::asin(-R(2, 0));
    if (std::cos(cam.rot_beta_y) != 0) {
        cam.rot_alpha_z = std::atan2(R(1, 0), R(0, 0));
        cam.rot_gamma_x = std::atan2(R(2, 1), R(2, 2));
    } else {
        cam.rot_alpha_z = 0;
        cam.rot_gamma_x = std::atan2(-R(2, 0) * R(0, 1), R(1, 1));
    }
    cam.coord_sys = MAVOK_COORD_SYS_OPENGL;
    // A point 1 m in front of the camera, along OpenCV's z axis.
    const cv::Vec3d roi = centre + cv::Vec3d(r_cv(2, 0), r_cv(2, 1), r_cv(2, 2));
    cam.roi_cent_x_m = roi[0];
    cam.roi_cent_y_m = roi[1];
    cam.roi_cent_z_m = roi[2];

    // Neither has an OpenCV counterpart.
    cam.sub_sample = 4;
    cam.psf_type = MAVOK_PSF_PIXEL_BOX;
    return cam;
}

// OpenCV's distortion vector of a lens: none, five or eight coefficients.
std::vector<double> openCvDistortion(const Lens& lens) {
    switch (lens.model) {
        case MAVOK_DIST_BROWN_CONRADY: return {lens.k1, lens.k2, lens.p1, lens.p2, lens.k3};
        case MAVOK_DIST_BROWN_CONRADY_EXT:
            return {lens.k1, lens.k2, lens.p1, lens.p2, lens.k3, lens.k4, lens.k5, lens.k6};
        default: return {};
    }
}

class OpenCvCalibration : public ::testing::TestWithParam<Lens> {};

TEST_P(OpenCvCalibration, TheReadmeStepsRenderWhereProjectPointsPutsThePointsOffByThePrincipalPointDifference) {
    // A camera on the plate's front side (+x) about 1 m from it, looking at
    // its centre and rolled 0.1 rad about its optical axis: rows of R_cv are
    // OpenCV's camera x (right), y (down) and z (forward) in world axes.
    const cv::Vec3d centre(1.0, 0.22, -0.17);
    const cv::Vec3d forward = cv::normalize(-centre);
    const cv::Vec3d right = cv::normalize(forward.cross(cv::Vec3d(0, 1, 0)));
    const cv::Vec3d down = forward.cross(right);
    const cv::Matx33d look(right[0], right[1], right[2], down[0], down[1], down[2], forward[0], forward[1],
                           forward[2]);
    const double roll = 0.1;
    const cv::Matx33d r_cv =
        cv::Matx33d(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1) * look;

    OpenCvView view{321, 241, {}, openCvDistortion(GetParam()), {}, -(r_cv * centre)};
    cv::Rodrigues(r_cv, view.rvec);
    const Blobs blobs = blobGrid();

    // The image centre as principal point, and one a few pixels off it.
    for (const cv::Point2d off : {cv::Point2d(0, 0), cv::Point2d(3.25, -1.5)}) {
        SCOPED_TRACE("principal point off the centre by " + std::to_string(off.x) + ", " + std::to_string(off.y));
        const double cx = view.width / 2.0 - 0.5 + off.x, cy = view.height / 2.0 - 0.5 + off.y;
        view.camera_matrix = cv::Matx33d(1200, 0, cx, 0, 1000, cy, 0, 0, 1);
        std::vector<cv::Point2d> expected;
        cv::projectPoints(blobs.centres, view.rvec, view.tvec, view.camera_matrix, view.dist, expected);
        expectBlobsAt(cameraFromOpenCv(view), blobs, expected, -off);
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, OpenCvCalibration, kLenses, [](const auto& info) {
    return std::string(info.param.what);
});

}  // namespace
