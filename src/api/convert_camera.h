// Conversion of the caller's CameraInput into the internal Camera.
#pragma once

#include "core/camera.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {

// Copies the pose and optics, builds the rotation matrix from the angles and
// keeps only the distortion coefficients, maps and PSF values that the chosen
// model and kind use. Ranges are not checked here (validation does that); the
// first failing test ends the conversion and `out` is left untouched.
// Errors, in test order: InvalidPolynomialOrder, InvalidDistortionModel,
// MissingPolynomialMap, InvalidSeparablePSF, InvalidPsfType, InvalidCoordSys,
// InvalidSubPixelCenterMap.
Error convertCameraInput(const CameraInput& in, Camera& out) noexcept;

}  // namespace mavok
