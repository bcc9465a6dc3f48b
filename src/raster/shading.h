// Shading policies of the raster drivers. A policy is built once per element
// (the case set-up: it gathers what its batches need) and shades every batch
// the element path hands it:
//
//   Policy(const ItemContext&, const PreparedMesh&, std::uint64_t element)
//   void shade(const ItemContext&, const ShadeBatch&, const Inputs&) const
//
// Store is the buffer class's store policy (item_context.h).
//
// Inputs is ShapeInputs<N> (Newton paths) or TriangleInputs (triangle
// paths); the interpolation helpers below hold every difference between the
// two. Each step stores only by the masked eight-wide blend.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/lanes.h"
#include "geometry/geometry_types.h"
#include "raster/func_builtins.h"
#include "raster/item_context.h"
#include "raster/shade_batch.h"
#include "texture/batch_sampler.h"

namespace mavok {

// ---------------------------------------------------------------------------
// Interpolation of nodal values, per hand-off kind
// ---------------------------------------------------------------------------

// ((0 + N_0 f_0) + N_1 f_1) + ... in node order.
template <int N>
MAVOK_LANE_INLINE LaneF64 shapeSum(const ShapeInputs<N>& in, const double* f) noexcept {
    LaneF64 acc{};
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < kLanes; ++k) acc[k] = acc[k] + in.shape.node[i][k] * f[i];
    return acc;
}

// ((0 + t_0) + t_1) + t_2 per lane, with node term t_i = term(i, k), times c
// for the perspective-correct sums.
template <bool kPerspective, class Term>
MAVOK_LANE_INLINE LaneF64 triangleSum(const TriangleInputs& in, Term&& term) noexcept {
    LaneF64 out;
    for (int k = 0; k < kLanes; ++k) {
        double acc = 0.0;
        for (int i = 0; i < 3; ++i) acc = acc + term(i, k);
        out[k] = kPerspective ? acc * in.c[k] : acc;
    }
    return out;
}

// Nodal fields: perspective-correct, each node term (lambda_i inv_w_i) f_i.
template <int N>
MAVOK_LANE_INLINE LaneF64 nodalValue(const ShapeInputs<N>& in, const double* f) noexcept {
    return shapeSum(in, f);
}
MAVOK_LANE_INLINE LaneF64 nodalValue(const TriangleInputs& in, const double* f) noexcept {
    return triangleSum<true>(in, [&](int i, int k) MAVOK_LANE_LAMBDA {
        return (in.lambda[i * kLanes + k] * in.inv_w[i * kLanes + k]) * f[i];
    });
}

// Function coordinates: perspective-correct, each node term
// (lambda_i U_i) inv_w_i.
template <int N>
MAVOK_LANE_INLINE LaneF64 funcCoord(const ShapeInputs<N>& in, const double* u) noexcept {
    return shapeSum(in, u);
}
MAVOK_LANE_INLINE LaneF64 funcCoord(const TriangleInputs& in, const double* u) noexcept {
    return triangleSum<true>(in, [&](int i, int k) MAVOK_LANE_LAMBDA {
        return (in.lambda[i * kLanes + k] * u[i]) * in.inv_w[i * kLanes + k];
    });
}

// Normal weight: screen-space for triangles (no perspective correction).
template <int N>
MAVOK_LANE_INLINE LaneF64 screenSum(const ShapeInputs<N>& in, const double* nz) noexcept {
    return shapeSum(in, nz);
}
MAVOK_LANE_INLINE LaneF64 screenSum(const TriangleInputs& in, const double* nz) noexcept {
    return triangleSum<false>(in, [&](int i, int k) MAVOK_LANE_LAMBDA { return in.lambda[i * kLanes + k] * nz[i]; });
}

