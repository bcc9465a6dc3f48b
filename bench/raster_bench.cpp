// BM_RasterModes runs the nodal plate in every buffer mode with report modes
// none and basic (console blocks sent to /dev/null) and states the bytes the
// global modes' shared sub-pixel buffer moves per frame; BM_MemoryBandwidth
// measures what the machine streams, for comparison.
//
// Throughput of the default raster path (tile_local, no statistics) through
// mavokRaster: a 2448 x 2048 camera with sub-sampling 2 looking at a plate of
// at least 40000 elements that fills most of the view, shaded by a nodal
// field, or by a 2048 x 2048 u8 speckle texture (one channel or RGB, bilinear
// or Catmull-Rom with exact weights). Reported as sub-pixel samples of the
// view per second, on one thread and on every core (parallel efficiency =
// all-core rate / (cores x one-thread rate)). BM_FullStatsPlate: the cost of
// report mode full on one thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_plate.h"
#include "mavok.h"

namespace mavok {
namespace {

// Renders until the state is done (writing files into dir when given);
// false after a failed call.
bool renderLoop(benchmark::State& state, const MeshInput& mesh, const CameraInput& cam, const RenderOptionsInput& o,
                const OutputBufferDesc& desc, const char* dir = nullptr) {
    for (auto _ : state) {
        if (mavokRaster(&mesh, 1, &cam, 1, &o, dir, &desc) != 0) {
            state.SkipWithError("mavokRaster failed");
            return false;
        }
        benchmark::DoNotOptimize(desc.data);
    }
    return true;
}

// Renders the one-mesh scene on the camera without a lens with `threads`
// threads for as long as the benchmark runs, and sets the counters.
void renderPlate(benchmark::State& state, const MeshInput& mesh, std::uint64_t planes, const RenderOptionsInput& o) {
    std::vector<double> out(std::size_t{kWidth} * kHeight * planes);
    const OutputBufferDesc desc{out.data(), {1, 1, planes, kHeight, kWidth}};
    renderLoop(state, mesh, benchCamera(false), o, desc);
    const double samples = double(kWidth) * kHeight * kSubSample * kSubSample;
    state.counters["subpx_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["elements"] = static_cast<double>(mesh.element_count);
    state.counters["threads"] = o.raster_workers_per_job;
}

// Args: element type, threads (0: every core).
void BM_RasterPlate(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    renderPlate(state, plate.mesh(), 1, benchOptions(benchThreads(state.range(1))));
}

void plateArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3,
                           MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6})
        for (const int threads : {1, 4, 0}) b->Args({type, threads});
    b->ArgNames({"type", "threads"});
}

BENCHMARK(BM_RasterPlate)->Apply(plateArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The cost of a lens: the same plate and camera over several frames (the
// plate still), with and without a Brown-Conrady lens. Reported per frame.
// Args: element type, threads (0: every core), lens (0/1), frames.
void BM_RasterPlateLens(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    const std::uint16_t threads = benchThreads(state.range(1));
    const auto frames = static_cast<std::uint64_t>(state.range(3));
    const CameraInput cam = benchCamera(state.range(2) != 0);
    const RenderOptionsInput o = benchOptions(threads);
    std::vector<double> out(frames * kWidth * kHeight);
    const OutputBufferDesc desc{out.data(), {1, frames, 1, kHeight, kWidth}};
    MeshInput mesh = plate.mesh();
    const std::vector<double> disp(frames * mesh.node_count * 3, 0.0);
    mesh.displacements = disp.data();
    mesh.disp_frames = frames;
    mesh.disp_nodes = mesh.node_count;
    mesh.disp_comps = 3;
    renderLoop(state, mesh, cam, o, desc);
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(frames) / 1e3, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
    state.counters["threads"] = threads;
}

void lensArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3,
                           MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6})
        for (const int threads : {1, 0})
            for (const int frames : {1, 4})
                for (const int lens : {0, 1}) b->Args({type, threads, lens, frames});
    b->ArgNames({"type", "threads", "lens", "frames"});
}

