// Throughput of the default raster path (tile_local, no statistics) through
// mavokRaster: a 2448 x 2048 camera with sub-sampling 2 looking at a plate of
// at least 40000 elements that fills most of the view, shaded by a nodal
// field. Reported as sub-pixel samples of the view per second, on one thread
// and on every core (parallel efficiency = all-core rate / (cores x
// one-thread rate)).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_plate.h"
#include "mavok.h"

namespace mavok {
namespace {

using bench::BenchPlate;

constexpr std::uint32_t kWidth = 2448, kHeight = 2048, kSubSample = 2;

// Args: element type, threads (0: every core).
void BM_RasterPlate(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const bool triangles = type == MAVOK_ELEM_TRI3 || type == MAVOK_ELEM_TRI3_OPT || type == MAVOK_ELEM_TRI6;
    const BenchPlate plate = triangles ? BenchPlate(type, 142, 142) : BenchPlate(type, 200, 200);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threads = static_cast<std::uint16_t>(state.range(1) == 0 ? cores : state.range(1));

    CameraInput cam;
    std::memset(&cam, 0, sizeof cam);
    cam.pixels_x = kWidth;
    cam.pixels_y = kHeight;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 3.45e-6;
    cam.focal_length_m = 0.0345;
    cam.pos_z_m = 1.0;
    cam.sub_sample = kSubSample;

    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;
    o.total_threads = threads;
    o.raster_workers_per_job = threads;
    o.geom_workers_per_job = threads;
    std::vector<double> out(std::size_t{kWidth} * kHeight);
    const OutputBufferDesc desc{out.data(), {1, 1, 1, kHeight, kWidth}};
    const MeshInput mesh = plate.mesh();

    for (auto _ : state) {
        if (mavokRaster(&mesh, 1, &cam, 1, &o, nullptr, &desc) != 0) {
            state.SkipWithError("mavokRaster failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double samples = double(kWidth) * kHeight * kSubSample * kSubSample;
    state.counters["subpx_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["elements"] = static_cast<double>(plate.elements);
    state.counters["threads"] = threads;
}

void plateArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3,
                           MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6})
        for (const int threads : {1, 4, 0}) b->Args({type, threads});
    b->ArgNames({"type", "threads"});
}

BENCHMARK(BM_RasterPlate)->Apply(plateArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace mavok
