/*
 * Turns one caller-supplied CameraInput into the internal Camera, building everything in a local
 * value and assigning it to the output only after every check has passed. convertCameraInput
 * copies the pose and sensor fields and derives the rotation. It then calls convertDistortion and
 * convertPsf, each of which resets its target and fills only the member that its model or kind
 * selects. Polynomial maps pass through copyPolynomialBlock and copyMap, which copy coefficient
 * arrays only for the directions flagged as present.
 */
#include "api/convert_camera.h"

#include <algorithm>

#include "optics/pose.h"

namespace mavok {
namespace {

// Ten u and ten v coefficients are copied only when present; otherwise both arrays stay zero from
// value-initialisation, while the order is recorded either way.
PolynomialMap copyMap(const double (&u)[10], const double (&v)[10], std::uint8_t order, bool present) noexcept {
    PolynomialMap m{};
    m.order = order;
    if (present) {
        std::copy(u, u + 10, m.u);
        std::copy(v, v + 10, m.v);
    }
    return m;
}

PolynomialBlock copyPolynomialBlock(const CameraInput& in, std::uint8_t order) noexcept {
    PolynomialBlock b{};
    // Any non-zero caller flag is normalised to 1, so later tests of the flags need only compare
    // against zero.
    b.poly_has_forward = in.poly_has_forward != 0 ? 1 : 0;
    b.poly_has_inv = in.poly_has_inv != 0 ? 1 : 0;
    b.poly_forward = copyMap(in.poly_forward_u, in.poly_forward_v, order, b.poly_has_forward != 0);
    b.poly_inv = copyMap(in.poly_inv_u, in.poly_inv_v, order, b.poly_has_inv != 0);
    return b;
}

Error convertDistortion(const CameraInput& in, DistortionParams& d) noexcept {
    // Order 0 selects the default, so 0 becomes 2 while 1 to 3 pass through unchanged; negatives
    // and values above 3 are rejected before the model is looked at.
    if (in.poly_order < 0 || in.poly_order > 3) return Error::InvalidPolynomialOrder;
    const std::uint8_t order = in.poly_order == 0 ? 2 : static_cast<std::uint8_t>(in.poly_order);
    if (in.distortion_model < 0 || in.distortion_model > 5) return Error::InvalidDistortionModel;

    d = DistortionParams{};
    d.model = static_cast<DistortionModel>(in.distortion_model);
    // Both coefficient sets are built up front, but the switch stores only the one the model uses.
    const BrownConradyCoeffs bc{in.k1, in.k2, in.k3, in.p1, in.p2};
    const BrownConradyExtCoeffs bc_ext{in.k1, in.k2, in.k3, in.k4, in.k5, in.k6, in.p1, in.p2};
    // Models from Polynomial upward need at least one of the forward or inverse maps; either one
    // alone is accepted.
    if (d.model >= DistortionModel::Polynomial && in.poly_has_forward == 0 && in.poly_has_inv == 0) {
        return Error::MissingPolynomialMap;
    }
    switch (d.model) {
        case DistortionModel::None: break;
        case DistortionModel::BrownConrady: d.bc = bc; break;
        case DistortionModel::BrownConradyExt: d.bc_ext = bc_ext; break;
        case DistortionModel::Polynomial: d.poly = copyPolynomialBlock(in, order); break;
        case DistortionModel::BrownConradyPolynomial:
            d.bc_poly = {bc, copyPolynomialBlock(in, order)};
            break;
        case DistortionModel::BrownConradyExtPolynomial:
            d.bc_ext_poly = {bc_ext, copyPolynomialBlock(in, order)};
            break;
    }
    return Error::None;
}

Error convertPsf(const CameraInput& in, PsfParams& p) noexcept {
    p = PsfParams{};
    switch (in.psf_type) {
        case 0:
            // The box PSF takes no caller values; its single parameter is fixed at 0.5.
            p.box = {0.5};
            p.kind = PsfType::PixelBox;
            return Error::None;
        case 1:
            // The flag is narrowed to uint8 below, so only 0 and 1 are accepted here.
            if (in.psf_separable != 0 && in.psf_separable != 1) return Error::InvalidSeparablePSF;
            // The isotropic Gaussian uses only sigma_x; psf_sigma_y and psf_angle are ignored for
            // this kind.
            p.gauss = {in.psf_sigma_x, in.psf_radius, static_cast<std::uint8_t>(in.psf_separable)};
            p.kind = PsfType::Gaussian;
            return Error::None;
        case 2:
            if (in.psf_separable != 0 && in.psf_separable != 1) return Error::InvalidSeparablePSF;
            p.aniso = {in.psf_sigma_x, in.psf_sigma_y, in.psf_angle, in.psf_radius,
                       static_cast<std::uint8_t>(in.psf_separable)};
            p.kind = PsfType::AnisotropicGaussian;
            return Error::None;
        default: return Error::InvalidPsfType;
    }
}

}  // namespace

Error convertCameraInput(const CameraInput& in, Camera& out) noexcept {
    Camera c{};
    c.pixels_x = in.pixels_x;
    c.pixels_y = in.pixels_y;
    c.pixel_size_x = in.pixel_size_x_m;
    c.pixel_size_y = in.pixel_size_y_m;
    c.pos = {in.pos_x_m, in.pos_y_m, in.pos_z_m};
    c.alpha = in.rot_alpha_z;
    c.beta = in.rot_beta_y;
    c.gamma = in.rot_gamma_x;
    c.roi_cent = {in.roi_cent_x_m, in.roi_cent_y_m, in.roi_cent_z_m};
    c.focal_length = in.focal_length_m;
    c.sub_sample = in.sub_sample;
    // The matrix is derived from the three stored angles, passed in alpha (z), beta (y), gamma (x)
    // order.
    c.rot = rotationFromZyx(c.alpha, c.beta, c.gamma);

    // MAVOK_TRY returns the first failing error at once, so the coord_sys and subpx_center_map
    // checks run only after distortion and PSF have converted.
    MAVOK_TRY(convertDistortion(in, c.distortion));
    MAVOK_TRY(convertPsf(in, c.psf));
    if (in.coord_sys != 0 && in.coord_sys != 1) return Error::InvalidCoordSys;
    c.coord_sys = static_cast<std::uint8_t>(in.coord_sys);
    if (in.subpx_center_map < 0 || in.subpx_center_map > 2) return Error::InvalidSubPixelCenterMap;
    c.subpx_center_map = static_cast<std::uint8_t>(in.subpx_center_map);

    out = c;
    return Error::None;
}

}  // namespace mavok
