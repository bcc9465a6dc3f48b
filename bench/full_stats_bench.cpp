// Cost of report mode full against report mode none on one thread: a
// 640 x 480 camera with sub-sampling 2 looking at a plate of 2000 Quad9
// elements. Cases: report mode none; full with every diagnostic switch on
// but no output directory (the raster with its diagnostics); the same
// writing the report, the solver CSV and every map file. The differences
// give the split: diagnostics = second - first, files = third - second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_plate.h"
#include "mavok.h"

namespace mavok {
namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480, kSubSample = 2;

// Sends stdout and stderr to /dev/null while it lives (the full report and
// the run summary print on every call).
class Silence {
public:
    Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = ::dup(1);
        err_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        ::close(out_);
        ::close(err_);
    }

private:
    int out_, err_;
};

// Arg: 0 report mode none, 1 full without files, 2 full with files.
void BM_FullStatsPlate(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    const bench::BenchPlate plate(MAVOK_ELEM_QUAD9, 50, 40);

    CameraInput cam;
    std::memset(&cam, 0, sizeof cam);
    cam.pixels_x = kWidth;
    cam.pixels_y = kHeight;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 1.38e-5;  // the plate spans about 550 x 450 pixels
    cam.focal_length_m = 0.0345;
    cam.pos_z_m = 1.0;
    cam.sub_sample = kSubSample;

    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;
    o.total_threads = 1;
    o.raster_workers_per_job = 1;
    o.geom_workers_per_job = 1;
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
    std::vector<double> out(std::size_t{kWidth} * kHeight);
    const OutputBufferDesc desc{out.data(), {1, 1, 1, kHeight, kWidth}};
    const MeshInput mesh = plate.mesh();

    {
        const Silence quiet;
        for (auto _ : state) {
            if (mavokRaster(&mesh, 1, &cam, 1, &o, dir.empty() ? nullptr : dir.c_str(), &desc) != 0) {
                state.SkipWithError("mavokRaster failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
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
