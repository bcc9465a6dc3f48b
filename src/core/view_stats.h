// Per-view statistics: the view's timings, the figures of its global plan,
// the raster counters the drivers add to, and in full report mode the
// diagnostic maps. One ViewReportRecord travels with each view from geometry
// preparation to its report. The records only: the run sets them up and
// releases them (run/view_report_setup.h); the drivers and the report
// writers read and fill them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "core/nd_array.h"

namespace mavok {

// Figures of a view's global sub-pixel plan (global buffer modes only).
struct GlobalPlanStats {
    std::uint64_t width_subpx = 0;
    std::uint64_t height_subpx = 0;
    std::uint64_t halo_subpx = 0;
    std::uint64_t tile_subpx = 0;
    std::uint64_t padded_tile_subpx = 0;
    std::uint64_t grid_tiles = 0;
    std::uint64_t active_tiles = 0;
    std::uint64_t overlap_refs = 0;
    std::uint64_t max_overlaps_per_tile = 0;
    std::uint64_t stripe_height_subpx = 0;
    std::uint64_t stripe_count = 0;
    std::uint64_t last_stripe_rows_subpx = 0;
    std::uint64_t stripe_padded_width = 0;
    std::uint64_t stripe_padded_rows = 0;
    std::uint64_t stripe_storage_total = 0;
    std::uint8_t buffer_mode = 0;
};

// The times of one view in f64 nanoseconds and its worker counts.
struct ViewTimings {
    double frame_buffer_setup_time = 0;
    double frame_prep_time = 0;
    double geometry_time = 0;
    double coord_ops_time = 0;
    double cull_ops_time = 0;
    double hulls_shaders_time = 0;
    double remap_time = 0;
    double overlap_time = 0;
    double raster_loop_time = 0;
    double cam_invert_time = 0;
    double elem_loop_time = 0;
    double scratch_resolve_time = 0;
    double plan_time = 0;
    double raster_time = 0;
    double resolve_time = 0;
    GlobalPlanStats global_plan{};
    std::uint8_t global_plan_present = 0;
    double save_time = 0;
    double active_frame_time = 0;
    double frame_latency = 0;
    std::uint16_t raster_workers_req = 0;
    std::uint16_t raster_workers_used = 0;
    std::uint16_t resolve_workers_req = 0;
    std::uint16_t resolve_workers_used = 0;
};

// What the raster drivers count while they draw.
struct RasterCounters {
    std::uint64_t solver_calls = 0;
    std::uint64_t solver_iters = 0;
    std::uint64_t solver_failed = 0;
    std::uint64_t tess_checks = 0;
    std::uint64_t tess_passes = 0;
    std::uint64_t shaded_subpx = 0;
    std::uint64_t depth_tests = 0;
    std::uint64_t depth_tests_failed = 0;
    std::uint64_t max_elems_in_tile = 0;  // a maximum, not a sum
    double cam_invert_time = 0;
    double elem_loop_time = 0;
    double scratch_resolve_time = 0;
};

struct ViewStats {
    ViewTimings timings{};
    std::uint64_t node_count = 0;
    std::uint64_t elem_total = 0;
    std::uint64_t elem_visible = 0;
    RasterCounters counters{};
};

// The per-worker block of the basic-statistics drivers: laid out as the
// view's statistics; drivers write only its counters.
using WorkerStatsBlock = ViewStats;

// The diagnostic maps of full report mode, by index.
enum class DiagMapId : std::uint8_t {
    Iters = 0,
    Xi,
    Eta,
    Conv,
    SolverStatus,
    PreDomConv,
    HitIterLim,
    Jdet,
    ResidMag,
    ResidX,
    ResidY,
    W,
    NormResidMag,
    DomViolation,
    Occupancy,
    Depth,
    Normals,
    Earlyout,
    TileTiming,
    TileDensity,
    TileOccupancy,
};
inline constexpr std::size_t kDiagMapCount = 21;

// The value the normals map starts with, and what a shaded sample of an
// element without normals writes into it.
inline constexpr double kNormalsMapFill = 0.0;

struct DiagMap {
    NdArray map{};
    std::uint8_t present = 0;
};

// A view's statistics and, in full report mode, its diagnostic maps. The
// record owns the maps' data: it keeps the allocator they came from and gives
// them back in releaseDiagMaps, so maps outlive any arena the view used.
// Moving a record on (into a save slot) is a copy followed by disownReport
// on the source.
struct ViewReportRecord {
    ViewStats stats{};
    std::array<DiagMap, kDiagMapCount> maps{};
    std::uint8_t ready = 0;  // the report mode it was prepared for; 0 once released
    std::pmr::memory_resource* map_allocator = nullptr;
};

}  // namespace mavok
