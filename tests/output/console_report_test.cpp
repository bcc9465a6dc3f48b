// The console blocks of report mode basic, line for line, and the report
// dispatch of reportView.
#include <gtest/gtest.h>

#include "core/allocator.h"
#include "optics/camera_run_record.h"
#include "output/frame_output.h"
#include "output/output_fixtures.h"
#include "output/view_report.h"

namespace mavok {
namespace {

using test::CaptureSink;

// Rule lines of 80 characters that frame each report block (equals) and separate its sections
// (dashes); the tests compare them as whole lines.
const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

// Ends every line with a newline, the last one included, so the expected text ends in "\n" just as
// the printed block does; an empty list gives an empty string.
std::string joinLines(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A tile_local view of a 640 x 480 camera, sub-sampled 2 x 2, with times and
// counts chosen so that every derived figure is exact enough to print.
struct TileLocalView {
    // A 640 x 480 camera sub-sampled 2 x 2 gives 640 * 480 * 4 = 1228800 sub-pixels, the Total
    // SubPx line, and 307200 pixels for the throughput lines.
    ReportCamera camera{640, 480, 2, DistortionModel::BrownConrady, 1, 3};
    ViewTimings t{};
    ViewStats stats{};

    // Times are printed in milliseconds by dividing by 1e6, so 1234567 appears as 1.234567 ms and
    // the latency 45678901 as 45.679 ms, rounded to three places.
    TileLocalView() {
        t.frame_buffer_setup_time = 1234567;
        t.frame_prep_time = 2e6;
        t.geometry_time = 10e6;
        t.coord_ops_time = 1.5e6;
        t.cull_ops_time = 2.5e6;
        t.hulls_shaders_time = 3e6;
        t.remap_time = 0.5e6;
        t.overlap_time = 5e6;
        t.cam_invert_time = 0.25e6;
        t.elem_loop_time = 7e6;
        t.scratch_resolve_time = 1e6;
        t.raster_loop_time = 20e6;
        t.save_time = 3e6;
        t.active_frame_time = 40e6;
        t.frame_latency = 45678901;
        stats.node_count = 3000;
        // Half of the 1228800 sub-pixels, so Shaded % prints 50.00%.
        stats.counters.shaded_subpx = 614400;
    }
};

TEST(TileLocalReport, BlockMatchesLineForLine) {
    TileLocalView v;
    CaptureSink out;
    // 250 visible of 1000 elements gives Vis % = 25.00%; the 64-pixel tile times sub-sampling 2
    // gives 128x128 sub-pixels. Raster Throughput is 307200 px over the 20 ms raster loop, 15.36
    // MPx/s, and Active Frame Throughput is 307200 px over 40 ms, 7.68 MPx/s.
    ASSERT_EQ(printTileLocalReport(out, v.camera, 64, 7, 1, v.t, 3, "/tmp/run out", 1000, 250, v.stats), Error::None);
    EXPECT_EQ(out.writes, 1);  // the block reaches the console in one write
    EXPECT_EQ(out.text, joinLines({
                            kEquals,
                            "MAVOK TILE LOCAL RASTER: Frame 7, Camera 1",
                            kEquals,
                            "Camera Pixels              = 640x480",
                            "Camera Distortion          = brown_conrady",
                            "Camera PSF                 = gaussian",
                            "Camera Subsamples          = 2x2",
                            "Tile Size Pixels           = 64x64",
                            "Tile Size Subpixels        = 128x128",
                            "Tile Halo Pixels           = 3",
                            kDashes,
                            "Vis Elems                  = 250",
                            "Total Elems                = 1000",
                            "Vis %                      = 25.00%",
                            "Total SubPx                = 1228800",
                            "Shaded SubPx               = 614400",
                            "Shaded %                   = 50.00%",
                            kDashes,
                            "Setup Frame Buff           = 1.234567 ms",
                            "Prep Frame                 = 2.000000 ms",
                            "Geometry Preparation       = 10.000000 ms",
                            "  Coord Ops                = 1.500000 ms",
                            "  Cull Ops                 = 2.500000 ms",
                            "  Prep Hulls Shaders       = 3.000000 ms",
                            "  Remap Inds               = 0.500000 ms",
                            "Elem/Tile Overlap          = 5.000000 ms",
                            "Cam Invert Time            = 0.250000 ms",
                            "Elem Loop Time             = 7.000000 ms",
                            "Scratch Resolve Time       = 1.000000 ms",
                            "Raster Loop                = 20.000000 ms",
                            "Save Frame                 = 3.000000 ms",
                            kDashes,
                            "ACTIVE FRAME TIME          = 40.000 ms",
                            "FRAME LATENCY              = 45.679 ms",
                            kDashes,
                            "Geom. Node Throughput      = 0.20 MNodes/s",
                            "Geom. Elem. Throughput     = 0.07 MElem/s",
                            "Subpx Raster Throughput    = 61.44 MSubPx/s",
                            "Raster Throughput          = 15.36 MPx/s",
                            "Active Frame Throughput    = 7.68 MPx/s",
                            "Output Frame Path          = /tmp/run out",
                            kEquals,
                        }));
}

// A zero-pixel camera with zero times and counts: every ratio and rate must print as zero rather
// than divide by zero.
TEST(TileLocalReport, EmptyViewPrintsZerosAndTheMemoryOutputLine) {
    const ReportCamera camera{0, 0, 1, DistortionModel::BrownConradyExtPolynomial, 3, 0};
    CaptureSink out;
    // An empty path stands for memory output and prints the not-written wording instead of a path.
    ASSERT_EQ(printTileLocalReport(out, camera, 16, 0, 0, ViewTimings{}, 0, std::string_view{}, 0, 0, ViewStats{}),
              Error::None);
    for (const char* line : {"Camera Distortion          = brown_conrady_ext_polynomial\n",
                             "Camera PSF                 = anisotropic_gaussian\n",
                             "Vis %                      = 0.00%\n", "Total SubPx                = 0\n",
                             "Shaded %                   = 0.00%\n", "Geom. Node Throughput      = 0.00 MNodes/s\n",
                             "Raster Throughput          = 0.00 MPx/s\n",
                             "Active Frame Throughput    = 0.00 MPx/s\n"}) {
        EXPECT_NE(out.text.find(line), std::string::npos) << line;
    }
    const std::string tail = "Output Frame Path          = not written (memory output)\n" + kEquals + "\n";
    // Compares the end of the text, so the memory-output line must be the last line before the
    // closing rule.
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail);
}

// A stripe-mode view of the same camera.
struct GlobalView {
    // With no distortion, the last two fields reach the global block as "anisotropic_gaussian | 4
    // px" in the PSF / Support line.
    ReportCamera camera{640, 480, 2, DistortionModel::None, 2, 4};
    ViewTimings t{};
    ViewStats stats{};