// Element-local coordinates: the solution (xi, eta); for triangles the
// perspective-correct weights of nodes 1 and 2 (the screen weights
// themselves on a flat element of the fixed-point walk).
template <int N>
MAVOK_LANE_INLINE void naturalCoords(const ShapeInputs<N>& in, LaneF64& u, LaneF64& v) noexcept {
    u = in.xi;
    v = in.eta;
}
MAVOK_LANE_INLINE void naturalCoords(const TriangleInputs& in, LaneF64& u, LaneF64& v) noexcept {
    for (int k = 0; k < kLanes; ++k) {
        const double l1 = in.lambda[kLanes + k], l2 = in.lambda[2 * kLanes + k];
        if (in.flat) {
            u[k] = l1;
            v[k] = l2;
        } else if (in.fused) {
            u[k] = std::fma(l1, in.inv_w[kLanes + k], 0.0) / in.z[k];
            v[k] = std::fma(l2, in.inv_w[2 * kLanes + k], 0.0) / in.z[k];
        } else {
            u[k] = (l1 * in.inv_w[kLanes + k]) / in.z[k];
            v[k] = (l2 * in.inv_w[2 * kLanes + k]) / in.z[k];
        }
    }
}

// Row r of a (kept, rows, n) array for element e, or nullptr when the array
// does not hold it.
inline const double* elementRow(const NdArray& a, std::uint64_t e, std::uint64_t r, std::uint64_t n) noexcept {
    if (a.data == nullptr || a.ndim != 3 || e >= a.shape[0] || r >= a.shape[1] || n > a.shape[2]) return nullptr;
    return &a.at(e, r, 0);
}

// ---------------------------------------------------------------------------
// Nodal field
// ---------------------------------------------------------------------------

template <int N, class Store>
class NodalShading {
public:
    NodalShading(const ItemContext& ctx, const PreparedMesh& mesh, std::uint64_t e) noexcept
        : scale_(mesh.nodal.scale), offset_(mesh.nodal.offset), channels_(std::min<std::uint8_t>(ctx.colour.channels, 8)) {
        std::memset(&data_, 0, sizeof data_);
        // Rank 3: (elements, F, n) for every frame; otherwise (frames,
        // elements, F, n) with later frames taking the last one.
        const NdArray& a = mesh.nodal.values;
        const double* run = nullptr;
        std::uint64_t fields = 0;
        if (a.data != nullptr && a.ndim == 3) {
            if (e < a.shape[0] && a.shape[2] >= N) {
                fields = a.shape[1];
                run = a.data + e * a.strides[0];
            }
        } else if (a.data != nullptr && a.ndim == 4 && a.shape[0] > 0) {
            const std::uint64_t f = std::min(ctx.frame_index, a.shape[0] - 1);
            if (e < a.shape[1] && a.shape[3] >= N) {
                fields = a.shape[2];
                run = a.data + f * a.strides[0] + e * a.strides[1];
            }
        }
        if (run == nullptr) return;
        // At most 8 fields are shaded.
        fields = std::min<std::uint64_t>(fields, 8);
        const std::uint64_t field_stride = a.strides[a.ndim - 2];
        for (std::uint64_t k = 0; k < fields; ++k)
            for (int i = 0; i < N; ++i) data_.row[k][i] = run[k * field_stride + static_cast<std::uint64_t>(i)];
        data_.count = static_cast<std::uint8_t>(fields);
    }

    template <class Inputs>
    MAVOK_LANE_INLINE void shade(const ItemContext& ctx, const ShadeBatch& b, const Inputs& in) const noexcept {
        for (std::uint8_t k = 0; k < channels_; ++k) {
            const LaneF64 s = nodalValue(in, data_.row[k]);
            LaneF64 value;
            for (int j = 0; j < kLanes; ++j) value[j] = (s[j] * scale_) + offset_;
            Store::store(ctx.colour.plane(k) + b.colour_index, b.lanes, value);
        }
    }

private:
    ElementNodalData<N> data_;
    double scale_, offset_;
    std::uint8_t channels_;
};

// ---------------------------------------------------------------------------
// Function shaders
// ---------------------------------------------------------------------------

