// End-to-end fixtures of the run engine: a plate that fills every camera's
// view, cameras of chosen sizes, and a test raster driver that paints each
// work item's core and records every item it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "mavok.h"
#include "mesh_input.h"
#include "optics/camera_run_record.h"
#include "optics/subpx_buffer.h"
#include "raster/driver.h"
#include "exec/worker_pool.h"

namespace mavok::test {

// A Quad4 plate of 2 m x 2 m at z = 0, far larger than any test view, shaded
// by a one-field nodal field, with `frames` (zero) displacement frames.
struct PlateScene {
    double coords[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::uint64_t connectivity[4] = {0, 1, 2, 3};
    std::vector<double> displacements;
    double field[4] = {0.5, 0.5, 0.5, 0.5};

    MeshInput mesh(std::uint64_t frames) {
        MeshInput m = meshGeometry(MAVOK_ELEM_QUAD4, coords, 4, connectivity, 1, 4);
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field, 1, 4, 1};
        displacements.assign(frames * 4 * 3, 0.0);
        m.displacements = displacements.data();
        m.disp_frames = frames;
        m.disp_nodes = 4;
        m.disp_comps = 3;
        return m;
    }
};

// A pinhole camera 1 m above the origin looking down; pixel box PSF, no
// up-front centre check.
inline CameraInput plateCamera(std::uint32_t px, std::uint32_t py, std::uint32_t sub_sample = 1) {
    CameraInput c;
    std::memset(&c, 0, sizeof c);
    c.pixels_x = px;
    c.pixels_y = py;
    c.pixel_size_x_m = 5e-6;
    c.pixel_size_y_m = 5e-6;
    c.pos_z_m = 1;
    c.focal_length_m = 0.05;
    c.sub_sample = sub_sample;
    c.subpx_center_map = 1;
    return c;
}

inline RenderOptionsInput plainOptions() {
    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    return o;
}

// What the paint driver saw. Cameras are told apart by their width, so
// every camera of a test scene needs a width of its own or the same size.
struct PaintLog {
    std::mutex mutex;
    // (camera width, frame, core x0, core y0) -> times drawn
    std::map<std::tuple<std::uint32_t, std::uint64_t, int, int>, int> items;
    // (camera width, frame) -> worker records that drew the view
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::set<const RasterWorker*>> workers;
    std::set<std::uint64_t> pool_workers;  // workers() of every pool that ran an item
    std::set<int> levels;                  // StatsLevel of every pass seen
    bool outside = false;                  // an item or overlap lay outside its buffer

    void clear() {
        items.clear();
        workers.clear();
        pool_workers.clear();
        levels.clear();
        outside = false;
    }
};

inline PaintLog& paintLog() {
    static PaintLog log;
    return log;
}

// The value painted into channel c of a view.
inline double paintValue(std::uint32_t camera_width, std::uint64_t frame, std::uint64_t c) {
    return 100.0 * camera_width + static_cast<double>(frame) + 0.25 * static_cast<double>(c);
}

inline void logItem(const RasterPass& pass, const RasterWorker& w, const RasterWorkItem& item) {
    PaintLog& log = paintLog();
    std::lock_guard lock(log.mutex);
    const std::uint32_t width = pass.params.camera_run->pixels_x;
    ++log.items[{width, pass.params.frame_index, item.core_x0, item.core_y0}];
    log.workers[{width, pass.params.frame_index}].insert(&w);
    log.pool_workers.insert(pass.pool->workers());
    log.levels.insert(pass.view_report != nullptr ? 2 : 0);
    for (std::uint64_t k = 0; k < item.overlap_count; ++k) {
        const TileOverlap& o = pass.overlaps[item.first_overlap + k];
        if (o.x0 < item.outer_x0 || o.x1 > item.outer_x1 || o.y0 < item.outer_y0 || o.y1 > item.outer_y1 ||
            o.mesh >= pass.mesh_count)
            log.outside = true;
    }
}

inline Error paintTileLocal(const RasterPass& pass, RasterWorker& w, const RasterWorkItem& item) {
    logItem(pass, w, item);
    const std::uint64_t s = pass.params.camera_run->sub_sample;
    if (std::uint64_t(item.outer_x1 - item.outer_x0) * s > w.scratch.padded_extent ||
        std::uint64_t(item.outer_y1 - item.outer_y0) * s > w.scratch.padded_extent) {
        std::lock_guard lock(paintLog().mutex);
        paintLog().outside = true;
    }
    for (std::uint64_t c = 0; c < pass.channels; ++c)
        for (int y = item.core_y0; y < item.core_y1; ++y)
            for (int x = item.core_x0; x < item.core_x1; ++x)
                pass.frame->at(c, y, x) = paintValue(pass.params.camera_run->pixels_x, pass.params.frame_index, c);
    return Error::None;
}

inline Error paintGlobal(const RasterPass& pass, RasterWorker& w, const RasterWorkItem& item) {
    logItem(pass, w, item);
    const GlobalItemTarget& t = w.target;
    const SubpxBuffer& b = *pass.subpx;
    const std::int64_t row0 = std::int64_t{item.outer_y0_subpx} - t.buffer_origin_y;
    const std::int64_t row1 = std::int64_t{item.outer_y1_subpx} - t.buffer_origin_y;
    const std::int64_t col0 = std::int64_t{item.outer_x0_subpx} - t.buffer_origin_x;
    const std::int64_t col1 = std::int64_t{item.outer_x1_subpx} - t.buffer_origin_x;
    if (row0 < 0 || col0 < 0 || row1 > std::int64_t(b.padded_rows) || col1 > std::int64_t(b.padded_width)) {
        std::lock_guard lock(paintLog().mutex);
        paintLog().outside = true;
        return Error::None;
    }
    for (std::uint64_t c = 0; c < pass.channels; ++c)
        for (std::int64_t y = item.core_y0_subpx; y < item.core_y1_subpx; ++y)
            for (std::int64_t x = item.core_x0_subpx; x < item.core_x1_subpx; ++x)
                w.scratch.colour.data[c * w.scratch.colour.plane_stride + (y - t.buffer_origin_y) * t.buffer_row_stride +
                                      (x - t.buffer_origin_x)] =
                    paintValue(pass.params.camera_run->pixels_x, pass.params.frame_index, c);
    return Error::None;
}

// The paint driver for every statistics level and buffer class.
inline const RasterDriverTable& paintDrivers() {
    static const RasterDriverTable table = [] {
        RasterDriverTable t;
        for (int level = 0; level < 3; ++level) {
            t.item[level][0] = &paintTileLocal;
            t.item[level][1] = &paintGlobal;
        }
        return t;
    }();
    return table;
}

}  // namespace mavok::test
