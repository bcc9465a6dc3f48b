#include "optics/inverse_distortion.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "optics/polynomial_terms.h"

namespace mavok {
namespace {

// The residual F = distort(p) - target and its Jacobian [[jxx, jxy], [jyx, jyy]].
struct NewtonEval {
    double fx, fy, jxx, jxy, jyx, jyy;
};

// Brown-Conrady; kRational adds the denominator 1 + k4 r^2 + k5 r^4 + k6 r^6
// (the plain model keeps it at exactly 1).
template <bool kRational>
struct RadialResidual {
    BrownConradyExtCoeffs k;

    NewtonEval operator()(double x, double y, double tx, double ty) const noexcept {
        const double r2 = x * x + y * y;
        const double r4 = r2 * r2;
        const double r6 = r2 * r4;
        const double num = 1.0 + k.k1 * r2 + k.k2 * r4 + k.k3 * r6;
        const double dnum = k.k1 + 2.0 * k.k2 * r2 + 3.0 * k.k3 * r4;
        double radial = num, dradial = dnum;  // R and dR/d(r^2)
        if constexpr (kRational) {
            const double den = 1.0 + k.k4 * r2 + k.k5 * r4 + k.k6 * r6;
            const double dden = k.k4 + 2.0 * k.k5 * r2 + 3.0 * k.k6 * r4;
            radial = num / den;
            dradial = (dnum * den - dden * num) / (den * den);
        }
        NewtonEval e;
        e.fx = x * radial + 2.0 * k.p1 * x * y + k.p2 * (r2 + 2.0 * x * x) - tx;
        e.fy = y * radial + k.p1 * (r2 + 2.0 * y * y) + 2.0 * k.p2 * x * y - ty;
        e.jxx = radial + 2.0 * dradial * x * x + 2.0 * k.p1 * y + 6.0 * k.p2 * x;
        e.jyy = radial + 2.0 * dradial * y * y + 6.0 * k.p1 * y + 2.0 * k.p2 * x;
        e.jxy = 2.0 * dradial * x * y + 2.0 * k.p1 * x + 2.0 * k.p2 * y;
        e.jyx = e.jxy;
        return e;
    }
};

// p + c(p) for a polynomial map's additive correction c.
struct PolynomialResidual {
    const PolynomialMap* map;
    int terms;

    explicit PolynomialResidual(const PolynomialMap& m) noexcept : map(&m), terms(polynomialTermCount(m.order)) {}