template <int N, bool kRgb, class Store>
class FuncShading {
public:
    FuncShading(const ItemContext&, const PreparedMesh& mesh, std::uint64_t e) noexcept
        : shader_(&mesh.func), mode_(static_cast<FuncCoordMode>(static_cast<std::uint8_t>(mesh.func.func_coord_mode) & 3u)) {
        // U_i, V_i of the coordinate mode; a missing array reads as zeros.
        const CoordArraySlot* slot = nullptr;
        switch (mode_) {
            case FuncCoordMode::Uv: slot = &shader_->uv_coords; break;
            case FuncCoordMode::Undeformed: slot = &shader_->reference_coords; break;
            case FuncCoordMode::Deformed: slot = &shader_->deformed_coords; break;
            case FuncCoordMode::Natural: break;
        }
        const double* us = slot != nullptr ? elementRow(slot->array, e, 0, N) : nullptr;
        const double* vs = slot != nullptr ? elementRow(slot->array, e, 1, N) : nullptr;
        for (int i = 0; i < N; ++i) {
            u_[i] = us != nullptr ? us[i] : 0.0;
            v_[i] = vs != nullptr ? vs[i] : 0.0;
        }
        // The z components of the element's nodal normals.
        const NormalsBlock& nb = shader_->normals_block;
        const double* nz = nullptr;
        if (nb.present != 0 && e < nb.element_index_len) nz = elementRow(nb.normals, nb.element_index[e], 2, N);
        normals_ = nz != nullptr;
        for (int i = 0; i < N; ++i) nz_[i] = normals_ ? nz[i] : 0.0;
    }

    template <class Inputs>
    void shade(const ItemContext& ctx, const ShadeBatch& b, const Inputs& in) const noexcept {
        const FuncShaderParams& p = shader_->params;
        FuncLanes f;
        if (mode_ == FuncCoordMode::Natural) {
            naturalCoords(in, f.u, f.v);
        } else {
            f.u = funcCoord(in, u_);
            f.v = funcCoord(in, v_);
        }
        if (normals_) {
            f.w = screenSum(in, nz_);
        } else {
            f.w.fill(1.0);
        }
        for (int k = 0; k < kLanes; ++k) {
            f.u[k] = (f.u[k] * p.scale_u) + p.offset_u;
            f.v[k] = (f.v[k] * p.scale_v) + p.offset_v;
        }
        const std::uint8_t builtin = shader_->func_builtin & 15u;
        if constexpr (kRgb) {
            std::array<LaneF64, 3> rgb;
            funcRgbRaw(p, builtin, f, rgb);
            // Planes past the view's channel count are never written.
            const std::uint8_t planes = std::min<std::uint8_t>(ctx.colour.channels, 3);
            for (std::uint8_t c = 0; c < planes; ++c) store(ctx, b, c, rgb[c]);
        } else {
            LaneF64 raw;
            funcGrayRaw(p, builtin, f, raw);
            if (ctx.colour.channels > 0) store(ctx, b, 0, raw);
        }
        // The planes the shader does not produce show the background where
        // it wins, never a hidden mesh's colour.
        fillPlanesFrom<Store>(ctx.colour, kRgb ? 3 : 1, b.colour_index, b.lanes, ctx.background);
    }

private:
    // out = (((raw gain) + bias) func_out_scale) + func_out_offset, then the blend.
    void store(const ItemContext& ctx, const ShadeBatch& b, std::uint8_t plane, const LaneF64& raw) const noexcept {
        const FuncShaderParams& p = shader_->params;
        LaneF64 out;
        for (int k = 0; k < kLanes; ++k)
            out[k] = (((raw[k] * p.gain) + p.bias) * shader_->func_out_scale) + shader_->func_out_offset;
        Store::store(ctx.colour.plane(plane) + b.colour_index, b.lanes, out);
    }

    const FuncShader* shader_;
    FuncCoordMode mode_;
    bool normals_ = false;
    double u_[N], v_[N], nz_[N];
};

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

