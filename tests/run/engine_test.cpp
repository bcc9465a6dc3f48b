// The run engine end to end: mavokRaster with the paint driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "mavok.h"
#include "run/tiling.h"

namespace mavok {
namespace {

using test::paintLog;
using test::paintValue;

// Copies the library's last error text into a fixed 128-byte buffer and returns it, so assertions
// can print it after a failed call or compare it with an error name.
std::string lastError() {
    char buf[128];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

// One run's settings as plain integers. The defaults give one 20 x 12 camera, two frames,
// tile_local buffers, no report and synchronous saving, and each test overrides single fields with
// designated initialisers.
struct Config {
    int render_mode = 0;
    int batch = 1;
    int threads = 1;
    // Each pair is a camera's width and height in pixels.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cameras{{20, 12}};
    int frames = 2;
    int buffer_mode = 0;
    int report_mode = 0;
    std::uint32_t sub_sample = 1;
    int image_mode = 2;
    bool async = false;
    int geom_mode = 0;
    int geom_jobs = 1;
    int geom_workers = 1;
    bool gaussian = false;  // a point-spread function with a halo of 2 pixels
};

// Builds the SCOPED_TRACE label that tells apart the combinations run in the loops below; frames,
// sub-sampling and the geometry settings are not part of it.
std::string describe(const Config& c) {
    std::string s = "render_mode " + std::to_string(c.render_mode) + " batch " + std::to_string(c.batch) +
                    " threads " + std::to_string(c.threads) + " buffer " + std::to_string(c.buffer_mode) +
                    " report " + std::to_string(c.report_mode) + " cameras";
    for (const auto& [w, h] : c.cameras) s += " " + std::to_string(w) + "x" + std::to_string(h);
    return s;
}

// Holds everything one mavokRaster call needs: the plate scene, one camera input per Config
// camera, options derived from the Config, and the caller's output array with its descriptor. The
// array is sized for the widest and the tallest camera, so a smaller camera leaves a margin that
// must keep the background value.
struct RenderRun {
    test::PlateScene scene;
    std::vector<CameraInput> cameras;
    RenderOptionsInput options = test::plainOptions();
    std::vector<double> out;
    OutputBufferDesc desc{};
    std::uint64_t max_w = 0, max_h = 0;
    // Passed to the engine as options.background_value; the pixel checks expect it wherever a
    // camera's image does not reach in the shared array.
    double background = 7.5;

    explicit RenderRun(const Config& c) {
        for (const auto& [w, h] : c.cameras) {
            cameras.push_back(test::plateCamera(w, h, c.sub_sample));
            // A separable point-spread function on every camera, which gives the tiles a halo that
            // reaches past the image edges.
            if (c.gaussian) {
                cameras.back().psf_type = 1;
                cameras.back().psf_sigma_x = 1;
                cameras.back().psf_radius = 1.5;
                cameras.back().psf_separable = 1;
            }
            // The array's last two dimensions take the largest width and height over all cameras,
            // which need not come from the same camera.
            max_w = std::max<std::uint64_t>(max_w, w);
            max_h = std::max<std::uint64_t>(max_h, h);
        }
        options.render_mode = c.render_mode;
        options.frame_batch_size = static_cast<std::uint16_t>(c.batch);
        options.total_threads = static_cast<std::uint16_t>(c.threads);
        options.buffer_mode = c.buffer_mode;
        options.report_mode = c.report_mode;
        options.image_mode = c.image_mode;
        options.async_save = c.async;
        options.geometry_scheduling_mode = c.geom_mode;
        options.geom_jobs_in_flight = static_cast<std::uint16_t>(c.geom_jobs);
        options.geom_workers_per_job = static_cast<std::uint16_t>(c.geom_workers);
        options.save_strategy = 1;  // the caller's array
        options.background_value = background;
        // The global-mode minimums are in sub-pixels, so scaling them by sub_sample keeps tiles at
        // 8 pixels and stripes at 5 pixel rows; e.g. sub_sample 3 gives 24 and 15 sub-pixels.
        options.global_subpx_tile_size_min = static_cast<std::uint16_t>(8 * c.sub_sample);
        options.global_subpx_stripe_size_min = static_cast<std::uint16_t>(5 * c.sub_sample);
        // Fixes tile_local tiles at 6 pixels, the size that expectEveryViewOnce and the
        // thread-share test count with.
        options.tile_size_override = 6;
        options.tile_size_min = 1;
        options.tile_size_max = 256;
        // Filled with -1, so a pixel the engine never writes matches neither the paint value nor
        // the background. Order is camera, frame, one field, row, column; e.g. three cameras, 3
        // frames and a 20 x 17 maximum give 3*3*17*20 = 3060 doubles.
        out.assign(cameras.size() * c.frames * 1 * max_h * max_w, -1.0);
        desc = {out.data(), {cameras.size(), std::uint64_t(c.frames), 1, max_h, max_w}};
    }

    // Builds the mesh for c.frames frames on every call, so the Config passed here must have the
    // same frame count as the one the array was sized with. with_array false passes a null
    // descriptor, and dir is the output directory, or null for none.
    int render(const Config& c, bool with_array = true, const char* dir = nullptr) {
        MeshInput mesh = scene.mesh(c.frames);
        return mavokRaster(&mesh, 1, cameras.data(), cameras.size(), &options, dir, with_array ? &desc : nullptr);
    }

    // Index into the caller's array at field 0; e.g. camera 1, frame 2, y 3, x 4 with 3 frames and
    // a 17 x 20 maximum gives ((1*3+2)*17+3)*20+4 = 1764.
    double at(std::uint64_t cam, std::uint64_t frame, std::uint64_t y, std::uint64_t x) const {
        return out[((cam * desc.dims[1] + frame) * max_h + y) * max_w + x];
    }
};

// Every view drawn exactly once, every tile of it once, and the caller's
// array holding each camera's frame top-left with the background elsewhere.
void expectEveryViewOnce(const Config& c) {
    SCOPED_TRACE(describe(c));
    // Installs the test paint drivers only for this call; paintLog then holds the tiles they drew.
    const ScopedRasterDrivers drivers(test::paintDrivers());
    // The log is shared across runs, so it is emptied before each one.
    paintLog().clear();
    RenderRun run(c);
    // With a report mode the engine prints to the console; the capture keeps that out of the test
    // output, and each CaptureStdout must be paired with GetCapturedStdout.
    if (c.report_mode != 0) testing::internal::CaptureStdout();
    const int result = run.render(c);
    if (c.report_mode != 0) testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0) << lastError();
    EXPECT_FALSE(paintLog().outside);

    // Tiles of 6 pixels in tile_local, 8 in the global modes; stripes of 5
    // pixel rows start their tile rows afresh.
    std::map<std::tuple<std::uint32_t, std::uint64_t, int, int>, int> expected;
    // Tile size per buffer mode, in pixels, matching RenderRun's override of 6 and its global
    // minimum of 8 pixels.
    const int t = c.buffer_mode == 0 ? 6 : 8;
    for (const auto& [w, h] : c.cameras) {
        // In stripe mode tiles start again at each stripe; e.g. h = 12 gives stripes at 0, 5 and
        // 10, each shorter than 8, so tile rows start at y0 = 0, 5, 10. Otherwise the single
        // stripe gives y0 = 0, 8 for h = 12. Cameras are told apart by width in the key, so every
        // camera list here uses distinct widths.
        const int stripe = c.buffer_mode == 2 ? 5 : int(h);
        for (int f = 0; f < c.frames; ++f)
            for (int s0 = 0; s0 < int(h); s0 += stripe)
                for (int y0 = s0; y0 < std::min(s0 + stripe, int(h)); y0 += t)
                    for (int x0 = 0; x0 < int(w); x0 += t) expected[{w, f, x0, y0}] = 1;
    }
    // Both maps hold the count 1 for each expected tile, so a tile drawn twice or missing, or an
    // extra tile, makes them differ.
    EXPECT_EQ(paintLog().items, expected);

    for (std::size_t cam = 0; cam < c.cameras.size(); ++cam) {
        const auto [w, h] = c.cameras[cam];
        for (int f = 0; f < c.frames; ++f) {
            int wrong = 0;
            for (std::uint64_t y = 0; y < run.max_h; ++y)
                for (std::uint64_t x = 0; x < run.max_w; ++x) {
                    // The paint value depends only on the camera's width and the frame, so every
                    // pixel inside a camera's image must hold it.
                    const double want = (y < h && x < w) ? paintValue(w, f, 0) : run.background;
                    wrong += run.at(cam, f, y, x) != want;
                }
            EXPECT_EQ(wrong, 0) << "camera " << cam << " frame " << f;
        }
    }
}

TEST(EngineViews, EveryViewOnceForRenderModesBatchesThreadsAndCameras) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> one{{20, 12}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> three{{20, 12}, {13, 17}, {9, 5}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> five{{20, 12}, {21, 12}, {22, 12}, {23, 12}, {24, 9}};
    // Each camera set runs in both render modes, with batch sizes and thread counts that do and do
    // not divide the number of views.
    for (int render_mode : {0, 1}) {
        expectEveryViewOnce({.render_mode = render_mode, .batch = 1, .threads = 1, .cameras = one});
        expectEveryViewOnce({.render_mode = render_mode, .batch = 3, .threads = 2, .cameras = three, .frames = 3});
        expectEveryViewOnce({.render_mode = render_mode, .batch = 2, .threads = 8, .cameras = three});
        expectEveryViewOnce({.render_mode = render_mode, .batch = 7, .threads = 4, .cameras = five, .frames = 3});
        expectEveryViewOnce({.render_mode = render_mode, .batch = 1, .threads = 5, .cameras = five});
    }
    // Tiles with a halo reach into the negative halo of the image.
    expectEveryViewOnce({.render_mode = 1, .batch = 2, .threads = 3, .cameras = three, .sub_sample = 2,
                         .gaussian = true});
    // Several views in flight with spare workers dealt out, and one view at
    // a time with several workers.
    expectEveryViewOnce({.render_mode = 1, .batch = 5, .threads = 8, .cameras = three, .frames = 3, .geom_jobs = 3,
                         .geom_workers = 2});
    // Four workers per view with six threads leaves only one view in flight at a time.
    expectEveryViewOnce({.render_mode = 0, .batch = 4, .threads = 6, .cameras = five, .geom_jobs = 2,
                         .geom_workers = 4});
    // geom_mode 1 with one camera and four frames: one view's frames scheduled with three workers
    // each.
    expectEveryViewOnce({.render_mode = 1, .batch = 3, .threads = 4, .cameras = one, .frames = 4, .geom_mode = 1,
                         .geom_workers = 3});
    // The two global buffer classes, each with sub_sample 1 and 3, so the sub-pixel minimums
    // scaled in RenderRun still give 8-pixel tiles and 5-row stripes.
    for (int buffer_mode : {1, 2}) {
        for (std::uint32_t s : {1u, 3u}) {
            expectEveryViewOnce({.render_mode = 1, .batch = 2, .threads = 3, .cameras = three, .buffer_mode = buffer_mode,
                                 .sub_sample = s});
            expectEveryViewOnce({.render_mode = 0, .batch = 1, .threads = 8, .cameras = one, .buffer_mode = buffer_mode,
                                 .report_mode = 1, .sub_sample = s});
        }
    }
}

// A single value in pool_workers means every render group got the same number of workers, given in
// each Case.
TEST(EngineViews, RenderGroupsGetTheirShareOfTheThreads) {
    struct Case {
        int threads;
        int cameras;
        std::uint64_t workers_per_group;
    };
    // 8 threads, 3 cameras: 2 groups of 4; 12 cameras: 8 of 1; 5 cameras:
    // 4 of 2; 6 threads, 4 cameras: 3 of 2; 7 threads, 4 cameras: 1 of 7.
    for (const Case& k : {Case{8, 3, 4}, Case{8, 12, 1}, Case{8, 5, 2}, Case{6, 4, 2}, Case{7, 4, 7}}) {
        // One frame and 6-pixel-high cameras, so every camera has exactly one tile row.
        Config c{.render_mode = 1, .threads = k.threads, .frames = 1};
        c.cameras.clear();
        // Widths 10, 11, 12 and on stay distinct, since the paint log tells cameras apart by
        // width.
        for (int i = 0; i < k.cameras; ++i) c.cameras.push_back({std::uint32_t(10 + i), 6});
        const ScopedRasterDrivers drivers(test::paintDrivers());
        paintLog().clear();
        RenderRun run(c);
        ASSERT_EQ(run.render(c), 0) << lastError();
        EXPECT_EQ(paintLog().pool_workers, std::set<std::uint64_t>{k.workers_per_group})
            << k.threads << " threads, " << k.cameras << " cameras";
        std::size_t tiles = 0;  // one tile row of 6-pixel tiles per camera
        // Tiles per camera are the width rounded up to whole 6-pixel tiles; e.g. width 13 gives
        // (13 + 5) / 6 = 3.
        for (const auto& cam : c.cameras) tiles += (cam.first + 5) / 6;
        EXPECT_EQ(paintLog().items.size(), tiles);
    }
}

TEST(EngineViews, FullStatisticsRasterWithOneWorkerPerView) {
    // A group of 4 workers and 4 raster workers per view: without validation
    // full statistics still draw every view from one worker record.
    Config c{.render_mode = 1, .threads = 4, .cameras = {{30, 24}}, .frames = 2, .report_mode = 2};
    const ScopedRasterDrivers drivers(test::paintDrivers());
    paintLog().clear();
    RenderRun run(c);
    // Set after construction, since Config has no field for it; four raster workers per view
    // together with report mode 2.
    run.options.raster_workers_per_job = 4;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run.render(c), 0) << lastError();
    testing::internal::GetCapturedStdout();
    // One camera and two frames make two views, and each must have been drawn from a single worker
    // record.
    ASSERT_EQ(paintLog().workers.size(), 2u);
    for (const auto& [view, records] : paintLog().workers) EXPECT_EQ(records.size(), 1u);
    // Every driver call saw level 2, the full statistics requested by report_mode 2.
    EXPECT_EQ(paintLog().levels, std::set<int>{2});

    // With validation the combination is refused.
    run.options.validate_input_mode = 1;
    EXPECT_EQ(run.render(c), 1);
    EXPECT_EQ(lastError(), "FullStatsRequiresSingleRasterWorker");
}

TEST(EngineOutput, ImageModeConversionIsCopiedIntoTheArray) {
    // One field shown as RGB: three equal planes, no direct output.
    const ScopedRasterDrivers drivers(test::paintDrivers());
    Config c{.cameras = {{12, 7}}, .frames = 1, .image_mode = 1};
    RenderRun run(c);
    // image_mode 1 writes three planes, so the array built by RenderRun is replaced by one with a
    // field dimension of 3.
    run.out.assign(3 * 7 * 12, -1.0);
    run.desc = {run.out.data(), {1, 1, 3, 7, 12}};
    ASSERT_EQ(run.render(c), 0) << lastError();
    // The single camera fills the whole array, so no pixel keeps the background and every plane
    // must hold the frame-0 paint value.
    EXPECT_TRUE(std::all_of(run.out.begin(), run.out.end(), [](double v) { return v == paintValue(12, 0, 0); }));
}

// Removes whatever an earlier run left under the test temp directory and returns the path without
// creating it; tests that need it in place create it themselves.
std::string freshDir(const std::string& name) {
    const std::filesystem::path p = std::filesystem::path(testing::TempDir()) / ("mavok_engine_" + name);
    std::filesystem::remove_all(p);
    return p.string();
}

TEST(EngineOutput, SaveStrategyWithAnArrayButNoneGivenFailsBeforeAnyFile) {
    // Without validation the missing array is a null pointer; with it, an
    // array missing where the strategy needs one. Either way no view is
    // drawn and no file written, saved in turn or asynchronously.
    const ScopedRasterDrivers drivers(test::paintDrivers());
    const std::string dir = freshDir("no_array");
    // Created beforehand so that is_empty can check that no run wrote into it.
    std::filesystem::create_directories(dir);
    // Three validation modes times two array strategies times synchronous or asynchronous saving:
    // twelve runs.
    for (int mode : {0, 1, 2})
        for (int strategy : {1, 2})
            for (bool async : {false, true}) {
                Config c{.render_mode = 1, .async = async};
                RenderRun run(c);
                run.options.save_strategy = strategy;
                run.options.validate_input_mode = mode;
                paintLog().clear();
                // with_array false passes a null descriptor while strategy 1 or 2 asks for an
                // array.
                EXPECT_EQ(run.render(c, false, dir.c_str()), 1);
                // Without validation the engine reports the null pointer; validation modes 1 and 2
                // report the missing array instead.
                EXPECT_EQ(lastError(), mode == 0 ? "NullPointer" : "InvalidOutputBuff")
                    << "mode " << mode << ", strategy " << strategy << ", async " << async;
                EXPECT_TRUE(paintLog().items.empty());
                EXPECT_TRUE(std::filesystem::is_empty(dir)) << "mode " << mode << ", strategy " << strategy;
            }
}

TEST(EngineOutput, SavePipelineWithOneSlotSavesEveryViewOfCamerasOfAnySize) {
    // Image files only, asynchronous saving, one slot: rastering and saving
    // alternate; full statistics hand their maps through the slot.
    for (int report : {0, 2}) {
        Config c{.render_mode = 1, .batch = 2, .threads = 2,
                 .cameras = {{20, 12}, {13, 17}}, .frames = 3, .report_mode = report, .async = true};
        const ScopedRasterDrivers drivers(test::paintDrivers());
        paintLog().clear();
        RenderRun run(c);
        // Image files only with no array, and one save slot that rastering and saving must share.
        run.options.save_strategy = 0;
        run.options.save_frame_buff_count = 1;
        testing::internal::CaptureStdout();
        const int result = run.render(c, false);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0) << lastError();
        std::set<std::pair<std::uint32_t, std::uint64_t>> views;
        // Views are counted as (camera width, frame) pairs from the tile keys; two cameras times
        // three frames gives six.
        for (const auto& [key, n] : paintLog().items) views.insert({std::get<0>(key), std::get<1>(key)});
        EXPECT_EQ(views.size(), 6u);
    }
}

TEST(EngineOutput, HugeSaveBufferCountForOneFrameSavesIt) {
    // A million slots asked for one 32 x 32 frame: the ring holds one (the
    // slot count itself is tested with the pipeline).
    const std::string dir = freshDir("huge_ring");
    Config c{.render_mode = 1, .cameras = {{32, 32}}, .frames = 1, .async = true};
    const ScopedRasterDrivers drivers(test::paintDrivers());
    RenderRun run(c);
    run.options.save_strategy = 0;
    // The output directory is left for the engine to create, since freshDir only removed it.
    run.options.save_frame_buff_count = 1000000;
    ASSERT_EQ(run.render(c, false, dir.c_str()), 0) << lastError();
    // One camera and one frame must give exactly one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(EngineOutput, FailedImageWriteIsTheCallsErrorWithAndWithoutAsyncSave) {
    // A name pattern with a slash passes without validation but fails the
    // save as soon as a file is to be named.
    // One view fails on the saver after the group's last raster; four views
    // fail on the first and stop the next slot request.
    const std::string dir = freshDir("write_error");
    // One camera and one frame gives one view; two frames with a second camera gives four views,
    // for each save mode.
    for (const auto& [async, frames] : {std::pair{false, 1}, {true, 1}, {false, 2}, {true, 2}}) {
        Config c{.render_mode = 1, .cameras = {{20, 12}}, .frames = frames, .async = async};
        if (frames == 2) c.cameras.push_back({13, 17});
        const ScopedRasterDrivers drivers(test::paintDrivers());
        RenderRun run(c);
        run.options.save_strategy = 0;
        run.options.save_frame_buff_count = 1;
        // The slash in the pattern is what makes the first file name fail.
        run.options.output_name_format = "frames/{frame}";
        EXPECT_EQ(run.render(c, false, dir.c_str()), 1) << "async " << async;
        EXPECT_EQ(lastError(), "InvalidOutputNameFormat") << "async " << async;
    }
}

TEST(EngineOutput, OutputDirectoryIsCreatedWhenMissingAndAFileInThePathFails) {
    const ScopedRasterDrivers drivers(test::paintDrivers());
    const std::string root = freshDir("dirs");
    const std::string nested = root + "/a/b/c";
    Config c{.frames = 1};
    RenderRun run(c);
    // Strategy 2 writes files and also fills the array, so the output directory is needed.
    run.options.save_strategy = 2;  // files and array
    // Three directory levels that do not exist yet must all be created.
    ASSERT_EQ(run.render(c, true, nested.c_str()), 0) << lastError();
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    ASSERT_EQ(run.render(c, true, nested.c_str()), 0) << lastError();  // an existing directory is reused

    const std::string file = root + "/plain_file";
    // Creates an empty regular file to stand where a directory is expected.
    std::fclose(std::fopen(file.c_str(), "w"));
    // A path through the file and the file itself both fail with the same error.
    EXPECT_EQ(run.render(c, true, (file + "/sub").c_str()), 1);
    EXPECT_EQ(lastError(), "NotDir");
    EXPECT_EQ(run.render(c, true, file.c_str()), 1);
    EXPECT_EQ(lastError(), "NotDir");
}

// The summary's lines with their numbers replaced by '#'; the views' console
// blocks before it are left out.
std::vector<std::string> summaryShape(const std::string& text) {
    std::vector<std::string> lines;
    const std::size_t title = text.find("MAVOK RASTER RENDER SUMMARY");
    // The 81 characters before the title are the opening rule of 80 '=' and its newline, so the
    // parsed text starts at that rule; if the title is missing or lies too near the start, the
    // whole text is kept.
    std::istringstream in(title == std::string::npos || title < 81 ? text : text.substr(title - 81));
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, std::regex("[0-9]+\\.[0-9]{3}"), "#"));
    return lines;
}

