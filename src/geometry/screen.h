// The image as culling and outlines see it: pixel counts, focal lengths in
// pixels, the halo, and the lens step that moves an ideal pinhole point to
// where the lens images it.
#pragma once

#include <cstdint>

namespace mavok {

// Distorts one point in normalised image coordinates; false when the lens
// cannot place it. ctx is the lens's own record (the camera's distortion
// block in a render).
using DistortFn = bool (*)(const void* ctx, double xn, double yn, double& xd, double& yd);

struct ScreenFrame {
    std::uint32_t width = 0;   // W, pixels
    std::uint32_t height = 0;  // H, pixels
    double half_w = 0;         // W / 2
    double half_h = 0;         // H / 2
    double fx = 1;             // focal length in pixels along x
    double fy = 1;             // and along y
    std::uint16_t halo_px = 0;
    DistortFn distort = nullptr;  // null when the lens model does nothing
    const void* lens = nullptr;

    bool lensActive() const noexcept { return distort != nullptr; }

    // The lens step on one pixel position, in place (only when active);
    // false, with the point unchanged, when the lens cannot place it.
    bool distortPixel(double& x, double& y) const noexcept {
        double xd = 0, yd = 0;
        if (!distort(lens, (x - half_w) / fx, (y - half_h) / fy, xd, yd)) return false;
        x = xd * fx + half_w;
        y = yd * fy + half_h;
        return true;
    }
};

// A screen without lens distortion; focal lengths and halo as given.
inline ScreenFrame pinholeScreen(std::uint32_t w, std::uint32_t h, double fx, double fy, std::uint16_t halo) noexcept {
    ScreenFrame s;
    s.width = w;
    s.height = h;
    s.half_w = static_cast<double>(w) * 0.5;
    s.half_h = static_cast<double>(h) * 0.5;
    s.fx = fx;
    s.fy = fy;
    s.halo_px = halo;
    return s;
}

}  // namespace mavok
