// The raster dispatch on hand-made views: plan statistics, the reduction of
// basic counters, and the scratch it hands the drivers.
#include <gtest/gtest.h>

#include <vector>

#include "api/convert_camera.h"
#include "engine_fixtures.h"
#include "run/raster_dispatch.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

// Counts like a basic-statistics driver: one solver call per item, the
// item's overlap count as its largest.
Error countingDriver(const RasterPass& pass, RasterWorker& w, const RasterWorkItem& item) {
    // Adds 1 to elem_loop_time per item, so its reduced total equals the number of items drawn.
    ++w.stats.counters.solver_calls;
    w.stats.counters.max_elems_in_tile = std::max(w.stats.counters.max_elems_in_tile, item.overlap_count);
    w.stats.counters.elem_loop_time += 1;
    return test::paintGlobal(pass, w, item);
}

// Like countingDriver, but for tile-local items, and it records no loop time.
Error countingTileDriver(const RasterPass& pass, RasterWorker& w, const RasterWorkItem& item) {
    ++w.stats.counters.solver_calls;
    w.stats.counters.max_elems_in_tile = std::max(w.stats.counters.max_elems_in_tile, item.overlap_count);
    return test::paintTileLocal(pass, w, item);
}

// Builds one view's RasterJob by hand on a 2x sub-sampled plate camera with two element boxes, and
// plans its work with binTileLocal or planGlobalSubpxTiles depending on the buffer mode. The job's
// spans point into boxes, mesh_boxes, prepared and hulls, so the fixture must outlive every use of
// the job.
struct ViewFixture {
    CameraRunRecord camera{};
    RunContext run;
    RasterJob job;
    std::vector<ElementBox> boxes;
    std::span<const ElementBox> mesh_boxes[1];
    PreparedMesh prepared[1]{};
    ElementHullArray hulls[1]{};
    // Four workers; tile-local binning runs on this pool too.
    WorkerPool pool{4};

    ViewFixture(std::uint32_t w, std::uint32_t h, BufferMode mode, ReportMode report) {
        Camera cam;
        EXPECT_EQ(convertCameraInput(test::plateCamera(w, h, 2), cam), Error::None);
        EXPECT_EQ(buildCameraRunRecord(cam, camera), Error::None);
        run.allocator = &generalAllocator();
        run.camera_records = {&camera, 1};
        run.options.buffer_mode = mode;
        run.options.report_mode = report;
        // Sub-pixel sizes at 2 sub-samples per pixel.
        run.options.global_subpx_tile_size_min = 8;     // tiles of 4 pixels
        run.options.global_subpx_stripe_size_min = 10;  // stripes of 5 pixel rows
        run.n_fields = 1;
        job.run = &run;
        job.camera_record = &camera;
        job.tile_size = 4;
        // Marks the view's report as ready at the requested report mode.
        job.report.ready = static_cast<std::uint8_t>(report);
        // Two boxes overlapping in the top-left corner.
        boxes = {{0, 0, 6, 0, 6}, {1, 2, 9, 1, 3}};
        mesh_boxes[0] = boxes;
        job.visible_boxes = {mesh_boxes, 1};
        job.prepared_meshes = {prepared, 1};
        job.hulls = {hulls, 1};
        if (mode == BufferMode::TileLocal)
            EXPECT_EQ(binTileLocal({&pool, 1}, job.arena, 4, w, h, 0, mesh_boxes, job.work_plan), Error::None);
        else
            EXPECT_EQ(planGlobalSubpxTiles(job.arena, 4, 2, w, 0, h, 0, mesh_boxes, job.work_plan), Error::None);
    }
    // The job is released before the camera record it points to.
    ~ViewFixture() {
        releaseRasterJob(job);
        freeCameraRunRecord(camera);
    }
};