TEST(EngineSummary, PrintedLineForLineInReportModesOneAndTwoAndNotInModeZero) {
    const std::string rule(80, '=');
    const ScopedRasterDrivers drivers(test::paintDrivers());
    for (int report : {1, 2}) {
        for (int buffer : {0, 2}) {
            Config c{.frames = 1, .buffer_mode = buffer, .report_mode = report};
            RenderRun run(c);
            testing::internal::CaptureStdout();
            ASSERT_EQ(run.render(c), 0) << lastError();
            const std::vector<std::string> got = summaryShape(testing::internal::GetCapturedStdout());
            // Each block is a rule, the title and a rule, then the buffer lines, five timing lines
            // and a closing rule.
            std::vector<std::string> want{rule, "MAVOK RASTER RENDER SUMMARY", rule};
            // tile_local prints only its mode; the stripe mode adds the global tile and stripe
            // sizes in sub-pixels, 8 and 5 as set by RenderRun with sub_sample 1.
            if (buffer == 0) {
                want.push_back("Buffer Mode             = tile_local");
            } else {
                want.push_back("Buffer Mode             = global_subpx_stripe");
                want.push_back("Global Raster Tile      = 8 subpx");
                want.push_back("Global Stripe Height    = 5 subpx");
            }
            for (const char* line : {"Setup Time              = # ms", "Dispatch Time           = # ms",
                                     "Total Render Time       = # ms", "Avg. Frame Time         = # ms",
                                     "Avg. Frame Throughput   = # MPx/s"})
                want.push_back(line);
            want.push_back(rule);
            EXPECT_EQ(got, want) << "report " << report << " buffer " << buffer;
        }
    }
    // report_mode 0 by default: the console must stay completely empty.
    Config quiet{.frames = 1};
    RenderRun run(quiet);
    testing::internal::CaptureStdout();
    ASSERT_EQ(run.render(quiet), 0) << lastError();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(EngineSummary, NoCamerasAndNoMeshesRunWithoutReadingACamera) {
    // Validation off: a run with nothing to draw still prints its summary.
    const ScopedRasterDrivers drivers(test::paintDrivers());
    RenderOptionsInput o = test::plainOptions();
    o.report_mode = 1;
    o.buffer_mode = 1;
    testing::internal::CaptureStdout();
    // Null mesh, camera, output directory and array pointers with zero counts.
    const int result = mavokRaster(nullptr, 0, nullptr, 0, &o, nullptr, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0) << lastError();
    EXPECT_NE(text.find("Global Raster Tile      = 64 subpx\n"), std::string::npos) << text;
    // With no frames drawn the average frame time still prints as 0.000 ms.
    EXPECT_NE(text.find("Avg. Frame Time         = 0.000 ms\n"), std::string::npos) << text;
}

// The value of the first console line that starts with `label`.
std::string reportedValue(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label, 0) == 0) return line.substr(line.find('=') + 1);
    return "(no " + label + ")";
}

