// The raster driver interface: what the raster dispatch hands a driver for
// every work item it draws.
//
// There is one driver family, a template over two policies:
// - StatsLevel (the report mode): None draws only; Basic adds its counters to
//   the worker's WorkerStatsBlock; Full writes counters and diagnostic maps
//   straight into the view's ViewReportRecord (full mode runs one worker);
// - BufferClass: TileLocal draws an item into the worker's scratch and
//   resolves its core into the frame itself; Global draws the item's outer
//   region into the view's shared sub-pixel buffer, which the dispatch
//   resolves after the pass.
// Each instance is a RasterItemFn; the dispatch finds it in the
// RasterDriverTable by (level, class).
#pragma once

#include <cstdint>
#include <span>

#include "core/cpu_level.h"
#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "core/work_plan.h"
#include "core/view_stats.h"
#include "optics/camera_run_record.h"

namespace mavok {

struct PreparedMesh;
struct ElementHullArray;
struct SubpxBuffer;
class WorkerPool;

enum class StatsLevel : std::uint8_t { None = 0, Basic = 1, Full = 2 };
enum class BufferClass : std::uint8_t { TileLocal = 0, Global = 1 };

// One view's raster parameters, shared by all its items.
struct FrameRasterParams {
    const CameraRunRecord* camera_run = nullptr;
    RenderOptions options{};  // background value, Newton seed switches, ...
    std::uint64_t frame_index = 0;
    std::uint16_t tile_size = 0;  // T, pixels
    std::uint16_t halo_px = 0;    // h: the halo override when set, else the camera's
};

// Up to 8 queued samples of one element waiting for the Newton solve.
struct SolveQueueBlock {
    std::uint64_t subpx_x[8];
    std::uint64_t row[8];
    double sample_x[8];
    double sample_y[8];
    double start_xi[8];
    double start_eta[8];
    std::uint64_t count;  // 1 to 8
};

// planes x plane_stride f64 samples, plane after plane.
struct ChannelPlanes {
    double* data = nullptr;
    std::uint64_t planes = 0;
    std::uint64_t plane_stride = 0;
};

// What a scratch's planes hold between items. The first item's begin resets
// every plane; after that a begin resets only what the previous item
// changed: its row spans, widened by how far its resolve wrote beyond them
// (driver_policies.h). Valid only while the flags say so.
struct ScratchReset {
    bool depth = false;   // depth -inf and the row spans valid, outside the last item's region
    bool colour = false;  // colour planes the background, likewise
    bool aux = false;     // the PSF temporary the background, likewise
    std::uint64_t background_bits = 0;         // the background the colour planes hold
    const double* colour_data = nullptr;       // the colour planes reset
    const double* aux_data = nullptr;          // the temporary reset
    std::uint64_t halo_x = 0, halo_y = 0;      // the last item's resolve reach beyond its spans, sub-pixels
};

// A worker's scratch for one pass, sized for the padded tile extent P (the
// side of a haloed tile in sub-pixels): every plane holds N samples, N the
// smallest multiple of 8 not below P * P, plus 8, so eight consecutive
// samples from any sample of the tile lie inside the plane. Planes are
// 64-byte aligned. Nothing is initialised: drivers reset what they use at
// the start of every item (all of it for the first, then what the previous
// item changed, as `reset` records).
struct RasterScratch {
    std::uint64_t padded_extent = 0;  // P: row stride and row count of every plane
    std::span<double> depth;
    ChannelPlanes colour;      // Global: pointed at the shared buffer before every item
    ChannelPlanes colour_aux;  // tile-local point-spread-function temporary
    std::span<SolveQueueBlock> solve_queue;  // floor((P * P + 7) / 8) + 1 blocks
    std::span<std::uint8_t> hit_map;
    std::span<double> xi_plane;
    std::span<double> eta_plane;
    std::span<std::uint64_t> row_first_x;  // P entries
    std::span<std::uint64_t> row_last_x;   // P entries
    std::span<double> pair_buffer;         // 2 N: the item's sample grid
    ScratchReset reset;
};

// Global class only: where the current item lands in the shared buffer.
// A sample at image sub-pixel (x, y) of plane c lies at
// colour.data[c * colour.plane_stride + (y - buffer_origin_y) * buffer_row_stride + (x - buffer_origin_x)].
struct GlobalItemTarget {
    std::uint64_t buffer_row_stride = 0;
    std::int32_t buffer_origin_x = 0;
    std::int32_t buffer_origin_y = 0;
    std::int32_t item_origin_subpx_x = 0;  // the item's outer_x0_subpx
    std::int32_t item_origin_subpx_y = 0;  // the item's outer_y0_subpx
};

// What every item of one pass shares (read-only).
struct RasterPass {
    const WorkerPool* pool = nullptr;  // the group's pool; drivers read the clock through it
    FrameRasterParams params{};
    ViewReportRecord* view_report = nullptr;  // Full: the view's record
    std::span<const TileOverlap> overlaps;    // the whole plan's; an item names its range
    std::span<const RasterWorkItem> items;
    const PreparedMesh* meshes = nullptr;  // one per mesh of the run, indexed by TileOverlap::mesh
    const ElementHullArray* hulls = nullptr;
    std::uint64_t mesh_count = 0;
    SubpxBuffer* subpx = nullptr;  // Global: the view's shared sub-pixel buffer
    NdArray* frame = nullptr;      // the view's frame (channels, rows, columns)
    std::uint64_t padded_extent = 0;  // P
    std::uint8_t channels = 0;        // C: the frame's plane count
};

// One worker's record for one pass; only that worker writes it.
struct RasterWorker {
    std::pmr::memory_resource* arena = nullptr;  // the worker's arena for the pass
    RasterScratch scratch;
    GlobalItemTarget target;  // Global: set before every item
    WorkerStatsBlock stats;   // Basic: the driver adds its counters here; zero at the start
    std::uint64_t items_done = 0;
};

// Draws one work item. Returns None, or the sample-grid error when the
// camera's centre-map mode is 1; drivers fail in no other way.
using RasterItemFn = Error (*)(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item);

// The driver instances by [StatsLevel][BufferClass], and the lens row
// kernels of the same processor level, which the run hands the camera
// records it builds (the shared lens grid and the centre checks). The
// library's table fills every entry; an empty item entry (a test's table)
// makes a view of that kind fail with Unexpected, empty lens entries stand
// for the baseline kernels.
struct RasterDriverTable {
    RasterItemFn item[3][2] = {};
    LensRowKernels lens{};

