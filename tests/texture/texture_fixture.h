// Small textures for the sampler tests: exactly sized heap blocks (so the
// sanitizers see any read outside them), optional row and plane padding.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/lanes.h"  // the lane width the samplers and the solvers share
#include "texture/kernels.h"
#include "texture/tex_view.h"

namespace mavok::test {

template <class T>
struct Texture {
    std::vector<T> texels;
    TexView<T> view;

    // planes x rows x cols texels; pad_row texels after each row, pad_plane
    // after each plane; texel (p, r, c) = value(p, r, c), padding = filler.
    Texture(std::int64_t planes, std::int64_t rows, std::int64_t cols,
            const std::function<double(std::int64_t, std::int64_t, std::int64_t)>& value, std::int64_t pad_row = 0,
            std::int64_t pad_plane = 0, T filler = T{99}) {
        const std::int64_t row_stride = cols + pad_row;
        const std::int64_t plane_stride = rows * row_stride + pad_plane;
        texels.assign(static_cast<std::size_t>(planes * plane_stride), filler);
        for (std::int64_t p = 0; p < planes; ++p)
            for (std::int64_t r = 0; r < rows; ++r)
                for (std::int64_t c = 0; c < cols; ++c)
                    texels[static_cast<std::size_t>(p * plane_stride + r * row_stride + c)] =
                        static_cast<T>(value(p, r, c));
        view = TexView<T>{texels.data(), plane_stride, row_stride, rows, cols};
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
};

// Distance in units in the last place between two finite doubles of one sign.
inline std::int64_t ulpDistance(double a, double b) {
    if (a == b) return 0;
    if (std::isnan(a) || std::isnan(b) || (a < 0) != (b < 0)) return std::numeric_limits<std::int64_t>::max();
    std::int64_t ia;
    std::int64_t ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    return ia > ib ? ia - ib : ib - ia;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

// Calls f.template operator()<Kernel>() for each of the six kernels.
template <class F>
void forEachKernel(F&& f) {
    f.template operator()<CatmullRomKernel>();
    f.template operator()<MitchellKernel>();
    f.template operator()<Lanczos3Kernel>();
    f.template operator()<BSpline3Kernel>();
    f.template operator()<BSpline5Kernel>();
    f.template operator()<Lanczos2Kernel>();
}

template <class K>
constexpr bool kIsLanczos = K::kFilter == TexSample::Lanczos2 || K::kFilter == TexSample::Lanczos3;

}  // namespace mavok::test