TEST(RasterDispatch, GlobalPlanStatisticsOfFullAndStripedViews) {
    RasterDriverTable table;
    // As this file uses the table, the first index is the report mode (0 none, 1 basic, 2 full)
    // and the second the buffer class (0 tile-local, 1 global).
    table.item[0][1] = table.item[1][1] = &countingDriver;
    const ScopedRasterDrivers drivers(table);
    {
        // 10 x 12 pixels, s = 2, tiles of 4: a 3 x 3 grid; the boxes touch
        // the tiles of columns 0..2 in row 0 and column 0..1 in row 1.
        ViewFixture v(10, 12, BufferMode::GlobalSubpxFull, ReportMode::Basic);
        // Asks for three raster workers for this one view.
        ASSERT_EQ(rasterView(generalAllocator(), &v.pool, v.job, 3), Error::None);
        const ViewTimings& t = v.job.timings;
        const GlobalPlanStats& g = t.global_plan;
        EXPECT_EQ(t.global_plan_present, 1);
        // 10 x 12 pixels at 2 sub-samples is 20 x 24 sub-pixels; 8-sub-pixel tiles give ceil(20/8)
        // * ceil(24/8) = 3 * 3 = 9 grid tiles.
        EXPECT_EQ(g.width_subpx, 20u);
        EXPECT_EQ(g.height_subpx, 24u);
        EXPECT_EQ(g.tile_subpx, 8u);
        EXPECT_EQ(g.grid_tiles, 9u);
        EXPECT_EQ(g.active_tiles, v.job.work_plan.items.size());
        EXPECT_EQ(g.overlap_refs, v.job.work_plan.overlaps.size());
        EXPECT_EQ(g.max_overlaps_per_tile, 2u);
        // A full-view plan has no stripes, so every stripe figure is zero and so is their sum.
        EXPECT_EQ(g.stripe_count + g.stripe_height_subpx + g.stripe_storage_total + g.last_stripe_rows_subpx, 0u);
        // Basic counters: the workers' sums, the largest overlap count.
        EXPECT_EQ(v.job.report.stats.counters.solver_calls, g.active_tiles);
        EXPECT_EQ(v.job.report.stats.counters.max_elems_in_tile, 2u);
        // countingDriver adds 1 per item, so the summed loop time equals the number of active
        // tiles.
        EXPECT_EQ(t.elem_loop_time, double(g.active_tiles));
        EXPECT_EQ(t.raster_workers_req, 3);
        EXPECT_GE(t.resolve_workers_used, 1);
        // The painted tiles resolve to their value; the rest is background.
        EXPECT_EQ(v.job.frame_buffer.at(0, 0, 0), test::paintValue(10, 0, 0));
        // The bottom-right pixel (y 11, x 9) lies in no painted tile and reads 0.0.
        EXPECT_EQ(v.job.frame_buffer.at(0, 11, 9), 0.0);
    }
    {
        // 12 rows in stripes of 5: rows [0, 5), [5, 10), [10, 12).
        ViewFixture v(10, 12, BufferMode::GlobalSubpxStripe, ReportMode::None);
        ASSERT_EQ(rasterView(generalAllocator(), &v.pool, v.job, 2), Error::None);
        const GlobalPlanStats& g = v.job.timings.global_plan;
        EXPECT_EQ(g.stripe_count, 3u);
        // 5 pixel rows are 10 sub-pixels; the last stripe holds 2 rows, i.e. 4 sub-pixels.
        EXPECT_EQ(g.stripe_height_subpx, 10u);
        EXPECT_EQ(g.last_stripe_rows_subpx, 4u);
        EXPECT_EQ(g.stripe_padded_width, 20u);
        EXPECT_EQ(g.stripe_padded_rows, 10u);
        // Each stripe stores 20 * 10 = 200 sub-pixels, so three stripes need 600.
        EXPECT_EQ(g.stripe_storage_total, 3u * 200u);
        // Each stripe is ceil(20/8) = 3 tiles wide; stripes of 10, 10 and 4 sub-pixel rows hold 2,
        // 2 and 1 tile rows.
        EXPECT_EQ(g.grid_tiles, 3u * (2 + 2 + 1));  // tile rows per stripe: 2, 2, 1
        EXPECT_EQ(g.max_overlaps_per_tile, 2u);
        EXPECT_EQ(v.job.report.stats.counters.solver_calls, 0u);  // report mode none reduces nothing
        EXPECT_EQ(v.job.frame_buffer.at(0, 2, 8), test::paintValue(10, 0, 0));
        EXPECT_EQ(v.job.frame_buffer.at(0, 11, 0), 0.0);
    }
}