BENCHMARK(BM_RasterPlateLens)->Apply(lensArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// A 2048 x 2048 speckle of soft dots as u8 texels, planes times over (the
// RGB planes are the same pattern moved by a few texels).
const std::vector<std::uint8_t>& speckleTexels(int planes) {
    constexpr int kSide = 2048;
    static const std::vector<std::uint8_t> gray = [] {
        std::vector<float> t(std::size_t{kSide} * kSide, 30.0f);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> at(0.0, kSide);
        const double sigma = 3.0;
        for (int i = 0; i < 140000; ++i) {
            const double cx = at(rng), cy = at(rng);
            for (int y = int(cy) - 9; y <= int(cy) + 9; ++y)
                for (int x = int(cx) - 9; x <= int(cx) + 9; ++x) {
                    if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
                    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    float& v = t[std::size_t(y) * kSide + std::size_t(x)];
                    v = std::min(225.0f, v + float(160.0 * std::exp(-d2 / (2 * sigma * sigma))));
                }
        }
        std::vector<std::uint8_t> out(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) out[i] = static_cast<std::uint8_t>(t[i] + 0.5f);
        return out;
    }();
    static const std::vector<std::uint8_t> rgb = [] {
        std::vector<std::uint8_t> out(3 * gray.size());
        for (int p = 0; p < 3; ++p)
            for (std::size_t i = 0; i < gray.size(); ++i) out[p * gray.size() + i] = gray[(i + 5 * p) % gray.size()];
        return out;
    }();
    return planes == 3 ? rgb : gray;
}

// The plate painted with the speckle texture of `planes` planes (u8
// texels), sampled with `filter` in the exact weight mode.
MeshInput texturedMesh(const BenchPlate& plate, std::uint64_t planes, int filter) {
    MeshInput mesh = plate.mesh();
    mesh.shader_tag = planes == 3 ? MAVOK_SHADER_TEXTURE_RGB : MAVOK_SHADER_TEXTURE_1CH;
    mesh.nodal_field = {};
    mesh.uvs = plate.uvs.data();
    mesh.uv_rows = plate.uvs.size() / 2;
    mesh.uv_cols = 2;
    mesh.texture_storage = 0;
    mesh.texture_u8 = {speckleTexels(static_cast<int>(planes)).data(), planes, 2048, 2048};
    mesh.tex_sample = filter;
    mesh.tex_sample_mode = 0;
    return mesh;
}

// Args: element type, planes (1 or 3), filter (1 bilinear, 2 Catmull-Rom
// exact), threads (0: every core).
void BM_RasterTexturedPlate(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    const auto planes = static_cast<std::uint64_t>(state.range(1));
    renderPlate(state, texturedMesh(plate, planes, static_cast<int>(state.range(2))), planes,
                benchOptions(benchThreads(state.range(3))));
}

void texturedArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI3})
        for (const int planes : {1, 3})
            for (const int filter : {1, 2})
                for (const int threads : {1, 0}) b->Args({type, planes, filter, threads});
    b->ArgNames({"type", "planes", "filter", "threads"});
}

