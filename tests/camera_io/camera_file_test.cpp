/*
 * Exercises mavokSaveCamera and mavokLoadCamera from mavok.h through real files, each case in a
 * fresh TempDir. Each call's return code (0 on success, 1 on failure) is checked, along with the
 * error name lastError() reports. kExampleLines is the exact text the example camera must save to,
 * and editedExample derives variant inputs from it by key. saveAndRead writes a record and returns
 * the file text, and expectSameRecord compares a loaded record with what should survive the save.
 * The cases cover writer output per distortion model and coordinate system, pose round trips
 * including near the gimbal lock, loader errors and lenient parsing, the line-length limit, and
 * failed saves that must leave the disk unchanged.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "camera_io_fixture.h"
#include "mavok.h"

namespace {

using namespace camio_test;

const std::vector<std::string> kExampleLines = {
    "key,value",
    "camera_idx,0",
    "coord_sys,opengl",
    "pixels_x,2048",
    "pixels_y,1536",
    "pixel_size_x_m,0.000005000000",
    "pixel_size_y_m,0.000005000000",
    "focal_length_m,0.050000000000",
    "sub_sample,2",
    "pos_x_m,0.000000000000",
    "pos_y_m,0.000000000000",
    "pos_z_m,1.000000000000",
    "rot_alpha_z_deg,0.000000000000",
    "rot_beta_y_deg,0.000000000000",
    "rot_gamma_x_deg,0.000000000000",
    "roi_cent_x_m,0.000000000000",
    "roi_cent_y_m,0.000000000000",
    "roi_cent_z_m,0.000000000000",
    "sensor_size_x_m,0.010240000000",
    "sensor_size_y_m,0.007680000000",
    "fx_px,10000.000000000000",
    "fy_px,10000.000000000000",
    "cx_px,1024.000000000000",
    "cy_px,768.000000000000",
    "roi_plane_dist_m,1.000000000000",
    "roi_plane_size_x_m,0.204800000000",
    "roi_plane_size_y_m,0.153600000000",
    "avg_leng_per_pixel_m,0.000100000000",
    "avg_pixel_per_leng,10000.000000000000",
    "distortion_model,none",
    "k1,0.000000000000",
    "k2,0.000000000000",
    "k3,0.000000000000",
    "k4,0.000000000000",
    "k5,0.000000000000",
    "k6,0.000000000000",
    "p1,0.000000000000",
    "p2,0.000000000000",
    "poly_order,2",
    "poly_has_forward,0",
    "poly_has_inv,0",
};

// Appends eol after every line, the last included, so the result ends in eol and an empty vector
// gives an empty string; a test passes "\r\n" to feed CRLF input.
std::string joinLines(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

// The example file with lines replaced (by key), removed (empty text) or
// appended (key not present).
std::string editedExample(const std::vector<std::pair<std::string, std::string>>& edits) {
    std::vector<std::string> lines = kExampleLines;
    for (const auto& [key, text] : edits) {
        // Matching on the key plus its comma keeps one key from matching another that merely
        // begins with it; only the first matching line is edited, and edits apply in order, so a
        // later edit of the same key sees the earlier result.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(key + ","); });
        // An absent key appends the given text even when it is empty, which adds a blank line
        // rather than removing anything.
        if (it == lines.end()) {
            lines.push_back(text);
        } else if (text.empty()) {
            lines.erase(it);
        } else {
            *it = text;
        }
    }
    return joinLines(lines);
}

// Uses EXPECT rather than ASSERT, so a failed save still lets the caller read and compare whatever
// cam.csv holds; idx becomes the camera_idx line.
std::string saveAndRead(const TempDir& dir, const CameraInput& cam, size_t idx = 0) {
    EXPECT_EQ(mavokSaveCamera(dir.str().c_str(), "cam.csv", idx, &cam), 0) << lastError();
    return dir.read("cam.csv");
}

// Returns the lines from the first one keyed first_key to the end; if no line has that key the
// result is empty, so the caller's comparison fails visibly.
std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& first_key) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(first_key + ","); });
    return {it, lines.end()};
}

void expectSameRecord(const CameraInput& got, const CameraInput& want, const std::string& what) {
    // Counts, enums and psf fields are compared exactly, reals within 1e-12 because the file
    // carries 12 decimal places, so a round trip can move a value by up to 5e-13.
    constexpr double tol = 1e-12;
    EXPECT_EQ(got.pixels_x, want.pixels_x) << what;
    EXPECT_EQ(got.pixels_y, want.pixels_y) << what;
    // Walks 12 consecutive doubles from pixel_size_x_m, and below 8 from k1 (k1..k6, p1, p2),
    // relying on those fields lying adjacent in CameraInput; the index in the message tells which
    // one differs.
    const double* g = &got.pixel_size_x_m;
    const double* w = &want.pixel_size_x_m;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(g[i], w[i], tol) << what << ", real field " << i;  // sizes .. focal length
    EXPECT_EQ(got.sub_sample, want.sub_sample) << what;
    EXPECT_EQ(got.distortion_model, want.distortion_model) << what;
    const double* gk = &got.k1;
    const double* wk = &want.k1;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(gk[i], wk[i], tol) << what << ", coefficient " << i;
    EXPECT_EQ(got.poly_order, want.poly_order) << what;
    EXPECT_EQ(got.poly_has_forward, want.poly_has_forward) << what;
    EXPECT_EQ(got.poly_has_inv, want.poly_has_inv) << what;
    // All ten slots of every map are compared, so terms beyond the order must load back as the
    // expectation set them, which is zero after keepTerms or clearMaps.
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(got.poly_forward_u[i], want.poly_forward_u[i], tol) << what << ", fu " << i;
        EXPECT_NEAR(got.poly_forward_v[i], want.poly_forward_v[i], tol) << what << ", fv " << i;
        EXPECT_NEAR(got.poly_inv_u[i], want.poly_inv_u[i], tol) << what << ", iu " << i;
        EXPECT_NEAR(got.poly_inv_v[i], want.poly_inv_v[i], tol) << what << ", iv " << i;
    }
    // None of these fields has a line in the saved text, so the rows state outright what they load
    // back as.
    EXPECT_EQ(got.psf_type, want.psf_type) << what;
    EXPECT_EQ(got.psf_sigma_x, want.psf_sigma_x) << what;
    EXPECT_EQ(got.psf_sigma_y, want.psf_sigma_y) << what;
    EXPECT_EQ(got.psf_angle, want.psf_angle) << what;
    EXPECT_EQ(got.psf_radius, want.psf_radius) << what;
    EXPECT_EQ(got.psf_separable, want.psf_separable) << what;
    EXPECT_EQ(got.coord_sys, want.coord_sys) << what;
    EXPECT_EQ(got.subpx_center_map, want.subpx_center_map) << what;
}

// Gives every term a distinct nonzero value, e.g. poly_forward_u = 0.01 .. 0.10 and poly_inv_v =
// -0.004 .. -0.040, so a term that is dropped, moved or zeroed shows in both the file text and the
// loaded record.
void fillMaps(CameraInput& c) {
    for (int i = 0; i < 10; ++i) {
        c.poly_forward_u[i] = 0.01 * (i + 1);
        c.poly_forward_v[i] = -0.02 * (i + 1);
        c.poly_inv_u[i] = 0.003 * (i + 1);
        c.poly_inv_v[i] = -0.004 * (i + 1);
    }
}

// Keeps terms 0..n-1 and zeroes the rest; n = 0 clears the array. The tests keep 3, 6 and 10 terms
// for orders 1, 2 and 3, i.e. (order+1)(order+2)/2.
void keepTerms(double (&a)[10], int n) {
    for (int i = n; i < 10; ++i) a[i] = 0.0;
}

void clearMaps(CameraInput& c) {
    // Iterates over pointers to the four ten-element arrays, clearing each with one keepTerms
    // call.
    for (auto* a : {&c.poly_forward_u, &c.poly_forward_v, &c.poly_inv_u, &c.poly_inv_v}) keepTerms(*a, 0);
}

TEST(CameraFile, ExampleCameraIsWrittenLineForLine) {
    TempDir dir;
    // Byte-for-byte comparison, so any change in key order, the 12-decimal precision or the line
    // ending breaks this test; lastError() must also be empty after a successful save.
    EXPECT_EQ(saveAndRead(dir, exampleCamera()), joinLines(kExampleLines));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"cam.csv"});  // no temporary left behind
    EXPECT_EQ(lastError(), "");
}

// Table-driven round trip: each row edits a copy of base into the saved record, applies expect to
// a second copy to describe what the file carries back, and the loaded record must equal that.
TEST(CameraFile, SavedRecordsLoadBackAsTheFileCarriesThem) {
    // Sets a nonzero pose, all eight coefficients and all four maps, so every row starts with data
    // its model may drop.
    const CameraInput base = [] {
        CameraInput c = exampleCamera();
        c.pos_x_m = -0.25;
        c.pos_y_m = 0.125;
        c.rot_alpha_z = 0.1;
        c.rot_beta_y = -0.2;
        c.rot_gamma_x = 0.3;
        c.roi_cent_x_m = 0.01;
        c.k1 = 0.123456789012345;
        c.k2 = -0.5;
        c.k3 = 0.25;
        c.k4 = 0.0625;
        c.k5 = -0.03125;
        c.k6 = 0.015625;
        c.p1 = 0.001;
        c.p2 = -0.002;
        fillMaps(c);
        return c;
    }();
    // Keeping set and expect apart lets the wanted record start from the saved one and name only
    // the fields the file changes.
    const struct {
        const char* what;
        std::function<void(CameraInput&)> set;     // on the saved record
        std::function<void(CameraInput&)> expect;  // from the saved record to the loaded one
    } rows[] = {
        {"none: no coefficients, no maps, pixel box",
         [](CameraInput& c) {
             // Under model none the file carries no coefficients or maps: a set forward flag comes
             // back 0, and subpx_center_map, which has no line, comes back unchecked.
             c.subpx_center_map = MAVOK_CENTER_MAP_CHECK_SUBPIXELS;
             c.poly_has_forward = 1;
         },
         [](CameraInput& c) {
             c.k1 = c.k2 = c.k3 = c.k4 = c.k5 = c.k6 = c.p1 = c.p2 = 0;
             c.poly_has_forward = 0;
             clearMaps(c);
             c.poly_order = 2;
             c.subpx_center_map = MAVOK_CENTER_MAP_UNCHECKED;
         }},
        {"brown_conrady, gaussian psf, sub_sample 0",
         [](CameraInput& c) {
             // brown_conrady keeps k1..k3, p1 and p2 but drops k4..k6; the psf settings do not
             // survive and load as a separable pixel box with zero sigmas and radius, while
             // sub_sample 0 stays 0.
             c.distortion_model = MAVOK_DIST_BROWN_CONRADY;
             c.psf_type = MAVOK_PSF_GAUSSIAN;
             c.psf_sigma_x = 1.5;
             c.psf_sigma_y = 2.0;
             c.psf_radius = 3.0;
             c.psf_separable = 0;
             c.sub_sample = 0;
         },
         [](CameraInput& c) {
             c.k4 = c.k5 = c.k6 = 0;
             clearMaps(c);
             c.poly_order = 2;
             c.psf_type = MAVOK_PSF_PIXEL_BOX;
             c.psf_sigma_x = c.psf_sigma_y = c.psf_radius = 0;
             c.psf_separable = 1;
         }},
        {"brown_conrady_ext keeps all eight",
         [](CameraInput& c) { c.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT; },
         [](CameraInput& c) {
             clearMaps(c);
             c.poly_order = 2;
         }},
        {"polynomial, inverse map of order 1",
         [](CameraInput& c) {
             // A flag of 7 loads back as 1, order 1 carries three inverse terms per axis, and the
             // unflagged forward map does not survive.
             c.distortion_model = MAVOK_DIST_POLYNOMIAL;
             c.poly_order = 1;
             c.poly_has_inv = 7;
         },
         [](CameraInput& c) {
             c.k1 = c.k2 = c.k3 = c.k4 = c.k5 = c.k6 = c.p1 = c.p2 = 0;
             c.poly_has_inv = 1;
             keepTerms(c.poly_forward_u, 0);
             keepTerms(c.poly_forward_v, 0);
             keepTerms(c.poly_inv_u, 3);
             keepTerms(c.poly_inv_v, 3);
         }},
        {"brown_conrady_polynomial, forward map, order 0 read as 2",
         [](CameraInput& c) {
             // A saved order of 0 loads back as order 2 with six forward terms per axis; k4..k6
             // are dropped as for brown_conrady and the unflagged inverse map is lost.
             c.distortion_model = MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL;
             c.poly_order = 0;
             c.poly_has_forward = 1;
         },
         [](CameraInput& c) {
             c.k4 = c.k5 = c.k6 = 0;
             c.poly_order = 2;
             keepTerms(c.poly_forward_u, 6);
             keepTerms(c.poly_forward_v, 6);
             keepTerms(c.poly_inv_u, 0);
             keepTerms(c.poly_inv_v, 0);
         }},
        {"brown_conrady_ext_polynomial, both maps of order 3",
         [](CameraInput& c) {
             // With both maps flagged at order 3 every term is carried, so the loaded record
             // equals the saved one.
             c.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL;
             c.poly_order = 3;
             c.poly_has_forward = 1;
             c.poly_has_inv = 1;
         },
         [](CameraInput&) {}},
        {"opengl angles outside the principal ranges stay as saved",
         [](CameraInput& c) {
             // beta = 2.0 rad is beyond 90 degrees and gamma is near 180; in OpenGL these come
             // back as saved, within the tolerance.
             c.rot_alpha_z = -3.0;
             c.rot_beta_y = 2.0;
             c.rot_gamma_x = 3.1;
         },
         [](CameraInput& c) {
             c.k1 = c.k2 = c.k3 = c.k4 = c.k5 = c.k6 = c.p1 = c.p2 = 0;
             clearMaps(c);
             c.poly_order = 2;
         }},
    };
    for (const auto& r : rows) {
        // A directory per row keeps one row from reading another's file.
        TempDir dir;
        CameraInput saved = base;
        r.set(saved);
        CameraInput want = saved;
        r.expect(want);
        // camera_idx is written from this argument and is not among the compared fields, so index
        // 3 must not disturb the record.
        saveAndRead(dir, saved, 3);
        CameraInput got;
        // Filling every byte with 0xAB first means a compared field the loader does not write
        // keeps that pattern and mismatches, instead of passing by chance on zero.
        std::memset(&got, 0xAB, sizeof got);
        ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), 0) << r.what << ": " << lastError();
        expectSameRecord(got, want, r.what);
    }
}

TEST(CameraFile, DistortionBlockByModel) {
    TempDir dir;
    CameraInput c = exampleCamera();
    c.distortion_model = MAVOK_DIST_BROWN_CONRADY;
    c.k1 = 0.5;
    c.k4 = 0.7;  // not carried by the model
    c.p2 = -1.5;
    auto lines = splitLines(saveAndRead(dir, c));
    // Still 41 lines: brown_conrady writes the whole k1..p2 block, with k4 written as zero in
    // place of 0.7.
    EXPECT_EQ(lines.size(), 41u);
    EXPECT_EQ(linesFrom(lines, "k1"),
              (std::vector<std::string>{"k1,0.500000000000", "k2,0.000000000000", "k3,0.000000000000",
                                        "k4,0.000000000000", "k5,0.000000000000", "k6,0.000000000000",
                                        "p1,0.000000000000", "p2,-1.500000000000", "poly_order,2",
                                        "poly_has_forward,0", "poly_has_inv,0"}));

    // With only the inverse map at order 1, three terms per axis follow poly_has_inv, interleaved
    // u then v, and no forward terms are written.
    c = exampleCamera();
    c.distortion_model = MAVOK_DIST_POLYNOMIAL;
    c.poly_order = 1;
    c.poly_has_inv = 1;
    fillMaps(c);
    lines = splitLines(saveAndRead(dir, c));
    EXPECT_EQ(linesFrom(lines, "poly_order"),
              (std::vector<std::string>{"poly_order,1", "poly_has_forward,0", "poly_has_inv,1",
                                        "poly_inv_u_0,0.003000000000", "poly_inv_v_0,-0.004000000000",
                                        "poly_inv_u_1,0.006000000000", "poly_inv_v_1,-0.008000000000",
                                        "poly_inv_u_2,0.009000000000", "poly_inv_v_2,-0.012000000000"}));

    // c keeps the maps from fillMaps and poly_has_inv = 1. At order 3 each map writes 10 terms per
    // axis: 41 + 20 + 20 = 81 lines, forward at 41..60, inverse at 61..80, so index 60 is
    // poly_forward_v_9 = -0.2.
    c.distortion_model = MAVOK_DIST_BROWN_CONRADY_EXT_POLYNOMIAL;
    c.poly_order = 3;
    c.poly_has_forward = 1;
    lines = splitLines(saveAndRead(dir, c));
    ASSERT_EQ(lines.size(), 81u);
    EXPECT_EQ(lines[41], "poly_forward_u_0,0.010000000000");
    EXPECT_EQ(lines[60], "poly_forward_v_9,-0.200000000000");
    EXPECT_EQ(lines[61], "poly_inv_u_0,0.003000000000");
    EXPECT_EQ(lines[80], "poly_inv_v_9,-0.040000000000");
}

// Zero pixel size and an ROI centre at the camera must still give all 41 lines; the expected
// values follow by division: fx_px = 0.05 / 0 = inf, sensor_size_x_m = 2048 × 0 = 0, and a
// distance of 0 makes the plane sizes and length per pixel 0 and its reciprocal inf.
TEST(CameraFile, UnusualValuesStillGiveACompleteFile) {
    TempDir dir;
    CameraInput c = exampleCamera();
    c.pixel_size_x_m = 0.0;
    c.roi_cent_z_m = 1.0;  // the region-of-interest centre at the camera
    // SIZE_MAX is written in full as an unsigned number, 2^64 − 1 with a 64-bit size_t.
    auto lines = splitLines(saveAndRead(dir, c, SIZE_MAX));
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[1], "camera_idx,18446744073709551615");
    for (const char* l : {"fx_px,inf", "sensor_size_x_m,0.000000000000", "roi_plane_dist_m,0.000000000000",
                          "roi_plane_size_x_m,0.000000000000", "roi_plane_size_y_m,0.000000000000",
                          "avg_leng_per_pixel_m,0.000000000000", "avg_pixel_per_leng,inf"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
}

// The rotation Rz(a) Ry(b) Rx(g), to compare poses whose angles may differ.
std::array<double, 9> rotation(double a, double b, double g) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                 sg = std::sin(g);
    // Row-major product of the three elementary rotations; comparing matrices rather than angles
    // accepts any angle triple giving the same rotation, such as one with beta beyond 90 degrees
    // and its equivalent within ±90.
    return {ca * cb, ca * sb * sg - sa * cg, sa * sg + ca * sb * cg,
            sa * cb, ca * cg + sa * sb * sg, sa * sb * cg - ca * sg,
            -sb,     cb * sg,                cb * cg};
}

// OpenCV files hold t = −R C in place of the centre C, with the rotation's y and z axes flipped;
// the text is checked against hand-derived values, then a load must give back the pose held before
// the save.
TEST(CameraFile, OpenCvFilesHoldExtrinsicsAndLoadBackToTheSamePose) {
    TempDir dir;
    CameraInput c = exampleCamera();
    c.coord_sys = MAVOK_COORD_SYS_OPENCV;
    c.pos_z_m = 0.0;
    auto lines = splitLines(saveAndRead(dir, c));
    EXPECT_EQ(lines[2], "coord_sys,opencv");
    EXPECT_EQ(lines[9], "pos_x_m,-0.000000000000");  // signs of zero follow the formulas
    EXPECT_EQ(lines[10], "pos_y_m,-0.000000000000");
    EXPECT_EQ(lines[11], "pos_z_m,-0.000000000000");
    // R = I in OpenGL is diag(1, -1, -1) in OpenCV, whose -0 entries give
    // alpha = atan2(-0, 1), beta = asin(-(-0)) and gamma = atan2(-0, -1).
    EXPECT_EQ(lines[12], "rot_alpha_z_deg,-0.000000000000");
    EXPECT_EQ(lines[13], "rot_beta_y_deg,0.000000000000");
    EXPECT_EQ(lines[14], "rot_gamma_x_deg,-180.000000000000");

    // A camera at C = (1, 2, 3) with R = I: t = -diag(1,-1,-1) C = (-1, 2, 3).
    c.pos_x_m = 1;
    c.pos_y_m = 2;
    c.pos_z_m = 3;
    lines = splitLines(saveAndRead(dir, c));
    EXPECT_EQ(lines[9], "pos_x_m,-1.000000000000");
    EXPECT_EQ(lines[10], "pos_y_m,2.000000000000");
    EXPECT_EQ(lines[11], "pos_z_m,3.000000000000");

    // Any pose, also with beta beyond 90 degrees, comes back as the same
    // position and rotation with the flag kept.
    c.rot_alpha_z = 0.4;
    c.rot_beta_y = 2.0;
    c.rot_gamma_x = -0.7;
    saveAndRead(dir, c);
    // The loaded coord_sys must be 1, the value the saved OpenCV flag loads as, and the centre (1,
    // 2, 3) comes back within rounding. Its beta lies within ±90 degrees while 2.0 was saved, so
    // only the rotation matrices can be compared.
    CameraInput got{};
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), 0) << lastError();
    EXPECT_EQ(got.coord_sys, 1);
    EXPECT_NEAR(got.pos_x_m, 1, 1e-12);
    EXPECT_NEAR(got.pos_y_m, 2, 1e-12);
    EXPECT_NEAR(got.pos_z_m, 3, 1e-12);
    EXPECT_LE(std::fabs(got.rot_beta_y), std::numbers::pi / 2);
    const auto want = rotation(0.4, 2.0, -0.7);
    const auto back = rotation(got.rot_alpha_z, got.rot_beta_y, got.rot_gamma_x);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], want[i], 1e-12) << i;
}

// A value beyond the f64 range loads as an infinity. An OpenGL file holds
// the position as it is; an OpenCV file's translation turns into a centre
// whose every coordinate is infinite, saved back through the translation's
// formulas as -inf and two NaNs, which load as NaNs. The rotation is kept.
TEST(CameraFile, PositionBeyondTheF64RangeLoadsAsAnInfinityAndSavesAsTheFormulasGiveIt) {
    // EXPECT_EQ works on infinities because inf == inf, unlike NaN, which the reload branch below
    // has to handle.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* coord_sys;
        std::array<double, 3> loaded;
        std::vector<std::string> saved;
        bool reloaded_nan;
    } rows[] = {
        {"opengl", {-inf, 0.049640020036, 0.215820992302},
         {"pos_x_m,-inf", "pos_y_m,0.049640020036", "pos_z_m,0.215820992302"}, false},
        {"opencv", {inf, inf, inf}, {"pos_x_m,-inf", "pos_y_m,nan", "pos_z_m,nan"}, true},
    };
    for (const auto& r : rows) {
        TempDir dir;
        // Only the coordinate system differs between rows; the pos_x_m text has an exponent far
        // beyond the largest double, near 1.8e308, so it parses as -inf.
        dir.write("cam.csv", editedExample({{"coord_sys", std::string("coord_sys,") + r.coord_sys},
                                            {"pos_x_m", "pos_x_m,-0.9751E0327202"},
                                            {"pos_y_m", "pos_y_m,0.049640020036"},
                                            {"pos_z_m", "pos_z_m,0.215820992302"},
                                            {"rot_alpha_z_deg", "rot_alpha_z_deg,-14.464848290057"},
                                            {"rot_beta_y_deg", "rot_beta_y_deg,14.772817586936"},
                                            {"rot_gamma_x_deg", "rot_gamma_x_deg,10.219674221103"}}));
        CameraInput a{}, b{};
        ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &a), 0) << lastError();
        EXPECT_EQ(a.pos_x_m, r.loaded[0]) << r.coord_sys;
        EXPECT_EQ(a.pos_y_m, r.loaded[1]) << r.coord_sys;
        EXPECT_EQ(a.pos_z_m, r.loaded[2]) << r.coord_sys;

        const std::vector<std::string> lines = splitLines(saveAndRead(dir, a));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 12), r.saved) << r.coord_sys;
        EXPECT_EQ(lines[12], "rot_alpha_z_deg,-14.464848290057") << r.coord_sys;
        EXPECT_EQ(lines[13], "rot_beta_y_deg,14.772817586936") << r.coord_sys;
        EXPECT_EQ(lines[14], "rot_gamma_x_deg,10.219674221103") << r.coord_sys;

        ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &b), 0) << lastError();
        // NaN never equals itself, so the OpenCV row checks isnan instead of EXPECT_EQ;
        // (&b.pos_x_m)[i] relies on the three position fields being adjacent.
        for (int i = 0; i < 3; ++i) {
            const double got = (&b.pos_x_m)[i];
            if (r.reloaded_nan)
                EXPECT_TRUE(std::isnan(got)) << r.coord_sys << ", coordinate " << i;
            else
                EXPECT_EQ(got, r.loaded[i]) << r.coord_sys << ", coordinate " << i;
        }
        EXPECT_EQ(b.rot_alpha_z, a.rot_alpha_z) << r.coord_sys;
        EXPECT_EQ(b.rot_beta_y, a.rot_beta_y) << r.coord_sys;
        EXPECT_EQ(b.rot_gamma_x, a.rot_gamma_x) << r.coord_sys;
    }
}

// An OpenCV file 4e-7 degrees past beta = 90 degrees: the held OpenGL pose
// is far from the lock, but its OpenCV angles are within it (|cos beta| =
// 7e-9), so saving takes alpha = 0 and folds alpha into gamma. The pose that
// loads back is off by the rule's error, about cos beta: more than rounding,
// never more than cos beta on a rotation entry, and at most three times it
// on the position through the translation.
TEST(CameraFile, OpenCvAnglesWithinTheGimbalLockSaveWithAlphaZero) {
    TempDir dir;
    // Only the coordinate system and angles change, so the translation stays (0, 0, 1).
    dir.write("cam.csv", editedExample({{"coord_sys", "coord_sys,opencv"},
                                        {"rot_alpha_z_deg", "rot_alpha_z_deg,-11.459155902616"},
                                        {"rot_beta_y_deg", "rot_beta_y_deg,90.000000400001"},
                                        {"rot_gamma_x_deg", "rot_gamma_x_deg,0.000000000000"}}));
    CameraInput a{}, b{};
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &a), 0) << lastError();
    // At beta = 90 degrees the rotation depends only on gamma − alpha, so alpha 0 with gamma = 0 −
    // (−11.459155902616) = 11.459155902616 gives the same rotation; beta itself is written as
    // exactly 90.
    const std::vector<std::string> lines = splitLines(saveAndRead(dir, a));
    EXPECT_EQ(lines[9], "pos_x_m,-0.000000000000");
    EXPECT_EQ(lines[10], "pos_y_m,-0.000000000000");
    EXPECT_EQ(lines[11], "pos_z_m,1.000000000000");
    EXPECT_EQ(lines[12], "rot_alpha_z_deg,0.000000000000");
    EXPECT_EQ(lines[13], "rot_beta_y_deg,90.000000000000");
    EXPECT_EQ(lines[14], "rot_gamma_x_deg,11.459155902616");

    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &b), 0) << lastError();
    // For 90.000000400001 degrees the angle past 90 is about 7e-9 rad, so |cos beta| is about
    // 7e-9, the scale of the fold's error.
    const double cos_beta = std::fabs(std::cos(90.000000400001 * std::numbers::pi / 180));
    const auto ra = rotation(a.rot_alpha_z, a.rot_beta_y, a.rot_gamma_x);
    const auto rb = rotation(b.rot_alpha_z, b.rot_beta_y, b.rot_gamma_x);
    double worst = 0;
    for (int i = 0; i < 9; ++i) worst = std::max(worst, std::fabs(ra[i] - rb[i]));
    // A difference above 1e-9 shows the fold really happened rather than an exact round trip.
    EXPECT_GT(worst, 1e-9);
    EXPECT_LE(worst, cos_beta + 1e-12);  // plus rounding
    // The centre is rebuilt from the saved translation through the slightly changed rotation, so
    // it moves too; 3 × cos beta is the allowance for that.
    const double moved = std::hypot(a.pos_x_m - b.pos_x_m, a.pos_y_m - b.pos_y_m, a.pos_z_m - b.pos_z_m);
    EXPECT_GT(moved, 1e-9);
    EXPECT_LE(moved, 3 * cos_beta);
}

// One loader failure: a label, the whole file text and the name lastError() must report.
struct LoadCase {
    const char* what;
    std::string text;
    const char* error;
};

TEST(CameraFileReader, ErrorsThroughLoadCamera) {
    // Empty text or a header alone is a missing field, not a format error; -1 and 4294967296 =
    // 2^32 overflow the 32-bit counts, while 640.0 and an empty value are invalid characters;
    // model names are case-sensitive; a missing k1 is reported before the missing maps; a set map
    // flag needs its terms even under model none; order 4 is rejected ahead of the missing terms;
    // a flag of 256 overflows; a line of 131072 bytes plus its line feed exceeds the limit.
    std::vector<LoadCase> rows = {
        {"empty file", "", "MissingCameraField"},
        {"header only", "key,value\n", "MissingCameraField"},
        {"comment line", "# a camera\n" + editedExample({}), "InvalidCameraCsv"},
        {"two commas", editedExample({{"pixels_x", "pixels_x,640,480"}}), "InvalidCameraCsv"},
        {"negative count", editedExample({{"pixels_x", "pixels_x,-1"}}), "Overflow"},
        {"count above u32", editedExample({{"pixels_y", "pixels_y,4294967296"}}), "Overflow"},
        {"fractional count", editedExample({{"sub_sample", "sub_sample,640.0"}}), "InvalidCharacter"},
        {"empty count", editedExample({{"pixels_x", "pixels_x,"}}), "InvalidCharacter"},
        {"no focal length", editedExample({{"focal_length_m", ""}}), "MissingCameraField"},
        {"bad real", editedExample({{"pos_y_m", "pos_y_m,1.0.0"}}), "InvalidCharacter"},
        {"no distortion model", editedExample({{"distortion_model", ""}}), "MissingCameraField"},
        {"model with a capital", editedExample({{"distortion_model", "distortion_model,None"}}),
         "InvalidDistortionModel"},
        {"polynomial without maps", editedExample({{"distortion_model", "distortion_model,polynomial"}}),
         "MissingPolynomialMap"},
        {"coefficients before maps",
         editedExample({{"distortion_model", "distortion_model,brown_conrady_polynomial"}, {"k1", ""}}),
         "MissingCameraField"},
        {"flagged map without coefficients", editedExample({{"poly_has_forward", "poly_has_forward,1"}}),
         "MissingCameraField"},
        {"flagged map of order 4",
         editedExample({{"poly_has_forward", "poly_has_forward,1"}, {"poly_order", "poly_order,4"}}),
         "InvalidPolynomialOrder"},
        {"map flag above u8", editedExample({{"poly_has_inv", "poly_has_inv,256"}}), "Overflow"},
        {"line too long", editedExample({}) + std::string(131072, 'x') + "\n", "StreamTooLong"},
    };
    for (const auto& r : rows) {
        TempDir dir;
        dir.write("cam.csv", r.text);
        // sub_sample is set to 77 to probe that a failed load leaves the record untouched.
        CameraInput got = exampleCamera();
        got.sub_sample = 77;
        EXPECT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
        EXPECT_EQ(got.sub_sample, 77u) << r.what << ": the record is left alone";
    }
}

TEST(CameraFileReader, PathErrorsThroughLoadCamera) {
    TempDir dir;
    dir.write("cam.csv", editedExample({}));
    // A directory named sub gives the target for the IsDir row.
    std::filesystem::create_directory(dir.sub("sub"));
    CameraInput got{};
    const std::string d = dir.str();
    const struct {
        const char* what;
        std::function<int()> call;
        const char* error;
    } rows[] = {
        {"no such file", [&] { return mavokLoadCamera(d.c_str(), "other.csv", &got); }, "FileNotFound"},
        {"no such directory", [&] { return mavokLoadCamera(dir.sub("nope").c_str(), "cam.csv", &got); },
         "FileNotFound"},
        {"directory path names a file",
         [&] { return mavokLoadCamera(dir.sub("cam.csv").c_str(), "cam.csv", &got); }, "NotDir"},
        {"file name names a directory", [&] { return mavokLoadCamera(d.c_str(), "sub", &got); }, "IsDir"},
        {"directory path not UTF-8", [&] { return mavokLoadCamera((d + "/\xff").c_str(), "cam.csv", &got); },
         "BadPathName"},
        {"null directory", [&] { return mavokLoadCamera(nullptr, "cam.csv", &got); }, "NullPointer"},
        {"null name", [&] { return mavokLoadCamera(d.c_str(), nullptr, &got); }, "NullPointer"},
        {"null record", [&] { return mavokLoadCamera(d.c_str(), "cam.csv", nullptr); }, "NullPointer"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.call(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
    }
    // Unlike a save, a failed load does not create the directory it was given.
    EXPECT_FALSE(std::filesystem::exists(dir.sub("nope")));
}

// Every line is padded with tabs and spaces around key, comma and value and ends in "\r" before
// its "\r\n", and blank lines are inserted; the load must still succeed.
TEST(CameraFileReader, AcceptsLooseButUnambiguousText) {
    std::vector<std::string> lines = kExampleLines;
    for (auto& l : lines) {
        const auto comma = l.find(',');
        l = "\t " + l.substr(0, comma) + " \t, " + l.substr(comma + 1) + "  \r";  // blanks everywhere
    }
    // Inserting at 3 and then at 5 puts the two blank lines between different entries, since the
    // second index counts the first insert.
    lines.insert(lines.begin() + 3, "   \t\r");
    lines.insert(lines.begin() + 5, "");
    lines.push_back("key,value");            // after the first line: an ordinary entry
    lines.push_back("focal_length_m,0.01");  // a later line wins
    lines.push_back("focal_length_m,0.02");
    // Loads as 640: a leading plus sign and an underscore between digits are both accepted, and
    // "-0" below loads as 0.
    lines.push_back("pixels_x,+6_40");
    lines.push_back("pixels_y,-0");
    lines.push_back("rot_alpha_z_deg,90");
    lines.push_back("distortion_model,  none ");
    lines.push_back("poly_order,x");     // never parsed while both map flags are 0
    lines.push_back("coord_sys,OpenCV");  // not "opencv": the pose is taken as written
    TempDir dir;
    dir.write("cam.csv", joinLines(lines, "\r\n"));
    CameraInput got{};
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), 0) << lastError();
    EXPECT_EQ(got.pixels_x, 640u);
    EXPECT_EQ(got.pixels_y, 0u);
    EXPECT_EQ(got.focal_length_m, 0.02);
    // 90 degrees loads as the double nearest pi/2.
    EXPECT_EQ(got.rot_alpha_z, 1.5707963267948966);
    EXPECT_EQ(got.pos_z_m, 1.0);
    EXPECT_EQ(got.distortion_model, 0);
    EXPECT_EQ(got.coord_sys, 0);
    // Neither field has a line in the file, so both 1s come from the loader, not from got{}.
    EXPECT_EQ(got.subpx_center_map, 1);
    EXPECT_EQ(got.psf_separable, 1);
}

TEST(CameraFileReader, MapFlagsAndOrderAsRead) {
    // A flag of 2 counts as present; order 1 reads three terms per axis; the
    // last line needs no line feed.
    std::string text = editedExample({{"distortion_model", "distortion_model,polynomial"},
                                      {"poly_has_inv", "poly_has_inv,2"},
                                      {"poly_order", "poly_order,1"}});
    // Appends poly_inv_u_i = i + 1 and poly_inv_v_i = -(i + 1) for i = 0..2, after the example
    // text, whose last line already ends in a line feed.
    for (int i = 0; i < 3; ++i)
        text += "poly_inv_u_" + std::to_string(i) + "," + std::to_string(i + 1) + "\npoly_inv_v_" +
                std::to_string(i) + "," + std::to_string(-(i + 1)) + "\n";
    text += "poly_inv_u_3,9";  // beyond the order: ignored
    TempDir dir;
    dir.write("cam.csv", text);
    CameraInput got{};
    ASSERT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), 0) << lastError();
    EXPECT_EQ(got.poly_has_inv, 1);
    EXPECT_EQ(got.poly_has_forward, 0);
    EXPECT_EQ(got.poly_order, 1);
    // Unlisted elements are zero, so slots 3..9, including the ignored poly_inv_u_3 = 9, must load
    // as 0.
    const double u[10] = {1, 2, 3}, v[10] = {-1, -2, -3};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(got.poly_inv_u[i], u[i]) << i;
        EXPECT_EQ(got.poly_inv_v[i], v[i]) << i;
    }
}

// The limit counts the line feed: "x," plus 131069 bytes is 131071, and 131072 with its LF passes;
// 131072 bytes with no LF as the last line passes; 131072 plus LF, 131073, fails. The unknown key
// x is not an error.
TEST(CameraFileReader, LineLengthLimit) {
    const std::string body = editedExample({});
    const struct {
        const char* what;
        std::string tail;
        int result;
    } rows[] = {
        {"131071 bytes and a line feed", "x," + std::string(131069, 'y') + "\n", 0},
        {"131072 bytes as the last line", "x," + std::string(131070, 'y'), 0},
        {"131072 bytes and a line feed", "x," + std::string(131070, 'y') + "\n", 1},
    };
    for (const auto& r : rows) {
        TempDir dir;
        dir.write("cam.csv", body + r.tail);
        CameraInput got{};
        EXPECT_EQ(mavokLoadCamera(dir.str().c_str(), "cam.csv", &got), r.result) << r.what;
        // Succeeding rows have no error name to check.
        if (r.result != 0) {
            EXPECT_EQ(lastError(), "StreamTooLong");
        }
    }
}

// Each failed save returns 1 and leaves the tree as it was, with no file or temporary created.
TEST(CameraFileWriter, SaveErrorsTouchNothingOnDisk) {
    TempDir dir;
    CameraInput bad = exampleCamera();
    // psf_type 3 is rejected before anything is made, so the new directory never appears.
    bad.psf_type = 3;
    EXPECT_EQ(mavokSaveCamera(dir.sub("new").c_str(), "cam.csv", 0, &bad), 1);
    EXPECT_EQ(lastError(), "InvalidPsfType");
    EXPECT_TRUE(dir.entries().empty());

    const CameraInput cam = exampleCamera();
    // Only one missing level is created, so a/b with a missing fails with FileNotFound and leaves
    // nothing.
    EXPECT_EQ(mavokSaveCamera(dir.sub("a/b").c_str(), "cam.csv", 0, &cam), 1);
    EXPECT_EQ(lastError(), "FileNotFound");
    EXPECT_TRUE(dir.entries().empty());

    // plain and sub are the targets for NotDir and IsDir; the closing checks show no row left
    // anything beside them.
    dir.write("plain", "x");
    std::filesystem::create_directory(dir.sub("sub"));
    const std::string d = dir.str();
    const struct {
        const char* what;
        std::function<int()> call;
        const char* error;
    } rows[] = {
        {"directory path names a file", [&] { return mavokSaveCamera(dir.sub("plain").c_str(), "c", 0, &cam); },
         "NotDir"},
        {"name of a directory", [&] { return mavokSaveCamera(d.c_str(), "sub", 0, &cam); }, "IsDir"},
        {"name dot", [&] { return mavokSaveCamera(d.c_str(), ".", 0, &cam); }, "IsDir"},
        {"missing directory in the name", [&] { return mavokSaveCamera(d.c_str(), "nope/c.csv", 0, &cam); },
         "FileNotFound"},
        {"null directory", [&] { return mavokSaveCamera(nullptr, "c", 0, &cam); }, "NullPointer"},
        {"null name", [&] { return mavokSaveCamera(d.c_str(), nullptr, 0, &cam); }, "NullPointer"},
        {"null record", [&] { return mavokSaveCamera(d.c_str(), "c", 0, nullptr); }, "NullPointer"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.call(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"plain", "sub"}));
    EXPECT_TRUE(dir.entries("sub").empty());
}

TEST(CameraFileWriter, ReplacesAnExistingFileInAnExistingDirectory) {
    TempDir dir;
    // 10000 bytes is longer than the new text, so equality shows the old file was replaced whole
    // rather than overwritten in place.
    dir.write("cam.csv", std::string(10000, 'z'));
    EXPECT_EQ(saveAndRead(dir, exampleCamera()), joinLines(kExampleLines));

    // One directory level is made; a name may reach into a subdirectory.
    const CameraInput cam = exampleCamera();
    // made does not exist yet, so this save creates it; the next one shows a name may reach into
    // an existing subdirectory.
    ASSERT_EQ(mavokSaveCamera(dir.sub("made").c_str(), "cam.csv", 0, &cam), 0) << lastError();
    std::filesystem::create_directory(dir.sub("made/deeper"));
    ASSERT_EQ(mavokSaveCamera(dir.sub("made").c_str(), "deeper/cam.csv", 0, &cam), 0) << lastError();
    EXPECT_EQ(dir.read("made/deeper/cam.csv"), joinLines(kExampleLines));
    EXPECT_EQ(dir.entries("made/deeper"), std::vector<std::string>{"cam.csv"});
}

// Writes past a file-size limit fail (EFBIG instead of SIGXFSZ while the
// signal is ignored): a save that fails half-way keeps the old file whole.
TEST(CameraFileWriter, FailedWriteKeepsThePreviousFile) {
    TempDir dir;
    const std::string old_text = "key,value\nprevious,1\n";
    dir.write("cam.csv", old_text);

    // Lowers only the soft limit to 512 bytes, smaller than the example file; the hard limit
    // stays, so the original soft limit can be put back.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The previous handler is kept so it can be restored after the call.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const CameraInput cam = exampleCamera();
    const int result = mavokSaveCamera(dir.str().c_str(), "cam.csv", 0, &cam);
    // Limit and handler are restored right after the call and before any assertion, so a failing
    // check cannot leave the process under the 512-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(lastError(), "FileTooBig");
    // The old text is intact and no temporary sits beside it.
    EXPECT_EQ(dir.read("cam.csv"), old_text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"cam.csv"});
}

}  // namespace