    GlobalView() {
        GlobalPlanStats& p = t.global_plan;
        // Each printed figure traces back to these values: 20 grid tiles with 15 active leave 5
        // empty, and 40 overlap refs over 15 active tiles gives a mean of 2.67. Repeated halo
        // storage is the 2 * 1296 * 528 = 1368576 stripe samples minus the 1280 * 960 = 1228800
        // core samples, which is 139776.
        p = {1280, 960, 8, 256, 272, 20, 15, 40, 7, 512, 2, 448, 1296, 528, 2 * 1296 * 528, 2};
        t.global_plan_present = 1;
        t.overlap_time = 1e6;
        t.plan_time = 2e6;
        t.raster_time = 10e6;
        t.resolve_time = 4e6;
        t.save_time = 5e6;
        t.active_frame_time = 25e6;
        t.frame_latency = 30e6;
        // Requested and used worker counts are printed side by side ("4 / 3"), so they are kept
        // distinct.
        t.raster_workers_req = 4;
        t.raster_workers_used = 3;
        t.resolve_workers_req = 4;
        t.resolve_workers_used = 4;
        // Over the 10 ms raster time this gives the Executed Shade Rate of 245.760 Msubpx/s. The
        // 1228800 output samples over 10 ms give 122.880, 307200 px over the 4 ms resolve give
        // 76.800 MPx/s, and over the 25 ms active frame give 12.288.
        stats.counters.shaded_subpx = 2457600;
    }
};

// Builds the expected global block. The stripe section appears only for stripe mode. Planning time
// is the overlap and plan times added, 1 + 2 = 3.000 ms.
std::vector<std::string> globalBlock(bool stripes, const std::string& path_line) {
    std::vector<std::string> lines = {
        kEquals,
        "MAVOK GLOBAL SUBPIXEL RASTER: Frame 3, Camera 0",
        kEquals,
        stripes ? "Mode                         = global_subpx_stripe" : "Mode                         = global_subpx_full",
        "Output Core                  = 640 x 480 px | 1280 x 960 subpx",
        "Subsample                    = 2 x 2",
        "PSF / Support                = anisotropic_gaussian | 4 px",
        kDashes,
        "TILE DOMAIN",
        "Tile Core                    = 256 x 256 subpx",
        "Interior Tile Halo           = 0 x 0 px",
        "Outer Frame Halo             = 8 x 8 subpx",
        "Scratch Capacity             = 272 x 272 subpx",
        "Raster Workers (Req / Used)  = 4 / 3",
        "Resolve Workers (Req / Used) = 4 / 4",
        "Tile Grid / Active / Empty   = 20 / 15 / 5",
        "Overlap Refs / Active Tile   = mean 2.67 | max 7",
    };
    if (stripes) {
        for (const char* l : {"STRIPE DOMAIN", "Core Height                  = 512 subpx",
                              "Stripe Count / Final Height  = 2 / 448 subpx",
                              "Stripe Edge Halo             = x: 8 | y: 8 subpx",
                              "Peak Stripe Storage          = 1296 x 528 subpx",
                              "Repeated Halo Storage        = 139776 samples"}) {
            // The stripe section opens with its own dash rule, inserted just before its heading.
            if (std::string_view(l) == "STRIPE DOMAIN") lines.push_back(kDashes);
            lines.push_back(l);
        }
    }
    for (const std::string& l : {kDashes,
                                 std::string("WALL-CLOCK TIMINGS"),
                                 std::string("Global Buffer + Planning     = 3.000 ms"),
                                 std::string("Global Tile Raster           = 10.000 ms"),
                                 std::string("Global Resolve               = 4.000 ms"),
                                 std::string("Save Frame                   = 5.000 ms"),
                                 std::string("Active Frame                 = 25.000 ms"),
                                 std::string("Frame Latency                = 30.000 ms"),
                                 kDashes,
                                 std::string("RATES"),
                                 std::string("Executed Shade Rate          = 245.760 Msubpx/s"),
                                 std::string("Output Sample Rate           = 122.880 Msubpx/s"),
                                 std::string("Global Resolve Rate          = 76.800 MPx/s"),
                                 std::string("Active Frame Rate            = 12.288 MPx/s"),
                                 kDashes,
                                 path_line,
                                 kEquals}) {
        lines.push_back(l);
    }
    return lines;
}

// Splits on '\n' and drops the final empty piece, so a trailing newline is not seen in the result;
// the test checks it separately.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(GlobalSubpxReport, StripeAndFullBlocksMatchLineForLine) {
    for (const bool stripes : {true, false}) {
        GlobalView v;
        // Changing the buffer mode from the plan's stripe setting switches the report to the
        // full-buffer layout, which omits the stripe section.
        if (!stripes) v.t.global_plan.buffer_mode = 1;
        CaptureSink out;
        // Reached through the tile_local entry, which hands the view over.
        ASSERT_EQ(printTileLocalReport(out, v.camera, 64, 3, 0, v.t, 9, "out", 1, 1, v.stats), Error::None);
        EXPECT_EQ(out.text.back(), '\n');
        EXPECT_EQ(splitLines(out.text), globalBlock(stripes, "Output Frame Path            = out")) << stripes;
    }
}

// No active tiles and zero times: the overlap mean and every rate must fall back to zero instead
// of dividing by zero.
TEST(GlobalSubpxReport, EmptyPlanIsGuarded) {
    GlobalView v;
    GlobalPlanStats p{};
    p.grid_tiles = 12;
    p.buffer_mode = 2;
    p.width_subpx = 10;
    // Stripe storage is 0, below the 10 * 10 = 100 core samples, so the repeated halo is printed
    // as 0 rather than as a negative difference.
    p.height_subpx = 10;  // stripe storage 0 < 100 samples: no repeated halo
    CaptureSink out;
    ASSERT_EQ(printGlobalSubpxReport(out, v.camera, 0, 0, ViewTimings{}, p, std::string_view{}, ViewStats{}),
              Error::None);
    for (const char* line : {"Tile Grid / Active / Empty   = 12 / 0 / 12\n",
                             "Overlap Refs / Active Tile   = mean 0.00 | max 0\n",
                             "Repeated Halo Storage        = 0 samples\n",
                             "Executed Shade Rate          = 0.000 Msubpx/s\n",
                             "Active Frame Rate            = 0.000 MPx/s\n",
                             "Output Frame Path            = not written (memory output)\n"}) {
        EXPECT_NE(out.text.find(line), std::string::npos) << line;
    }
}

// Covers both the tile-local block and the global block reached through the tile-local entry.
TEST(ConsoleReports, AWriteErrorIsReturnedAndNothingReachesTheConsole) {
    TileLocalView tl;
    GlobalView gl;
    CaptureSink a(Error::BrokenPipe), b(Error::NoSpaceLeft);
    EXPECT_EQ(printTileLocalReport(a, tl.camera, 64, 0, 0, tl.t, 0, "d", 1, 1, tl.stats), Error::BrokenPipe);
    EXPECT_EQ(printTileLocalReport(b, gl.camera, 64, 0, 0, gl.t, 0, "d", 1, 1, gl.stats), Error::NoSpaceLeft);
    // The block is attempted in a single write; when that write fails the error is returned as is
    // and no part of the block is left in the sink.
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(b.text, "");
}

// ---------------------------------------------------------------------------
// reportView
// ---------------------------------------------------------------------------

struct ReportFixture : ::testing::Test {
    CameraRunRecord record{};
    RenderOptions options;
    ViewReportRecord report;
    ViewTimings timings{};
    CaptureSink console, error_console;
    ViewReportArgs args;
    Arena arena;

