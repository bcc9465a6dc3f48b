// The camera placement exports over the node coordinates of the caller's
// meshes: converted as for a render, then framed like a point array.
#include <span>

#include "api/convert_mesh.h"
#include "api/last_error.h"
#include "camera_io/framing.h"
#include "camera_io/placement_args.h"
#include "core/allocator.h"
#include "mavok.h"

namespace mavok {
namespace {

// The undeformed nodes of every mesh, meshes in order; meshes without nodes
// contribute nothing.
struct MeshPoints {
    std::span<const MeshView> meshes;

    // True only when every mesh has node_count 0. A list of meshes that all lack nodes counts as
    // no points.
    bool empty() const noexcept {
        for (const MeshView& m : meshes)
            if (m.node_count != 0) return false;
        return true;
    }
    // Visits rows 0 to node_count - 1 of each mesh's coords, taking columns 0, 1 and 2 as x, y and
    // z. This is the same interface a point array offers to storeRoiCentre and checkFiniteResult.
    template <class F>
    void forEachPoint(F&& f) const {
        for (const MeshView& m : meshes) {
            for (std::uint64_t i = 0; i < m.node_count; ++i) f(m.coords.at(i, 0), m.coords.at(i, 1), m.coords.at(i, 2));
        }
    }
};

// Converts the meshes and runs `place` over their nodes; the converted
// meshes and the call's arena are released on every path.
template <class Place>
Error overMeshes(const MeshInput* meshes, std::size_t n_meshes, Place&& place) noexcept {
    Arena arena;
    // Declared after the arena, so the converted meshes are destroyed before the arena they came
    // from.
    ConvertedMeshes converted;
    MAVOK_TRY(convertMeshInputs(arena, meshes, n_meshes, converted));
    return place(MeshPoints{converted.views()});
}

Error frameMeshesAboutCentre(const MeshInput* meshes, std::size_t n_meshes, PixelCounts pixels,
                             const double* pixel_size, double focal_length, const double* rot, double fov_scale,
                             std::int32_t fit_mode, double* pos) noexcept {
    FramingCamera cam;
    // The camera arguments are checked before any mesh is converted, so a bad camera fails without
    // doing conversion work.
    MAVOK_TRY(readFramingArgs(pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos, cam));
    return overMeshes(meshes, n_meshes, [&](const MeshPoints& points) noexcept {
        // Only the about-centre variant rejects a node-less input here; the target variant passes
        // empty points on.
        if (points.empty()) return Error::ZeroCoordinateCount;
        return storeFramedPosition(points, cam, fit_mode, pos);
    });
}

}  // namespace
}  // namespace mavok

using namespace mavok;

// fit_mode is passed through unchanged and checked by readFramingArgs.
extern "C" MAVOK_API int mavokPosFrameMeshes(const MeshInput* meshes, size_t n_meshes, PixelCounts pixels,
                                             const double* pixel_size, double focal_length, const double* rot,
                                             double fov_scale, int32_t fit_mode, double* pos) {
    clearLastError();
    return finishExport(
        frameMeshesAboutCentre(meshes, n_meshes, pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos));
}

// The same as mavokPosFrameMeshes with the fit mode fixed to MAVOK_FIT_BOTH.
extern "C" MAVOK_API int mavokPosFillFrameFromRotOverMeshes(const MeshInput* meshes, size_t n_meshes,
                                                            PixelCounts pixels, const double* pixel_size,
                                                            double focal_length, const double* rot, double fov_scale,
                                                            double* pos) {
    clearLastError();
    return finishExport(frameMeshesAboutCentre(meshes, n_meshes, pixels, pixel_size, focal_length, rot, fov_scale,
                                               MAVOK_FIT_BOTH, pos));
}

extern "C" MAVOK_API int mavokPosFrameMeshesTarg(const MeshInput* meshes, size_t n_meshes, const double* target,
                                                 PixelCounts pixels, const double* pixel_size, double focal_length,
                                                 const double* rot, double fov_scale, int32_t fit_mode, double* pos) {
    clearLastError();
    const Error e = [&]() noexcept {
        // target is tested before the camera arguments, so a null target reports NullPointer even
        // when other arguments are also invalid.
        if (target == nullptr) return Error::NullPointer;
        FramingCamera cam;
        MAVOK_TRY(readFramingArgs(pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos, cam));
        return overMeshes(meshes, n_meshes, [&](const MeshPoints& points) noexcept {
            // There is no emptiness test here; the result for meshes without nodes is whatever
            // frameAboutTarget and checkFiniteResult give.
            return storeFramedPosition(points, target, cam, fit_mode, pos);
        });
    }();
    return finishExport(e);
}

extern "C" MAVOK_API int mavokRoiCentOverMeshes(const MeshInput* meshes, size_t n_meshes, double* out) {
    clearLastError();
    const Error e = [&]() noexcept {
        // out is tested before any conversion. storeRoiCentre reports ZeroCoordinateCount when no
        // mesh has nodes.
        if (out == nullptr) return Error::NullPointer;
        return overMeshes(meshes, n_meshes,
                          [&](const MeshPoints& points) noexcept { return storeRoiCentre(points, out); });
    }();
    return finishExport(e);
}
