// Function shaders through mavokRaster: every builtin, one channel and RGB,
// in every coordinate mode and on every element type, against the builtin's
// formula at the function coordinates of the world point behind each pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;
constexpr double kPi = std::numbers::pi;

// One plate element (a quadrilateral, or two triangles split along the
// diagonal from (a0, b0)) over 24 x 12 pixels, displaced by one pixel to the
// right in its only frame.
constexpr double kA0 = -1.2e-3, kA1 = 1.2e-3, kB0 = -0.8e-3, kB1 = 0.4e-3, kShift = 0.1e-3;

// Function coordinates of one point, before the builtin's scale and offset are applied.
struct Coords {
    double u, v;
};

// Values passed as func_coord_mode; kElementLocal has no case of its own in functionCoords and is
// handled after the switch.
enum Mode { kUv = 0, kElementLocal = 1, kWorldReference = 2, kWorldDeformed = 3 };

bool isTriangle(int type) {
    return type == MAVOK_ELEM_TRI3 || type == MAVOK_ELEM_TRI3_OPT || type == MAVOK_ELEM_TRI6;
}

// The function coordinates of the deformed world point (x, y); false on the
// diagonal between two triangles, where either may draw.
bool functionCoords(int mode, int type, double x, double y, Coords& out) {
    // s and t place the point on the undisplaced plate in [0, 1]; kShift is removed because the
    // plate is drawn moved right by that much, so x = kA1 + kShift gives s = 1.
    const double s = (x - kShift - kA0) / (kA1 - kA0), t = (y - kB0) / (kB1 - kB0);
    switch (mode) {
        case kUv: out = {s, t}; return true;
        case kWorldReference: out = {x - kShift, y}; return true;
        case kWorldDeformed: out = {x, y}; return true;
        default: break;
    }
    // Quadrilaterals span -1 to 1 in element-local coordinates, so s = 0.75 becomes 0.5.
    if (!isTriangle(type)) {
        out = {2 * s - 1, 2 * t - 1};
        return true;
    }
    // Points with s equal to t lie on the shared diagonal, where either triangle may draw, so the
    // caller skips them.
    if (std::abs(s - t) < 1e-6) return false;
    // Weights of nodes 1 and 2 of the triangle holding the point.
    out = s > t ? Coords{s - t, t} : Coords{s, t - s};
    return true;
}

// Scale and offset that take the mode's coordinate ranges onto about
// [-2, 2.5] x [-1.5, 2].
void coordinateTransform(int mode, MavokFuncParams& p) {
    // UV mode keeps [0, 1] on both axes.
    double u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    if (mode == kElementLocal) u0 = v0 = -1;
    if (mode == kWorldReference || mode == kWorldDeformed) {
        u0 = kA0;
        // The world range reaches kA1 + kShift so that the deformed plate fits; reference mode
        // uses the same range.
        u1 = kA1 + kShift;
        v0 = kB0;
        v1 = kB1;
    }
    // Each axis maps its low end to -2 (or -1.5) and its high end to 2.5 (or 2): for UV mode
    // scale_u = 4.5 and offset_u = -2, so u = 1 gives 2.5.
    p.scale_u = 4.5 / (u1 - u0);
    p.offset_u = -2.0 - u0 * p.scale_u;
    p.scale_v = 3.5 / (v1 - v0);
    p.offset_v = -1.5 - v0 * p.scale_v;
}

// The NaN test comes first because std::max(NaN, 0.0) returns its first argument and the clamp
// would pass NaN through.
double clampUnit(double x) { return std::isnan(x) ? 1.0 : std::min(std::max(x, 0.0), 1.0); }
double smooth(double t) { return t * t * (3 - 2 * t); }

// The product of the two (cos + 1) terms lies in [0, 4], so the result runs from base - amp to
// base + amp.
double cosGrid(const FuncCosGridParams& g, double u, double v) {
    return g.base - g.amp + 0.5 * g.amp * (std::cos(2 * kPi * (u + g.phase_u) / g.period_u) + 1) *
                                (std::cos(2 * kPi * (v + g.phase_v) / g.period_v) + 1);
}

// floor before the cast sends negatives to the lower cell (-0.5 goes to -1); a negative odd sum
// leaves remainder -1, which still counts as odd.
bool evenCell(double u, double v) {
    const long long k = static_cast<long long>(std::floor(u)) + static_cast<long long>(std::floor(v));
    return k % 2 == 0;
}

