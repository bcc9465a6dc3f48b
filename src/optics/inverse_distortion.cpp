#include "optics/inverse_distortion.h"

#include <algorithm>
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
// NaN keeps it active. Every lane is evaluated and stepped, and lane flags
// (all-ones or zero words) select what an active lane keeps, so that every
// lane loop runs as vector code at each processor level (the residual
// inlines into the first).
template <class Residual>
InverseBatchResult newtonBatch(const Residual& f, const LaneF64& tx, const LaneF64& ty, const LaneMask& mask) noexcept {
    InverseBatchResult out{tx, ty, Error::None};
    LaneFlags active;
    for (int l = 0; l < kLanes; ++l) active[l] = laneFlag(mask.active(l));

    for (int step = 0; step < kInverseMaxSteps; ++step) {
        if (laneBits(active) == 0) return out;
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
        LaneFlags singular;
        LaneF64 det;
        for (int l = 0; l < kLanes; ++l) {
            const bool converged = (std::abs(fx[l]) < kInverseTolerance) & (std::abs(fy[l]) < kInverseTolerance);
            active[l] &= laneFlag(!converged);
            det[l] = jxx[l] * jyy[l] - jxy[l] * jyx[l];
            singular[l] = active[l] & laneFlag(std::abs(det[l]) < kInverseDetThreshold);
        }
        if (laneBits(active) == 0) return out;
        if (laneBits(singular) != 0) return failedBatch(Error::SingularJac);

        for (int l = 0; l < kLanes; ++l) {
            double dx, dy;
            newtonStep({fx[l], fy[l], jxx[l], jxy[l], jyx[l], jyy[l]}, laneSelect(active[l], det[l], 1.0), dx, dy);
            out.x[l] = laneSelect(active[l], out.x[l] + dx, out.x[l]);
            out.y[l] = laneSelect(active[l], out.y[l] + dy, out.y[l]);
            const bool small = (std::abs(dx) < kInverseTolerance) & (std::abs(dy) < kInverseTolerance);
            active[l] &= laneFlag(!small);
        }
    }
    if (laneBits(active) != 0) return failedBatch(Error::DistortionInvFailed);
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

namespace {

// The inverses of the models' steps on eight lanes of normalised points.
template <bool kRational>
struct RadialInverse {
    BrownConradyExtCoeffs k;
    InverseBatchResult operator()(const LaneF64& x, const LaneF64& y, const LaneMask& mask) const noexcept {
        return newtonBatch(RadialResidual<kRational>{k}, x, y, mask);
    }
};

struct PolynomialInverse {
    const PolynomialBlock* block;
    InverseBatchResult operator()(const LaneF64& x, const LaneF64& y, const LaneMask& mask) const noexcept {
        return invertDistortionPolynomialBatch(*block, x, y, mask);
    }
};

// The polynomial step undone first, then the radial one.
template <class Radial>
struct PolynomialThenRadial {
    PolynomialInverse poly;
    Radial radial;
    InverseBatchResult operator()(const LaneF64& x, const LaneF64& y, const LaneMask& mask) const noexcept {
        const InverseBatchResult p = poly(x, y, mask);
        return failed(p.error) ? p : radial(p.x, p.y, mask);
    }
};

struct NoInverse {
    InverseBatchResult operator()(const LaneF64& x, const LaneF64& y, const LaneMask&) const noexcept {
        return {x, y, Error::None};
    }
};

// Calls body with the inverse of the camera's active model, picked once.
template <class Body>
auto withModelInverse(const DistortionParams& d, Body&& body) noexcept {
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    switch (d.model) {
        case DistortionModel::BrownConrady: return body(RadialInverse<false>{k});
        case DistortionModel::BrownConradyExt: return body(RadialInverse<true>{k});
        case DistortionModel::Polynomial: return body(PolynomialInverse{&d.poly});
        case DistortionModel::BrownConradyPolynomial:
            return body(PolynomialThenRadial<RadialInverse<false>>{{&d.bc_poly.poly}, {k}});
        case DistortionModel::BrownConradyExtPolynomial:
            return body(PolynomialThenRadial<RadialInverse<true>>{{&d.bc_ext_poly.poly}, {k}});
        default: return body(NoInverse{});
    }
}

// Eight lanes in pixel coordinates through a model's inverse.
template <class Inverse>
InverseBatchResult inPixels(const NormalisedFrame& frame, const Inverse& inverse, const LaneF64& x, const LaneF64& y,
                            const LaneMask& mask) noexcept {
    LaneF64 xn, yn;
    for (int l = 0; l < kLanes; ++l) {
        xn[l] = frame.toNormalisedX(x[l]);
        yn[l] = frame.toNormalisedY(y[l]);
    }
    InverseBatchResult r = inverse(xn, yn, mask);
    if (failed(r.error)) return r;
    for (int l = 0; l < kLanes; ++l) {
        r.x[l] = frame.toPixelX(r.x[l]);
        r.y[l] = frame.toPixelY(r.y[l]);
    }
    return r;
}

// One row through a model's inverse, batch by batch from its first point
// (the lanes past the row's end repeat its last point, masked off).
template <class Inverse>
Error invertRow(const NormalisedFrame& frame, const Inverse& inverse, double y, std::int64_t n, double* xs,
                double* ys, std::int64_t& failed_at) noexcept {
    LaneF64 yl;
    yl.fill(y);
    for (std::int64_t k0 = 0; k0 < n; k0 += kLanes) {
        const std::int64_t m = std::min<std::int64_t>(n - k0, kLanes);
        LaneF64 xl;
        LaneMask mask;
        for (int l = 0; l < kLanes; ++l) {
            xl[l] = xs[k0 + std::min<std::int64_t>(l, m - 1)];
            mask.word[l] = l < m ? 1 : 0;
        }
        const InverseBatchResult r = inPixels(frame, inverse, xl, yl, mask);
        if (failed(r.error)) {
            failed_at = k0;
            return r.error;
        }
        if (m == kLanes) {
            for (int l = 0; l < kLanes; ++l) {
                xs[k0 + l] = r.x[l];
                ys[k0 + l] = r.y[l];
            }
        } else {
            for (std::int64_t l = 0; l < m; ++l) {
                xs[k0 + l] = r.x[l];
                ys[k0 + l] = r.y[l];
            }
        }
    }
    return Error::None;
}

}  // namespace

InverseBatchResult invertDistortionBatch(const NormalisedFrame& frame, const DistortionParams& d, const LaneF64& x,
                                         const LaneF64& y, const LaneMask& mask) noexcept {
    if (!lensModelActive(d)) return {x, y, Error::None};
    return withModelInverse(d, [&](const auto& inverse) { return inPixels(frame, inverse, x, y, mask); });
}

Error invertDistortionRow(const NormalisedFrame& frame, const DistortionParams& d, double y, std::int64_t n,
                          double* xs, double* ys, std::int64_t& failed_at) noexcept {
    if (!lensModelActive(d)) {
        std::fill_n(ys, std::max<std::int64_t>(n, 0), y);
        return Error::None;
    }
    return withModelInverse(d, [&](const auto& inverse) { return invertRow(frame, inverse, y, n, xs, ys, failed_at); });
}

}  // namespace mavok
