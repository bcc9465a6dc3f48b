/*
 * Evaluates the builtin function shaders for a batch of kLanes samples, choosing the formula by
 * the builtin number and writing either one gray lane array or three RGB lane arrays. Each case
 * computes every lane through eachLane or a direct lane loop, reading its constants from the
 * matching member of the shader's parameter set. Numbers outside the enumeration take the Constant
 * branch. The file-local helpers hold the shared formulas, so the gray and RGB variants of a
 * builtin round identically.
 */
#include "raster/func_builtins.h"

#include <cmath>

#include "core/numeric.h"
#include "raster/poly_trig.h"

namespace mavok {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// min(x, 1) then max(., 0), where a NaN loses to the bound: NaN becomes 1.
double clampUnit(double x) noexcept {
    // Example: 1.5 gives 1 and -0.2 gives 0, so the result always lies in [0, 1].
    const double y = x < 1.0 ? x : 1.0;
    return y > 0.0 ? y : 0.0;
}

// This is (3 - 2t) t^2, mapping 0 to 0, 1 to 1 and 0.5 to (3 - 1) * 0.25 = 0.5; callers pass
// clampUnit output, so the result stays in [0, 1].
double smoothstep(double t) noexcept { return (3.0 - (t + t)) * (t * t); }

// c + cu u + cv v, grouped so the u term is added first; cu = 2, c = 1, cv = 3, u = 0.5, v = 1
// gives (1 + 1) + 3 = 5.
double linear(const MavokFuncColour3& k, double u, double v) noexcept { return ((k.cu * u) + k.c) + (k.cv * v); }

double quadratic(const MavokFuncColour6& k, double u, double v) noexcept {
    // Horner form of c + cu u + cuu u^2 + cv v + cuv u v + cvv v^2, with the v terms gathered into
    // one factor of v.
    return ((((k.cuu * u) + k.cu) * u) + k.c) + ((((k.cuv * u) + k.cv) + (k.cvv * v)) * v);
}

double ramp(const MavokFuncRamp& k, double w) noexcept { return (k.cw * w) + k.c; }

// (((h (cos(((u + phase_u) 2pi) / period_u) + 1)) (cos(...v...) + 1)) + base) - amp
double cosGrid(const FuncCosGridParams& g, double h, double u, double v) noexcept {
    // Each factor cos(...) + 1 lies in [0, 2], so h cu cv spans [0, 4h]; with h = amp / 2 the
    // result spans [base - amp, base + amp]. At u = -phase_u and v = -phase_v both factors are 2,
    // giving base + amp.
    const double cu = std::cos(((u + g.phase_u) * kTwoPi) / g.period_u) + 1.0;
    const double cv = std::cos(((v + g.phase_v) * kTwoPi) / g.period_v) + 1.0;
    return (((h * cu) * cv) + g.base) - g.amp;
}

template <class F>
void eachLane(LaneF64& out, F&& f) noexcept {
    // f receives the lane index, so one lambda can read any of the input lanes.
    for (int k = 0; k < kLanes; ++k) out[k] = f(k);
}

}  // namespace

bool checkerEven(double u, double v) noexcept {
    // Floor first so negative coordinates fall in the right cell: u = 1.5, v = -0.5 gives 1 + (-1)
    // = 0, an even cell, whereas truncation alone would give 1.
    const std::int64_t fu = truncToI64(std::floor(u));
    const std::int64_t fv = truncToI64(std::floor(v));
    // In two's complement, & 1 gives the parity of negative sums too.
    return (wrapAdd(fu, fv) & 1) == 0;
}

void funcGrayRaw(const FuncShaderParams& p, std::uint8_t builtin, const FuncLanes& in, LaneF64& raw) noexcept {
    const FuncParamSet& set = p.set;
    const LaneF64 &u = in.u, &v = in.v;
    switch (static_cast<FuncBuiltin>(builtin)) {
        case FuncBuiltin::Linear:
            eachLane(raw, [&](int k) { return linear(set.linear.gray, u[k], v[k]); });
            return;
        case FuncBuiltin::Quadratic:
            eachLane(raw, [&](int k) { return quadratic(set.quadratic.gray, u[k], v[k]); });
            return;
        case FuncBuiltin::Sine: {
            const FuncSineParams& s = set.sine;
            eachLane(raw, [&](int k) {
                // amp_sin sin(freq_u u) + offset + amp_cos cos(freq_v v), one value per lane.
                return ((s.gray_amp_sin * std::sin(s.gray_freq_u * u[k])) + s.gray_offset) +
                       (std::cos(s.gray_freq_v * v[k]) * s.gray_amp_cos);
            });
            return;
        }
        case FuncBuiltin::SinePoly: {
            const FuncSineParams& s = set.sine;
            eachLane(raw, [&](int k) {
                return ((polySin(s.gray_freq_u * u[k]) * s.gray_amp_sin) + s.gray_offset) +
                       (polyCos(s.gray_freq_v * v[k]) * s.gray_amp_cos);
            });
            return;
        }
        case FuncBuiltin::Checker: {
            const FuncCheckerSet& c = set.checker;
            eachLane(raw, [&](int k) { return checkerEven(u[k], v[k]) ? c.gray_even : c.gray_odd; });
            return;
        }
        case FuncBuiltin::SoftCells: {
            // The frequency is formed once per batch; with cells = 1 and u = v = 0.5 both sines
            // are 1, so a = b = 1 and the lane gets smoothstep(1) = 1.
            const double f = kPi * set.soft_cells.cells;
            eachLane(raw, [&](int k) {
                const double a = (0.5 * std::sin(f * u[k])) + 0.5;
                const double b = (0.5 * std::sin(f * v[k])) + 0.5;
                return smoothstep(clampUnit(a * b));
            });
            return;
        }
        case FuncBuiltin::NormalRamp:
            // Only the normal weight is read; with w = 1 the value is c + cw.
            eachLane(raw, [&](int k) { return ramp(set.normal_ramp.gray, in.w[k]); });
            return;
        case FuncBuiltin::CosGrid: {
            // The half amplitude is computed once and shared by every lane.
            const double h = 0.5 * set.cos_grid.amp;
            eachLane(raw, [&](int k) { return cosGrid(set.cos_grid, h, u[k], v[k]); });
            return;
        }
        case FuncBuiltin::Constant:
        default: eachLane(raw, [&](int) { return set.constant.gray; }); return;
    }
}

