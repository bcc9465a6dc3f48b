// Argument handling shared by the framing exports (point arrays and meshes).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "camera_io/framing.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {

// Tests the pointers the framing exports read or write and takes the camera
// description. Errors: NullPointer, OptionUnsupported (fit mode outside 0..3),
// InvalidCameraPixels (a pixel count of 0), InvalidCameraPixelSize,
// InvalidCameraFocalLength (not finite and positive), InvalidCameraRoi (a
// field-of-view scale not finite and positive).
Error readFramingArgs(PixelCounts pixels, const double* pixel_size, double focal_length, const double* rot,
                      double fov_scale, std::int32_t fit_mode, const double* pos, FramingCamera& out) noexcept;

inline bool isFinitePositive(double v) noexcept { return std::isfinite(v) && v > 0.0; }

// A result that is not finite although every input it was made of is (the
// points, and the angles and target given): the arithmetic overflowed,
// Overflow. Non-finite input propagates into the result as it stands.
template <class Points>
Error checkFiniteResult(const Vec3& result, const Points& points,
                        std::initializer_list<double> inputs = {}) noexcept {
    const auto finite3 = [](double x, double y, double z) {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    };
    if (finite3(result[0], result[1], result[2])) return Error::None;
    for (double v : inputs)
        if (!std::isfinite(v)) return Error::None;
    bool all_finite = true;
    points.forEachPoint([&](double x, double y, double z) { all_finite = all_finite && finite3(x, y, z); });
    return all_finite ? Error::Overflow : Error::None;
}

inline void storeVec3(const Vec3& v, double* out) noexcept {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// The centre of the points' bounding box, stored to `out` when it is finite
// or made of non-finite input. ZeroCoordinateCount without points.
template <class Points>
Error storeRoiCentre(const Points& points, double* out) noexcept {
    if (points.empty()) return Error::ZeroCoordinateCount;
    const Vec3 c = boundingCentre(points);
    MAVOK_TRY(checkFiniteResult(c, points));
    storeVec3(c, out);
    return Error::None;
}

// The position that frames `points` about their centre with camera `cam`,
// stored to `pos` when it is finite or made of non-finite input.
template <class Points>
Error storeFramedPosition(const Points& points, const FramingCamera& cam, std::int32_t fit_mode,
                          double* pos) noexcept {
    const Vec3 p = frameAboutCentre(points, cam, static_cast<FitMode>(fit_mode));
    MAVOK_TRY(checkFiniteResult(p, points, {cam.rot[0], cam.rot[1], cam.rot[2]}));
    storeVec3(p, pos);
    return Error::None;
}

// The same about the point `target`.
template <class Points>
Error storeFramedPosition(const Points& points, const double* target, const FramingCamera& cam,
                          std::int32_t fit_mode, double* pos) noexcept {
    const Vec3 t{target[0], target[1], target[2]};
    const Vec3 p = frameAboutTarget(points, t, cam, static_cast<FitMode>(fit_mode));
    MAVOK_TRY(checkFiniteResult(p, points, {cam.rot[0], cam.rot[1], cam.rot[2], t[0], t[1], t[2]}));
    storeVec3(p, pos);
    return Error::None;
}

}  // namespace mavok