    NewtonEval operator()(double x, double y, double tx, double ty) const noexcept {
        double mono[10], ddx[10], ddy[10];
        detail::polynomialMonomials(x, y, mono);
        detail::polynomialDerivatives(x, y, ddx, ddy);
        double cu = 0.0, cv = 0.0, ux = 0.0, uy = 0.0, vx = 0.0, vy = 0.0;
        for (int i = 0; i < terms; ++i) {
            cu += map->u[i] * mono[i];
            cv += map->v[i] * mono[i];
            ux += map->u[i] * ddx[i];
            uy += map->u[i] * ddy[i];
            vx += map->v[i] * ddx[i];
            vy += map->v[i] * ddy[i];
        }
        return {x + cu - tx, y + cv - ty, 1.0 + ux, uy, vx, 1.0 + vy};
    }
};

// The Newton step -J^-1 F.
inline void newtonStep(const NewtonEval& e, double det, double& dx, double& dy) noexcept {
    dx = (e.jxy * e.fy - e.jyy * e.fx) / det;
    dy = (e.jyx * e.fx - e.jxx * e.fy) / det;
}

// The largest magnitude, a NaN component giving way to the other one.
inline bool belowTolerance(double a, double b) noexcept {
    return std::fmax(std::abs(a), std::abs(b)) < kInverseTolerance;
}

// One point, started at the target. kFailAtOrigin: a failure reports (0, 0)
// instead of the last iterate.
template <bool kFailAtOrigin, class Residual>
InverseResult newtonScalar(const Residual& f, double tx, double ty) noexcept {
    double x = tx, y = ty;
    const auto fail = [&](Error e) {
        return kFailAtOrigin ? InverseResult{0.0, 0.0, e} : InverseResult{x, y, e};
    };
    for (int step = 0; step < kInverseMaxSteps; ++step) {
        const NewtonEval e = f(x, y, tx, ty);
        if (belowTolerance(e.fx, e.fy)) return {x, y, Error::None};
        const double det = e.jxx * e.jyy - e.jxy * e.jyx;
        if (std::abs(det) < kInverseDetThreshold) return fail(Error::SingularJac);
        double dx, dy;
        newtonStep(e, det, dx, dy);
        x += dx;
        y += dy;
        if (belowTolerance(dx, dy)) return {x, y, Error::None};
    }
    return fail(Error::DistortionInvFailed);
}

InverseBatchResult failedBatch(Error e) noexcept { return {LaneF64{}, LaneF64{}, e}; }

// Eight lanes, each running the scalar scheme; the mask only decides which
// lanes move and when the loop ends. A lane leaves the active set when both
// residual components (or both step components) are below the tolerance; a
// NaN keeps it active.
template <class Residual>
InverseBatchResult newtonBatch(const Residual& f, const LaneF64& tx, const LaneF64& ty, const LaneMask& mask) noexcept {
    InverseBatchResult out{tx, ty, Error::None};
    // Lane flags as 0/1 words and every lane evaluated, so that the steps
    // run as vector code; inactive lanes keep their values by selection.
    std::array<std::uint64_t, kLanes> active;
    for (int l = 0; l < kLanes; ++l) active[l] = mask.active(l) ? 1 : 0;
    const auto any = [&] {
        std::uint64_t a = 0;
        for (int l = 0; l < kLanes; ++l) a |= active[l];
        return a != 0;
    };

    for (int step = 0; step < kInverseMaxSteps; ++step) {
        if (!any()) return out;
        LaneF64 fx, fy, jxx, jxy, jyx, jyy;
        for (int l = 0; l < kLanes; ++l) {
            const NewtonEval e = f(out.x[l], out.y[l], tx[l], ty[l]);
            fx[l] = e.fx;
            fy[l] = e.fy;
            jxx[l] = e.jxx;
            jxy[l] = e.jxy;
            jyx[l] = e.jyx;
            jyy[l] = e.jyy;
        }
        for (int l = 0; l < kLanes; ++l) {
            const bool converged = std::abs(fx[l]) < kInverseTolerance && std::abs(fy[l]) < kInverseTolerance;
            active[l] = active[l] & (converged ? 0u : 1u);
        }
        if (!any()) return out;

        LaneF64 det;
        std::uint64_t singular = 0;
        for (int l = 0; l < kLanes; ++l) {
            det[l] = jxx[l] * jyy[l] - jxy[l] * jyx[l];
            singular |= active[l] & (std::abs(det[l]) < kInverseDetThreshold ? 1u : 0u);
        }
        if (singular != 0) return failedBatch(Error::SingularJac);

        for (int l = 0; l < kLanes; ++l) {
            double dx, dy;
            newtonStep({fx[l], fy[l], jxx[l], jxy[l], jyx[l], jyy[l]}, active[l] != 0 ? det[l] : 1.0, dx, dy);
            out.x[l] = active[l] != 0 ? out.x[l] + dx : out.x[l];
            out.y[l] = active[l] != 0 ? out.y[l] + dy : out.y[l];
            const bool small = std::abs(dx) < kInverseTolerance && std::abs(dy) < kInverseTolerance;
            active[l] = active[l] & (small ? 0u : 1u);
        }
    }
    if (any()) return failedBatch(Error::DistortionInvFailed);
    return out;
}

// Undoes the polynomial step of a block at one point.
InverseResult invertPolynomialBlockPoint(const PolynomialBlock& b, double x, double y) noexcept {
    if (b.poly_has_inv != 0) {
        const Point2 p = applyPolynomialMap(b.poly_inv, x, y);
        return {p.x, p.y, Error::None};
    }
    if (b.poly_has_forward != 0) return invertDistortionPolynomial(b.poly_forward, x, y);
    return {0.0, 0.0, Error::MissingPolynomialMap};
}

}  // namespace

InverseResult invertDistortionRadial(const BrownConradyExtCoeffs& k, double x, double y) noexcept {
    return newtonScalar<false>(RadialResidual<true>{k}, x, y);
}

InverseResult invertDistortionPolynomial(const PolynomialMap& m, double x, double y) noexcept {
    return newtonScalar<true>(PolynomialResidual(m), x, y);
}

InverseResult invertDistortionPoint(const DistortionParams& d, double x, double y) noexcept {
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    switch (d.model) {
        case DistortionModel::None: return {x, y, Error::None};
        case DistortionModel::BrownConrady: return newtonScalar<false>(RadialResidual<false>{k}, x, y);
        case DistortionModel::BrownConradyExt: return invertDistortionRadial(k, x, y);
        case DistortionModel::Polynomial: return invertPolynomialBlockPoint(d.poly, x, y);
        case DistortionModel::BrownConradyPolynomial: {
            const InverseResult p = invertPolynomialBlockPoint(d.bc_poly.poly, x, y);
            if (failed(p.error)) return p;
            return newtonScalar<false>(RadialResidual<false>{k}, p.x, p.y);
        }
        case DistortionModel::BrownConradyExtPolynomial: {
            const InverseResult p = invertPolynomialBlockPoint(d.bc_ext_poly.poly, x, y);
            if (failed(p.error)) return p;
            return invertDistortionRadial(k, p.x, p.y);
        }
    }
    return {x, y, Error::None};
}

InverseBatchResult invertDistortionRadialBatch(const BrownConradyExtCoeffs& k, const LaneF64& x, const LaneF64& y,
                                               const LaneMask& mask) noexcept {
    return newtonBatch(RadialResidual<true>{k}, x, y, mask);
}

InverseBatchResult invertDistortionPolynomialBatch(const PolynomialBlock& b, const LaneF64& x, const LaneF64& y,
                                                   const LaneMask& mask) noexcept {
    if (b.poly_has_inv != 0) {
        InverseBatchResult out{x, y, Error::None};
        for (int l = 0; l < kLanes; ++l) {
            const Point2 p = applyPolynomialMap(b.poly_inv, x[l], y[l]);
            out.x[l] = p.x;
            out.y[l] = p.y;
        }
        return out;
    }
    if (b.poly_has_forward != 0) return newtonBatch(PolynomialResidual(b.poly_forward), x, y, mask);
    return failedBatch(Error::MissingPolynomialMap);
}

InverseBatchResult invertDistortionBatch(const NormalisedFrame& frame, const DistortionParams& d, const LaneF64& x,
                                         const LaneF64& y, const LaneMask& mask) noexcept {
    if (!lensModelActive(d)) return {x, y, Error::None};
    LaneF64 xn, yn;
    for (int l = 0; l < kLanes; ++l) {
        xn[l] = frame.toNormalisedX(x[l]);
        yn[l] = frame.toNormalisedY(y[l]);
    }
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    InverseBatchResult r{};
    switch (d.model) {
        case DistortionModel::BrownConrady: r = newtonBatch(RadialResidual<false>{k}, xn, yn, mask); break;
        case DistortionModel::BrownConradyExt: r = invertDistortionRadialBatch(k, xn, yn, mask); break;
        case DistortionModel::Polynomial: r = invertDistortionPolynomialBatch(d.poly, xn, yn, mask); break;
        case DistortionModel::BrownConradyPolynomial:
            r = invertDistortionPolynomialBatch(d.bc_poly.poly, xn, yn, mask);
            if (!failed(r.error)) r = newtonBatch(RadialResidual<false>{k}, r.x, r.y, mask);
            break;
        case DistortionModel::BrownConradyExtPolynomial:
            r = invertDistortionPolynomialBatch(d.bc_ext_poly.poly, xn, yn, mask);
            if (!failed(r.error)) r = invertDistortionRadialBatch(k, r.x, r.y, mask);
            break;
        default: r = {xn, yn, Error::None}; break;
    }
    if (failed(r.error)) return r;
    for (int l = 0; l < kLanes; ++l) {
        r.x[l] = frame.toPixelX(r.x[l]);
        r.y[l] = frame.toPixelY(r.y[l]);
    }
    return r;
}

}  // namespace mavok
