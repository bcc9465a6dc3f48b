// The sampler a texture batch shader calls for a filter and weight mode.
// Nearest and bilinear have no sampler (the shaders compute them), nor has
// a one-channel texture a one-lane exact sampler: those choices give nullptr.
#pragma once

#include "texture/samplers.h"

namespace mavok {

namespace tex_detail {

// Calls pick(Kernel{}) for the kernel of a filter; a default-constructed
// result for nearest and bilinear.
template <class Pick>
constexpr auto withKernel(TexSample filter, Pick pick) noexcept {
    switch (filter) {
        case TexSample::CatmullRom: return pick(CatmullRomKernel{});
        case TexSample::Mitchell: return pick(MitchellKernel{});
        case TexSample::Lanczos3: return pick(Lanczos3Kernel{});
        case TexSample::CubicBSpline: return pick(BSpline3Kernel{});
        case TexSample::QuinticBSpline: return pick(BSpline5Kernel{});
        case TexSample::Lanczos2: return pick(Lanczos2Kernel{});
        default: return decltype(pick(CatmullRomKernel{})){};
    }
}

}  // namespace tex_detail

// One-lane table sampler of a one-channel texture (mode TableNearest or
// TableLerp).
template <class T>
constexpr LaneSampler<T> grayTableSampler(TexSample filter, TexSampleMode mode) noexcept {
    return tex_detail::withKernel(filter, [mode]<class K>(K) -> LaneSampler<T> {
        if (mode == TexSampleMode::TableNearest) return kGrayNearest<K, T>;
        if (mode == TexSampleMode::TableLerp) return kGrayLerp<K, T>;
        return nullptr;
    });
}

// Eight-lane exact sampler of a one-channel texture.
template <class T>
constexpr Exact8Sampler<T> grayExact8Sampler(TexSample filter) noexcept {
    return tex_detail::withKernel(filter, []<class K>(K) -> Exact8Sampler<T> { return kGrayExact8<K, T>; });
}

// One-lane sampler of an RGB texture, any weight mode.
template <class T>
constexpr LaneSampler<T> rgbSampler(TexSample filter, TexSampleMode mode) noexcept {
    return tex_detail::withKernel(filter, [mode]<class K>(K) -> LaneSampler<T> {
        switch (mode) {
            case TexSampleMode::Exact: return kRgbExact<K, T>;
            case TexSampleMode::TableNearest: return kRgbNearest<K, T>;
            case TexSampleMode::TableLerp: return kRgbLerp<K, T>;
        }
        return nullptr;
    });
}

}  // namespace mavok
