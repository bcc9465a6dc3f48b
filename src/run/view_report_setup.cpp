/*
 * Prepares the report record of one view. Report mode 0 leaves the record empty, and mode 1 only
 * marks it ready. Any other mode allocates each diagnostic map whose flag is set, or that is
 * always on, from `map_allocator`. Each map is shaped by the sub-pixel grid, the pixel grid, three
 * normal planes or the tile count, and is filled with its initial value. `releaseDiagMaps` frees
 * the maps through the allocator stored in the record. `disownReport` clears the handles without
 * freeing them.
 */
#include "run/view_report_setup.h"

#include <algorithm>
#include <limits>

namespace mavok {
namespace {

enum class MapShape : std::uint8_t { SubPixel, Pixel, Normals, Tiles };

struct MapLayout {
    int flag;  // diag_flags index that asks for the map; -1: always allocated
    MapShape shape;
    double initial;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Indexed by DiagMapId.
constexpr std::array<MapLayout, kDiagMapCount> kMapLayouts{{
    {1, MapShape::SubPixel, 0.0},    // iters
    {2, MapShape::SubPixel, kNaN},   // xi
    {3, MapShape::SubPixel, kNaN},   // eta
    {4, MapShape::SubPixel, 0.0},    // conv
    {-1, MapShape::SubPixel, 5.0},   // solver_status
    {-1, MapShape::SubPixel, 0.0},   // pre_dom_conv
    {-1, MapShape::SubPixel, 0.0},   // hit_iter_lim
    {5, MapShape::SubPixel, kNaN},   // Jdet
    {-1, MapShape::SubPixel, kNaN},  // resid_mag
    {-1, MapShape::SubPixel, kNaN},  // resid_x
    {-1, MapShape::SubPixel, kNaN},  // resid_y
    {-1, MapShape::SubPixel, kNaN},  // W
    {-1, MapShape::SubPixel, kNaN},  // norm_resid_mag
    {-1, MapShape::SubPixel, kNaN},  // dom_violation
    {11, MapShape::Pixel, 0.0},      // occupancy
    {9, MapShape::SubPixel, 0.0},    // depth
    {12, MapShape::Normals, kNormalsMapFill},  // normals (the value of a sample without normals)
    {10, MapShape::SubPixel, 0.0},   // earlyout
    {6, MapShape::Tiles, 0.0},       // tile_timing
    {7, MapShape::Tiles, 0.0},       // tile_density
    {8, MapShape::Tiles, 0.0},       // tile_occupancy
}};

// A negative index counts as set; an index past the end of `flags` counts as unset.
bool flagSet(std::span<const bool> flags, int i) noexcept {
    return i < 0 || (static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)]);
}

// b must not be 0; for example, 10 and 4 give 2 + 1 = 3.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

void addRasterCounters(RasterCounters& into, const RasterCounters& from) noexcept {
    into.solver_calls += from.solver_calls;
    into.solver_iters += from.solver_iters;
    into.solver_failed += from.solver_failed;
    into.tess_checks += from.tess_checks;
    into.tess_passes += from.tess_passes;
    into.shaded_subpx += from.shaded_subpx;
    into.depth_tests += from.depth_tests;
    into.depth_tests_failed += from.depth_tests_failed;
    // A peak is kept as the larger of the two values rather than summed.
    into.max_elems_in_tile = std::max(into.max_elems_in_tile, from.max_elems_in_tile);
    into.cam_invert_time += from.cam_invert_time;
    into.elem_loop_time += from.elem_loop_time;
    into.scratch_resolve_time += from.scratch_resolve_time;
}

Error prepareViewReport(ViewReportRecord& record, std::uint8_t report_mode, std::span<const bool> diag_flags,
                        const ViewReportShape& shape, std::pmr::memory_resource& map_allocator) noexcept {
    // Only the low two bits count, so 6 acts as 2, and modes 2 and 3 both allocate maps.
    report_mode &= 3;
    record = ViewReportRecord{};
    if (report_mode == 0) return Error::None;
    if (report_mode == 1) {
        record.ready = 1;
        return Error::None;
    }
    // Checked here because `ceilDiv` below divides by the tile size.
    if (shape.tile_size == 0) return Error::DivisionByZero;

    const std::uint64_t s = shape.sub_sample;
    const std::uint64_t rows = std::uint64_t{shape.pixels_y} * s;
    const std::uint64_t cols = std::uint64_t{shape.pixels_x} * s;
    // Counts whole pixel tiles, with partial ones rounded up; for example, 100 x 50 pixels with
    // tile 32 give 4 * 2 = 8.
    const std::uint64_t tiles =
        ceilDiv(shape.pixels_x, shape.tile_size) * ceilDiv(shape.pixels_y, shape.tile_size);

    // Ready 2 is what lets `releaseDiagMaps` free the maps through the stored allocator.
    record.ready = 2;
    record.map_allocator = &map_allocator;
    for (std::size_t i = 0; i < kDiagMapCount; ++i) {
        const MapLayout& layout = kMapLayouts[i];
        if (!flagSet(diag_flags, layout.flag)) continue;
        std::array<std::uint64_t, 3> dims{};
        std::size_t ndim = 0;
        switch (layout.shape) {
            case MapShape::SubPixel: dims = {rows, cols, 0}; ndim = 2; break;
            case MapShape::Pixel: dims = {shape.pixels_y, shape.pixels_x, 0}; ndim = 2; break;
            case MapShape::Normals: dims = {3, rows, cols}; ndim = 3; break;
            case MapShape::Tiles: dims = {tiles, 0, 0}; ndim = 1; break;
        }
        DiagMap& m = record.maps[i];
        // On failure, the maps allocated so far are freed and the record is reset before the error
        // returns.
        if (const Error e = ndArrayAlloc(map_allocator, std::span(dims.data(), ndim), m.map); e != Error::None) {
            releaseDiagMaps(record);
            return e;
        }
        // The initial value marks samples never written, for example NaN for the solver
        // coordinates.
        std::fill_n(m.map.data, m.map.len, layout.initial);
        m.present = 1;
    }
    return Error::None;
}

void releaseDiagMaps(ViewReportRecord& record) noexcept {
    // A record in mode 1 holds no maps, so it is only reset.
    if (record.ready == 2 && record.map_allocator != nullptr) {
        for (DiagMap& m : record.maps) {
            if (m.present != 0) ndArrayFree(*record.map_allocator, m.map);
            m = DiagMap{};
        }
    }
    record.ready = 0;
    record.map_allocator = nullptr;
}

void disownReport(ViewReportRecord& record) noexcept {
    // Drops the handles without freeing the arrays, so whatever took them must free them.
    for (DiagMap& m : record.maps) m = DiagMap{};
    record.ready = 0;
    record.map_allocator = nullptr;
}

}  // namespace mavok
