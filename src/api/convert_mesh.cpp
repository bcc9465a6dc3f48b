/*
 * Validates caller mesh descriptions and converts them into ConvertedMesh values. Coordinates,
 * connectivity, displacements and nodal fields are wrapped as shaped views over the caller's
 * pointers, while UVs and textures go through the shared array builders. convertMeshInput checks
 * element type, shapes, pointers, bit depth, scale, normal and storage settings. It then
 * dispatches on the shader tag to the texture, nodal or function converter, which fills the
 * shader-specific part. convertMeshInputs runs it over an allocated array and hands that array to
 * ConvertedMeshes, whose reset and move assignment release it through freeMeshInputs with the same
 * memory resource.
 */
#include "api/convert_mesh.h"

#include <initializer_list>
#include <memory>

#include "core/allocator.h"
#include "core/nd_array.h"

namespace mavok {
namespace {

// A row-major view of a caller's array; OutOfMemory when the element count
// overflows.
template <class T>
Error wrapView(const T* data, std::initializer_list<std::uint64_t> shape, NdArrayT<const T>& out) noexcept {
    // ndSetShape fills ndim, shape, strides and len from the dimension list; a false result is
    // reported as OutOfMemory and out is left unchanged.
    NdArrayT<const T> v;
    if (!ndSetShape(std::span(shape.begin(), shape.size()), v.ndim, v.shape, v.strides, v.len))
        return Error::OutOfMemory;
    // Only the pointer is stored, so the view reads the caller's memory directly and that memory
    // must stay valid while the converted mesh is used.
    v.data = data;
    out = v;
    return Error::None;
}

// The caller's n x 2 UV array, through the shared 2-D input builder.
Error wrapUvs(const double* data, std::uint64_t rows, std::uint64_t cols, NdArrayT<const double>& out) noexcept {
    // The shared builder produces an NdArray; its data, length and shape fields are then copied
    // into the typed view the mesh keeps.
    NdArray v;
    MAVOK_TRY(convertArray2DInput(data, rows, cols, v));
    out.data = v.data;
    out.len = v.len;
    out.ndim = v.ndim;
    out.shape = v.shape;
    out.strides = v.strides;
    return Error::None;
}

template <class T, class Tex>
Error wrapTexture(const Tex& tex, std::uint64_t channels, TexViewT<T>& out) noexcept {
    // The 3-D builder receives both the texture's own channel count and the expected one (1 or 3)
    // and produces the texel view; height and width are then taken from the caller's record.
    MAVOK_TRY(convertArray3DInput<T>(tex.data, tex.channels, tex.height, tex.width, channels, out.texels));
    out.height = tex.height;
    out.width = tex.width;
    return Error::None;
}

bool validElementType(std::int32_t t) noexcept { return t >= 0 && t <= 6 && t != 3; }

Error convertTextureShader(const MeshInput& in, ShaderTag tag, ConvertedMesh& m) noexcept {
    // UVs are mandatory for texture shaders and must have exactly two columns per row.
    if (in.uv_cols != 2) return Error::InvalidUVShape;
    MAVOK_TRY(wrapUvs(in.uvs, in.uv_rows, in.uv_cols, m.uvs));
    m.has_uvs = true;
    if (in.tex_sample < 0 || in.tex_sample > 7) return Error::InvalidTexSample;
    if (in.tex_sample_mode < 0 || in.tex_sample_mode > 2) return Error::InvalidTexSampleMode;
    m.tex_sample = static_cast<TexSample>(in.tex_sample);
    m.tex_sample_mode = static_cast<TexSampleMode>(in.tex_sample_mode);
    // Modes other than Exact are allowed only with samplers other than Nearest and Bilinear.
    if (m.tex_sample_mode != TexSampleMode::Exact &&
        (m.tex_sample == TexSample::Nearest || m.tex_sample == TexSample::Bilinear))
        return Error::InvalidTexSampleConfig;

    const bool rgb = tag == ShaderTag::TextureRgb;
    const std::uint64_t channels = rgb ? 3 : 1;
    // texture_storage has already been range-checked to 0..2 in convertMeshInput before this runs,
    // so the cast and switch see only the three listed values.
    const auto storage = static_cast<TextureStorage>(in.texture_storage);
    switch (storage) {
        case TextureStorage::U8: MAVOK_TRY(wrapTexture(in.texture_u8, channels, m.tex_u8)); break;
        case TextureStorage::U16: MAVOK_TRY(wrapTexture(in.texture_u16, channels, m.tex_u16)); break;
        case TextureStorage::F64: MAVOK_TRY(wrapTexture(in.texture_f64, channels, m.tex_f64)); break;
    }
    // Storage 0, 1, 2 gives one-channel types 1, 2, 3 and RGB types 4, 5, 6.
    m.shader_type = static_cast<ShaderType>((rgb ? 4 : 1) + static_cast<int>(storage));
    return Error::None;
}

Error convertNodalShader(const MeshInput& in, ShaderTag tag, ConvertedMesh& m) noexcept {
    const MavokNodalField& f = in.nodal_field;
    // A zero in any of the three dimensions counts as no field, which this shader requires; the
    // null check follows only once all counts are non-zero.
    if (f.frames == 0 || f.nodes == 0 || f.fields == 0) return Error::MissingNodalField;
    if (f.data == nullptr) return Error::NullPointer;
    MAVOK_TRY(wrapView(f.data, {f.frames, f.nodes, f.fields}, m.nodal_field));
    // The RGB variant needs exactly three fields per node, one per channel; this is tested after
    // the view is built, so a shape overflow is reported first.
    if (tag == ShaderTag::NodalRgb && f.fields != 3) return Error::InvalidNodalRgbFieldCount;
    if (in.scale_over != 0 && in.scale_over != 1) return Error::InvalidScaleOver;
    // Only 0 and 1 are accepted, so the bool mirrors the caller's value exactly.
    m.scale_over = in.scale_over == 1;
    m.shader_type = ShaderType::NodalField;
    return Error::None;
}

// The caller's set of the builtin, into the tagged internal set.
FuncShaderParams copyFuncParams(const MavokFuncParams& p, std::uint8_t builtin) noexcept {
    FuncShaderParams out;
    out.scale_u = p.scale_u;
    out.scale_v = p.scale_v;
    out.offset_u = p.offset_u;
    out.offset_v = p.offset_v;
    out.gain = p.gain;
    out.bias = p.bias;
    switch (builtin) {
        // Only the parameter set for the selected builtin is copied into set; the scale, offset,
        // gain and bias fields above are copied for every builtin.
        case 0: out.set.constant = p.constant; break;
        case 1: out.set.linear = p.linear; break;
        case 2: out.set.quadratic = p.quadratic; break;
        case 3:
        // Builtins 3 and 4 both read the sine parameters.
        case 4: out.set.sine = p.sine; break;
        case 5:
            // The checker keeps the caller's two gray levels and gets the fixed triples {0,0,0}
            // and {1,1,1} for its remaining two members.
            out.set.checker = {p.checker.gray_even, p.checker.gray_odd, {0, 0, 0}, {1, 1, 1}};
            break;
        case 6: out.set.soft_cells = p.soft_cells; break;
        case 7: out.set.normal_ramp = p.normal_ramp; break;
        case 8: out.set.cos_grid = p.cos_grid; break;
    }
    out.tag = builtin;
    return out;
}

Error convertFuncShader(const MeshInput& in, ShaderTag tag, ConvertedMesh& m) noexcept {
    // UVs are optional here: they are wrapped only when both dimensions are non-zero, and
    // otherwise has_uvs keeps its default.
    if (in.uv_rows != 0 && in.uv_cols != 0) {
        MAVOK_TRY(wrapUvs(in.uvs, in.uv_rows, in.uv_cols, m.uvs));
        m.has_uvs = true;
    }
    if (in.func_builtin < 0 || in.func_builtin >= kFuncBuiltinCount) return Error::InvalidFuncShaderBuiltin;
    if (in.func_coord_mode < 0 || in.func_coord_mode > 3) return Error::InvalidFuncCoordMode;
    m.func_builtin = static_cast<std::uint8_t>(in.func_builtin);
    m.func_coord_mode = static_cast<FuncCoordMode>(in.func_coord_mode);
    m.func_params = copyFuncParams(in.func_params, m.func_builtin);
    m.shader_type = tag == ShaderTag::FuncRgb ? ShaderType::FuncRgb : ShaderType::Func1Ch;
    return Error::None;
}

}  // namespace

Error convertMeshInput(const MeshInput& in, ConvertedMesh& out) noexcept {
    ConvertedMesh m;
    // Each check returns at once on failure, and because the result is built in the local m, out
    // is written only after every check passes.
    if (!validElementType(in.element_type)) return Error::InvalidMeshType;
    m.element_type = static_cast<ElementType>(in.element_type);
    if (in.coord_cols != 3) return Error::InvalidCoordsShape;
    // The connectivity row length must equal the node count of the element type, so connectivity
    // views always have that fixed number of columns.
    if (in.nodes_per_element != nodesPerElement(m.element_type)) return Error::InvalidConnectShape;
    // Null pointers are accepted only with zero counts, which yields empty views.
    if (in.coords == nullptr && in.node_count != 0) return Error::NullPointer;
    if (in.connectivity == nullptr && in.element_count != 0) return Error::NullPointer;
    m.node_count = in.node_count;
    m.element_count = in.element_count;
    m.nodes_per_element = in.nodes_per_element;
    MAVOK_TRY(wrapView(in.coords, {in.node_count, 3}, m.coords));
    MAVOK_TRY(wrapView(in.connectivity, {in.element_count, in.nodes_per_element}, m.connectivity));

    // Any zero count means no displacements; the pointer is then not read.
    if (in.disp_frames != 0 && in.disp_nodes != 0 && in.disp_comps != 0) {
        if (in.displacements == nullptr) return Error::NullPointer;
        MAVOK_TRY(wrapView(in.displacements, {in.disp_frames, in.disp_nodes, in.disp_comps}, m.displacements));
        m.has_displacements = true;
    }

    // A negative bit depth means unset and leaves bit_depth at its default; 0 to 255 is stored
    // with the flag true, so 16 becomes {16, true}.
    if (in.bit_depth >= 256) return Error::InvalidBits;
    if (in.bit_depth >= 0) m.bit_depth = {static_cast<std::uint8_t>(in.bit_depth), true};

    if (in.scale_strategy < 0 || in.scale_strategy > 3) return Error::InvalidScaleStrategy;
    m.scale_strategy = static_cast<ScaleStrategy>(in.scale_strategy);
    // Bounds are copied only for the two strategies that use them; other strategies keep the
    // default bounds.
    if (m.scale_strategy == ScaleStrategy::GivenBounds || m.scale_strategy == ScaleStrategy::DataToBounds) {
        m.scale_min = in.scale_min;
        m.scale_max = in.scale_max;
    }

    if (in.normal_type < 0 || in.normal_type > 2) return Error::InvalidNormalType;
    m.normal_type = static_cast<NormalType>(in.normal_type);
    // texture_storage is checked for every shader tag, not only the texture ones, and before
    // dispatch, so convertTextureShader can cast it directly.
    if (in.texture_storage < 0 || in.texture_storage > 2) return Error::InvalidTextureStorage;
    if (in.shader_tag < 0 || in.shader_tag > 5) return Error::InvalidShaderTag;

    const auto tag = static_cast<ShaderTag>(in.shader_tag);
    switch (tag) {
        case ShaderTag::Texture1Ch:
        case ShaderTag::TextureRgb: MAVOK_TRY(convertTextureShader(in, tag, m)); break;
        case ShaderTag::NodalField:
        case ShaderTag::NodalRgb: MAVOK_TRY(convertNodalShader(in, tag, m)); break;
        case ShaderTag::Func1Ch:
        case ShaderTag::FuncRgb: MAVOK_TRY(convertFuncShader(in, tag, m)); break;
    }
    out = m;
    return Error::None;
}

void freeMeshInputs(std::pmr::memory_resource& r, ConvertedMesh* meshes, std::uint64_t count) noexcept {
    // With a zero count the pointer is never touched, so an empty set may carry a null pointer.
    if (count == 0) return;
    // Objects are destroyed before their storage is freed, matching the default construction done
    // in convertMeshInputs.
    std::destroy_n(meshes, count);
    freeArray(r, meshes, count);
}

ConvertedMeshes& ConvertedMeshes::operator=(ConvertedMeshes&& o) noexcept {
    // Self-assignment does nothing; otherwise this set's own meshes are released first, and the
    // source is then emptied so its later reset frees nothing.
    if (this != &o) {
        reset();
        resource_ = o.resource_;
        data_ = o.data_;
        count_ = o.count_;
        o.resource_ = nullptr;
        o.data_ = nullptr;
        o.count_ = 0;
    }
    return *this;
}

void ConvertedMeshes::reset() noexcept {
    // A null resource means nothing is owned, as after a move or a failed conversion.
    if (resource_ != nullptr) freeMeshInputs(*resource_, data_, count_);
    resource_ = nullptr;
    data_ = nullptr;
    count_ = 0;
}

Error convertMeshInputs(std::pmr::memory_resource& r, const MeshInput* meshes, std::uint64_t count,
                        ConvertedMeshes& out) noexcept {
    // Clearing out first means every error return leaves it empty rather than still holding a
    // previous result.
    out.reset();
    if (meshes == nullptr && count != 0) return Error::NullPointer;
    if (count == 0) return Error::None;
    if (count > SIZE_MAX / sizeof(ConvertedMesh)) return Error::OutOfMemory;
    ConvertedMesh* array = allocArray<ConvertedMesh>(r, static_cast<std::size_t>(count));
    if (array == nullptr) return Error::OutOfMemory;
    // Every element is default-constructed before any conversion, so a failure at any index can
    // still destroy and free all count elements through freeMeshInputs.
    std::uninitialized_default_construct_n(array, count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (const Error e = convertMeshInput(meshes[i], array[i]); failed(e)) {
            freeMeshInputs(r, array, count);
            return e;
        }
    }
    // Ownership passes to out only on full success, and the resource is remembered so that reset
    // frees with the same one.
    out.resource_ = &r;
    out.data_ = array;
    out.count_ = count;
    return Error::None;
}

}  // namespace mavok
