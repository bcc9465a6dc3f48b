/*
 * Copies a Camera into the caller's CameraInput field by field. fillDistortion and fillPsf handle
 * the parts that depend on the model and the PSF kind. Everything else comes from the
 * zero-initialized record.
 */
#include "camera_io/camera_record.h"

#include <algorithm>

namespace mavok {
namespace {

// All ten entries are copied, including those beyond the map's order.
void copyMap(const PolynomialMap& m, double (&u)[10], double (&v)[10]) noexcept {
    std::copy(m.u, m.u + 10, u);
    std::copy(m.v, m.v + 10, v);
}

void fillDistortion(const DistortionParams& d, CameraInput& in) noexcept {
    in.distortion_model = static_cast<std::int32_t>(d.model);
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    in.k1 = k.k1;
    in.k2 = k.k2;
    in.k3 = k.k3;
    in.k4 = k.k4;
    in.k5 = k.k5;
    in.k6 = k.k6;
    in.p1 = k.p1;
    in.p2 = k.p2;
    // The order starts at 2 and is overwritten by the forward map and then by the inverse map, so
    // when both are present the inverse map's order wins.
    in.poly_order = 2;
    const PolynomialBlock* poly = polynomialBlock(d);
    // Models without a polynomial block leave the flags and maps at the record's zeros.
    if (poly == nullptr) return;
    if (poly->poly_has_forward != 0) {
        in.poly_has_forward = 1;
        in.poly_order = poly->poly_forward.order;
        copyMap(poly->poly_forward, in.poly_forward_u, in.poly_forward_v);
    }
    if (poly->poly_has_inv != 0) {
        in.poly_has_inv = 1;
        in.poly_order = poly->poly_inv.order;
        copyMap(poly->poly_inv, in.poly_inv_u, in.poly_inv_v);
    }
}

void fillPsf(const PsfParams& p, CameraInput& in) noexcept {
    in.psf_type = static_cast<std::int32_t>(p.kind);
    switch (p.kind) {
        // Only the type and separable are set for a pixel box; the box width is not copied.
        case PsfType::PixelBox: in.psf_separable = 1; break;
        case PsfType::Gaussian:
            in.psf_sigma_x = p.gauss.sigma;
            in.psf_radius = p.gauss.radius;
            // Only bit 0 of separable is passed on.
            in.psf_separable = p.gauss.separable & 1;
            break;
        case PsfType::AnisotropicGaussian:
            in.psf_sigma_x = p.aniso.sigma_x;
            in.psf_sigma_y = p.aniso.sigma_y;
            in.psf_angle = p.aniso.angle;
            in.psf_radius = p.aniso.radius;
            in.psf_separable = p.aniso.separable & 1;
            break;
    }
}

}  // namespace

CameraInput cameraInputFromCamera(const Camera& c) noexcept {
    CameraInput in{};
    in.pixels_x = c.pixels_x;
    in.pixels_y = c.pixels_y;
    in.pixel_size_x_m = c.pixel_size_x;
    in.pixel_size_y_m = c.pixel_size_y;
    in.pos_x_m = c.pos[0];
    in.pos_y_m = c.pos[1];
    in.pos_z_m = c.pos[2];
    in.rot_alpha_z = c.alpha;
    in.rot_beta_y = c.beta;
    in.rot_gamma_x = c.gamma;
    in.roi_cent_x_m = c.roi_cent[0];
    in.roi_cent_y_m = c.roi_cent[1];
    in.roi_cent_z_m = c.roi_cent[2];
    in.focal_length_m = c.focal_length;
    in.sub_sample = c.sub_sample;
    fillDistortion(c.distortion, in);
    fillPsf(c.psf, in);
    in.coord_sys = c.coord_sys & 1;
    // coord_sys keeps one bit and subpx_center_map keeps two.
    in.subpx_center_map = c.subpx_center_map & 3;
    return in;
}

}  // namespace mavok