    // The camera's 2-pixel PSF halo is what the basic block prints as Tile Halo Pixels unless the
    // options override it.
    ReportFixture() {
        record.pixels_x = 8;
        record.pixels_y = 4;
        record.sub_sample = 1;
        record.psf_halo_px = 2;
        record.distortion.model = DistortionModel::None;
        record.psf.kind = PsfType::PixelBox;
        timings.geometry_time = 5;
        report.stats.counters.shaded_subpx = 17;
        args.options = &options;
        args.camera_record = &record;
        args.tile_size = 4;
        args.node_count = 11;
        args.elem_total = 9;
        // These counts are copied into the report statistics and the visible count is printed as
        // Vis Elems.
        args.elem_visible = 6;
        args.console = &console;
        args.error_console = &error_console;
    }
};

// With reporting off, reportView leaves the record's statistics at zero and writes nothing, not
// even the timings.
TEST_F(ReportFixture, ModeNoneTouchesNothing) {
    options.report_mode = ReportMode::None;
    ASSERT_EQ(reportView(arena, args, report, timings), Error::None);
    EXPECT_EQ(report.stats.timings.geometry_time, 0);
    EXPECT_EQ(report.stats.node_count, 0u);
    EXPECT_EQ(console.text, "");
}

// Basic mode copies timings and counts into the record before printing, but keeps the shaded count
// the driver already stored (17) rather than replacing it.
TEST_F(ReportFixture, ModeBasicCompletesTheStatisticsAndPrintsTheBlock) {
    options.report_mode = ReportMode::Basic;
    ASSERT_EQ(reportView(arena, args, report, timings), Error::None);
    EXPECT_EQ(report.stats.timings.geometry_time, 5);
    EXPECT_EQ(report.stats.node_count, 11u);
    EXPECT_EQ(report.stats.elem_total, 9u);
    EXPECT_EQ(report.stats.elem_visible, 6u);
    EXPECT_EQ(report.stats.counters.shaded_subpx, 17u);  // the driver's, kept
    EXPECT_NE(console.text.find("Tile Halo Pixels           = 2\n"), std::string::npos);
    EXPECT_NE(console.text.find("Vis Elems                  = 6\n"), std::string::npos);
    EXPECT_NE(console.text.find("Shaded SubPx               = 17\n"), std::string::npos);
    EXPECT_NE(console.text.find("not written (memory output)"), std::string::npos);
    EXPECT_EQ(error_console.text, "");
    // The halo override wins over the camera's halo.
    options.raster_halo_px_override = 5;
    // Clearing first means the search can only match the block from the second call.
    console.text.clear();
    ASSERT_EQ(reportView(arena, args, report, timings), Error::None);
    EXPECT_NE(console.text.find("Tile Halo Pixels           = 5\n"), std::string::npos);
}

// Full mode still fills in the statistics, but with no directory it writes to neither console.
TEST_F(ReportFixture, ModeFullWithoutADirectoryWritesNothing) {
    options.report_mode = ReportMode::Full;
    ASSERT_EQ(reportView(arena, args, report, timings), Error::None);
    EXPECT_EQ(report.stats.node_count, 11u);
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(error_console.text, "");
}

}  // namespace
}  // namespace mavok
