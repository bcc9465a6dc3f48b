/*
 * Checks the exact text formatRunSummary prints for a run: a header framed by rules, the buffer
 * mode by name, times in milliseconds to three decimals, and the per-frame averages. Global modes
 * add a tile line, and stripe mode also adds a stripe-height line.
 */
#include "run/run_summary.h"

#include <gtest/gtest.h>

namespace mavok {
namespace {

const std::string kRule(80, '=');

// Average frame time is total / (frames × cameras) = 100 ms / 10 = 10 ms. Throughput is 640 × 480
// = 307200 pixels per frame over 10 ms, which gives 30.720 MPx/s.
TEST(RunSummary, TileLocalExampleLineForLine) {
    RunSummaryInputs in;
    in.buffer_mode = 0;
    in.first_sub_sample = 2;
    in.pixels_per_frame = 640 * 480;
    in.n_cameras = 1;
    in.n_frames = 10;
    in.setup_ns = 5e6;
    in.dispatch_ns = 95e6;
    in.total_ns = 100e6;
    EXPECT_EQ(formatRunSummary(in), kRule +
                                        "\nMAVOK RASTER RENDER SUMMARY\n" + kRule +
                                        "\n"
                                        "Buffer Mode             = tile_local\n"
                                        "Setup Time              = 5.000 ms\n"
                                        "Dispatch Time           = 95.000 ms\n"
                                        "Total Render Time       = 100.000 ms\n"
                                        "Avg. Frame Time         = 10.000 ms\n"
                                        "Avg. Frame Throughput   = 30.720 MPx/s\n" +
                                        kRule + "\n");
}

// The printed tile is global_tile_subpx rounded down to a multiple of first_sub_sample, here 21 ×
// 3 = 63. A setup_ns left unset prints as zero.
TEST(RunSummary, GlobalModesPrintTheirTileAndStripeLines) {
    RunSummaryInputs in;
    in.global_tile_subpx = 64;
    in.stripe_height_subpx = 300;
    in.first_sub_sample = 3;  // 64 / 3 * 3
    in.pixels_per_frame = 100;
    in.n_cameras = 2;
    in.n_frames = 1;
    in.total_ns = 1234567;
    in.buffer_mode = 1;
    const std::string full = formatRunSummary(in);
    EXPECT_NE(full.find("Buffer Mode             = global_subpx_full\n"
                        "Global Raster Tile      = 63 subpx\n"
                        "Setup Time              = 0.000 ms\n"),
              std::string::npos)
        << full;
    // 1.234567 ms over 1 frame × 2 cameras gives 0.617 ms.
    EXPECT_NE(full.find("Avg. Frame Time         = 0.617 ms\n"), std::string::npos) << full;
    in.buffer_mode = 2;
    EXPECT_NE(formatRunSummary(in).find("Buffer Mode             = global_subpx_stripe\n"
                                        "Global Raster Tile      = 63 subpx\n"
                                        "Global Stripe Height    = 300 subpx\n"
                                        "Setup Time "),
              std::string::npos);
}

// With no camera the tile is printed unrounded, and both averages come out zero rather than
// dividing by zero cameras.
TEST(RunSummary, NoCameraAndZeroTimeNeitherDivideByZeroNorReadACamera) {
    RunSummaryInputs in;
    in.buffer_mode = 1;
    in.global_tile_subpx = 64;
    in.first_sub_sample = 0;  // no camera
    in.n_cameras = 0;
    in.n_frames = 1;
    const std::string text = formatRunSummary(in);
    EXPECT_NE(text.find("Global Raster Tile      = 64 subpx\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Avg. Frame Time         = 0.000 ms\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Avg. Frame Throughput   = 0.000 MPx/s\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace mavok
