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
#include "plate_grid.h"

namespace mavok {

constexpr std::uint32_t kWidth = 2448, kHeight = 2048, kSubSample = 2;

// The plate (plate_grid.h) as the benchmarks' mesh, shaded by its field.
struct BenchPlate : PlateGrid {
    using PlateGrid::PlateGrid;

    MeshInput mesh() const {
        MeshInput m;
        std::memset(&m, 0, sizeof m);
        m.element_type = type;
        m.coords = coords.data();
        m.node_count = nodes();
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
