// The texture batch shaders as the raster drivers call them: one function per
// element family, texel layout (one channel or RGB) and texel type, each
// shading the active lanes of one batch of eight sub-pixels into the colour
// planes. The drivers find them in the TextureBatchShaders table; a textured
// mesh whose entry is empty fails its item with Unimplemented.
//
// Store mode: bit 0 set writes the active lanes one by one; bit 0 clear is
// the masked eight-wide blend (read eight values from the sample index,
// replace the active lanes, write eight back). The drivers of this library
// always pass 0.
#pragma once

#include <array>
#include <cstdint>

#include "core/lanes.h"
#include "geometry/geometry_types.h"
#include "raster/driver.h"
#include "raster/shade_batch.h"
#include "solver/shape_functions.h"

namespace mavok {

// Quad4, Quad8, Quad9 and Tri6: u and v of a lane are sum N_i U_i and
// sum N_i V_i (rows 0 and 1 of the nodal record).
template <int N>
struct ShapeTextureShaders {
    using Gray = void (*)(std::uint64_t sample_index, std::uint32_t store_mode, const LaneMask& mask,
                          const ShapeValues<N>& shape, const ElementNodalData<N>& data, const TexShader& tex,
                          const ChannelPlanes& out) noexcept;
    using Rgb = void (*)(const SubpxBatch& batch, const LaneMask& mask, const ShapeValues<N>& shape,
                         const ElementNodalData<N>& data, const TexShader& tex, const ChannelPlanes& out) noexcept;
    std::array<Gray, 3> gray{};  // by texel type: u8, u16, f64
    std::array<Rgb, 3> rgb{};
};

// Tri3 and Tri3Opt: u of a lane is (sum lambda_i inv_w_i U_i) c, the
// perspective-correct weights; lambda, inv_w as in TriangleInputs.
struct TriangleTextureShaders {
    using Gray = void (*)(std::uint64_t sample_index, std::uint32_t store_mode, const LaneMask& mask,
                          const std::array<double, 24>& lambda, const std::array<double, 24>& inv_w,
                          const LaneF64& c, const ElementNodalData<3>& data, const TexShader& tex,
                          const ChannelPlanes& out) noexcept;
    using Rgb = void (*)(const SubpxBatch& batch, const LaneMask& mask, const std::array<double, 24>& lambda,
                         const std::array<double, 24>& inv_w, const LaneF64& c, const ElementNodalData<3>& data,
                         const TexShader& tex, const ChannelPlanes& out) noexcept;
    std::array<Gray, 3> gray{};
    std::array<Rgb, 3> rgb{};
};

struct TextureBatchShaders {
    ShapeTextureShaders<4> quad4;
    ShapeTextureShaders<8> quad8;
    ShapeTextureShaders<9> quad9;
    ShapeTextureShaders<6> tri6;
    TriangleTextureShaders tri3;  // Tri3 and Tri3Opt

    template <class Inputs>
    const auto& forInputs() const noexcept {
        if constexpr (std::is_same_v<Inputs, TriangleInputs>) return tri3;
        else if constexpr (Inputs::kNodes == 4) return quad4;
        else if constexpr (Inputs::kNodes == 8) return quad8;
        else if constexpr (Inputs::kNodes == 9) return quad9;
        else return tri6;
    }
};

// The library's texture batch shaders (entries stay empty until the texture
// folder provides them).
const TextureBatchShaders& textureBatchShaders() noexcept;

}  // namespace mavok