BENCHMARK(BM_RasterTexturedPlate)->Apply(texturedArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Output descriptor fd (1 standard output, 2 standard error) goes to
// /dev/null while it lives (the console blocks and summaries of the report
// modes).
class QuietFd {
public:
    explicit QuietFd(int fd) : fd_(fd) {
        std::fflush(fd == 1 ? stdout : stderr);
        saved_ = ::dup(fd);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    ~QuietFd() {
        if (saved_ < 0) return;
        std::fflush(fd_ == 1 ? stdout : stderr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    QuietFd(const QuietFd&) = delete;
    QuietFd& operator=(const QuietFd&) = delete;

private:
    int fd_;
    int saved_ = -1;
};

// Args: element type, buffer mode, report mode, threads (0: every core).
void BM_RasterModes(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    const std::uint16_t threads = benchThreads(state.range(3));
    const int buffer = static_cast<int>(state.range(1));
    RenderOptionsInput o = benchOptions(threads);
    o.buffer_mode = buffer;
    o.report_mode = static_cast<int>(state.range(2));
    std::vector<double> out(std::size_t{kWidth} * kHeight);
    const OutputBufferDesc desc{out.data(), {1, 1, 1, kHeight, kWidth}};
    {
        const QuietFd quiet(1);
        renderLoop(state, plate.mesh(), benchCamera(false), o, desc);
    }
    const double samples = double(kWidth) * kHeight * kSubSample * kSubSample;
    state.counters["subpx_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
    // The global modes fill the shared buffer, draw into it and read it in
    // the resolve: at least three passes over one f64 plane per frame.
    state.counters["buffer_MB_moved"] = buffer == 0 ? 0.0 : 3.0 * samples * sizeof(double) / 1e6;
}

void modeArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI3})
        for (const int threads : {1, 0})
            for (const int buffer : {0, 1, 2})
                for (const int report : {0, 1}) b->Args({type, buffer, report, threads});
    b->ArgNames({"type", "buffer", "report", "threads"});
}

BENCHMARK(BM_RasterModes)->Apply(modeArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The bilinear textured plate with smooth nodal normals on one thread, in
// report mode none and in report mode full with the normals map (no
// files): what recording the normals of every textured batch costs.
// Args: element type, planes (1 or 3), report mode (0 or 2).
void BM_FullStatsTexturedPlate(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    const auto planes = static_cast<std::uint64_t>(state.range(1));
    MeshInput mesh = texturedMesh(plate, planes, 1);
    mesh.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
    RenderOptionsInput o = benchOptions(1);
    o.report_mode = static_cast<int>(state.range(2));
    o.diag_flags[12] = 1;  // the normals map
    const QuietFd quiet(1);
    renderPlate(state, mesh, planes, o);
}

void fullTexturedArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI3})
        for (const int planes : {1, 3})
            for (const int report : {0, 2}) b->Args({type, planes, report});
    b->ArgNames({"type", "planes", "report"});
}

BENCHMARK(BM_FullStatsTexturedPlate)
    ->Apply(fullTexturedArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Streams a 256 MiB array: one fill and one summing read per iteration, on
// one thread and on every core (each core its own slice).
void BM_MemoryBandwidth(benchmark::State& state) {
    const std::size_t n = std::size_t{32} << 20;  // doubles
    std::vector<double> a(n, 1.0);
    const unsigned parties = benchThreads(state.range(0));
    std::vector<double> sums(parties);
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (unsigned p = 0; p < parties; ++p)
            pool.emplace_back([&, p] {
                const std::size_t lo = n * p / parties, hi = n * (p + 1) / parties;
                std::fill(a.begin() + static_cast<std::ptrdiff_t>(lo), a.begin() + static_cast<std::ptrdiff_t>(hi),
                          static_cast<double>(p));
                double s = 0;
                for (std::size_t i = lo; i < hi; ++i) s += a[i];
                sums[p] = s;
            });
        for (std::thread& t : pool) t.join();
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["bytes_per_s"] =
        benchmark::Counter(2.0 * n * sizeof(double), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_MemoryBandwidth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Report mode full against report mode none on one thread: a 640 x 480
// camera with sub-sampling 2 looking at the plate as 2000 Quad9 elements.
// The differences give the split: diagnostics = variant 1 - variant 0,
// files (report, solver CSV, every map as BMP and CSV) = variant 2 - variant 1.
// Arg: 0 report mode none, 1 full without files, 2 full with files.
void BM_FullStatsPlate(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    const BenchPlate plate(MAVOK_ELEM_QUAD9, 50, 40);
    CameraInput cam = benchCamera(false);
    cam.pixels_x = 640;
    cam.pixels_y = 480;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 1.38e-5;  // the plate spans about 550 x 450 pixels
    RenderOptionsInput o = benchOptions(1);
    o.hull_mode = 1;
    if (variant != 0) {
        o.report_mode = 2;
        for (std::uint8_t& f : o.diag_flags) f = 1;
    }
    std::string dir;
    if (variant == 2) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mavok-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            state.SkipWithError("no temporary directory");
            return;
        }
        dir = tmpl;
    }
    std::vector<double> out(std::size_t{cam.pixels_x} * cam.pixels_y);
    const OutputBufferDesc desc{out.data(), {1, 1, 1, cam.pixels_y, cam.pixels_x}};
    {
        const QuietFd quiet_out(1), quiet_err(2);
        renderLoop(state, plate.mesh(), cam, o, desc, dir.empty() ? nullptr : dir.c_str());
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    state.counters["elements"] = static_cast<double>(plate.elements);
}

BENCHMARK(BM_FullStatsPlate)->Arg(0)->Arg(1)->Arg(2)->ArgName("variant")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mavok
