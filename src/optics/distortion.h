// Lens distortion: what the distortion block means and how an ideal (pinhole)
// point in normalised image coordinates is moved to where the lens images it.
#pragma once

#include <cstdint>

#include "core/camera.h"
#include "core/error.h"
#include "core/lanes.h"
#include "optics/polynomial_terms.h"

namespace mavok {

struct Point2 {
    double x, y;
};

// The pixel <-> normalised image coordinate frame of a camera: the principal
// point is the image centre (W/2, H/2) and f_x, f_y are the focal length in
// pixels. Every caller converts with exactly these expressions.
struct NormalisedFrame {
    double half_w, half_h;  // W/2, H/2 as f64 halves of the pixel counts
    double fx, fy;          // focal_length / pixel_size

    static NormalisedFrame of(std::uint32_t pixels_x, std::uint32_t pixels_y, double focal_length,
                              double pixel_size_x, double pixel_size_y) noexcept {
        return {static_cast<double>(pixels_x) / 2.0, static_cast<double>(pixels_y) / 2.0,
                focal_length / pixel_size_x, focal_length / pixel_size_y};
    }
    double toNormalisedX(double x_px) const noexcept { return (x_px - half_w) / fx; }
    double toNormalisedY(double y_px) const noexcept { return (y_px - half_h) / fy; }
    double toPixelX(double x_n) const noexcept { return x_n * fx + half_w; }
    double toPixelY(double y_n) const noexcept { return y_n * fy + half_h; }
};

// False when the block does nothing and every user treats the camera as an
// ideal pinhole: model none; a polynomial model without maps whose radial and
// tangential coefficients (if any) are all exactly 0. The Brown-Conrady models
// without maps count as active even with zero coefficients.
bool lensModelActive(const DistortionParams& d) noexcept;

// map(x, y) = (x + sum u_i m_i(x, y), y + sum v_i m_i(x, y)).
Point2 applyPolynomialMap(const PolynomialMap& m, double x, double y) noexcept;

// The same for a map of kTerms terms (detail::withTermCount), inline.
template <int kTerms>
MAVOK_LANE_INLINE Point2 applyPolynomialMapOf(const PolynomialMap& m, double x, double y) noexcept {
    double mono[10], cu, cv;
    detail::polynomialMonomials(x, y, mono);
    detail::polynomialCorrection<kTerms>(m.u, m.v, mono, cu, cv);
    return {x + cu, y + cv};
}

// Distorts the ideal normalised point (x, y). The polynomial step of a block
// with only the inverse map inverts that map numerically; when the inversion
// fails its error (SingularJac or DistortionInvFailed) is returned and `out`
// holds no meaningful point, so callers can keep the element conservatively.
// Otherwise returns None; NaN and infinities pass through the formulas.
Error distortPoint(const DistortionParams& d, double x, double y, Point2& out) noexcept;

}  // namespace mavok
