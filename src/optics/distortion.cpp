/*
 * Decides whether a camera's distortion block has any effect, and moves an ideal normalised point
 * to where the lens images it. distortPoint applies the radial Brown-Conrady step first, plain or
 * rational, and then the polynomial step. The polynomial step evaluates the forward map directly;
 * with only the inverse map present, it solves that map by Newton iteration from
 * inverse_distortion.
 */
#include "optics/distortion.h"

#include "optics/inverse_distortion.h"
#include "optics/polynomial_terms.h"

namespace mavok {

bool lensModelActive(const DistortionParams& d) noexcept {
    // Only the low three bits of the model are read; values that match no listed case fall to the
    // default and count as active.
    const auto model = static_cast<DistortionModel>(static_cast<std::uint8_t>(d.model) & 7u);
    const PolynomialBlock* poly = polynomialBlock(d);
    const bool maps = poly != nullptr && (poly->poly_has_forward != 0 || poly->poly_has_inv != 0);
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    const bool coefficients = k.k1 != 0.0 || k.k2 != 0.0 || k.k3 != 0.0 || k.k4 != 0.0 || k.k5 != 0.0 ||
                              k.k6 != 0.0 || k.p1 != 0.0 || k.p2 != 0.0;
    switch (model) {
        case DistortionModel::None: return false;
        case DistortionModel::Polynomial: return maps;
        case DistortionModel::BrownConradyPolynomial:
        case DistortionModel::BrownConradyExtPolynomial: return maps || coefficients;
        default: return true;
    }
}

Point2 applyPolynomialMap(const PolynomialMap& m, double x, double y) noexcept {
    // withTermCount turns the runtime order into a compile-time term count, so the inline
    // per-count routine is chosen once per call.
    return detail::withTermCount(m.order, [&](auto terms) { return applyPolynomialMapOf<terms>(m, x, y); });
}

namespace {

template <bool kRational>
Point2 distortRadial(const BrownConradyExtCoeffs& k, double x, double y) noexcept {
    const double r2 = x * x + y * y;
    const double r4 = r2 * r2;
    const double r6 = r2 * r4;
    double radial = 1.0 + k.k1 * r2 + k.k2 * r4 + k.k3 * r6;
    // A zero denominator yields infinities or NaN, which pass through unchecked.
    if constexpr (kRational) radial = radial / (1.0 + k.k4 * r2 + k.k5 * r4 + k.k6 * r6);
    // Tangential terms are added after radial scaling: x=0.1, y=0, p2=0.01 adds
    // 0.01*(0.01+0.02)=0.0003 to x.
    return {x * radial + 2.0 * k.p1 * x * y + k.p2 * (r2 + 2.0 * x * x),
            y * radial + k.p1 * (r2 + 2.0 * y * y) + 2.0 * k.p2 * x * y};
}

Error distortPolynomial(const PolynomialBlock& b, Point2 p, Point2& out) noexcept {
    if (b.poly_has_forward != 0) {
        out = applyPolynomialMap(b.poly_forward, p.x, p.y);
        return Error::None;
    }
    if (b.poly_has_inv == 0) {  // no map: the step is the identity
        out = p;
        return Error::None;
    }
    // Distorting through an inverse-only block means solving inverse(q)=p for q.
    const InverseResult r = invertDistortionPolynomial(b.poly_inv, p.x, p.y);
    out = {r.x, r.y};
    return r.error;
}

}  // namespace

Error distortPoint(const DistortionParams& d, double x, double y, Point2& out) noexcept {
    switch (d.model) {
        case DistortionModel::None: out = {x, y}; return Error::None;
        case DistortionModel::BrownConrady: out = distortRadial<false>(radialCoefficients(d), x, y); return Error::None;
        case DistortionModel::BrownConradyExt: out = distortRadial<true>(d.bc_ext, x, y); return Error::None;
        case DistortionModel::Polynomial: return distortPolynomial(d.poly, {x, y}, out);
        case DistortionModel::BrownConradyPolynomial:
            // Radial before polynomial, mirroring the inverse, which undoes polynomial first.
            return distortPolynomial(d.bc_poly.poly, distortRadial<false>(radialCoefficients(d), x, y), out);
        case DistortionModel::BrownConradyExtPolynomial:
            return distortPolynomial(d.bc_ext_poly.poly, distortRadial<true>(d.bc_ext_poly.radial, x, y), out);
    }
    // A model value outside every case leaves the point unchanged.
    out = {x, y};
    return Error::None;
}

}  // namespace mavok
