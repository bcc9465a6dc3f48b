// The library's shared enumerations and the internal records that the input
// conversion builds and every later stage reads: converted meshes, render
// options and image save options. Enumerations are i32 in the caller's
// records and bytes here, narrowed after a range check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/nd_array.h"
#include "mavok.h"

namespace mavok {

// ---------------------------------------------------------------------------
// Mesh enumerations
// ---------------------------------------------------------------------------

// Value 3 is reserved and never reaches a converted mesh.
enum class ElementType : std::uint8_t { Tri3 = 0, Tri3Opt = 1, Tri6 = 2, Quad4 = 4, Quad8 = 5, Quad9 = 6 };

// Whether an element type's path samples at the camera's undistorted
// sub-pixel centres (its sample grid) where the camera has a lens; Tri3Opt
// samples the plain centres whatever the lens.
constexpr bool readsSampleGrid(ElementType t) noexcept { return t != ElementType::Tri3Opt; }

// Nodes per element of a valid element type.
constexpr std::uint8_t nodesPerElement(ElementType t) noexcept {
    switch (t) {
        case ElementType::Tri3:
        case ElementType::Tri3Opt: return 3;
        case ElementType::Tri6: return 6;
        case ElementType::Quad4: return 4;
        case ElementType::Quad8: return 8;
        case ElementType::Quad9: return 9;
    }
    return 0;
}

// The caller's shader choice (MeshInput.shader_tag).
enum class ShaderTag : std::uint8_t {
    Texture1Ch = 0,
    TextureRgb = 1,
    NodalField = 2,
    Func1Ch = 3,
    FuncRgb = 4,
    NodalRgb = 5,
};

// The internal shader choice: the shader kind with its texel type.
enum class ShaderType : std::uint8_t {
    NodalField = 0,
    Tex1ChU8 = 1,
    Tex1ChU16 = 2,
    Tex1ChF64 = 3,
    TexRgbU8 = 4,
    TexRgbU16 = 5,
    TexRgbF64 = 6,
    Func1Ch = 7,
    FuncRgb = 8,
};

constexpr bool isTextureShader(ShaderType s) noexcept {
    return s >= ShaderType::Tex1ChU8 && s <= ShaderType::TexRgbF64;
}
constexpr bool isFuncShader(ShaderType s) noexcept { return s == ShaderType::Func1Ch || s == ShaderType::FuncRgb; }

enum class TextureStorage : std::uint8_t { U8 = 0, U16 = 1, F64 = 2 };

// Texture filters.
enum class TexSample : std::uint8_t {
    Nearest = 0,
    Bilinear = 1,
    CatmullRom = 2,
    Mitchell = 3,
    Lanczos3 = 4,
    CubicBSpline = 5,
    QuinticBSpline = 6,
    Lanczos2 = 7,
};

// Filter weights: exact, one table row, or two table rows interpolated.
enum class TexSampleMode : std::uint8_t { Exact = 0, TableNearest = 1, TableLerp = 2 };

// 0 values as they are; 1 data min/max onto [0, 1]; 2 given bounds onto
// [0, 1]; 3 data min/max onto given bounds inside [0, 1].
enum class ScaleStrategy : std::uint8_t { Fixed = 0, DataRange = 1, GivenBounds = 2, DataToBounds = 3 };

enum class NormalType : std::uint8_t { None = 0, PerElement = 1, SmoothNodal = 2 };

// Function-shader coordinates: mesh UVs, natural coordinates, undeformed or
// deformed node positions.
enum class FuncCoordMode : std::uint8_t { Uv = 0, Natural = 1, Undeformed = 2, Deformed = 3 };

inline constexpr std::uint8_t kFuncBuiltinCount = 9;  // builtins 0 to 8

// ---------------------------------------------------------------------------
// Option enumerations
// ---------------------------------------------------------------------------

enum class RenderMode : std::uint8_t { PerFrame = 0, AllViews = 1 };
enum class GeometrySchedulingMode : std::uint8_t { ViewsInFlight = 0, OneViewManyWorkers = 1, Automatic = 2 };
enum class SaveStrategy : std::uint8_t { Files = 0, Array = 1, FilesAndArray = 2, None = 3 };
enum class ImageMode : std::uint8_t { OneChannel = 0, ThreeChannels = 1, PerField = 2 };
enum class HullMode : std::uint8_t { Nodes = 0, Hull = 1, HullConvex = 2 };
enum class ValidateInputMode : std::uint8_t { Off = 0, Render = 1, RenderAndData = 2 };
enum class ReportMode : std::uint8_t { None = 0, Basic = 1, Full = 2 };
enum class BufferMode : std::uint8_t { TileLocal = 0, GlobalSubpxFull = 1, GlobalSubpxStripe = 2 };
enum class ImageFormat : std::uint8_t { Csv = 0, Fimg = 1, Ppm = 2, Bmp = 3, Tiff = 4 };

constexpr bool writesImageFiles(SaveStrategy s) noexcept {
    return s == SaveStrategy::Files || s == SaveStrategy::FilesAndArray;
}
constexpr bool writesArray(SaveStrategy s) noexcept {
    return s == SaveStrategy::Array || s == SaveStrategy::FilesAndArray;
}

// ---------------------------------------------------------------------------
// Converted mesh
// ---------------------------------------------------------------------------

// An optional bit depth of a shader's output scaling (0 to 255 when set).
struct BitDepth {
    std::uint8_t bits = 0;
    bool set = false;
};

// The checker set as the shaders read it: the caller's two gray values and
// the fixed RGB colours of even and odd cells.
struct FuncCheckerSet {
    double gray_even, gray_odd;
    double rgb_even[3];
    double rgb_odd[3];
};

// The parameter set of one builtin; the member in use is the one `tag` names
// (builtins 3 and 4 share `sine`). 24 values at most.
union FuncParamSet {
    FuncConstantParams constant;    // 0
    FuncLinearParams linear;        // 1
    FuncQuadraticParams quadratic;  // 2
    FuncSineParams sine;            // 3, 4
    FuncCheckerSet checker;         // 5
    FuncSoftCellsParams soft_cells; // 6
    FuncNormalRampParams normal_ramp;  // 7
    FuncCosGridParams cos_grid;     // 8
};
static_assert(sizeof(FuncParamSet) == 24 * sizeof(double));

struct FuncShaderParams {
    double scale_u = 1, scale_v = 1, offset_u = 0, offset_v = 0, gain = 1, bias = 0;
    FuncParamSet set{.constant = {}};
    std::uint8_t tag = 0;  // the builtin whose set is held
};

// A planar texel array (channels, height, width) of the caller's texels.
template <class T>
struct TexViewT {
    NdArrayT<const T> texels;
    std::uint64_t height = 0;
    std::uint64_t width = 0;
};

// The part of a converted mesh that validation, the run and geometry
// preparation read. Every array is a view of the caller's memory; only the
// shader fields of the mesh's ShaderType are filled, the rest stay empty.
struct MeshView {
    std::uint64_t node_count = 0;
    std::uint64_t element_count = 0;
    std::uint64_t nodes_per_element = 0;
    NdArrayT<const double> coords;               // (node_count, 3)
    NdArrayT<const std::uint64_t> connectivity;  // (element_count, nodes_per_element)
    NdArrayT<const double> displacements;        // (frames, nodes, 3) when has_displacements
    bool has_displacements = false;

