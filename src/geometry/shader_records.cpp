/*
 * Builds the parts of a mesh's shader record that need no element data. Function shaders'
 * parameter sets are resolved against a table of builtin defaults. Each shader kind's value
 * mapping is a thin call into the rules of value_mapping.h, fed with the mesh's scale strategy,
 * its bounds and its bit depth.
 */
#include "geometry/shader_records.h"

#include <cstring>

namespace mavok {
namespace {

// Only the first count values are meaningful; aggregate initialisation leaves the rest of values
// zero.
struct DefaultSet {
    std::uint8_t count;
    double values[24];
};

// Default parameter sets of the nine builtins, in the field order of each
// builtin's set (builtins 3 and 4 share the sine set).
constexpr DefaultSet kDefaultSets[kFuncBuiltinCount] = {
    {4, {0.5, 0.2, 0.5, 0.8}},
    {12, {0.5, 0.25, 0.2, 0.5, 0.25, 0, 0.5, 0, 0.25, 0.5, 0.15, -0.15}},
    {24, {0.35, 0.2, 0.15, 0.1, -0.08, 0.06, 0.3, 0, 0, 0.2, 0, 0, 0.3, 0, 0, 0, 0, 0.2, 0.3, 0, 0, 0, 0.12, 0}},
    {14, {6, 5, 6, 6, 4, 0.5, 0.25, 0.2, 0.5, 0.5, 0.5, 0.25, 0.25, 0.2}},
    {14, {6, 5, 6, 6, 4, 0.5, 0.25, 0.2, 0.5, 0.5, 0.5, 0.25, 0.25, 0.2}},
    {8, {0, 1, 0, 0, 0, 1, 1, 1}},
    {1, {8}},
    {8, {0.5, 0.5, 0.5, 0.5, 0.375, 0.375, 0.25, 0.25}},
    {6, {0.5, 0.4, 1, 1, 0, 0}},
};

}  // namespace

FuncShaderParams resolveFuncShaderParams(const FuncShaderParams& given, std::uint8_t builtin) noexcept {
    const std::uint8_t b = builtin & 15u;
    FuncShaderParams p = given;
    // Builtins at or past kFuncBuiltinCount have no default row, so they keep the given set but
    // still receive tag b.
    if (given.tag != b && b < kFuncBuiltinCount) {
        // The full 24-value set is overwritten through a zeroed buffer, so entries past count
        // become 0; builtin 0, for example, gets four defaults and twenty zeros.
        double values[24] = {};
        std::memcpy(values, kDefaultSets[b].values, sizeof(double) * kDefaultSets[b].count);
        std::memcpy(&p.set, values, sizeof values);
    }
    p.tag = b;
    return p;
}

ValueMapping nodalFieldValueMapping(const MeshView& mesh, const FieldBoundsRecord& bounds) noexcept {
    if (bounds.valid == 0) return {1.0, 0.0};
    return mapValueRange(bounds.min, bounds.range, static_cast<std::uint8_t>(mesh.scale_strategy), mesh.scale_min,
                         mesh.scale_max, mesh.bit_depth.bits, mesh.bit_depth.set);
}

ValueMapping textureValueMappingOf(const MeshView& mesh) noexcept {
    const auto s = static_cast<std::uint8_t>(mesh.scale_strategy);
    const auto go = [&](const auto& view) {
        return textureValueMapping(view.texels.data, view.texels.len, s, mesh.scale_min, mesh.scale_max,
                                   mesh.bit_depth.bits, mesh.bit_depth.set);
    };
    // Integer textures pick their typed view; the default branch reads the f64 view for any other
    // shader type.
    switch (mesh.shader_type) {
        case ShaderType::Tex1ChU8:
        case ShaderType::TexRgbU8: return go(mesh.tex_u8);
        case ShaderType::Tex1ChU16:
        case ShaderType::TexRgbU16: return go(mesh.tex_u16);
        default: return go(mesh.tex_f64);
    }
}

ValueMapping funcValueMappingOf(const MeshView& mesh) noexcept {
    return funcOutputMapping(static_cast<std::uint8_t>(mesh.scale_strategy), mesh.scale_min, mesh.scale_max,
                             mesh.bit_depth.bits, mesh.bit_depth.set);
}

}  // namespace mavok
