// The benchmark scene that BM_RasterPlate and the phase benchmarks share: a
// 2448 x 2048 camera with sub-sampling 2 looking at a plate of about 40000
// elements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "mavok.h"

namespace mavok {

constexpr std::uint32_t kWidth = 2448, kHeight = 2048, kSubSample = 2;

// A plate of 0.22 m x 0.18 m turned 15 degrees about the y axis, 1 m in front
// of the camera, over nx x ny cells (quadrilaterals, or two triangles each),
// with a field that varies in both directions.
struct BenchPlate {
    std::vector<double> coords, field, uvs;
    std::vector<std::uint64_t> connectivity;
    std::uint64_t npe = 0, elements = 0;
    int type;

    BenchPlate(int element_type, int nx, int ny) : type(element_type) {
        const bool quadratic = type == MAVOK_ELEM_TRI6 || type == MAVOK_ELEM_QUAD8 || type == MAVOK_ELEM_QUAD9;
        const int step = quadratic ? 2 : 1, gx = nx * step + 1, gy = ny * step + 1;
        const double tilt = 15.0 * 3.141592653589793 / 180.0;
        for (int j = 0; j < gy; ++j)
            for (int i = 0; i < gx; ++i) {
                const double a = -0.11 + 0.22 * i / (gx - 1), b = -0.09 + 0.18 * j / (gy - 1);
                coords.insert(coords.end(), {a * std::cos(tilt), b, a * std::sin(tilt)});
                uvs.insert(uvs.end(), {double(i) / (gx - 1), double(j) / (gy - 1)});
                field.push_back(std::sin(40.0 * a) * std::cos(30.0 * b) + 10.0 * a);
            }
        const auto node = [&](int ci, int cj, int di, int dj) {
            return static_cast<std::uint64_t>((cj * step + dj) * gx + ci * step + di);
        };
        const int e = step, h = 1;
        for (int cj = 0; cj < ny; ++cj)
            for (int ci = 0; ci < nx; ++ci) {
                const auto c = [&](int di, int dj) { return node(ci, cj, di, dj); };
                switch (type) {
                    case MAVOK_ELEM_QUAD4: add({c(0, 0), c(e, 0), c(e, e), c(0, e)}); break;
                    case MAVOK_ELEM_QUAD8:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h)});
                        break;
                    case MAVOK_ELEM_QUAD9:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h), c(h, h)});
                        break;
                    case MAVOK_ELEM_TRI6:
                        add({c(0, 0), c(e, 0), c(e, e), c(h, 0), c(e, h), c(h, h)});
                        add({c(0, 0), c(e, e), c(0, e), c(h, h), c(h, e), c(0, h)});
                        break;
                    default:
                        add({c(0, 0), c(e, 0), c(e, e)});
                        add({c(0, 0), c(e, e), c(0, e)});
                        break;
                }
            }
    }

    void add(std::initializer_list<std::uint64_t> nodes) {
        npe = nodes.size();
        connectivity.insert(connectivity.end(), nodes);
        ++elements;
    }

    MeshInput mesh() const {
        MeshInput m;
        std::memset(&m, 0, sizeof m);
        m.element_type = type;
        m.coords = coords.data();
        m.node_count = coords.size() / 3;
        m.coord_cols = 3;
        m.connectivity = connectivity.data();
        m.element_count = elements;
        m.nodes_per_element = npe;
        m.bit_depth = -1;
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), 1, m.node_count, 1};
        return m;
    }
};

// The benchmark's plate of element type `type`: 200 x 200 quadrilaterals or
// 142 x 142 cells of two triangles (about 40000 elements either way).
inline BenchPlate benchPlate(int type) {
    const bool triangles = type == MAVOK_ELEM_TRI3 || type == MAVOK_ELEM_TRI3_OPT || type == MAVOK_ELEM_TRI6;
    return triangles ? BenchPlate(type, 142, 142) : BenchPlate(type, 200, 200);
}

// A thread-count argument: 0 stands for every core.
inline std::uint16_t benchThreads(std::int64_t arg) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<std::uint16_t>(arg == 0 ? cores : arg);
}

// The 2448 x 2048 camera 1 m in front of the plate, with or without a
// Brown-Conrady lens.
inline CameraInput benchCamera(bool lens) {
    CameraInput cam;
    std::memset(&cam, 0, sizeof cam);
    cam.pixels_x = kWidth;
    cam.pixels_y = kHeight;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 3.45e-6;
    cam.focal_length_m = 0.0345;
    cam.pos_z_m = 1.0;
    cam.sub_sample = kSubSample;
    if (lens) {
        cam.distortion_model = 1;  // Brown-Conrady
        cam.k1 = -0.08;
        cam.k2 = 0.015;
        cam.p1 = 2e-4;
    }
    return cam;
}

// Images into the caller's array, every worker of the call on the one view.
inline RenderOptionsInput benchOptions(std::uint16_t threads) {
    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;
    o.total_threads = threads;
    o.raster_workers_per_job = threads;
    o.geom_workers_per_job = threads;
    return o;
}

}  // namespace mavok
