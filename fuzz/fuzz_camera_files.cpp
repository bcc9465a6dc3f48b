// The camera-file and stereo-pair readers: the input becomes the files of a
// scratch directory; what loads is saved, loaded again and compared.
//
// What a round trip keeps:
// - Everything but the pose: the same value (within the twelve decimals the
//   files hold, 1e-9 relative).
// - A finite pose: the saved file must load, and its rotation and position
//   hold to 1e-9 (relative for the position). An OpenCV file holds the pose
//   converted to that convention, and the conversion recovers the angles
//   with the gimbal rule: where the saved frame is locked (|cos beta| <=
//   1e-6) the rule's own error is allowed on top (lockError).
// - A pose with a non-finite value (a file value beyond the f64 range loads
//   as an infinity, and an OpenCV pose spreads it to every coordinate as
//   infinities and NaNs), angles beyond a million radians, or a position
//   whose OpenCV translation could overflow: the save and the second load
//   must succeed or fail by name; the pose is not compared.
//
// Input: one mode byte (bit 0: a stereo pair), one camera index byte, then
// the files separated by two zero bytes: a camera file, or a pair file and
// the two camera files "cam0_data.csv" and "cam1_data.csv".
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_common.h"

using namespace mavok_fuzz;

namespace {

void writeFile(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string_view> splitFiles(std::string_view in, std::size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const std::size_t cut = in.find(std::string_view("\0\0", 2));
        if (cut == std::string_view::npos) break;
        out.push_back(in.substr(0, cut));
        in.remove_prefix(cut + 2);
    }
    out.push_back(in);
    out.resize(parts);
    return out;
}

[[noreturn]] void fail(const char* what, const char* field) {
    std::fprintf(stderr, "camera round trip: %s (%s)\n", what, field);
    std::abort();
}

constexpr double kTolerance = 1e-9;

bool near(double a, double b, double scale = 1.0, double extra = 0.0) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;
    const double m = std::fmax(scale, std::fmax(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= kTolerance * m + extra;
}

// R = Rz(alpha) Ry(beta) Rx(gamma), row-major: the library's products, so the
// same bits as the rotation it saves from.
std::array<double, 9> rotation(const CameraInput& c) {
    const double ca = std::cos(c.rot_alpha_z), sa = std::sin(c.rot_alpha_z);
    const double cb = std::cos(c.rot_beta_y), sb = std::sin(c.rot_beta_y);
    const double cg = std::cos(c.rot_gamma_x), sg = std::sin(c.rot_gamma_x);
    return {ca * cb, ca * sb * sg - sa * cg, ca * sb * cg + sa * sg,
            sa * cb, sa * sb * sg + ca * cg, sa * sb * cg - ca * sg,
            -sb,     cb * sg,                cb * cg};
}

// A pose whose values the round trip keeps. Angles are held in degrees on
// file: beyond a million radians their rounding alone turns the camera, and
// an OpenCV file's position goes with them. An OpenCV file holds the
// translation t = -D R^T C (D = diag(1, -1, -1)) and loading takes
// C = -R D t back: each coordinate a sum of three products with rotation
// entries, at most three times the largest coordinate going out and three
// times the largest of t coming back. Below DBL_MAX / 9 neither overflows.
bool comparablePose(const CameraInput& c) {
    for (double v : {c.rot_alpha_z, c.rot_beta_y, c.rot_gamma_x})
        if (!(std::fabs(v) < 1e6)) return false;
    const double limit = c.coord_sys == 1 ? DBL_MAX / 9 : DBL_MAX;
    for (double v : {c.pos_x_m, c.pos_y_m, c.pos_z_m})
        if (!(std::fabs(v) <= limit)) return false;
    return true;
}

// The library's gimbal lock: |cos beta| <= 1e-6.
constexpr double kLock = 1e-6;

// The gimbal rule's error: the largest entry of |M - M'|, M' the matrix
// rebuilt from the angles the rule takes from the rotation M, when it takes
// the lock branch (0 otherwise). `c` is M's true cos(beta) (>= 0), `c_rule`
// the |cos| of the beta the rule takes.
//
// With s = sin(beta), |s| = 1 - e where e <= c^2; likewise e' <= c_rule^2
// for the rule's beta'. The rule sets alpha' = 0 and gamma' =
// atan2(-sign M01, M11), sign that of M20 = -s.
// - Column 0 of M is (cos alpha c, sin alpha c, -s), of M' (c', 0, -s');
//   row 2 of M is (-s, c sin gamma, c cos gamma), of M' the same in c' and
//   gamma'. Each entry but M20 moves by at most c + c_rule; M20 by rounding
//   only (beta' = asin(-M20)).
// - The other four entries are those of the plane rotation by
//   phi = gamma -+ alpha (beta = +-pi/2) plus terms of size e, so
//   (-sign M01, M11) is (sin phi, cos phi) within e, gamma' is phi within
//   about e, and M' holds each of the four within 2 e + e' <= 2 c^2 +
//   c_rule^2, below c + c_rule while both are at most 1/2.
// Every entry thus holds within c + c_rule, plus rounding, which the 1e-9
// tolerance covers.
double lockError(double c, double c_rule) { return c_rule <= kLock ? c + c_rule : 0.0; }

// The rotation and position of b (the second load) against a (the first).
void comparePose(const CameraInput& a, const CameraInput& b) {
    const std::array<double, 9> ra = rotation(a), rb = rotation(b);
    // An OpenGL file holds the angles as they are. An OpenCV file holds
    // those the gimbal rule takes from S = D R^T (saved_lock); loading
    // rebuilds S' from them and takes the held angles from M = S'^T D by the
    // rule again (held_lock).
    double saved_lock = 0.0, held_lock = 0.0;
    if (a.coord_sys == 1) {
        // S00 = R00, S10 = -R01, S20 = -R02; the rule takes beta = asin(-S20).
        const double beta_rule = std::asin(std::clamp(ra[2], -1.0, 1.0));
        saved_lock = lockError(std::hypot(ra[0], ra[1]), std::fabs(std::cos(beta_rule)));
        // M00 = S'00 and M10 = S'01 are R00 and R10 within the save's error
        // on an entry, so M's cos(beta) is R's within sqrt(2) times it. The
        // rule's beta for M is b's own.
        const double c_held = std::hypot(ra[0], ra[3]) + std::sqrt(2.0) * (saved_lock + kTolerance);
        held_lock = lockError(c_held, std::fabs(std::cos(b.rot_beta_y)));
    }
    for (int i = 0; i < 9; ++i)
        if (!near(ra[i], rb[i], 1.0, saved_lock + held_lock)) fail("rotation differs", "rot");
    // Loading takes C' = -S'^T t for the C = -S^T t saved: each coordinate is
    // off by at most the entry error times |t|_1 <= sqrt(3) |C|_2 <=
    // 3 max |C_i|. The held frame's rule comes after and moves no position.
    const double scale = std::fmax(std::fabs(a.pos_x_m), std::fmax(std::fabs(a.pos_y_m), std::fabs(a.pos_z_m)));
    const double extra = 3.0 * saved_lock * scale;
    if (!near(a.pos_x_m, b.pos_x_m, scale, extra) || !near(a.pos_y_m, b.pos_y_m, scale, extra) ||
        !near(a.pos_z_m, b.pos_z_m, scale, extra))
        fail("position differs", "pos");
}

// The second load against the first, but for the pose.
void compareAllButPose(const CameraInput& a, const CameraInput& b) {
#define MAVOK_FUZZ_SAME(f) \
    if (a.f != b.f) fail("field differs", #f)
    MAVOK_FUZZ_SAME(pixels_x);
    MAVOK_FUZZ_SAME(pixels_y);
    MAVOK_FUZZ_SAME(sub_sample);
    MAVOK_FUZZ_SAME(distortion_model);
    MAVOK_FUZZ_SAME(poly_order);
    MAVOK_FUZZ_SAME(poly_has_forward);
    MAVOK_FUZZ_SAME(poly_has_inv);
    MAVOK_FUZZ_SAME(psf_type);
    MAVOK_FUZZ_SAME(psf_separable);
    MAVOK_FUZZ_SAME(coord_sys);
    MAVOK_FUZZ_SAME(subpx_center_map);
#undef MAVOK_FUZZ_SAME
    const struct {
        const char* name;
        double CameraInput::*field;
    } values[] = {
        {"pixel_size_x_m", &CameraInput::pixel_size_x_m}, {"pixel_size_y_m", &CameraInput::pixel_size_y_m},
        {"roi_cent_x_m", &CameraInput::roi_cent_x_m},     {"roi_cent_y_m", &CameraInput::roi_cent_y_m},
        {"roi_cent_z_m", &CameraInput::roi_cent_z_m},     {"focal_length_m", &CameraInput::focal_length_m},
        {"k1", &CameraInput::k1}, {"k2", &CameraInput::k2}, {"k3", &CameraInput::k3}, {"k4", &CameraInput::k4},
        {"k5", &CameraInput::k5}, {"k6", &CameraInput::k6}, {"p1", &CameraInput::p1}, {"p2", &CameraInput::p2},
        {"psf_sigma_x", &CameraInput::psf_sigma_x},       {"psf_sigma_y", &CameraInput::psf_sigma_y},
        {"psf_angle", &CameraInput::psf_angle},           {"psf_radius", &CameraInput::psf_radius},
    };
    for (const auto& v : values)
        if (!near(a.*v.field, b.*v.field)) fail("value differs", v.name);
    for (int i = 0; i < 10; ++i) {
        if (!near(a.poly_forward_u[i], b.poly_forward_u[i]) || !near(a.poly_forward_v[i], b.poly_forward_v[i]) ||
            !near(a.poly_inv_u[i], b.poly_inv_u[i]) || !near(a.poly_inv_v[i], b.poly_inv_v[i]))
            fail("value differs", "polynomial map");
    }
}

using Loads = std::initializer_list<std::pair<const CameraInput*, const CameraInput*>>;

// The second load (`loaded` its answer) of each first load's camera: it must
// load when every pose is comparable.
void checkSecondLoad(int loaded, const char* what, Loads cams) {
    checkAnswer(loaded, what);
    const bool all = std::all_of(cams.begin(), cams.end(), [](const auto& c) { return comparablePose(*c.first); });
    if (loaded != 0) {
        if (all) fail("a saved camera does not load", "file");
        return;
    }
    for (const auto& [a, b] : cams) {
        compareAllButPose(*a, *b);
        if (comparablePose(*a)) comparePose(*a, *b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool pair = (data[0] & 1u) != 0;
    const std::size_t camera_idx = data[1];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string dir = scratchDir();

    if (!pair) {
        writeFile(dir + "/cam.csv", rest);
        CameraInput a{}, b{};
        const int loaded = mavokLoadCamera(dir.c_str(), "cam.csv", &a);
        checkAnswer(loaded, "mavokLoadCamera");
        if (loaded != 0) return 0;
        const int saved = mavokSaveCamera(dir.c_str(), "again.csv", camera_idx, &a);
        checkAnswer(saved, "mavokSaveCamera");
        if (saved != 0) return 0;
        checkSecondLoad(mavokLoadCamera(dir.c_str(), "again.csv", &b), "mavokLoadCamera", {{&a, &b}});
        return 0;
    }

    const std::vector<std::string_view> files = splitFiles(rest, 3);
    writeFile(dir + "/pair.csv", files[0]);
    writeFile(dir + "/cam0_data.csv", files[1]);
    writeFile(dir + "/cam1_data.csv", files[2]);
    CameraInput a0{}, a1{}, b0{}, b1{};
    const int loaded = mavokLoadStereoPair(dir.c_str(), "pair.csv", &a0, &a1);
    checkAnswer(loaded, "mavokLoadStereoPair");
    if (loaded != 0) return 0;
    const int saved = mavokSaveStereoPair(dir.c_str(), "stereo_data_again.csv", &a0, &a1);
    checkAnswer(saved, "mavokSaveStereoPair");
    if (saved != 0) return 0;
    checkSecondLoad(mavokLoadStereoPair(dir.c_str(), "stereo_data_again.csv", &b0, &b1), "mavokLoadStereoPair",
                    {{&a0, &b0}, {&a1, &b1}});
    return 0;
}
