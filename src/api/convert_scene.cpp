/*
 * Runs the mesh, camera and option conversions in a fixed order against one resource and stops at
 * the first failure. If a later step fails, scene.meshes is already filled; it stays owned by
 * scene and is released by its destructor.
 */
#include "api/convert_scene.h"

#include "api/convert_cameras.h"
#include "api/convert_options.h"

namespace mavok {

Error convertScene(std::pmr::memory_resource& r, const MeshInput* meshes, std::uint64_t n_meshes,
                   const CameraInput* cameras, std::uint64_t n_cameras, const RenderOptionsInput* options,
                   ConvertedScene& scene) noexcept {
    // Meshes come first because their array is owned by scene.meshes, not by r.
    MAVOK_TRY(convertMeshInputs(r, meshes, n_meshes, scene.meshes));
    MAVOK_TRY(convertCameraInputs(r, cameras, n_cameras, scene.cameras));
    return convertRenderOptions(r, options, scene.options);
}

}  // namespace mavok
