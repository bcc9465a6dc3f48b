/*
 * Derives the render result's shape from the converted meshes and cameras. The frame and field
 * counts are maxima over the meshes, channels follow from the image mode, and pixel sizes are
 * maxima over the cameras. calcOutputDims chains these steps after checking that both lists are
 * non-empty.
 */
#include "api/output_shape.h"

#include <algorithm>

namespace mavok {

std::uint64_t frameCount(std::span<const MeshView> meshes) noexcept {
    // Starts at 1, so meshes with no displacements and no nodal field still give one frame.
    std::uint64_t frames = 1;
    for (const MeshView& m : meshes) {
        if (m.has_displacements)
            frames = std::max(frames, m.displacements.shape[0]);
        else if (m.shader_type == ShaderType::NodalField)
            frames = std::max(frames, m.nodal_field.shape[0]);
    }
    return frames;
}

std::uint64_t fieldCount(std::span<const MeshView> meshes) noexcept {
    std::uint64_t fields = 0;
    for (const MeshView& m : meshes) fields = std::max(fields, outputFieldCount(m));
    return fields;
}

Error imageModeChannels(ImageMode mode, std::uint64_t n_fields, std::uint64_t& channels) noexcept {
    if (mode == ImageMode::PerField) {
        channels = n_fields;
        return Error::None;
    }
    // For example, 2 fields in mode OneChannel are refused, while 3 fields in OneChannel give 1
    // channel.
    if (n_fields != 1 && n_fields != 3) return Error::UnsuppedImageModeFieldCount;
    channels = mode == ImageMode::OneChannel ? 1 : 3;
    return Error::None;
}

OutputDims outputDims(std::span<const Camera> cameras, std::uint64_t n_frames, std::uint64_t channels) noexcept {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    for (const Camera& c : cameras) {
        // The two maxima are independent. Cameras of 640x480 and 320x720 (x by y) give width 640
        // and height 720, a size neither camera has.
        height = std::max(height, c.pixels_y);
        width = std::max(width, c.pixels_x);
    }
    return {cameras.size(), n_frames, channels, height, width};
}

Error calcOutputDims(std::span<const Camera> cameras, std::span<const MeshView> meshes, ImageMode mode,
                     OutputDims& out) noexcept {
    // Mesh emptiness is checked before camera emptiness, so an input with neither reports
    // NoMeshes.
    if (meshes.empty()) return Error::NoMeshes;
    if (cameras.empty()) return Error::NoCameras;
    std::uint64_t channels = 0;
    MAVOK_TRY(imageModeChannels(mode, fieldCount(meshes), channels));
    out = outputDims(cameras, frameCount(meshes), channels);
    return Error::None;
}

}  // namespace mavok
