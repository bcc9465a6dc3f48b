// Camera pose helpers: the Z-Y-X rotation matrix, its angles, and the
// rewrite of an OpenCV-convention pose into the OpenGL convention.
#pragma once

#include <array>

#include "core/camera.h"

namespace mavok {

using Mat3 = std::array<double, 9>;  // row-major

// R = Rz(alpha) * Ry(beta) * Rx(gamma), row-major.
Mat3 rotationFromZyx(double alpha, double beta, double gamma) noexcept;

// Angles and the matrix rebuilt from them: the layout of Camera's alpha, beta,
// gamma followed by rot.
struct EulerZyx {
    double alpha, beta, gamma;
    Mat3 rot;
};

// Recovers Z-Y-X angles from a rotation matrix. beta lies in [-pi/2, pi/2];
// at gimbal lock (|cos beta| <= 1e-6) alpha is 0 and gamma carries the whole
// remaining rotation about the locked axis. The returned matrix is rebuilt
// from the angles, not copied.
EulerZyx eulerZyxFromMatrix(const Mat3& m) noexcept;

// Rewrites a camera whose pose is in the OpenCV convention (rot and pos the
// world-to-camera rotation and translation, y down, z forward) into the
// OpenGL convention (pos the camera centre, axes y up, z backwards). A camera
// already flagged OpenGL is returned unchanged. Everything but the pose and
// the convention flag is copied.
Camera cameraToOpenGlConvention(const Camera& in) noexcept;

}  // namespace mavok