    RasterItemFn find(StatsLevel level, BufferClass buffer) const noexcept {
        return item[static_cast<int>(level)][static_cast<int>(buffer)];
    }
};

// The driver instances as compiled for one processor level: the library
// builds them for baseline x86-64 and, where the build dispatches, once more
// for x86-64-v3 and x86-64-v4 (driver_instances.cpp under each level's name;
// CMakeLists.txt keeps each level's code to itself).
const RasterDriverTable& rasterDriversBaseline() noexcept;
const RasterDriverTable& rasterDriversV3() noexcept;
const RasterDriverTable& rasterDriversV4() noexcept;

// The table compiled for `level`; null when the build left that level out or
// this processor lacks it (detectedCpuLevel).
const RasterDriverTable* rasterDriversForLevel(CpuLevel level) noexcept;

// The library's drivers: the table of the highest level built that the
// process uses (activeCpuLevel), picked once.
const RasterDriverTable& builtinRasterDrivers() noexcept;

// The table the dispatch uses: the built-in one unless a test replaced it.
const RasterDriverTable& activeRasterDrivers() noexcept;

// Replaces the active table while it lives (tests only; not thread-safe
// against renders in flight).
class ScopedRasterDrivers {
public:
    explicit ScopedRasterDrivers(const RasterDriverTable& table) noexcept;
    explicit ScopedRasterDrivers(RasterDriverTable&&) = delete;  // the table must outlive the guard
    ~ScopedRasterDrivers();
    ScopedRasterDrivers(const ScopedRasterDrivers&) = delete;
    ScopedRasterDrivers& operator=(const ScopedRasterDrivers&) = delete;

private:
    const RasterDriverTable* previous_;
};

}  // namespace mavok
