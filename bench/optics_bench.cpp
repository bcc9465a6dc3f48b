// Optics hot paths: the global resolve of a full frame, the tile resolve of
// one work item, the sample grid of one work item with a lens, and a
// camera's up-front lens work (the shared lens grid, the centre checks).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/allocator.h"
#include "exec/worker_pool.h"
#include "optics/camera_run_record.h"
#include "optics/pose.h"
#include "optics/resolve_global.h"
#include "optics/resolve_tile.h"
#include "optics/sample_grid.h"
#include "raster/driver.h"
#include "run/raster_dispatch.h"

namespace mavok {
namespace {

constexpr std::uint32_t kW = 2448, kH = 2048;

PsfParams psfOfMode(int mode) {
    PsfParams p{};
    if (mode == 0) {
        p.kind = PsfType::PixelBox;
        p.box.half_width = 0.5;
    } else {
        p.kind = PsfType::Gaussian;
        p.gauss = {0.8, 1.0, static_cast<std::uint8_t>(mode == 1)};
    }
    return p;
}

Camera benchCamera(const PsfParams& psf, std::uint32_t s, const DistortionParams& d) {
    Camera c{};
    c.pixel_size_x = c.pixel_size_y = 3.45e-6;
    c.rot = rotationFromZyx(0, 0, 0);
    c.roi_cent = {0, 0, -1};
    c.focal_length = 0.016;
    c.psf = psf;
    c.pixels_x = kW;
    c.pixels_y = kH;
    c.sub_sample = s;
    c.subpx_center_map = 1;
    c.distortion = d;
    return c;
}

// Arg 0: PSF mode (0 box, 1 separable, 2 kernel_2d); arg 1: sub-sampling.
void BM_ResolveGlobalFrame(benchmark::State& state) {
    CameraRunRecord rec{};
    if (failed(buildCameraRunRecord(benchCamera(psfOfMode(static_cast<int>(state.range(0))),
                                                static_cast<std::uint32_t>(state.range(1)), DistortionParams{}),
                                    rec))) {
        state.SkipWithError("record");
        return;
    }
    const std::uint64_t s = rec.sub_sample, h = rec.psf_halo_subpx;
    SubpxBuffer b;
    if (failed(allocSubpxBuffer(generalAllocator(), 1, kW * s, static_cast<std::uint32_t>(kH * s), h, h, 0.5, b))) {
        state.SkipWithError("buffer");
        return;
    }
    for (std::uint64_t i = 0; i < b.len; ++i) b.data[i] = static_cast<double>(i % 251) / 250.0;
    std::vector<double> frame(std::uint64_t{kW} * kH);
    NdArray view;
    view.data = frame.data();
    view.len = frame.size();
    view.ndim = 3;
    view.shape = {1, kH, kW, 0};
    view.strides = {std::uint64_t{kW} * kH, kW, 1, 0};
    for (auto _ : state) {
        const ResolveResult r =
            resolveGlobalSubpxBuffer(generalAllocator(), serialRowSplitter(), b, rec, 0.5, view, 0, kH, 1);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
    freeSubpxBuffer(generalAllocator(), b);
    freeCameraRunRecord(rec);
}
BENCHMARK(BM_ResolveGlobalFrame)->ArgsProduct({{0, 1, 2}, {1, 2, 4}})->Unit(benchmark::kMillisecond);

// A fully drawn 32 x 32 pixel tile with its halo.
void BM_ResolveTileItem(benchmark::State& state) {
    CameraRunRecord rec{};
    if (failed(buildCameraRunRecord(benchCamera(psfOfMode(static_cast<int>(state.range(0))), 2, DistortionParams{}),
                                    rec))) {
        state.SkipWithError("record");
        return;
    }
    const std::int32_t h = rec.psf_halo_px, T = 32;
    const TileResolveGeometry g = makeTileResolveGeometry(64, 64, 64 + T, 64 + T, 64 - h, 64 - h, 64 + T + h,
                                                          64 + T + h, rec.sub_sample);
    const std::uint64_t stride = g.tile_w_subpx, rows = g.tile_h_subpx, plane = stride * rows;
    std::vector<double> colour(plane), aux(plane, 0.5), frame(std::uint64_t{kW} * kH);
    std::vector<std::uint64_t> first(rows, 0), last(rows, stride - 1);
    NdArray view;
    view.data = frame.data();
    view.len = frame.size();
    view.ndim = 3;
    view.shape = {1, kH, kW, 0};
    view.strides = {std::uint64_t{kW} * kH, kW, 1, 0};
    for (std::uint64_t i = 0; i < plane; ++i) colour[i] = static_cast<double>(i % 17) / 16.0;
    TileResolveArgs a{64, 64, g, rec.sub_sample, 1, 0.5, {colour.data(), plane, stride}, {aux.data(), plane, stride},
                      {first.data(), last.data(), rows}};
    for (auto _ : state) {
        resolveWithPsf(a, rec, view);
        benchmark::DoNotOptimize(frame.data());
    }
    freeCameraRunRecord(rec);
}
BENCHMARK(BM_ResolveTileItem)->Arg(0)->Arg(1)->Arg(2);

// The grid of a 32 x 32 pixel item at s = 2 through the Brown-Conrady inverse.
void BM_SampleGridWithLens(benchmark::State& state) {
    DistortionParams d{};
    d.model = DistortionModel::BrownConrady;
    d.bc = {-0.12, 0.03, -0.004, 0.001, -0.0015};
    CameraRunRecord rec{};
    if (failed(buildCameraRunRecord(benchCamera(psfOfMode(0), 2, d), rec))) {
        state.SkipWithError("record");
        return;
    }
    const std::uint64_t stride = 64;
    std::vector<double> grid(2 * stride * stride);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildSubpxSampleGrid(rec, 100, 132, 200, 232, stride, grid.data(), grid.size()));
    }
    state.counters["samples/s"] = benchmark::Counter(64.0 * 64.0, benchmark::Counter::kIsIterationInvariantRate);
    freeCameraRunRecord(rec);
}
BENCHMARK(BM_SampleGridWithLens);

// The camera record of BM_RasterPlateLens's camera (2448 x 2048, s = 2,
// Brown-Conrady) as a run builds it, with the process's level's row
// kernels on a pool: the shared lens grid (which is the check of every
// sub-pixel centre), or the checks alone without a grid budget. Args:
// threads (0: every core), what: 0 the grid (map mode 0), 1 the sub-pixel
// centre check alone (mode 0 over the budget), 2 the pixel centre check
// alone (mode 2 over the budget); model: 0 Brown-Conrady, 1 a cubic
// polynomial given by its forward map alone (inverted by Newton's method),
// 2 the same polynomial given by its inverse map (evaluated).
DistortionParams lensOfModel(std::int64_t model) {
    DistortionParams d{};
    if (model == 0) {
        d.model = DistortionModel::BrownConrady;
        d.bc = {-0.08, 0.015, 0.0, 2e-4, 0.0};
        return d;
    }
    d.model = DistortionModel::Polynomial;
    PolynomialMap m{{0.0, 0.0, 0.0, 2e-3, -1e-3, 1.5e-3, -0.06, 4e-3, -0.058, 3e-3},
                    {0.0, 0.0, 0.0, -1e-3, 2e-3, 1e-3, 3e-3, -0.059, 2e-3, -0.061},
                    3};
    if (model == 1) {
        d.poly.poly_forward = m;
        d.poly.poly_has_forward = 1;
    } else {
        d.poly.poly_inv = m;
        d.poly.poly_has_inv = 1;
    }
    return d;
}

void BM_CameraLensWork(benchmark::State& state) {
    const auto threads = static_cast<std::uint64_t>(
        state.range(0) != 0 ? state.range(0) : std::max(1u, std::thread::hardware_concurrency()));
    Camera c = benchCamera(psfOfMode(0), 2, lensOfModel(state.range(2)));
    c.focal_length = 0.0345;
    c.subpx_center_map = state.range(1) == 2 ? 2 : 0;
    const std::uint64_t budget = state.range(1) == 0 ? std::uint64_t{512} << 20 : 0;
    WorkerPool pool(threads);
    for (auto _ : state) {
        CameraRunRecord rec{};
        if (failed(buildCameraRunRecord(c, rec, poolRowSplitter(&pool), threads, budget,
                                        activeRasterDrivers().lens))) {
            state.SkipWithError("record");
            return;
        }
        if ((state.range(1) == 0) != (rec.lens_grid.x != nullptr)) state.SkipWithError("grid");
        freeCameraRunRecord(rec);
    }
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_CameraLensWork)
    ->ArgsProduct({{1, 0}, {0, 1, 2}, {0}})
    ->ArgsProduct({{1, 0}, {0, 1}, {1, 2}})
    ->ArgNames({"threads", "what", "model"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace mavok