TEST(EngineTiles, TileOverridesBeyondTheImageKeepTheDefaultScratchAndImage) {
    // A 32 x 32 view with a Gaussian halo of 2 pixels and 2 x 2 sub-samples:
    // the default tile is the whole image. Huge overrides draw the same image
    // from the same scratch.
    const std::uint16_t overrides[] = {0, 64, 4096, 65534};
    // Clears the 6-pixel override and the 8-sub-pixel minimum that RenderRun sets, so defaults
    // apply, then puts a non-zero override on the field of the matching buffer class and raises
    // both maxima to 65535 to admit it.
    const auto runWith = [](const Config& c, std::uint16_t override_size) {
        auto run = std::make_unique<RenderRun>(c);
        run->options.tile_size_override = 0;
        run->options.global_subpx_tile_size_min = 0;
        if (override_size != 0) {
            (c.buffer_mode == 0 ? run->options.tile_size_override : run->options.global_subpx_tile_size_override) =
                override_size;
            run->options.tile_size_max = 65535;
            run->options.global_subpx_tile_size_max = 65535;
        }
        return run;
    };
    // The scratch each view reports, for both buffer classes.
    for (int buffer : {0, 1}) {
        SCOPED_TRACE("buffer mode " + std::to_string(buffer));
        const ScopedRasterDrivers drivers(test::paintDrivers());
        paintLog().clear();
        Config c{.cameras = {{32, 32}}, .frames = 1, .buffer_mode = buffer, .report_mode = 1, .sub_sample = 2,
                 .gaussian = true};
        // tile_local reports its tile size; the global mode reports its scratch capacity.
        const std::string label = buffer == 0 ? "Tile Size Subpixels" : "Scratch Capacity";
        for (std::uint16_t override_size : overrides) {
            auto run = runWith(c, override_size);
            testing::internal::CaptureStdout();
            const int result = run->render(c);
            const std::string text = testing::internal::GetCapturedStdout();
            ASSERT_EQ(result, 0) << lastError();
            // 64x64 is the 32-pixel image at 2 sub-samples; 72 x 72 adds the 2-pixel halo of 4
            // sub-pixels on each side: 64 + 2*4.
            EXPECT_EQ(reportedValue(text, label), buffer == 0 ? " 64x64" : " 72 x 72 subpx")
                << "override " << override_size;
        }
        EXPECT_FALSE(paintLog().outside);
    }
    // The image the library's own drivers draw.
    Config c{.cameras = {{32, 32}}, .frames = 1, .sub_sample = 2, .gaussian = true};
    std::vector<std::vector<double>> images;
    for (std::uint16_t override_size : overrides) {
        auto run = runWith(c, override_size);
        ASSERT_EQ(run->render(c), 0) << lastError();
        images.push_back(run->out);
    }
    // Centre pixel (16, 16) of the 32-wide image differs from the background value 7.5.
    EXPECT_NE(images[0][16 * 32 + 16], 7.5);  // the plate was drawn
    // Whole arrays are compared for exact equality, so every override must give bit-identical
    // pixels.
    for (std::size_t i = 1; i < images.size(); ++i)
        EXPECT_TRUE(images[i] == images[0]) << "override " << overrides[i];
}

}  // namespace
}  // namespace mavok
