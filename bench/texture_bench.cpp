// Texture samplers: samples per second for every kernel and weight mode, on a
// 512 x 512 texture at the positions of a rastered, slightly rotated and
// scaled textured quad (rows of 64 samples; all on the fast path), for
// one-channel f64 textures (one lane per call in the table modes, eight
// lanes per call with exact weights) and RGB u8 textures (one lane per call).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "texture/samplers.h"

namespace mavok {
namespace {

constexpr std::int64_t kSize = 512;
constexpr int kPositions = 4096;  // a multiple of 8

struct Positions {
    std::vector<std::int64_t> ix, iy;
    std::vector<double> fx, fy;

    Positions() {
        for (int i = 0; i < kPositions; ++i) {
            const double col = i % 64;
            const double row = i / 64;
            const double x = 100.3 + 0.37 * col + 0.05 * row;
            const double y = 50.7 + 0.02 * col + 0.41 * row;
            ix.push_back(static_cast<std::int64_t>(std::floor(x)));
            iy.push_back(static_cast<std::int64_t>(std::floor(y)));
            fx.push_back(x - std::floor(x));
            fy.push_back(y - std::floor(y));
        }
    }
};

const Positions& positions() {
    static const Positions p;
    return p;
}

// Three planes of random texels 0 to 255 (one-channel samplers read plane 0).
template <class T>
const std::vector<T>& texels() {
    static const std::vector<T> data = [] {
        std::vector<T> d(static_cast<std::size_t>(3 * kSize * kSize));
        std::mt19937 rng(7);
        for (T& t : d) t = static_cast<T>(rng() % 256);
        return d;
    }();
    return data;
}

template <class T>
TexView<T> view() {
    return TexView<T>{texels<T>().data(), kSize * kSize, kSize, kSize, kSize};
}

template <class T, int kPlanes>
void laneBench(benchmark::State& state, LaneSampler<T> sampler) {
    const Positions& p = positions();
    const TexView<T> tex = view<T>();
    double out[3];
    for (auto _ : state) {
        for (int i = 0; i < kPositions; ++i) {
            sampler(out, tex, p.ix[i], p.iy[i], p.fx[i], p.fy[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}

template <class T>
void exact8Bench(benchmark::State& state, Exact8Sampler<T> sampler) {
    const Positions& p = positions();
    const TexView<T> tex = view<T>();
    double out[kLanes];
    for (auto _ : state) {
        for (int i = 0; i < kPositions; i += kLanes) {
            sampler(out, tex, &p.ix[i], &p.iy[i], &p.fx[i], &p.fy[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}

template <class K>
void registerKernel(const char* name) {
    const std::string k = name;
    benchmark::RegisterBenchmark(("gray_f64/" + k + "/exact8").c_str(), exact8Bench<double>,
                                 kGrayExact8<K, double>);
    benchmark::RegisterBenchmark(("gray_f64/" + k + "/table_nearest").c_str(), laneBench<double, 1>,
                                 kGrayNearest<K, double>);
    benchmark::RegisterBenchmark(("gray_f64/" + k + "/table_lerp").c_str(), laneBench<double, 1>,
                                 kGrayLerp<K, double>);
    benchmark::RegisterBenchmark(("rgb_u8/" + k + "/exact").c_str(), laneBench<std::uint8_t, 3>,
                                 kRgbExact<K, std::uint8_t>);
    benchmark::RegisterBenchmark(("rgb_u8/" + k + "/table_nearest").c_str(), laneBench<std::uint8_t, 3>,
                                 kRgbNearest<K, std::uint8_t>);
    benchmark::RegisterBenchmark(("rgb_u8/" + k + "/table_lerp").c_str(), laneBench<std::uint8_t, 3>,
                                 kRgbLerp<K, std::uint8_t>);
}

const bool kRegistered = [] {
    registerKernel<CatmullRomKernel>("catmull_rom");
    registerKernel<MitchellKernel>("mitchell");
    registerKernel<Lanczos3Kernel>("lanczos3");
    registerKernel<BSpline3Kernel>("bspline3");
    registerKernel<BSpline5Kernel>("bspline5");
    registerKernel<Lanczos2Kernel>("lanczos2");
    return true;
}();

}  // namespace
}  // namespace mavok