void funcRgbRaw(const FuncShaderParams& p, std::uint8_t builtin, const FuncLanes& in,
                std::array<LaneF64, 3>& rgb) noexcept {
    const FuncParamSet& set = p.set;
    const LaneF64 &u = in.u, &v = in.v;
    LaneF64 &r = rgb[0], &g = rgb[1], &b = rgb[2];
    switch (static_cast<FuncBuiltin>(builtin)) {
        case FuncBuiltin::Linear: {
            const FuncLinearParams& l = set.linear;
            eachLane(r, [&](int k) { return linear(l.r, u[k], v[k]); });
            eachLane(g, [&](int k) { return linear(l.g, u[k], v[k]); });
            eachLane(b, [&](int k) { return linear(l.b, u[k], v[k]); });
            return;
        }
        case FuncBuiltin::Quadratic: {
            const FuncQuadraticParams& q = set.quadratic;
            eachLane(r, [&](int k) { return quadratic(q.r, u[k], v[k]); });
            eachLane(g, [&](int k) { return quadratic(q.g, u[k], v[k]); });
            eachLane(b, [&](int k) { return quadratic(q.b, u[k], v[k]); });
            return;
        }
        case FuncBuiltin::Sine: {
            const FuncSineParams& s = set.sine;
            eachLane(r, [&](int k) { return (s.amp_r * std::sin(s.freq_r * u[k])) + s.offset_r; });
            eachLane(g, [&](int k) { return (s.amp_g * std::cos(s.freq_g * v[k])) + s.offset_g; });
            // Blue follows the diagonal u + v, so it varies along both axes.
            eachLane(b, [&](int k) { return (s.amp_b * std::sin(s.freq_b * (u[k] + v[k]))) + s.offset_b; });
            return;
        }
        case FuncBuiltin::SinePoly: {
            const FuncSineParams& s = set.sine;
            eachLane(r, [&](int k) { return (s.amp_r * polySin(s.freq_r * u[k])) + s.offset_r; });
            eachLane(g, [&](int k) { return (s.amp_g * polyCos(s.freq_g * v[k])) + s.offset_g; });
            eachLane(b, [&](int k) { return (s.amp_b * polySin(s.freq_b * (u[k] + v[k]))) + s.offset_b; });
            return;
        }
        case FuncBuiltin::Checker: {
            const FuncCheckerSet& c = set.checker;
            for (int k = 0; k < kLanes; ++k) {
                // Each parity selects a three-entry colour read as r, g, b.
                const double* cell = checkerEven(u[k], v[k]) ? c.rgb_even : c.rgb_odd;
                r[k] = cell[0];
                g[k] = cell[1];
                b[k] = cell[2];
            }
            return;
        }
        case FuncBuiltin::SoftCells: {
            const double a = set.soft_cells.cells * kPi;
            for (int k = 0; k < kLanes; ++k) {
                const double su = (std::sin(u[k] * a) * 0.5) + 0.5;
                const double sv = (std::sin(v[k] * a) * 0.5) + 0.5;
                const double s = smoothstep(clampUnit(su * sv));
                r[k] = s;
                // Green is the complement of red: s = 1 gives 0. Blue completes one full sine
                // cycle over s in [0, 1]: s = 0.25 gives 1.
                g[k] = smoothstep(clampUnit(1.0 - s));
                b[k] = (std::sin(s * kTwoPi) * 0.5) + 0.5;
            }
            return;
        }
        case FuncBuiltin::NormalRamp: {
            const FuncNormalRampParams& n = set.normal_ramp;
            eachLane(r, [&](int k) { return ramp(n.r, in.w[k]); });
            eachLane(g, [&](int k) { return ramp(n.g, in.w[k]); });
            eachLane(b, [&](int k) { return ramp(n.b, in.w[k]); });
            return;
        }
        case FuncBuiltin::CosGrid: {
            const double h = 0.5 * set.cos_grid.amp;
            eachLane(r, [&](int k) { return cosGrid(set.cos_grid, h, u[k], v[k]); });
            // The grid is colourless: green and blue copy red's lanes.
            g = r;
            b = r;
            return;
        }
        case FuncBuiltin::Constant:
        default: {
            const FuncConstantParams& c = set.constant;
            // Each channel gets its own constant in every lane.
            eachLane(r, [&](int) { return c.r; });
            eachLane(g, [&](int) { return c.g; });
            eachLane(b, [&](int) { return c.b; });
            return;
        }
    }
}

}  // namespace mavok
