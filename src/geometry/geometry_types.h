// The records of geometry preparation: the per-mesh working arrays, the
// prepared mesh that the raster drivers read (node rows and shader record of
// every kept element), the outlines and the per-mesh result of one view.
// Every array lives in the view's arena.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "geometry/cull.h"
#include "geometry/normals.h"

namespace mavok {

// A row-major two-dimensional f64 view: value (r, c) at r * cols + c.
struct RowMatrix {
    double* data = nullptr;
    std::uint64_t count = 0;  // rows * cols
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;

    double* row(std::uint64_t r) const noexcept { return data + r * cols; }
};

// The data minimum and range of a nodal field for one mesh and view.
struct FieldBoundsRecord {
    double min = 0;
    double range = 1;  // never 0 when valid
    std::uint8_t valid = 0;
};

// The screen outlines of a mesh's kept elements: outline[k][0][i] is x and
// outline[k][1][i] y of point i, in pixels of the ideal pinhole image
// (top-left origin, never lens-distorted). All zero when not built.
struct ElementHullArray {
    NdArray outline;  // (kept, 2, P)
    std::uint8_t present = 0;
};

// Per-mesh working arrays of one view.
struct MeshGeometryArrays {
    // node_count x 3: the displaced world positions, then what the camera
    // stage makes of them (focal-scaled camera coordinates, or pixel x,
    // pixel y and depth for triangles).
    RowMatrix camera_coords;
    // The displaced world positions, kept for function shaders in the
    // deformed coordinate mode only.
    RowMatrix deformed_world;
    std::uint8_t deformed_world_present = 0;
    std::uint64_t* kept_indices = nullptr;  // mesh element index per kept position
    ElementBox* kept_boxes = nullptr;
    std::uint64_t kept_count = 0;
    ElementHullArray hulls;
    // Kept elements per part of the cull split (cullPartSize), whatever the
    // number of workers, and their exclusive prefix sums.
    std::uint64_t* worker_kept_counts = nullptr;
    std::uint64_t* worker_kept_offsets = nullptr;
    std::uint64_t worker_slots = 0;  // the number of parts
};

// Nodal-field shading: values[k][c][j] is field c at node j of kept element
// k for the view's frame; a value x is shown as x * scale + offset.
struct NodalFieldShader {
    NdArray values;  // (kept, fields, n)
    double scale_min = 0, scale_max = 0;
    ScaleStrategy scale_strategy = ScaleStrategy::Fixed;
    double scale = 1, offset = 0;
    NormalsBlock normals_block;
    BitDepth bit_depth;
    std::uint8_t scale_over = 0;
    NormalType normal_type = NormalType::None;
};

// Texture shading: element_uvs[k] holds the u of the element's n nodes, then
// their v; a raw texel value t is shown as t * scale + offset.
struct TexShader {
    NdArray element_uvs;  // (kept, 2, n)
    // The mesh's texture; only the view of the shader type's texel type is set.
    TexViewT<std::uint8_t> tex_u8;
    TexViewT<std::uint16_t> tex_u16;
    TexViewT<double> tex_f64;
    double scale_min = 0, scale_max = 0;
    ScaleStrategy scale_strategy = ScaleStrategy::Fixed;
    double scale = 1, offset = 0;
    NormalsBlock normals_block;
    TexSample tex_sample = TexSample::Nearest;
    TexSampleMode tex_sample_mode = TexSampleMode::Exact;
    BitDepth bit_depth;
    NormalType normal_type = NormalType::None;
};

struct CoordArraySlot {
    NdArray array;
    std::uint8_t present = 0;
};

// Function shading. Only the coordinate slot of the coordinate mode is
// present: uv_coords (kept, 2, n) in mode 0, reference_coords (kept, 3, n) of
// the undisplaced nodes in mode 2, deformed_coords (kept, 3, n) of the
// displaced nodes in mode 3. The builtin's value y, after gain and bias, is
// shown as y * func_out_scale + func_out_offset.
struct FuncShader {
    CoordArraySlot uv_coords;
    CoordArraySlot reference_coords;
    CoordArraySlot deformed_coords;
    FuncShaderParams params;  // tag == func_builtin
    double scale_min = 0, scale_max = 0;
    ScaleStrategy scale_strategy = ScaleStrategy::Fixed;
    double func_out_scale = 1, func_out_offset = 0;
    NormalsBlock normals_block;
    FuncCoordMode func_coord_mode = FuncCoordMode::Uv;
    std::uint8_t func_builtin = 0;
    BitDepth bit_depth;
    NormalType normal_type = NormalType::None;
};

// What the raster drivers read of one mesh in one view. The shader record
// that shader_type names is filled; the other two stay empty.
struct PreparedMesh {
    // (kept, 3, n): rows x, y, w of the element's nodes in connectivity
    // order. Triangles: pixel x, pixel y (top-left origin, undistorted) and
    // depth. Other types: homogeneous rows centred on the image centre, the
    // node's pixel position being (x / w + W/2, y / w + H/2).
    NdArray node_coords;
    NodalFieldShader nodal;
    TexShader tex;
    FuncShader func;
    ShaderType shader_type = ShaderType::NodalField;
    ElementType element_type = ElementType::Tri3;

    const NormalsBlock& normals() const noexcept {
        if (isTextureShader(shader_type)) return tex.normals_block;
        if (isFuncShader(shader_type)) return func.normals_block;
        return nodal.normals_block;
    }
};

// Stage durations in nanoseconds, summed over the meshes of a view.
struct GeometryTimingAccumulators {
    std::uint64_t coord_ops = 0;
    std::uint64_t cull_ops = 0;
    std::uint64_t hulls_shaders = 0;
    std::uint64_t remap = 0;
};

// The result of preparing one mesh for one view. kept_boxes[k].element is k:
// every box names its row in node_coords, in the shader arrays and in hulls;
// arrays.kept_indices keeps the mesh element indices.
struct MeshGeometryResult {
    PreparedMesh prepared;
    ElementBox* kept_boxes = nullptr;
    std::uint64_t kept_boxes_len = 0;
    std::uint64_t kept_count = 0;
    std::uint64_t element_total = 0;
    ElementHullArray hulls;
    MeshGeometryArrays arrays;
    Error error = Error::None;
};

}  // namespace mavok
