// The caller's meshes, cameras and options converted together, in the order
// every export that takes a whole scene converts them.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "api/convert_mesh.h"
#include "core/camera.h"
#include "core/error.h"
#include "core/types.h"
#include "mavok.h"

namespace mavok {

struct ConvertedScene {
    ConvertedMeshes meshes;
    std::span<const Camera> cameras;
    RenderOptions options;
};

// Meshes, then cameras, then options; the first failure ends the conversion.
// Everything but the mesh array (owned by scene.meshes) comes from r.
Error convertScene(std::pmr::memory_resource& r, const MeshInput* meshes, std::uint64_t n_meshes,
                   const CameraInput* cameras, std::uint64_t n_cameras, const RenderOptionsInput* options,
                   ConvertedScene& scene) noexcept;

}  // namespace mavok