    // Textures (ShaderType 1 to 6) and function shaders with UVs.
    NdArrayT<const double> uvs;  // (uv_rows, 2)
    bool has_uvs = false;
    // Textures: the one view that the ShaderType's texel type selects.
    TexViewT<std::uint8_t> tex_u8;
    TexViewT<std::uint16_t> tex_u16;
    TexViewT<double> tex_f64;
    TexSample tex_sample = TexSample::Nearest;
    TexSampleMode tex_sample_mode = TexSampleMode::Exact;

    // Nodal fields (ShaderType 0).
    NdArrayT<const double> nodal_field;  // (frames, nodes, fields)
    bool scale_over = false;

    // Function shaders (ShaderType 7 and 8).
    FuncShaderParams func_params;
    FuncCoordMode func_coord_mode = FuncCoordMode::Uv;
    std::uint8_t func_builtin = 0;  // 0 to 8

    // Every shader kind.
    BitDepth bit_depth;
    ScaleStrategy scale_strategy = ScaleStrategy::Fixed;
    double scale_min = 0;  // strategies 2 and 3 only; 0 otherwise
    double scale_max = 0;
    NormalType normal_type = NormalType::None;

    ShaderType shader_type = ShaderType::NodalField;
    ElementType element_type = ElementType::Tri3;
};

// Every array view holds its shape and strides inline, so a converted mesh
// owns nothing beyond its slot in the converted array: it is its view.
using ConvertedMesh = MeshView;

// Output fields of one mesh: 1 for one-channel shaders, 3 for RGB ones, the
// field count for a nodal field.
constexpr std::uint64_t outputFieldCount(const MeshView& m) noexcept {
    switch (m.shader_type) {
        case ShaderType::NodalField: return m.nodal_field.ndim == 3 ? m.nodal_field.shape[2] : 0;
        case ShaderType::Tex1ChU8:
        case ShaderType::Tex1ChU16:
        case ShaderType::Tex1ChF64:
        case ShaderType::Func1Ch: return 1;
        case ShaderType::TexRgbU8:
        case ShaderType::TexRgbU16:
        case ShaderType::TexRgbF64:
        case ShaderType::FuncRgb: return 3;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Render options
// ---------------------------------------------------------------------------

struct ImageSaveOpts {
    double scale_min = 0;
    double scale_max = 0;
    ScaleStrategy scale_strategy = ScaleStrategy::Fixed;
    std::uint64_t channels_per_file = 1;  // frame channels per image file
    ImageFormat image_format = ImageFormat::Csv;
    std::optional<std::uint8_t> bits;
};

inline constexpr std::size_t kDiagFlagCount = 13;  // caller switches; 3 more are always off
inline constexpr std::string_view kDefaultOutputNameFormat = "cam{camera}_frame{frame}_field{field}";

// The options of one render call with every default applied. Copied by value
// into the run and its jobs; the save options live in the converting
// allocator's memory and the name pattern stays the caller's.
struct RenderOptions {
    std::span<const ImageSaveOpts> image_save_opts;  // always one record
    std::uint64_t save_frame_buff_count = 3;
    std::span<const ImageSaveOpts> full_stats_formats;  // the built-in list
    std::array<bool, kDiagFlagCount + 3> diag_flags{};
    double background_value = 0;
    std::string_view output_name_format = kDefaultOutputNameFormat;
    ValidateInputMode validate_input_mode = ValidateInputMode::Off;

    std::uint16_t total_threads = 1;
    std::uint16_t frame_batch_size = 1;
    std::uint16_t geom_jobs_in_flight = 1;
    std::uint16_t geom_workers_per_job = 1;
    std::uint16_t raster_workers_per_job = 1;
    std::uint16_t tile_size_min = 1;
    std::uint16_t tile_size_max = 256;
    std::optional<std::uint16_t> tile_size_override;
    std::uint16_t global_subpx_tile_size_min = 64;
    std::uint16_t global_subpx_tile_size_max = 1024;
    std::optional<std::uint16_t> global_subpx_tile_size_override;
    std::uint16_t global_subpx_stripe_size_min = 256;
    std::uint16_t global_subpx_stripe_size_max = 4096;
    std::optional<std::uint16_t> global_subpx_stripe_size_override;
    std::optional<std::uint16_t> raster_halo_px_override;  // never set by a caller

    bool async_save = false;
    ImageMode image_mode = ImageMode::OneChannel;
    GeometrySchedulingMode geometry_scheduling_mode = GeometrySchedulingMode::ViewsInFlight;
    RenderMode render_mode = RenderMode::PerFrame;
    BufferMode buffer_mode = BufferMode::TileLocal;
    SaveStrategy save_strategy = SaveStrategy::Files;
    HullMode hull_mode = HullMode::Nodes;
    std::uint8_t newton_seed_mode = 0;   // 0 or 1
    std::uint8_t newton_seed_reuse = 0;  // 0 or 1
    ReportMode report_mode = ReportMode::None;

    // The global tile side and stripe height in use: the override, else the minimum.
    std::uint16_t globalSubpxTileSize() const noexcept {
        return global_subpx_tile_size_override.value_or(global_subpx_tile_size_min);
    }
    std::uint16_t globalSubpxStripeSize() const noexcept {
        return global_subpx_stripe_size_override.value_or(global_subpx_stripe_size_min);
    }
};

// ---------------------------------------------------------------------------
// Render call records
// ---------------------------------------------------------------------------

// How a call's threads are shared out: `count` render groups of `workers`
// workers each (a group's own thread included).
struct RenderGroupPlan {
    std::uint64_t count = 1;
    std::uint16_t workers = 1;
};

// The caller's output array, dense and row-major:
// [camera][frame][channel][row][column].
struct OutputArray {
    double* data = nullptr;
    std::array<std::uint64_t, 5> dims{};  // cameras, frames, channels, height, width
    std::uint64_t len = 0;                // product of dims

    // The (channels, height, width) block of one camera and frame; both
    // indices must lie within dims.
    NdArray block(std::uint64_t camera, std::uint64_t frame) const noexcept {
        NdArray v;
        const std::uint64_t shape[3] = {dims[2], dims[3], dims[4]};
        ndSetShape(shape, v.ndim, v.shape, v.strides, v.len);
        v.data = data == nullptr ? nullptr : data + (camera * dims[1] + frame) * v.len;
        return v;
    }
};

}  // namespace mavok
