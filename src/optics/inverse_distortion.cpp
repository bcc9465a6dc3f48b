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

// p + c(p) for the additive correction c of a map of kTerms terms.
template <int kTerms>
struct PolynomialResidual {
    const PolynomialMap* map;

    MAVOK_LANE_INLINE NewtonEval operator()(double x, double y, double tx, double ty) const noexcept {
        double mono[10], ddx[10], ddy[10];
        detail::polynomialMonomials(x, y, mono);
        detail::polynomialDerivatives(x, y, ddx, ddy);
        double cu, cv, ux, vx, uy, vy;
        detail::polynomialCorrection<kTerms>(map->u, map->v, mono, cu, cv);
        detail::polynomialCorrection<kTerms>(map->u, map->v, ddx, ux, vx);
        detail::polynomialCorrection<kTerms>(map->u, map->v, ddy, uy, vy);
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

// Groups of eight lanes side by side: each group is one batch of the
// eight-lane inverse, with its own outcome; solving several at once gives
// the processor independent work while one group's divisions are under way.
template <int kGroups>
using WideF64 = std::array<double, kGroups * kLanes>;
template <int kGroups>
using WideFlags = std::array<std::int64_t, kGroups * kLanes>;

// The points of some groups, in place, with their lanes' active flags and
// each group's outcome.
template <int kGroups>
struct GroupPoints {
    WideF64<kGroups> x, y;
    WideFlags<kGroups> active;
    std::array<Error, kGroups> error;
};

template <int kGroups>
bool anyFlag(const WideFlags<kGroups>& f) noexcept {
    std::int64_t a = 0;
    for (const std::int64_t v : f) a |= v;
    return a != 0;
}

// Lane bits of group g.
template <int kGroups>
std::uint8_t groupBits(const WideFlags<kGroups>& f, int g) noexcept {
    LaneFlags part;
    std::copy_n(f.begin() + g * kLanes, kLanes, part.begin());
    return laneBits(part);
}

template <int kGroups>
void clearGroup(WideFlags<kGroups>& f, int g) noexcept {
    std::fill_n(f.begin() + g * kLanes, kLanes, std::int64_t{0});
}

// Every lane runs the scalar scheme from its target, the point it holds (the
// solution replaces it), the active flags deciding which lanes move and
// when a group ends. A lane leaves the
// active set when both residual components (or both step components) are
// below the tolerance; a NaN keeps it active. A group fails as a whole
// (SingularJac) when one of its active lanes meets a singular Jacobian, or
// (DistortionInvFailed) when one is still active after the last step; its
// coordinates are then unspecified. Every lane is evaluated and stepped and
// lane flags (all-ones or zero words) select what an active lane keeps, so
// that every lane loop runs as vector code at each processor level (the
// residual inlines into the first).
template <int kGroups, class Residual>
void newtonGroups(const Residual& f, GroupPoints<kGroups>& p) noexcept {
    constexpr int kWidth = kGroups * kLanes;
    const WideF64<kGroups> tx = p.x, ty = p.y;
    WideF64<kGroups>& x = p.x;
    WideF64<kGroups>& y = p.y;
    WideFlags<kGroups> active = p.active;
    std::array<Error, kGroups>& error = p.error;
    error.fill(Error::None);
    for (int step = 0; step < kInverseMaxSteps; ++step) {
        if (!anyFlag<kGroups>(active)) return;
        WideF64<kGroups> fx, fy, jxx, jxy, jyx, jyy;
        for (int l = 0; l < kWidth; ++l) {
            const NewtonEval e = f(x[l], y[l], tx[l], ty[l]);
            fx[l] = e.fx;
            fy[l] = e.fy;
            jxx[l] = e.jxx;
            jxy[l] = e.jxy;
            jyx[l] = e.jyx;
            jyy[l] = e.jyy;
        }
        WideFlags<kGroups> singular;
        WideF64<kGroups> det;
        for (int l = 0; l < kWidth; ++l) {
            const bool converged = (std::abs(fx[l]) < kInverseTolerance) & (std::abs(fy[l]) < kInverseTolerance);
            active[l] &= laneFlag(!converged);
            det[l] = jxx[l] * jyy[l] - jxy[l] * jyx[l];
            singular[l] = active[l] & laneFlag(std::abs(det[l]) < kInverseDetThreshold);
        }
        if (anyFlag<kGroups>(singular)) {
            for (int g = 0; g < kGroups; ++g) {
                if (groupBits<kGroups>(singular, g) == 0) continue;
                error[g] = Error::SingularJac;
                clearGroup<kGroups>(active, g);
            }
        }
        if (!anyFlag<kGroups>(active)) return;

        for (int l = 0; l < kWidth; ++l) {
            double dx, dy;
            newtonStep({fx[l], fy[l], jxx[l], jxy[l], jyx[l], jyy[l]}, laneSelect(active[l], det[l], 1.0), dx, dy);
            x[l] = laneSelect(active[l], x[l] + dx, x[l]);
            y[l] = laneSelect(active[l], y[l] + dy, y[l]);
            const bool small = (std::abs(dx) < kInverseTolerance) & (std::abs(dy) < kInverseTolerance);
            active[l] &= laneFlag(!small);
        }
    }
    for (int g = 0; g < kGroups; ++g)
        if (groupBits<kGroups>(active, g) != 0) error[g] = Error::DistortionInvFailed;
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


// The inverses of the models' steps on groups of normalised points, in
// place: the points hold the targets and receive the solutions; a group
// whose error is set holds unspecified points. Each group gives what the
// batch inverse above gives for its eight lanes.
template <bool kRational>
struct RadialInverse {
    BrownConradyExtCoeffs k;

    template <int kGroups>
    void operator()(GroupPoints<kGroups>& p) const noexcept {
        newtonGroups<kGroups>(RadialResidual<kRational>{k}, p);
    }
};

// poly_inv evaluated on every lane when present, else poly_forward
// inverted on the active lanes, else MissingPolynomialMap.
struct PolynomialInverse {
    const PolynomialBlock* block;

    template <int kGroups>
    void operator()(GroupPoints<kGroups>& p) const noexcept {
        p.error.fill(Error::None);
        if (block->poly_has_inv != 0) {
            const PolynomialMap m = block->poly_inv;  // a copy that the points' stores cannot alias
            detail::withTermCount(m.order, [&](auto terms) {
                for (std::size_t l = 0; l < p.x.size(); ++l) {
                    const Point2 q = applyPolynomialMapOf<terms>(m, p.x[l], p.y[l]);
                    p.x[l] = q.x;
                    p.y[l] = q.y;
                }
            });
        } else if (block->poly_has_forward != 0) {
            const PolynomialMap& m = block->poly_forward;
            detail::withTermCount(m.order,
                                  [&](auto terms) { newtonGroups<kGroups>(PolynomialResidual<terms>{&m}, p); });
        } else {
            p.error.fill(Error::MissingPolynomialMap);
        }
    }
};

// The polynomial step undone first, then (for the groups it left) the
// radial one.
template <class Radial>
struct PolynomialThenRadial {
    PolynomialInverse poly;
    Radial radial;

    template <int kGroups>
    void operator()(GroupPoints<kGroups>& p) const noexcept {
        poly(p);
        const std::array<Error, kGroups> first = p.error;
        const WideFlags<kGroups> active = p.active;
        for (int g = 0; g < kGroups; ++g)
            if (failed(first[g])) clearGroup<kGroups>(p.active, g);
        radial(p);
        p.active = active;
        for (int g = 0; g < kGroups; ++g)
            if (failed(first[g])) p.error[g] = first[g];
    }
};

struct NoInverse {
    template <int kGroups>
    void operator()(GroupPoints<kGroups>& p) const noexcept {
        p.error.fill(Error::None);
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

// One batch of eight lanes: the points and flags of a batch's lanes.
GroupPoints<1> batchPoints(const LaneF64& x, const LaneF64& y, const LaneMask& mask) noexcept {
    GroupPoints<1> p{x, y, {}, {}};
    for (int l = 0; l < kLanes; ++l) p.active[l] = laneFlag(mask.active(l));
    return p;
}

// A batch's result: the coordinates 0 on failure.
InverseBatchResult batchResult(const GroupPoints<1>& p) noexcept {
    return failed(p.error[0]) ? failedBatch(p.error[0]) : InverseBatchResult{p.x, p.y, Error::None};
}

// Groups in pixel coordinates through a model's inverse, in place.
template <int kGroups, class Inverse>
void inPixels(const NormalisedFrame& camera, const Inverse& inverse, GroupPoints<kGroups>& p) noexcept {
    const NormalisedFrame frame = camera;  // a copy that the points' stores cannot alias
    for (std::size_t l = 0; l < p.x.size(); ++l) {
        p.x[l] = frame.toNormalisedX(p.x[l]);
        p.y[l] = frame.toNormalisedY(p.y[l]);
    }
    inverse(p);
    for (std::size_t l = 0; l < p.x.size(); ++l) {
        p.x[l] = frame.toPixelX(p.x[l]);
        p.y[l] = frame.toPixelY(p.y[l]);
    }
}

// Batches solved side by side by invertDistortionPoints.
constexpr int kPointGroups = 4;

// Points through a model's inverse, in place, in batches of eight from the
// first (the lanes past the end repeat the last point, inactive),
// kPointGroups batches at a time.
template <class Inverse>
Error invertPoints(const NormalisedFrame& frame, const Inverse& inverse, std::int64_t n, double* xs, double* ys,
                   std::int64_t& failed_at) noexcept {
    constexpr std::int64_t kWidth = kPointGroups * kLanes;
    for (std::int64_t k0 = 0; k0 < n; k0 += kWidth) {
        const std::int64_t m = std::min(n - k0, kWidth);
        GroupPoints<kPointGroups> p;
        if (m == kWidth) {  // the common case as plain vector copies
            std::copy_n(xs + k0, kWidth, p.x.begin());
            std::copy_n(ys + k0, kWidth, p.y.begin());
            p.active.fill(laneFlag(true));
        } else {
            for (std::int64_t l = 0; l < kWidth; ++l) {
                const std::int64_t at = k0 + std::min(l, m - 1);
                p.x[l] = xs[at];
                p.y[l] = ys[at];
                p.active[l] = laneFlag(l < m);
            }
        }
        inPixels<kPointGroups>(frame, inverse, p);
        // The batches in order: the first failing one ends the run.
        std::int64_t good = m;
        Error e = Error::None;
        for (int g = 0; g * kLanes < m; ++g) {
            if (failed(p.error[g])) {
                good = g * kLanes;
                e = p.error[g];
                break;
            }
        }
        if (good == kWidth) {
            std::copy_n(p.x.begin(), kWidth, xs + k0);
            std::copy_n(p.y.begin(), kWidth, ys + k0);
        } else {
            std::copy_n(p.x.begin(), good, xs + k0);
            std::copy_n(p.y.begin(), good, ys + k0);
        }
        if (failed(e)) {
            failed_at = k0 + good;
            return e;
        }
    }
    return Error::None;
}

}  // namespace

InverseResult invertDistortionRadial(const BrownConradyExtCoeffs& k, double x, double y) noexcept {
    return newtonScalar<false>(RadialResidual<true>{k}, x, y);
}

InverseResult invertDistortionPolynomial(const PolynomialMap& m, double x, double y) noexcept {
    return detail::withTermCount(m.order,
                                 [&](auto terms) { return newtonScalar<true>(PolynomialResidual<terms>{&m}, x, y); });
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
    GroupPoints<1> p = batchPoints(x, y, mask);
    RadialInverse<true>{k}(p);
    return batchResult(p);
}

InverseBatchResult invertDistortionPolynomialBatch(const PolynomialBlock& b, const LaneF64& x, const LaneF64& y,
                                                   const LaneMask& mask) noexcept {
    GroupPoints<1> p = batchPoints(x, y, mask);
    PolynomialInverse{&b}(p);
    return batchResult(p);
}

InverseBatchResult invertDistortionBatch(const NormalisedFrame& frame, const DistortionParams& d, const LaneF64& x,
                                         const LaneF64& y, const LaneMask& mask) noexcept {
    if (!lensModelActive(d)) return {x, y, Error::None};
    GroupPoints<1> p = batchPoints(x, y, mask);
    withModelInverse(d, [&](const auto& inverse) { inPixels<1>(frame, inverse, p); });
    return batchResult(p);
}

Error invertDistortionPoints(const NormalisedFrame& frame, const DistortionParams& d, std::int64_t n, double* xs,
                             double* ys, std::int64_t& failed_at) noexcept {
    if (!lensModelActive(d)) return Error::None;
    return withModelInverse(d, [&](const auto& inverse) { return invertPoints(frame, inverse, n, xs, ys, failed_at); });
}

}  // namespace mavok
