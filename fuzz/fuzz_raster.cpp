// mavokRaster over scenes decoded from the input: every option, camera and
// mesh field, validation modes 0 to 2, output arrays of the right and of
// wrong dimensions, image files in a scratch directory now and then.
// Beyond the sanitizers it checks that the call's answer and the last-error
// text agree, and that nothing is written outside the caller's array.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "scene_codec.h"

using namespace mavok_fuzz;

namespace {

constexpr std::uint64_t kMaxOutput = std::uint64_t{1} << 20;  // doubles
constexpr double kGuard = 12345.678;
constexpr std::size_t kGuardCount = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Scene scene = readScene(in);
    std::uint8_t name = 0, wrong = 0;
    in.raw(name);
    in.raw(wrong);
    scene.options.output_name_format = kNameFormats[name % std::size(kNameFormats)];
    const char* dir = scene.files() ? scratchDir() : nullptr;

    // The output array: none, the dimensions the library asks for, or those
    // dimensions with one of them off by one (or a null data pointer).
    std::vector<double> out;
    OutputBufferDesc desc{};
    const OutputBufferDesc* out_arg = nullptr;
    if (scene.outputMode() != 0) {
        OutputDims dims{};
        if (mavokCalcOutputDimsScene(scene.meshes.data(), scene.meshes.size(), scene.cameras.data(),
                                     scene.cameras.size(), &scene.options, &dims) != 0) {
            dims = {scene.cameras.size(), 1, 1, 8, 8};
        }
        std::uint64_t d[5] = {dims.n_cameras, dims.n_frames, dims.channels, dims.height, dims.width};
        if (scene.outputMode() >= 2) {
            const int k = wrong % 5;
            d[k] = (wrong & 0x80) != 0 ? d[k] + 1 : (d[k] == 0 ? 0 : d[k] - 1);
        }
        std::uint64_t n = 1;
        for (std::uint64_t v : d) n = v != 0 && n > kMaxOutput / v ? kMaxOutput + 1 : n * v;
        if (n > kMaxOutput) return 0;
        out.assign(n + kGuardCount, kGuard);
        const bool null_data = scene.outputMode() == 3 && (wrong & 0x40) != 0;
        desc.data = null_data ? nullptr : out.data();
        for (int k = 0; k < 5; ++k) desc.dims[k] = d[k];
        out_arg = &desc;
    }

    const int result = mavokRaster(scene.meshes.data(), scene.meshes.size(), scene.cameras.data(),
                                   scene.cameras.size(), &scene.options, dir, out_arg);
    checkAnswer(result, "mavokRaster");
    static const bool verbose = std::getenv("MAVOK_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        char name[128];
        mavokGetLastError(name, sizeof name);
        std::fprintf(stderr, "mavokRaster: %d %s\n", result, name);
    }
    for (std::size_t k = out.size() - (out.empty() ? 0 : kGuardCount); k < out.size(); ++k) {
        if (out[k] != kGuard) {
            std::fprintf(stderr, "mavokRaster wrote past the caller's array\n");
            std::abort();
        }
    }
    return 0;
}
