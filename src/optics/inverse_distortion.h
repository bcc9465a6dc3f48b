// Inverse lens distortion: from a distorted (sensor) point back to the ideal
// point the lens images there, by Newton's method, one point or eight lanes
// at a time.
#pragma once

#include <cstdint>

#include "core/camera.h"
#include "core/error.h"
#include "core/lanes.h"
#include "optics/distortion.h"

namespace mavok {

// Shared by every solver: residual and step tolerance (normalised units),
// Jacobian determinant threshold, Newton step limit.
inline constexpr double kInverseTolerance = 1e-10;
inline constexpr double kInverseDetThreshold = 1e-12;
inline constexpr int kInverseMaxSteps = 15;

struct InverseResult {
    double x, y;
    Error error;  // None, SingularJac or DistortionInvFailed (MissingPolynomialMap for a model)
};

struct InverseBatchResult {
    LaneF64 x, y;
    Error error;  // on failure the coordinates are 0
};

// Brown-Conrady with the rational radial factor (the plain model passes
// k4 = k5 = k6 = 0). On failure the result holds the last iterate.
InverseResult invertDistortionRadial(const BrownConradyExtCoeffs& k, double x, double y) noexcept;

// Solves p + c(p) = (x, y) for the map's additive correction c; the presence
// flags are not looked at. On failure the point is (0, 0).
InverseResult invertDistortionPolynomial(const PolynomialMap& m, double x, double y) noexcept;

// The inverse of a camera's whole model at one normalised point: the
// polynomial step is undone first (poly_inv evaluated when present, else
// poly_forward inverted), then the radial step. Identity for model none.
InverseResult invertDistortionPoint(const DistortionParams& d, double x, double y) noexcept;

// Eight lanes, normalised coordinates. Lanes outside the mask keep their
// input; one active lane at a singular Jacobian fails the whole batch.
InverseBatchResult invertDistortionRadialBatch(const BrownConradyExtCoeffs& k, const LaneF64& x, const LaneF64& y,
                                               const LaneMask& mask) noexcept;

// poly_inv evaluated on every lane when present (the mask is not consulted),
// else poly_forward inverted on the masked lanes, else MissingPolynomialMap.
InverseBatchResult invertDistortionPolynomialBatch(const PolynomialBlock& b, const LaneF64& x, const LaneF64& y,
                                                   const LaneMask& mask) noexcept;

// Eight lanes in pixel coordinates of the camera given by its frame and its
// distortion block: the input unchanged when the lens model is inactive.
InverseBatchResult invertDistortionBatch(const NormalisedFrame& frame, const DistortionParams& d, const LaneF64& x,
                                         const LaneF64& y, const LaneMask& mask) noexcept;

// n points (xs[k], ys[k]) in pixel coordinates, inverted in place in
// batches of eight from the first (the model picked once): each point gets
// what invertDistortionBatch gives its lane. On the first failing batch
// returns its error with failed_at at its first point; the points before it
// hold their ideal points, the others are left as they were.
Error invertDistortionPoints(const NormalisedFrame& frame, const DistortionParams& d, std::int64_t n, double* xs,
                             double* ys, std::int64_t& failed_at) noexcept;

}  // namespace mavok
