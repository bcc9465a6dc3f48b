// Throughput of the raster drivers through mavokRaster: a 2448 x 2048 camera
// with sub-sampling 2 looking at a plate of at least 40000 elements that
// fills most of the view, shaded by a nodal field. Reported as sub-pixel
// samples of the view per second, on one thread and on every core (parallel
// efficiency = all-core rate / (cores x one-thread rate)).
//
// BM_RasterPlate runs the default path (tile_local, report mode none) for
// every element type; BM_RasterModes runs every buffer mode in report modes
// none and basic (console blocks sent to /dev/null) and states the bytes the
// global modes' shared sub-pixel buffer moves per frame; BM_MemoryBandwidth
// measures what the machine streams, for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "mavok.h"

namespace mavok {
namespace {

constexpr std::uint32_t kWidth = 2448, kHeight = 2048, kSubSample = 2;

// A plate of 0.22 m x 0.18 m turned 15 degrees about the y axis, 1 m in front
// of the camera, over nx x ny cells (quadrilaterals, or two triangles each),
// with a field that varies in both directions.
struct BenchPlate {
    std::vector<double> coords, field;
    std::vector<std::uint64_t> connectivity;
    std::uint64_t npe = 0, elements = 0;
    int type;

    BenchPlate(int element_type, int nx, int ny) : type(element_type) {
        const bool quadratic = type == MAVOK_ELEM_TRI6 || type == MAVOK_ELEM_QUAD8 || type == MAVOK_ELEM_QUAD9;
        const int step = quadratic ? 2 : 1, gx = nx * step + 1, gy = ny * step + 1;
        const double tilt = 15.0 * 3.141592653589793 / 180.0;
        for (int j = 0; j < gy; ++j)
            for (int i = 0; i < gx; ++i) {
                const double a = -0.11 + 0.22 * i / (gx - 1), b = -0.09 + 0.18 * j / (gy - 1);
                coords.insert(coords.end(), {a * std::cos(tilt), b, a * std::sin(tilt)});
                field.push_back(std::sin(40.0 * a) * std::cos(30.0 * b) + 10.0 * a);
            }
        const auto node = [&](int ci, int cj, int di, int dj) {
            return static_cast<std::uint64_t>((cj * step + dj) * gx + ci * step + di);
        };
        const int e = step, h = 1;
        for (int cj = 0; cj < ny; ++cj)
            for (int ci = 0; ci < nx; ++ci) {
                const auto c = [&](int di, int dj) { return node(ci, cj, di, dj); };
                switch (type) {
                    case MAVOK_ELEM_QUAD4: add({c(0, 0), c(e, 0), c(e, e), c(0, e)}); break;
                    case MAVOK_ELEM_QUAD8:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h)});
                        break;
                    case MAVOK_ELEM_QUAD9:
                        add({c(0, 0), c(e, 0), c(e, e), c(0, e), c(h, 0), c(e, h), c(h, e), c(0, h), c(h, h)});
                        break;
                    case MAVOK_ELEM_TRI6:
                        add({c(0, 0), c(e, 0), c(e, e), c(h, 0), c(e, h), c(h, h)});
                        add({c(0, 0), c(e, e), c(0, e), c(h, h), c(h, e), c(0, h)});
                        break;
                    default:
                        add({c(0, 0), c(e, 0), c(e, e)});
                        add({c(0, 0), c(e, e), c(0, e)});
                        break;
                }
            }
    }

    void add(std::initializer_list<std::uint64_t> nodes) {
        npe = nodes.size();
        connectivity.insert(connectivity.end(), nodes);
        ++elements;
    }

    MeshInput mesh() const {
        MeshInput m;
        std::memset(&m, 0, sizeof m);
        m.element_type = type;
        m.coords = coords.data();
        m.node_count = coords.size() / 3;
        m.coord_cols = 3;
        m.connectivity = connectivity.data();
        m.element_count = elements;
        m.nodes_per_element = npe;
        m.bit_depth = -1;
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), 1, m.node_count, 1};
        return m;
    }
};

CameraInput benchCamera() {
    CameraInput cam;
    std::memset(&cam, 0, sizeof cam);
    cam.pixels_x = kWidth;
    cam.pixels_y = kHeight;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 3.45e-6;
    cam.focal_length_m = 0.0345;
    cam.pos_z_m = 1.0;
    cam.sub_sample = kSubSample;
    return cam;
}

// Standard output goes to /dev/null while it lives (the console blocks and
// summary of report mode basic); nothing changes when not `quiet`.
class QuietStdout {
public:
    explicit QuietStdout(bool quiet) {
        if (!quiet) return;
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~QuietStdout() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// Renders the plate of `type` in the buffer and report mode given, on
// `threads_arg` threads (0: every core), once per iteration.
void renderPlate(benchmark::State& state, int type, std::int64_t threads_arg, int buffer, int report) {
    const bool triangles = type == MAVOK_ELEM_TRI3 || type == MAVOK_ELEM_TRI3_OPT || type == MAVOK_ELEM_TRI6;
    const BenchPlate plate = triangles ? BenchPlate(type, 142, 142) : BenchPlate(type, 200, 200);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threads = static_cast<std::uint16_t>(threads_arg == 0 ? cores : threads_arg);
    const CameraInput cam = benchCamera();

    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;
    o.total_threads = threads;
    o.raster_workers_per_job = threads;
    o.geom_workers_per_job = threads;
    o.buffer_mode = buffer;
    o.report_mode = report;
    std::vector<double> out(std::size_t{kWidth} * kHeight);
    const OutputBufferDesc desc{out.data(), {1, 1, 1, kHeight, kWidth}};
    const MeshInput mesh = plate.mesh();

    for (auto _ : state) {
        const QuietStdout quiet(report != 0);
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

// Args: element type, threads (0: every core).
void BM_RasterPlate(benchmark::State& state) {
    renderPlate(state, static_cast<int>(state.range(0)), state.range(1), 0, 0);
}

// Args: element type, buffer mode, report mode, threads (0: every core).
void BM_RasterModes(benchmark::State& state) {
    const int buffer = static_cast<int>(state.range(1));
    renderPlate(state, static_cast<int>(state.range(0)), state.range(3), buffer, static_cast<int>(state.range(2)));
    // The global modes fill the shared buffer, draw into it and read it in
    // the resolve: at least three passes over one f64 plane per frame.
    const double samples = double(kWidth) * kHeight * kSubSample * kSubSample;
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

// Streams a 256 MiB array: one fill and one summing read per iteration, on
// one thread and on every core (each core its own slice).
void BM_MemoryBandwidth(benchmark::State& state) {
    const std::size_t n = std::size_t{32} << 20;  // doubles
    std::vector<double> a(n, 1.0);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned parties = state.range(0) == 0 ? cores : static_cast<unsigned>(state.range(0));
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

void plateArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3,
                           MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6})
        for (const int threads : {1, 4, 0}) b->Args({type, threads});
    b->ArgNames({"type", "threads"});
}

BENCHMARK(BM_RasterPlate)->Apply(plateArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace mavok