// The builtin's channels at (u', v') with normal weight 1, before gain and bias.
std::vector<double> builtinValue(int builtin, bool rgb, const MavokFuncParams& p, double u, double v) {
    // Builtins 3 and 4 share the sine formula, and every index past 7 takes the cosine grid, which
    // covers builtin 8 in the test loop.
    switch (builtin) {
        case 0:
            if (rgb) return {p.constant.r, p.constant.g, p.constant.b};
            return {p.constant.gray};
        case 1: {
            const auto f = [&](const MavokFuncColour3& k) { return k.c + k.cu * u + k.cv * v; };
            if (rgb) return {f(p.linear.r), f(p.linear.g), f(p.linear.b)};
            return {f(p.linear.gray)};
        }
        case 2: {
            const auto f = [&](const MavokFuncColour6& k) {
                return k.c + k.cu * u + k.cv * v + k.cuu * u * u + k.cuv * u * v + k.cvv * v * v;
            };
            if (rgb) return {f(p.quadratic.r), f(p.quadratic.g), f(p.quadratic.b)};
            return {f(p.quadratic.gray)};
        }
        case 3:
        case 4: {
            const FuncSineParams& s = p.sine;
            if (rgb)
                return {s.offset_r + s.amp_r * std::sin(s.freq_r * u), s.offset_g + s.amp_g * std::cos(s.freq_g * v),
                        s.offset_b + s.amp_b * std::sin(s.freq_b * (u + v))};
            return {s.gray_offset + s.gray_amp_sin * std::sin(s.gray_freq_u * u) +
                    s.gray_amp_cos * std::cos(s.gray_freq_v * v)};
        }
        case 5:
            // The RGB checker ignores the checker parameters and gives pure black or white.
            if (rgb) return evenCell(u, v) ? std::vector{0.0, 0.0, 0.0} : std::vector{1.0, 1.0, 1.0};
            return {evenCell(u, v) ? p.checker.gray_even : p.checker.gray_odd};
        case 6: {
            const double c = p.soft_cells.cells;
            const double a = 0.5 * std::sin(kPi * c * u) + 0.5, b = 0.5 * std::sin(kPi * c * v) + 0.5;
            const double s = smooth(clampUnit(a * b));
            if (rgb) return {s, smooth(clampUnit(1 - s)), 0.5 * std::sin(2 * kPi * s) + 0.5};
            return {s};
        }
        case 7: {
            // The ramp is evaluated at normal weight 1, so it reduces to c + cw.
            const auto f = [](const MavokFuncRamp& k) { return k.c + k.cw; };
            if (rgb) return {f(p.normal_ramp.r), f(p.normal_ramp.g), f(p.normal_ramp.b)};
            return {f(p.normal_ramp.gray)};
        }
        default: {
            const double g = cosGrid(p.cos_grid, u, v);
            if (rgb) return {g, g, g};
            return {g};
        }
    }
}

// A cell boundary within reach of rounding.
bool nearInteger(double x) { return std::abs(x - std::round(x)) < 1e-9; }

