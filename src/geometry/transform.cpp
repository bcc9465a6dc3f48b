/*
 * Runs the first per-node stage of a mesh view over node ranges [first, end). Coordinates are
 * copied into camera_coords and the frame's displacement is added. When present, the displaced
 * world rows are copied into deformed_world. The rows are then taken in place to focal-scaled
 * camera coordinates or to pixels. The range functions share a (ctx, worker, first, end) signature
 * so a splitter can run disjoint ranges in parallel. allocGeometryItemArrays must run first.
 */
#include "geometry/transform.h"

#include <cstring>

#include "core/allocator.h"

namespace mavok {
namespace {

Error allocRows(std::pmr::memory_resource& r, std::uint64_t n, RowMatrix& out) noexcept {
    out = {};
    // Each row is 3 doubles, or 24 bytes. Refusing n above 2^64 / 24 keeps n * 3 * 8 within 64
    // bits. For n = 0 nothing is allocated and data stays null.
    if (n > (~std::uint64_t{0}) / 24) return Error::OutOfMemory;
    if (n > 0) {
        out.data = allocArray<double>(r, n * 3);
        if (out.data == nullptr) return Error::OutOfMemory;
    }
    out.rows = n;
    out.cols = 3;
    out.count = n * 3;
    return Error::None;
}

// c_r = M_r0 X + M_r1 Y + M_r2 Z + M_r3, summed in that order.
inline void toCamera(const CameraProjection& cam, const double* p, double (&c)[3]) noexcept {
    for (int r = 0; r < 3; ++r) c[r] = cam.m[r][0] * p[0] + cam.m[r][1] * p[1] + cam.m[r][2] * p[2] + cam.m[r][3];
}

}  // namespace

Error allocGeometryItemArrays(MeshGeometryArrays& out, std::pmr::memory_resource& r, const MeshView& mesh) noexcept {
    out = {};
    MAVOK_TRY(allocRows(r, mesh.node_count, out.camera_coords));
    // Only function shaders in the Deformed mode keep world rows; the present flag tells
    // nodeStageRange to copy them.
    if (isFuncShader(mesh.shader_type) && mesh.func_coord_mode == FuncCoordMode::Deformed) {
        MAVOK_TRY(allocRows(r, mesh.node_count, out.deformed_world));
        out.deformed_world_present = 1;
    }
    return Error::None;
}

Error displaceNodes(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    const auto& a = *static_cast<const DisplaceArgs*>(ctx);
    const MeshView& mesh = *a.mesh;
    RowMatrix& out = a.arrays->camera_coords;
    for (std::uint64_t i = first; i < end; ++i)
        for (int k = 0; k < 3; ++k) out.row(i)[k] = mesh.coords.data[i * mesh.coords.strides[0] + k * mesh.coords.strides[1]];
    const auto& disp = mesh.displacements;
    if (!mesh.has_displacements || disp.ndim != 3 || disp.shape[0] == 0) return Error::None;
    // The frame index is clamped, so frame 7 of a 5-frame array uses frame 4. shape[0] == 0 is
    // rejected above, so shape[0] - 1 cannot wrap.
    const std::uint64_t f = a.frame < disp.shape[0] ? a.frame : disp.shape[0] - 1;
    // Nodes and components beyond the array's extents get no displacement.
    const std::uint64_t nodes_end = end < disp.shape[1] ? end : disp.shape[1];
    const std::uint64_t comps = disp.shape[2] < 3 ? disp.shape[2] : 3;
    for (std::uint64_t i = first; i < nodes_end; ++i)
        for (std::uint64_t k = 0; k < comps; ++k)
            out.row(i)[k] += disp.data[f * disp.strides[0] + i * disp.strides[1] + k * disp.strides[2]];
    return Error::None;
}

void transformNodesToCamera(const CameraProjection& cam, RowMatrix& rows, std::uint64_t first,
                            std::uint64_t end) noexcept {
    const double d = cam.roi_distance;
    // Example: W = 1000, d = 2 and fov_width = 0.5 give sx = 4000. The negative sy flips y.
    const double sx = (static_cast<double>(cam.width) * d) / cam.fov_width;
    const double sy = (-static_cast<double>(cam.height) * d) / cam.fov_height;
    for (std::uint64_t i = first; i < end; ++i) {
        double* p = rows.row(i);
        double c[3];
        toCamera(cam, p, c);
        p[0] = c[0] * sx;
        p[1] = c[1] * sy;
        p[2] = -c[2];
    }
}

void projectNodesToPixels(const CameraProjection& cam, RowMatrix& rows, std::uint64_t first,
                          std::uint64_t end) noexcept {
    const double d = cam.roi_distance;
    const double w = static_cast<double>(cam.width), h = static_cast<double>(cam.height);
    for (std::uint64_t i = first; i < end; ++i) {
        double* p = rows.row(i);
        double c[3];
        toCamera(cam, p, c);
        // Perspective divide with no guard, so c[2] = 0 yields an infinity or NaN.
        const double u = (c[0] * d) / c[2];
        const double v = (c[1] * d) / c[2];
        // Example: u = 0 lands at W / 2. With W = 1000, fov_width = 0.5 and u = 0.125, the result
        // is 1000 * (1 - 0.5) * 0.5 = 250, so x is mirrored.
        p[0] = w * ((1.0 - (u + u) / cam.fov_width) * 0.5);
        p[1] = h * (((v + v) / cam.fov_height + 1.0) * 0.5);
        p[2] = -c[2];
    }
}

Error transformNodesToCameraRange(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    const auto& a = *static_cast<const CameraStageArgs*>(ctx);
    transformNodesToCamera(*a.camera, *a.rows, first, end);
    return Error::None;
}

Error projectNodesToPixelsRange(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    const auto& a = *static_cast<const CameraStageArgs*>(ctx);
    projectNodesToPixels(*a.camera, *a.rows, first, end);
    return Error::None;
}

Error nodeStageRange(void* ctx, std::uint64_t worker, std::uint64_t first, std::uint64_t end) noexcept {
    const auto& a = *static_cast<const NodeStageArgs*>(ctx);
    MeshGeometryArrays& arrays = *a.displace.arrays;
    // displaceNodes only ever returns None, so discarding its result loses nothing.
    static_cast<void>(displaceNodes(const_cast<DisplaceArgs*>(&a.displace), worker, first, end));
    // The copy must follow the displacement and precede the camera stage, which may rewrite
    // camera_coords in place. Rows are contiguous, cols doubles wide.
    if (arrays.deformed_world_present)
        std::memcpy(arrays.deformed_world.row(first), arrays.camera_coords.row(first),
                    (end - first) * arrays.camera_coords.cols * sizeof(double));
    if (a.to_pixels)
        projectNodesToPixels(*a.stage.camera, *a.stage.rows, first, end);
    else
        transformNodesToCamera(*a.stage.camera, *a.stage.rows, first, end);
    return Error::None;
}

}  // namespace mavok
