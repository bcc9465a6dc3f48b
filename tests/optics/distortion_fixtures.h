// Distortion blocks of every model, shared by the optics tests.
#pragma once

#include <string>
#include <vector>

#include "core/camera.h"
#include "optics/pose.h"

namespace mavok::test {

inline PolynomialMap polyMap(std::uint8_t order, std::initializer_list<double> u, std::initializer_list<double> v) {
    PolynomialMap m{};
    m.order = order;
    int i = 0;
    for (double c : u) m.u[i++] = c;
    i = 0;
    for (double c : v) m.v[i++] = c;
    return m;
}

// A mild third-order map and a second-order map close to its inverse.
inline PolynomialMap mildForwardMap() {
    return polyMap(3, {0.001, 0.02, -0.01, 0.03, -0.02, 0.01, 0.05, -0.01, 0.02, 0.01},
                   {-0.002, 0.01, 0.015, -0.01, 0.02, 0.03, 0.01, 0.04, -0.02, 0.03});
}
inline PolynomialMap mildInverseMap() {
    return polyMap(2, {-0.001, -0.02, 0.01, -0.03, 0.02, -0.01}, {0.002, -0.01, -0.015, 0.01, -0.02, -0.03});
}

inline PolynomialBlock polyBlock(bool forward, bool inverse) {
    PolynomialBlock b{};
    b.poly_forward = forward ? mildForwardMap() : polyMap(3, {}, {});
    b.poly_has_forward = forward ? 1 : 0;
    b.poly_inv = inverse ? mildInverseMap() : polyMap(3, {}, {});
    b.poly_has_inv = inverse ? 1 : 0;
    return b;
}

inline const BrownConradyCoeffs kBc{-0.12, 0.03, -0.004, 0.001, -0.0015};
inline const BrownConradyExtCoeffs kBcExt{0.08, -0.02, 0.003, 0.05, -0.01, 0.002, -0.0012, 0.0008};

struct NamedDistortion {
    std::string name;
    DistortionParams d;
};

// One active block per model and map combination that can be inverted and
// re-distorted consistently (a single map per block).
inline std::vector<NamedDistortion> activeDistortions() {
    std::vector<NamedDistortion> out;
    DistortionParams d{};
    d.model = DistortionModel::BrownConrady;
    d.bc = kBc;
    out.push_back({"brown_conrady", d});
    d = {};
    d.model = DistortionModel::BrownConradyExt;
    d.bc_ext = kBcExt;
    out.push_back({"brown_conrady_ext", d});
    for (bool fwd : {true, false}) {
        const char* which = fwd ? " forward map" : " inverse map";
        d = {};
        d.model = DistortionModel::Polynomial;
        d.poly = polyBlock(fwd, !fwd);
        out.push_back({std::string("polynomial") + which, d});
        d = {};
        d.model = DistortionModel::BrownConradyPolynomial;
        d.bc_poly = {kBc, polyBlock(fwd, !fwd)};
        out.push_back({std::string("brown_conrady_polynomial") + which, d});
        d = {};
        d.model = DistortionModel::BrownConradyExtPolynomial;
        d.bc_ext_poly = {kBcExt, polyBlock(fwd, !fwd)};
        out.push_back({std::string("brown_conrady_ext_polynomial") + which, d});
    }
    return out;
}

// A 21 x 13 pixel camera with the lens d, a Gaussian blur of radius 1.5
// (a halo of 2 pixels), sub-sampling s and centre map mode centre_map.
inline Camera lensCamera(std::uint32_t s, const DistortionParams& d, double focal, std::uint8_t centre_map) {
    Camera c{};
    c.pixel_size_x = c.pixel_size_y = 1e-5;
    c.rot = rotationFromZyx(0, 0, 0);
    c.roi_cent = {0, 0, -1};
    c.focal_length = focal;
    c.psf.kind = PsfType::Gaussian;
    c.psf.gauss = {0.6, 1.5, 1};
    c.pixels_x = 21;
    c.pixels_y = 13;
    c.sub_sample = s;
    c.subpx_center_map = centre_map;
    c.distortion = d;
    return c;
}

}  // namespace mavok::test