TEST(RasterFuncShader, EveryBuiltinInEveryCoordinateModeOnEveryElementType) {
    const CameraInput cam = pinholeCamera(40, 30, 1);
    for (int type : kAllElementTypes) {
        Plate plate = Plate::over(type, kA0, kA1, kB0, kB1, 1, 1);
        // Every node gets a zero field.
        plate.setField([](const double*) { return 0.0; });
        plate.unitUvs();
        std::vector<double> displacement(plate.nodeCount() * 3, 0.0);
        // One frame moves every node by kShift along x only, which puts the drawn plate one pixel
        // to the right.
        for (std::uint64_t i = 0; i < plate.nodeCount(); ++i) displacement[3 * i] = kShift;

        for (int mode = 0; mode < 4; ++mode)
            for (int builtin = 0; builtin < 9; ++builtin)
                for (const bool rgb : {false, true}) {
                    SCOPED_TRACE(std::string(elementName(type)) + " mode " + std::to_string(mode) + " builtin " +
                                 std::to_string(builtin) + (rgb ? " RGB" : " gray"));
                    MeshInput m = plate.mesh();
                    m.shader_tag = rgb ? MAVOK_SHADER_FUNC_RGB : MAVOK_SHADER_FUNC_1CH;
                    m.func_builtin = builtin;
                    m.func_coord_mode = mode;
                    m.displacements = displacement.data();
                    m.disp_frames = 1;
                    m.disp_nodes = plate.nodeCount();
                    m.disp_comps = 3;
                    setBuiltinParams(m.func_params);
                    coordinateTransform(mode, m.func_params);
                    const MavokFuncParams& p = m.func_params;
                    const std::uint64_t channels = rgb ? 3 : 1;
                    Image img;
                    ASSERT_EQ(render({m}, cam, arrayOptions(kBackground), channels, img), "");

                    int checked = 0, wrong = 0;
                    for (std::uint32_t py = 0; py < cam.pixels_y; ++py)
                        for (std::uint32_t px = 0; px < cam.pixels_x; ++px) {
                            // Pixel centres are mapped to world x and y through kFocalPx about the
                            // image centre (20, 15), with y flipped so that it grows upward.
                            const double x = (px + 0.5 - 20) / kFocalPx, y = -(py + 0.5 - 15) / kFocalPx;
                            // The bounds are those of the displaced plate; pixels outside it must
                            // keep the background.
                            const bool inside = x > kA0 + kShift && x < kA1 + kShift && y > kB0 && y < kB1;
                            if (!inside) {
                                for (std::uint64_t c = 0; c < channels; ++c) wrong += img.at(c, py, px) != kBackground;
                                continue;
                            }
                            Coords fc;
                            if (!functionCoords(mode, type, x, y, fc)) continue;
                            const double u = fc.u * p.scale_u + p.offset_u, v = fc.v * p.scale_v + p.offset_v;
                            // Near a checker cell boundary, rounding may pick either cell, so
                            // those pixels are not checked.
                            if (builtin == 5 && (nearInteger(u) || nearInteger(v))) continue;
                            const std::vector<double> raw = builtinValue(builtin, rgb, p, u, v);
                            for (std::uint64_t c = 0; c < channels; ++c) {
                                // Gain and bias apply to every channel after the builtin's raw
                                // value.
                                const double want = raw[c] * p.gain + p.bias;
                                wrong += !(std::abs(img.at(c, py, px) - want) <= 1e-9);
                            }
                            ++checked;
                        }
                    // The plate covers 24 x 12 pixels; up to 30 may be skipped on the diagonal or
                    // at checker boundaries.
                    EXPECT_GT(checked, 24 * 12 - 30);
                    EXPECT_EQ(wrong, 0);
                }
    }
}

TEST(RasterFuncShader, RgbCheckerIsExactlyBlackAndWhite) {
    // Cells of four pixels in world coordinates: even cells (0, 0, 0), odd
    // cells (1, 1, 1), bit for bit, with gain 1 and bias 0.
    const CameraInput cam = pinholeCamera(40, 30, 1);
    for (int type : kAllElementTypes) {
        SCOPED_TRACE(elementName(type));
        Plate plate = Plate::over(type, -1.6e-3, 1.6e-3, -1.2e-3, 1.2e-3, 2, 3);
        plate.setField([](const double*) { return 0.0; });
        MeshInput m = plate.mesh();
        m.shader_tag = MAVOK_SHADER_FUNC_RGB;
        m.func_builtin = 5;
        m.func_coord_mode = kWorldReference;
        // gain must be set to 1 explicitly; the offsets are left at their initial values.
        m.func_params.scale_u = m.func_params.scale_v = 2500.0;  // 4 pixels per cell
        m.func_params.gain = 1.0;
        Image img;
        ASSERT_EQ(render({m}, cam, arrayOptions(kBackground), 3, img), "");
        int even = 0, odd = 0, wrong = 0;
        for (std::uint32_t py = 7; py < 23; ++py)
            for (std::uint32_t px = 4; px < 36; ++px) {
                // Cells are counted from the plate's left column (pixel 4) and its bottom row
                // (pixel 22), since world y grows upward.
                const bool want_even = ((px - 4) / 4 + (22 - py) / 4) % 2 == 0;
                for (int c = 0; c < 3; ++c) wrong += img.at(c, py, px) != (want_even ? 0.0 : 1.0);
                (want_even ? even : odd) += 1;
            }
        EXPECT_EQ(wrong, 0);
        // 16 rows by 32 columns give a 4 x 8 grid of cells, so 256 pixels fall on each colour.
        EXPECT_EQ(even, odd);
    }
}

}  // namespace
}  // namespace mavok::test
