// Textured scenes of the raster tests: planar textures of every storage
// type, the filter and weight-mode pairs the input accepts, plates with unit
// UVs, and a grid of plates that shows every filter case in one render.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "raster_fixtures.h"

namespace mavok::test {

// Renders without an output directory and swallows the console report of
// report modes basic and full.
inline std::string renderQuiet(const std::vector<MeshInput>& meshes, const CameraInput& cam,
                               const RenderOptionsInput& o, std::uint64_t channels, Image& img) {
    testing::internal::CaptureStdout();
    const std::string err = render(meshes, cam, o, channels, img);
    testing::internal::GetCapturedStdout();
    return err;
}

// A planar texture of one storage type: texel (p, r, c) = value(p, r, c).
struct TestTexture {
    int storage = 2;  // 0 u8, 1 u16, 2 f64
    std::uint64_t planes = 1, rows = 0, cols = 0;
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    std::vector<double> f64;

    TestTexture(int storage_, std::uint64_t planes_, std::uint64_t rows_, std::uint64_t cols_,
                const std::function<double(std::uint64_t, std::uint64_t, std::uint64_t)>& value)
        : storage(storage_), planes(planes_), rows(rows_), cols(cols_) {
        for (std::uint64_t p = 0; p < planes; ++p)
            for (std::uint64_t r = 0; r < rows; ++r)
                for (std::uint64_t c = 0; c < cols; ++c) {
                    const double v = value(p, r, c);
                    u8.push_back(static_cast<std::uint8_t>(v));
                    u16.push_back(static_cast<std::uint16_t>(v));
                    f64.push_back(v);
                }
    }

    // The mesh of the plate shaded by this texture.
    MeshInput on(const Plate& plate, int filter, int mode) const {
        MeshInput m = plate.mesh();
        m.shader_tag = planes == 3 ? MAVOK_SHADER_TEXTURE_RGB : MAVOK_SHADER_TEXTURE_1CH;
        m.nodal_field = {};
        m.texture_storage = storage;
        m.texture_u8 = {u8.data(), planes, rows, cols};
        m.texture_u16 = {u16.data(), planes, rows, cols};
        m.texture_f64 = {f64.data(), planes, rows, cols};
        m.tex_sample = filter;
        m.tex_sample_mode = mode;
        return m;
    }
};

// Filter and weight mode pairs the input accepts: nearest and bilinear in
// mode 0, the six kernels in every mode.
struct FilterCase {
    int filter, mode;
};
inline std::vector<FilterCase> allFilters() {
    std::vector<FilterCase> v{{0, 0}, {1, 0}};
    for (int f = 2; f <= 7; ++f)
        for (int m = 0; m <= 2; ++m) v.push_back({f, m});
    return v;
}
inline std::string filterName(const FilterCase& f) {
    return "filter " + std::to_string(f.filter) + " mode " + std::to_string(f.mode);
}

// A plate facing the camera over 24 x 12 pixels, edges on pixel boundaries,
// with UVs from 0 to 1 along its width (u) and height (v, growing with the
// world y, i.e. upwards in the image), shifted by (du, dv).
inline Plate uvPlate(int type, int nx = 3, int ny = 2, double du = 0.0, double dv = 0.0) {
    Plate p = Plate::over(type, -1.2e-3, 1.2e-3, -0.8e-3, 0.4e-3, nx, ny);
    p.setField([](const double*) { return 0.0; });
    p.unitUvs(du, dv);
    return p;
}

inline const char* storageName(int s) { return s == 0 ? "u8" : s == 1 ? "u16" : "f64"; }

// One plate per filter case, five to a row in four rows, in a 160 x 100
// camera: plate k covers columns x0(k) to x0(k) + 23 and rows y0(k) to
// y0(k) + 11 wholly (turned about its own vertical axis when tilted, then
// less), so one render serves every filter and weight mode.
struct FilterGrid {
    static constexpr std::uint32_t kW = 160, kH = 100;
    std::vector<FilterCase> filters = allFilters();
    std::vector<Plate> plates;

    explicit FilterGrid(int type, bool tilted = false) {
        const double t = tilted ? std::numbers::pi / 7 : 0.0;
        for (std::size_t k = 0; k < filters.size(); ++k) {
            Plate p = uvPlate(type);
            const double ox = offsetX(k) * 1e-4, oy = -offsetY(k) * 1e-4;  // pixels to metres at depth 1
            for (std::uint64_t i = 0; i < p.nodeCount(); ++i) {
                const double a = p.local[2 * i];
                p.coords[3 * i] = ox + a * std::cos(t);
                p.coords[3 * i + 1] += oy;
                p.coords[3 * i + 2] = a * std::sin(t);
            }
            plates.push_back(std::move(p));
        }
    }
    // Pixel offsets of plate k from the centred uvPlate, which covers
    // columns 68 to 91 and rows 46 to 57 of this camera.
    static int offsetX(std::size_t k) { return (static_cast<int>(k % 5) - 2) * 32; }
    static int offsetY(std::size_t k) { return (static_cast<int>(k / 5) - 2) * 22; }
    static std::int64_t x0(std::size_t k) { return 68 + offsetX(k); }
    static std::int64_t y0(std::size_t k) { return 46 + offsetY(k); }

    std::vector<MeshInput> meshes(const TestTexture& tex) const {
        std::vector<MeshInput> out;
        for (std::size_t k = 0; k < filters.size(); ++k)
            out.push_back(tex.on(plates[k], filters[k].filter, filters[k].mode));
        return out;
    }
    // The plate whose pixels hold (x, y), or -1.
    int plateAt(std::uint32_t x, std::uint32_t y) const {
        for (std::size_t k = 0; k < filters.size(); ++k)
            if (x >= x0(k) && x < x0(k) + 24 && y >= y0(k) && y < y0(k) + 12) return static_cast<int>(k);
        return -1;
    }
};

}  // namespace mavok::test
