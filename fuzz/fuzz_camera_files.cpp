// The camera-file and stereo-pair readers: the input becomes the files of a
// scratch directory; what loads is saved, loaded again and compared. A file
// the library wrote must load, and must carry the same camera (within the
// twelve decimals the files hold).
//
// Input: one mode byte (bit 0: a stereo pair), one camera index byte, then
// the files separated by two zero bytes: a camera file, or a pair file and
// the two camera files "cam0_data.csv" and "cam1_data.csv".
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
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

bool near(double a, double b, double scale = 1.0) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;
    const double m = std::fmax(scale, std::fmax(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= 1e-9 * m;
}

std::array<double, 9> rotation(const CameraInput& c) {
    const double ca = std::cos(c.rot_alpha_z), sa = std::sin(c.rot_alpha_z);
    const double cb = std::cos(c.rot_beta_y), sb = std::sin(c.rot_beta_y);
    const double cg = std::cos(c.rot_gamma_x), sg = std::sin(c.rot_gamma_x);
    return {ca * cb, ca * sb * sg - sa * cg, ca * sb * cg + sa * sg,
            sa * cb, sa * sb * sg + ca * cg, sa * sb * cg - ca * sg,
            -sb,     cb * sg,                cb * cg};
}

// The second load against the first.
void compare(const CameraInput& a, const CameraInput& b) {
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
    // Angles are held in degrees on file: beyond a million radians their
    // rounding alone turns the camera, and an OpenCV file's position goes
    // with them.
    const bool turnable = std::fabs(a.rot_alpha_z) < 1e6 && std::fabs(a.rot_beta_y) < 1e6 &&
                          std::fabs(a.rot_gamma_x) < 1e6;
    if (!turnable) return;
    const std::array<double, 9> ra = rotation(a), rb = rotation(b);
    for (int i = 0; i < 9; ++i)
        if (!near(ra[i], rb[i])) fail("rotation differs", "rot");
    const double scale = std::fmax(std::fabs(a.pos_x_m), std::fmax(std::fabs(a.pos_y_m), std::fabs(a.pos_z_m)));
    if (!near(a.pos_x_m, b.pos_x_m, scale) || !near(a.pos_y_m, b.pos_y_m, scale) || !near(a.pos_z_m, b.pos_z_m, scale))
        fail("position differs", "pos");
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
        if (mavokLoadCamera(dir.c_str(), "again.csv", &b) != 0) fail("a saved camera does not load", "file");
        compare(a, b);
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
    if (mavokLoadStereoPair(dir.c_str(), "stereo_data_again.csv", &b0, &b1) != 0)
        fail("a saved pair does not load", "file");
    compare(a0, b0);
    compare(a1, b1);
    return 0;
}
