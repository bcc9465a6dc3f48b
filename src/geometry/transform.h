// The first stage of a mesh's view: the working arrays, the nodes displaced
// to the frame, and every node taken into the camera (focal-scaled camera
// coordinates, or straight to pixels and depth for triangles).
#pragma once

#include <cstdint>
#include <memory_resource>

#include "core/error.h"
#include "core/types.h"
#include "geometry/geometry_types.h"

namespace mavok {

// What the camera stage reads of a camera run record.
struct CameraProjection {
    double m[3][4] = {};       // rows 0 to 2 of the world-to-camera matrix
    double fov_width = 1;      // image width in the plane at roi_distance
    double fov_height = 1;
    double roi_distance = 1;   // d
    std::uint32_t width = 0;   // W
    std::uint32_t height = 0;  // H
};

// Creates camera_coords (node_count x 3, not initialised) and, for function
// shaders in the deformed coordinate mode, deformed_world; the other fields
// start empty. Errors: OutOfMemory.
Error allocGeometryItemArrays(MeshGeometryArrays& out, std::pmr::memory_resource& r, const MeshView& mesh) noexcept;

struct DisplaceArgs {
    MeshGeometryArrays* arrays;
    const MeshView* mesh;
    std::uint64_t frame;
};

// camera_coords[i] = coordinates[i] + displacement of frame
// min(frame, frames - 1), or the coordinates alone without displacements.
Error displaceNodes(void* ctx, std::uint64_t share, std::uint64_t first, std::uint64_t end) noexcept;

// Row i becomes (f_x c0, -f_y c1, -c2) with c = M (X, Y, Z, 1), in place.
void transformNodesToCamera(const CameraProjection& cam, RowMatrix& rows, std::uint64_t first,
                            std::uint64_t end) noexcept;
// Row i becomes (pixel x, pixel y, -c2), in place; no test of the depth.
void projectNodesToPixels(const CameraProjection& cam, RowMatrix& rows, std::uint64_t first,
                          std::uint64_t end) noexcept;

struct CameraStageArgs {
    const CameraProjection* camera;
    RowMatrix* rows;
};
Error transformNodesToCameraRange(void* ctx, std::uint64_t share, std::uint64_t first, std::uint64_t end) noexcept;
Error projectNodesToPixelsRange(void* ctx, std::uint64_t share, std::uint64_t first, std::uint64_t end) noexcept;

// The whole coordinate stage of nodes [first, end) in one pass: displacement,
// the copy of the displaced world rows into deformed_world when it is kept,
// then the camera stage (pixels for triangle rows, else camera
// coordinates). Each node's values are those of the stages run one by one.
struct NodeStageArgs {
    DisplaceArgs displace;
    CameraStageArgs stage;
    bool to_pixels = false;
};
Error nodeStageRange(void* ctx, std::uint64_t worker, std::uint64_t first, std::uint64_t end) noexcept;

}  // namespace mavok
