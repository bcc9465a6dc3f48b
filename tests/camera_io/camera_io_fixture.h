// Shared by the camera file tests: a fresh temporary directory per test and
// the example camera record.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mavok.h"

namespace camio_test {

// The camera arguments of the framing exports: 100 x 100 pixels of 1e-5 m
// behind a 1e-3 m lens (tan(fov / 2) = 0.5 on both axes), not turned.
struct FramingArgs {
    PixelCounts pixels{100, 100};
    double pixel_size[2] = {1e-5, 1e-5};
    double focal = 1e-3;
    double rot[3] = {0, 0, 0};
    double fov_scale = 1.0;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mavok-camio-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string str() const { return path_.string(); }
    std::string sub(const std::string& name) const { return (path_ / name).string(); }

    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    // The names in the directory, sorted.
    std::vector<std::string> entries(const std::string& dir = "") const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_ / dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

// 2048 x 1536 pixels of 5e-6 m, f = 0.05 m, at (0, 0, 1) looking down -z at
// the origin, no distortion, pixel-box point-spread function.
inline CameraInput exampleCamera() {
    CameraInput c{};
    c.pixels_x = 2048;
    c.pixels_y = 1536;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_z_m = 1.0;
    c.focal_length_m = 0.05;
    c.sub_sample = 2;
    c.psf_separable = 1;
    c.subpx_center_map = MAVOK_CENTER_MAP_UNCHECKED;
    return c;
}

// Puts a pose from the placement exports (position, Z-Y-X angles) into c.
inline void placeCamera(CameraInput& c, const double pos[3], const double rot[3]) {
    c.pos_x_m = pos[0];
    c.pos_y_m = pos[1];
    c.pos_z_m = pos[2];
    c.rot_alpha_z = rot[0];
    c.rot_beta_y = rot[1];
    c.rot_gamma_x = rot[2];
}

inline std::string lastError() {
    char buf[128];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace camio_test
