// Encoding speed of the image writers for a 1024 x 1024 one-channel frame,
// by format, into a sink that drops the bytes (no file system in the way).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/nd_array.h"
#include "output/image_writer.h"

namespace mavok {
namespace {

class NullSink final : public ByteSink {
public:
    Error write(std::span<const char> bytes) noexcept override {
        bytes_ += bytes.size();
        return Error::None;
    }
    std::uint64_t bytes_ = 0;
};

void BM_EncodeImage(benchmark::State& state) {
    constexpr std::uint64_t kSide = 1024;
    std::vector<double> values(kSide * kSide);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977) / 977.0;
    NdArray image;
    const std::uint64_t shape[3] = {1, kSide, kSide};
    ndSetShape(shape, image.ndim, image.shape, image.strides, image.len);
    image.data = values.data();
    ImageSaveOpts opts;
    opts.image_format = static_cast<ImageFormat>(state.range(0));
    opts.scale_strategy = ScaleStrategy::DataRange;
    NullSink sink;
    for (auto _ : state) {
        BufferedWriter w(sink);
        benchmark::DoNotOptimize(encodeImage(w, image, 0, opts));
        benchmark::DoNotOptimize(w.flush());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSide * kSide));
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes_));  // bytes of the file per second
}
// 0 csv, 1 fimg, 2 ppm, 3 bmp, 4 tiff
BENCHMARK(BM_EncodeImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mavok