// The batch sampler of a textured mesh (texel layout and type by its shader
// type, RGB texels indexed as rgb_indexing says); a default one, which
// samples nothing, when the shader record does not hold the planes its
// layout reads.
inline TexBatchSampler textureSamplerOf(const PreparedMesh& mesh, TexelIndexing rgb_indexing) noexcept {
    const TexShader& t = mesh.tex;
    const auto pick = [&](const auto& view, int planes, auto make) {
        const auto& a = view.texels;
        if (a.data == nullptr || a.ndim != 3 || a.shape[0] < static_cast<std::uint64_t>(planes) || a.shape[1] == 0 ||
            a.shape[2] == 0)
            return TexBatchSampler{};
        return make(texViewOf(a), t.tex_sample, t.tex_sample_mode);
    };
    const auto gray = [](const auto& v, TexSample f, TexSampleMode m) { return TexBatchSampler::gray(v, f, m); };
    const auto rgb = [rgb_indexing](const auto& v, TexSample f, TexSampleMode m) {
        return TexBatchSampler::rgb(v, f, m, rgb_indexing);
    };
    switch (mesh.shader_type) {
        case ShaderType::Tex1ChU8: return pick(t.tex_u8, 1, gray);
        case ShaderType::Tex1ChU16: return pick(t.tex_u16, 1, gray);
        case ShaderType::Tex1ChF64: return pick(t.tex_f64, 1, gray);
        case ShaderType::TexRgbU8: return pick(t.tex_u8, 3, rgb);
        case ShaderType::TexRgbU16: return pick(t.tex_u16, 3, rgb);
        case ShaderType::TexRgbF64: return pick(t.tex_f64, 3, rgb);
        default: return TexBatchSampler{};
    }
}

// Textured meshes, every element type, texel layout and filter: per batch the
// lanes' texture coordinates (u, v) as funcCoord forms them (the shape
// values' sum in node order; perspective-correct on triangles), the
// texture's values from the element's sampler, then value scale + offset
// (two roundings) into the sampler's planes. The view's planes past the
// sampler's (1 or 3) take the background where the texture wins, never a
// hidden mesh's colour. kRgbIndexing is the policy of RGB texel indices in
// nearest and bilinear (TexelIndexing).
template <class Inputs, class Store, TexelIndexing kRgbIndexing = TexelIndexing::Truncate>
class TextureShading {
    static constexpr int N = Inputs::kNodes;

public:
    TextureShading(const ItemContext&, const PreparedMesh& mesh, std::uint64_t e) noexcept
        : sampler_(textureSamplerOf(mesh, kRgbIndexing)), scale_(mesh.tex.scale), offset_(mesh.tex.offset) {
        // A missing UV row reads as zeros.
        const double* us = elementRow(mesh.tex.element_uvs, e, 0, N);
        const double* vs = elementRow(mesh.tex.element_uvs, e, 1, N);
        for (int i = 0; i < N; ++i) {
            u_[i] = us != nullptr ? us[i] : 0.0;
            v_[i] = vs != nullptr ? vs[i] : 0.0;
        }
    }

    void shade(const ItemContext& ctx, const ShadeBatch& b, const Inputs& in) const noexcept {
        const LaneF64 u = funcCoord(in, u_);
        const LaneF64 v = funcCoord(in, v_);
        TexBatchValues values;
        sampler_.sample(u, v, b.lanes, values);
        const std::uint8_t planes = std::min<std::uint8_t>(ctx.colour.channels, static_cast<std::uint8_t>(sampler_.planes()));
        for (std::uint8_t p = 0; p < planes; ++p) {
            LaneF64 out;
            for (int k = 0; k < kLanes; ++k) out[k] = (values[p][k] * scale_) + offset_;
            Store::store(ctx.colour.plane(p) + b.colour_index, b.lanes, out);
        }
        fillPlanesFrom<Store>(ctx.colour, static_cast<std::uint8_t>(sampler_.planes()), b.colour_index, b.lanes,
                              ctx.background);
    }

private:
    TexBatchSampler sampler_;
    double scale_, offset_;
    double u_[N], v_[N];
};

}  // namespace mavok
