// The internal camera: pose, optics, lens distortion block and
// point-spread-function parameters, converted from the caller's CameraInput.
#pragma once

#include <array>
#include <cstdint>

namespace mavok {

enum class DistortionModel : std::uint8_t {
    None = 0,
    BrownConrady = 1,
    BrownConradyExt = 2,
    Polynomial = 3,
    BrownConradyPolynomial = 4,
    BrownConradyExtPolynomial = 5,
};

enum class PsfType : std::uint8_t {
    PixelBox = 0,
    Gaussian = 1,
    AnisotropicGaussian = 2,
};

// An additive correction map: map(x, y) = (x + sum u_i m_i, y + sum v_i m_i)
// over the monomials 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3, of which
// order 1, 2, 3 uses the first 3, 6, 10.
struct PolynomialMap {
    double u[10];
    double v[10];
    std::uint8_t order;
};

// The forward map (undistorted -> distorted) and the inverse map
// (distorted -> undistorted), each with its presence flag; an absent map has
// zero coefficients.
struct PolynomialBlock {
    PolynomialMap poly_forward;
    std::uint8_t poly_has_forward;
    PolynomialMap poly_inv;
    std::uint8_t poly_has_inv;
};

struct BrownConradyCoeffs {
    double k1, k2, k3, p1, p2;
};

struct BrownConradyExtCoeffs {
    double k1, k2, k3, k4, k5, k6, p1, p2;
};

struct BrownConradyPolynomialCoeffs {
    BrownConradyCoeffs radial;
    PolynomialBlock poly;
};

struct BrownConradyExtPolynomialCoeffs {
    BrownConradyExtCoeffs radial;
    PolynomialBlock poly;
};

// A camera's lens distortion: the member of the union named by `model` is the
// active one. Value-initialising ({}) zeroes every member: the largest one
// comes first. Read the coefficients through radialCoefficients and
// polynomialBlock below rather than through the members directly.
struct DistortionParams {
    union {
        BrownConradyExtPolynomialCoeffs bc_ext_poly;  // model 5
        BrownConradyCoeffs bc;                        // model 1
        BrownConradyExtCoeffs bc_ext;                 // model 2
        PolynomialBlock poly;                         // model 3
        BrownConradyPolynomialCoeffs bc_poly;         // model 4
    };
    DistortionModel model;
};

// The radial and tangential coefficients of the active model as the
// extended set (k4 = k5 = k6 = 0 for the plain Brown-Conrady models, all
// zero for models without them).
inline BrownConradyExtCoeffs radialCoefficients(const DistortionParams& d) noexcept {
    const auto plain = [](const BrownConradyCoeffs& c) {
        return BrownConradyExtCoeffs{c.k1, c.k2, c.k3, 0.0, 0.0, 0.0, c.p1, c.p2};
    };
    switch (d.model) {
        case DistortionModel::BrownConrady: return plain(d.bc);
        case DistortionModel::BrownConradyExt: return d.bc_ext;
        case DistortionModel::BrownConradyPolynomial: return plain(d.bc_poly.radial);
        case DistortionModel::BrownConradyExtPolynomial: return d.bc_ext_poly.radial;
        default: return BrownConradyExtCoeffs{};
    }
}

// The polynomial block of models 3 to 5, or nullptr for the others.
inline const PolynomialBlock* polynomialBlock(const DistortionParams& d) noexcept {
    switch (d.model) {
        case DistortionModel::Polynomial: return &d.poly;
        case DistortionModel::BrownConradyPolynomial: return &d.bc_poly.poly;
        case DistortionModel::BrownConradyExtPolynomial: return &d.bc_ext_poly.poly;
        default: return nullptr;
    }
}
inline PolynomialBlock* polynomialBlock(DistortionParams& d) noexcept {
    return const_cast<PolynomialBlock*>(polynomialBlock(static_cast<const DistortionParams&>(d)));
}

struct PixelBoxPsf {
    double half_width;  // pixels; 0.5 for every converted camera
};

struct GaussianPsf {
    double sigma;   // pixels
    double radius;  // support half-width, pixels
    std::uint8_t separable;
};

struct AnisotropicGaussianPsf {
    double sigma_x, sigma_y;  // pixels, along the rotated axes
    double angle;             // rotation of the kernel axes, radians
    double radius;            // support half-width, pixels
    std::uint8_t separable;
};

// A camera's point-spread function: the member named by `kind` is active.
struct PsfParams {
    union {
        AnisotropicGaussianPsf aniso;  // kind 2 (first: the largest)
        PixelBoxPsf box;               // kind 0
        GaussianPsf gauss;             // kind 1
    };
    PsfType kind;
};

struct Camera {
    double pixel_size_x, pixel_size_y;  // metres
    std::array<double, 3> pos;          // metres
    double alpha, beta, gamma;          // radians, as given
    std::array<double, 9> rot;          // row-major, Rz(alpha) Ry(beta) Rx(gamma)
    std::array<double, 3> roi_cent;     // metres
    double focal_length;                // metres
    DistortionParams distortion;
    PsfParams psf;
    std::uint32_t pixels_x, pixels_y;
    std::uint32_t sub_sample;
    std::uint8_t coord_sys;         // 1 "opencv", 0 "opengl"
    std::uint8_t subpx_center_map;  // 0 to 2
};

}  // namespace mavok