TEST(RasterDispatch, TileLocalViewsKeepTheGlobalFiguresEmptyAndSumBasicCounters) {
    RasterDriverTable table;
    table.item[1][0] = &countingTileDriver;
    const ScopedRasterDrivers drivers(table);
    ViewFixture v(10, 12, BufferMode::TileLocal, ReportMode::Basic);
    ASSERT_EQ(rasterView(generalAllocator(), &v.pool, v.job, 4), Error::None);
    EXPECT_EQ(v.job.timings.global_plan_present, 0);
    // In tile-local mode both worker-use figures stay 0.
    EXPECT_EQ(v.job.timings.raster_workers_used, 0);
    EXPECT_EQ(v.job.timings.resolve_workers_used, 0);
    EXPECT_EQ(v.job.report.stats.counters.solver_calls, v.job.work_plan.items.size());
    EXPECT_EQ(v.job.report.stats.counters.max_elems_in_tile, 2u);
    EXPECT_FALSE(test::paintLog().outside);
}

TEST(RasterDispatch, ReportModeFullRastersAndResolvesWithOneWorker) {
    // Its drivers write the view's record and maps with plain stores, so
    // four workers asked for (input validation would refuse them) give one.
    RasterDriverTable table;
    table.item[2][1] = &countingDriver;
    const ScopedRasterDrivers drivers(table);
    ViewFixture v(10, 12, BufferMode::GlobalSubpxFull, ReportMode::Full);
    // More than four items, so that a single worker is not simply the result of having too few
    // items.
    ASSERT_GT(v.job.work_plan.items.size(), 4u);
    ASSERT_EQ(rasterView(generalAllocator(), &v.pool, v.job, 4), Error::None);
    EXPECT_EQ(v.job.timings.raster_workers_used, 1);
    EXPECT_EQ(v.job.timings.resolve_workers_used, 1);
}

TEST(RasterDispatch, MissingDriverIsAnInternalError) {
    // An empty table: no item driver for any mode.
    const RasterDriverTable none;
    const ScopedRasterDrivers drivers(none);
    ViewFixture v(10, 12, BufferMode::TileLocal, ReportMode::None);
    EXPECT_EQ(rasterView(generalAllocator(), &v.pool, v.job, 1), Error::Unexpected);
}

TEST(RasterDispatch, ScratchPlanesHoldEightSamplesPastEveryTileSample) {
    Arena arena;
    RasterScratch s;
    // Three colour planes on a 10 x 10 sample extent.
    ASSERT_EQ(allocRasterScratch(arena, 3, 10, s), Error::None);
    EXPECT_EQ(s.padded_extent, 10u);
    EXPECT_EQ(s.depth.size(), 112u);  // 100 rounded up to 104, plus 8
    EXPECT_EQ(s.colour.planes, 3u);
    EXPECT_EQ(s.colour.plane_stride, 112u);
    EXPECT_EQ(s.solve_queue.size(), 14u);  // floor(107 / 8) + 1
    EXPECT_EQ(s.row_first_x.size(), 10u);
    // Twice the 112 samples of a depth plane.
    EXPECT_EQ(s.pair_buffer.size(), 224u);
    // The colour planes and the xi plane both start on 64-byte boundaries.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.colour.data) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.xi_plane.data()) % 64, 0u);
    // An extent of 2^31 squared is about 4.6e18 samples, which the arena refuses as out of memory.
    EXPECT_EQ(allocRasterScratch(arena, 1, std::uint64_t{1} << 31, s), Error::OutOfMemory);
}

}  // namespace
}  // namespace mavok
