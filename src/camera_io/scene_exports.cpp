// The scene queries around a render call: output dimensions of a scene and
// the length one pixel covers.
#include <cmath>

#include "api/convert_camera.h"
#include "api/convert_scene.h"
#include "api/last_error.h"
#include "api/output_shape.h"
#include "core/allocator.h"
#include "mavok.h"
#include "optics/pose.h"

namespace mavok {
namespace {

// Converts the caller's input into a scene held in a local arena, then computes the dimensions
// from it. out is written only after both steps succeed, so after an error it keeps its old
// contents. The arena's destructor gives back everything the conversion allocated.
Error outputDimsScene(const MeshInput* meshes, std::uint64_t n_meshes, const CameraInput* cameras,
                      std::uint64_t n_cameras, const RenderOptionsInput* options, OutputDims* out) noexcept {
    if (out == nullptr) return Error::NullPointer;
    Arena arena;
    ConvertedScene scene;
    MAVOK_TRY(convertScene(arena, meshes, n_meshes, cameras, n_cameras, options, scene));
    OutputDims dims;
    MAVOK_TRY(calcOutputDims(scene.cameras, scene.meshes.views(), scene.options.image_mode, dims));
    *out = dims;
    return Error::None;
}

// Gets the metres one pixel covers at a world point: depth along the optical axis over focal
// length, times each pixel size, averaged over x and y. Example: 10 m deep, focal length 0.05 m
// and pixel sizes 5e-6 and 7e-6 m give 1e-3 and 1.4e-3, so 1.2e-3.
Error pixelResolution(const CameraInput* camera, const double* point, double* out) noexcept {
    if (camera == nullptr || point == nullptr || out == nullptr) return Error::NullPointer;
    Camera converted{};
    MAVOK_TRY(convertCameraInput(*camera, converted));
    const Camera c = cameraToOpenGlConvention(converted);
    // Depth along the optical axis, the third column of R.
    const double d = (point[0] - c.pos[0]) * c.rot[2] + (point[1] - c.pos[1]) * c.rot[5] +
                     (point[2] - c.pos[2]) * c.rot[8];
    // The sign of the depth is dropped, so a point behind the camera gets the same value as one in
    // front.
    const double z = std::fabs(d) / c.focal_length;
    const double px = static_cast<double>(c.pixels_x);
    const double py = static_cast<double>(c.pixels_y);
    // The pixel count cancels, so lx is z times pixel_size_x; a pixel count of 0 makes this 0/0.
    const double lx = (z * (c.pixel_size_x * px)) / px;
    const double ly = (z * (c.pixel_size_y * py)) / py;
    *out = (ly + lx) * 0.5;
    return Error::None;
}

}  // namespace
}  // namespace mavok

extern "C" MAVOK_API int mavokCalcOutputDimsScene(const MeshInput* meshes, size_t n_meshes,
                                                  const CameraInput* cameras, size_t n_cameras,
                                                  const RenderOptionsInput* options, OutputDims* out) {
    // Cleared first so that an error left by an earlier call is not read as this call's.
    mavok::clearLastError();
    return mavok::finishExport(mavok::outputDimsScene(meshes, n_meshes, cameras, n_cameras, options, out));
}

extern "C" MAVOK_API int mavokCalcPixelResolution(const CameraInput* camera, const double* point, double* out) {
    // Cleared first so that an error left by an earlier call is not read as this call's.
    mavok::clearLastError();
    return mavok::finishExport(mavok::pixelResolution(camera, point, out));
}
