// Framing a point set: the camera position, along the camera's own optical
// axis, at which the points' extent times fov_scale just fills the view, and
// the bounding-box centre of the points.
//
// The routines are written once over a point source, a policy with
//   template <class F> void forEachPoint(F&& f) const;  // f(x, y, z) per point
// (a caller's point array, or the node coordinates of several meshes).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "camera_io/orbit.h"
#include "optics/pose.h"

namespace mavok {

// How the distances of the two image axes become one.
enum class FitMode : std::int32_t {
    Both = 0,     // the larger: both axes fit
    Tighter = 1,  // the smaller: the tighter axis fills the view
    Width = 2,    // the camera's x axis
    Height = 3,   // the camera's y axis
};

inline bool isFitMode(std::int32_t v) noexcept { return v >= 0 && v <= 3; }

// Sensor, lens and orientation of the camera being placed.
struct FramingCamera {
    std::uint32_t pixels_x = 0, pixels_y = 0;
    double pixel_size_x = 0.0, pixel_size_y = 0.0;
    double focal_length = 0.0;
    Vec3 rot{};  // Z-Y-X angles alpha, beta, gamma
    double fov_scale = 1.0;
};

// The first two rows of R's inverse (the adjugate over the determinant):
// world vectors to the camera's x and y axes.
struct CameraAxes {
    Vec3 x, y;
    double toX(double px, double py, double pz) const noexcept { return ((x[0] * px) + x[1] * py) + x[2] * pz; }
    double toY(double px, double py, double pz) const noexcept { return ((y[0] * px) + y[1] * py) + y[2] * pz; }
};
CameraAxes cameraAxesOf(const Mat3& r) noexcept;

// tan(fov / 2) of both image axes, the field of view built as the lens does.
std::array<double, 2> halfFovTangents(const FramingCamera& cam) noexcept;

// One distance from the two axes' distances; for Both and Tighter a NaN gives
// way to the other value.
double pickDistance(double dx, double dy, FitMode mode) noexcept;

// Running bounds that never take a NaN over a number.
inline void takeMin(double& running, double v) noexcept {
    if (std::isnan(running) || v < running) running = v;
}
inline void takeMax(double& running, double v) noexcept {
    if (std::isnan(running) || v > running) running = v;
}

// The midpoint of the points' bounding box, per world component.
template <class Points>
Vec3 boundingCentre(const Points& points) noexcept {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    points.forEachPoint([&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            takeMin(lo[k], p[k]);
            takeMax(hi[k], p[k]);
        }
    });
    return {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
}

// The camera position that frames the points about their bounding-box centre.
// The point set must not be empty.
template <class Points>
Vec3 frameAboutCentre(const Points& points, const FramingCamera& cam, FitMode mode) noexcept {
    const Mat3 r = rotationFromZyx(cam.rot[0], cam.rot[1], cam.rot[2]);
    const CameraAxes axes = cameraAxesOf(r);
    bool first = true;
    double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
    points.forEachPoint([&](double x, double y, double z) {
        const double qx = axes.toX(x, y, z);
        const double qy = axes.toY(x, y, z);
        if (first) {
            min_x = max_x = qx;
            min_y = max_y = qy;
            first = false;
            return;
        }
        takeMin(min_x, qx);
        takeMax(max_x, qx);
        takeMin(min_y, qy);
        takeMax(max_y, qy);
    });
    const std::array<double, 2> t = halfFovTangents(cam);
    const double dx = ((max_x - min_x) * cam.fov_scale) / (t[0] + t[0]);
    const double dy = ((max_y - min_y) * cam.fov_scale) / (t[1] + t[1]);
    const double d = pickDistance(dx, dy, mode);
    const Vec3 c = boundingCentre(points);
    return {r[2] * d + c[0], r[5] * d + c[1], r[8] * d + c[2]};
}

// The camera position that frames the points about a given target, the view
// centred on it. An empty point set gives the target itself.
template <class Points>
Vec3 frameAboutTarget(const Points& points, const Vec3& target, const FramingCamera& cam, FitMode mode) noexcept {
    const Mat3 r = rotationFromZyx(cam.rot[0], cam.rot[1], cam.rot[2]);
    const CameraAxes axes = cameraAxesOf(r);
    bool first = true;
    double hx = 0.0, hy = 0.0;
    points.forEachPoint([&](double x, double y, double z) {
        const double dx = x - target[0], dy = y - target[1], dz = z - target[2];
        const double ax = std::fabs(axes.toX(dx, dy, dz));
        const double ay = std::fabs(axes.toY(dx, dy, dz));
        if (first) {
            hx = ax;
            hy = ay;
            first = false;
            return;
        }
        takeMax(hx, ax);
        takeMax(hy, ay);
    });
    const std::array<double, 2> t = halfFovTangents(cam);
    const double dx = ((cam.fov_scale + cam.fov_scale) * hx) / (t[0] + t[0]);
    const double dy = ((cam.fov_scale + cam.fov_scale) * hy) / (t[1] + t[1]);
    const double d = pickDistance(dx, dy, mode);
    return {target[0] + r[2] * d, target[1] + r[5] * d, target[2] + r[8] * d};
}

// A caller's point array: rows of (x, y, z).
struct PointArray {
    const double* data = nullptr;
    std::size_t rows = 0;

    bool empty() const noexcept { return rows == 0; }
    template <class F>
    void forEachPoint(F&& f) const {
        for (std::size_t i = 0; i < rows; ++i) f(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
    }
};

}  // namespace mavok
