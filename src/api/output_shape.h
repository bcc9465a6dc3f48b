// The shape of a render call's result: frames, output fields, channels and
// the five dimensions of the caller's output array. One set of rules serves
// validation, the render export with validation off, and the scene export.
#pragma once

#include <cstdint>
#include <span>

#include "core/camera.h"
#include "core/error.h"
#include "core/types.h"
#include "mavok.h"

namespace mavok {

// The largest frame count of the meshes, at least 1: a mesh with
// displacements counts their frames, a nodal-field mesh without them its
// field's frames, any other mesh nothing.
std::uint64_t frameCount(std::span<const MeshView> meshes) noexcept;

// The largest output-field count of the meshes (0 for no meshes).
std::uint64_t fieldCount(std::span<const MeshView> meshes) noexcept;

// Channels of a frame after the image mode: 1 or 3 for modes 0 and 1, which
// take only 1 or 3 fields (else UnsuppedImageModeFieldCount); the field count
// for mode 2.
Error imageModeChannels(ImageMode mode, std::uint64_t n_fields, std::uint64_t& channels) noexcept;

// The output array's dimensions for a scene: cameras, frames, channels and
// the largest pixel counts (each maximum taken on its own).
// Errors: NoMeshes, NoCameras, UnsuppedImageModeFieldCount.
Error calcOutputDims(std::span<const Camera> cameras, std::span<const MeshView> meshes, ImageMode mode,
                     OutputDims& out) noexcept;

// OutputDims as the five array dimensions, in order.
constexpr std::array<std::uint64_t, 5> dimsArray(const OutputDims& d) noexcept {
    return {d.n_cameras, d.n_frames, d.channels, d.height, d.width};
}

// Assembles OutputDims from its parts and the cameras' largest pixel counts.
OutputDims outputDims(std::span<const Camera> cameras, std::uint64_t n_frames, std::uint64_t channels) noexcept;

}  // namespace mavok
