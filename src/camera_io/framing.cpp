/*
 * Helpers for the framing templates. They derive the camera's image axes in world terms, the
 * tangents of half the field of view per axis, and one framing distance from the two axis
 * distances.
 */
#include "camera_io/framing.h"

namespace mavok {

// The inverse is computed through the adjugate, using cofactors over the determinant. For a
// rotation the determinant is 1, so the rows equal the first two rows of R^T.
CameraAxes cameraAxesOf(const Mat3& r) noexcept {
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    const double inv = 1.0 / det;
    CameraAxes a;
    a.x = {(r[4] * r[8] - r[5] * r[7]) * inv, -(r[1] * r[8] - r[2] * r[7]) * inv, (r[1] * r[5] - r[2] * r[4]) * inv};
    a.y = {-(r[3] * r[8] - r[5] * r[6]) * inv, (r[0] * r[8] - r[2] * r[6]) * inv, -(r[0] * r[5] - r[2] * r[3]) * inv};
    return a;
}

std::array<double, 2> halfFovTangents(const FramingCamera& cam) noexcept {
    const double f2 = cam.focal_length + cam.focal_length;
    const auto tangent = [f2](std::uint32_t pixels, double pixel_size) {
        // The atan and tan round trip gives back half the sensor size over f, up to rounding.
        // Example: 1000 px of 5e-6 m with f = 0.01 give 0.25.
        const double a = std::atan((static_cast<double>(pixels) * pixel_size) / f2);
        const double fov = a + a;
        return std::tan(fov * 0.5);
    };
    return {tangent(cam.pixels_x, cam.pixel_size_x), tangent(cam.pixels_y, cam.pixel_size_y)};
}

double pickDistance(double dx, double dy, FitMode mode) noexcept {
    switch (mode) {
        // A NaN on one axis yields the other axis's value; NaN on both yields NaN.
        case FitMode::Both: return std::isnan(dx) ? dy : (std::isnan(dy) ? dx : (dx > dy ? dx : dy));
        case FitMode::Tighter: return std::isnan(dx) ? dy : (std::isnan(dy) ? dx : (dx < dy ? dx : dy));
        case FitMode::Width: return dx;
        case FitMode::Height: return dy;
    }
    // A mode outside the enum falls back to the width distance.
    return dx;
}

}  // namespace mavok
