// The caller's camera record rebuilt from an internal camera: the
// counterpart of convertCameraInput.
#pragma once

#include "core/camera.h"
#include "mavok.h"

namespace mavok {

// Fills every field from the camera as held (its angles are copied, not
// recomputed from the matrix). Coefficients and maps the distortion model
// does not carry are 0, the polynomial order is that of the present maps
// (2 when none), the map flags are 0 or 1. A pixel-box point-spread function
// comes back as type 0 with separable 1 and no half-width.
CameraInput cameraInputFromCamera(const Camera& camera) noexcept;

}  // namespace mavok
