// The texture batch sampler on hand-made lanes: nearest rounding and
// clamping, bilinear's order of operations and its NaN rule, truncating
// against saturating RGB indices, the kernel
// paths against the samplers they call, and odd coordinates in every
// layout, texel type, filter and mode reading only inside the texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/numeric.h"
#include "texture/batch_sampler.h"
#include "texture/sampler_select.h"
#include "texture_fixture.h"

namespace mavok::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Texel (p, r, c) = 1000 p + 10 r + c: the value names the texel.
double named(std::int64_t p, std::int64_t r, std::int64_t c) { return 1000.0 * p + 10.0 * r + c; }

constexpr TexSample kKernels[] = {TexSample::CatmullRom,   TexSample::Mitchell,       TexSample::Lanczos3,
                                  TexSample::CubicBSpline, TexSample::QuinticBSpline, TexSample::Lanczos2};
constexpr TexSampleMode kModes[] = {TexSampleMode::Exact, TexSampleMode::TableNearest, TexSampleMode::TableLerp};

LaneF64 lanes(double v) {
    LaneF64 out;
    out.fill(v);
    return out;
}

TEST(TexBatchSampler, NearestRoundsHalvesAwayFromZeroAndClampsOddCoordinates) {
    // 5 columns, 4 rows: x = 4 u, y = 3 v.
    const Texture<double> tex(1, 4, 5, named);
    const TexBatchSampler s = TexBatchSampler::gray(tex.view, TexSample::Nearest, TexSampleMode::Exact);
    struct Case {
        double x;
        double want_col;
    };
    const Case cases[] = {{1.5, 2},   {2.5, 3},  {1.4999999999999998, 1},
                          {-0.5, 0},  {-0.4, 0}, {4.5, 4},
                          {kNaN, 0},  {kInf, 0}, {-kInf, 0},
                          {1e300, 0}, {0.0, 0},  {4.0, 4}};
    TexBatchValues out;
    for (const Case& c : cases) {
        s.sample(lanes(c.x / 4.0), lanes(2.0 / 3.0), 0xFF, out);  // row 2
        EXPECT_EQ(out[0][3], 20.0 + c.want_col) << "x = " << c.x;
    }
    // Rows: v = 0 is row 0 (no flip), v = 1 the last row.
    s.sample(lanes(0.0), lanes(0.0), 0xFF, out);
    EXPECT_EQ(out[0][0], 0.0);
    s.sample(lanes(1.0), lanes(1.0), 0xFF, out);
    EXPECT_EQ(out[0][0], 34.0);
}

TEST(TexBatchSampler, BilinearBlendsAlongXFirstAndMakesNaNFromANaNCoordinate) {
    // Texels 10, 20 / 30, 50 at columns 2, 3 of rows 0, 1 of a 4 x 2
    // texture: x = 2.25, y = 0.75 gives top 12.5, bottom 35, 29.375.
    const Texture<std::uint16_t> tex(1, 2, 4, [](std::int64_t, std::int64_t r, std::int64_t c) {
        if (c == 2) return r == 0 ? 10.0 : 30.0;
        if (c == 3) return r == 0 ? 20.0 : 50.0;
        return 0.0;
    });
    const TexBatchSampler s = TexBatchSampler::gray(tex.view, TexSample::Bilinear, TexSampleMode::Exact);
    TexBatchValues out;
    LaneF64 u = lanes(0.75), v = lanes(0.75);
    u[1] = kNaN;                // NaN column: NaN
    v[2] = kNaN;                // NaN row: NaN
    u[3] = -0.1;                // left of the texture: column 0, blended between rows
    u[4] = 1e300;               // beyond 2^63: index -2^63, column 0
    u[5] = 1.0;                 // the last column
    s.sample(u, v, 0x01, out);  // the mask does not matter to bilinear
    EXPECT_EQ(out[0][0], 29.375);
    EXPECT_TRUE(std::isnan(out[0][1]));
    EXPECT_TRUE(std::isnan(out[0][2]));
    EXPECT_EQ(out[0][3], 0.0);
    EXPECT_EQ(out[0][4], 0.0);
    EXPECT_EQ(out[0][5], 20.0 + (50.0 - 20.0) * 0.75);
}

TEST(TexBatchSampler, SaturatingRgbIndicesPutHugeCoordinatesOnTheEdgeOnTheirSide) {
    // 5 columns, 4 rows, row 0. Truncation lands every coordinate
    // of magnitude 2^63 or more on column 0; saturation lands the positive
    // ones on column 4. Nearest puts NaN on column 0 under both; bilinear of
    // a NaN or infinite coordinate is NaN under both.
    const Texture<std::uint8_t> tex(3, 4, 5, [](std::int64_t p, std::int64_t r, std::int64_t c) {
        return static_cast<double>(50 * p + 10 * r + c);
    });
    const LaneF64 u = {1e300 / 4.0, kInf, -1e300, -kInf, kNaN, 9.3e18 / 4.0, 0.75, 1.0};
    const double truncated[kLanes] = {0, 0, 0, 0, 0, 0, 3, 4};
    const double saturated[kLanes] = {4, 4, 0, 0, 0, 4, 3, 4};
    for (const TexSample f : {TexSample::Nearest, TexSample::Bilinear})
        for (const TexelIndexing indexing : {TexelIndexing::Truncate, TexelIndexing::Saturate}) {
            const bool saturate = indexing == TexelIndexing::Saturate;
            SCOPED_TRACE(std::string(f == TexSample::Nearest ? "nearest" : "bilinear") +
                         (saturate ? " saturating" : " truncating"));
            TexBatchValues out;
            TexBatchSampler::rgb(tex.view, f, TexSampleMode::Exact, indexing).sample(u, lanes(0.0), 0xFF, out);
            for (int k = 0; k < kLanes; ++k)
                for (int p = 0; p < 3; ++p) {
                    const double want = 50.0 * p + (saturate ? saturated[k] : truncated[k]);
                    if (f == TexSample::Bilinear && !std::isfinite(u[k]))
                        EXPECT_TRUE(std::isnan(out[p][k])) << "lane " << k;
                    else
                        EXPECT_EQ(out[p][k], want) << "lane " << k << " plane " << p;
                }
        }
    // Rows likewise, the tap after the last row formed without overflow.
    TexBatchValues out;
    TexBatchSampler::rgb(tex.view, TexSample::Bilinear, TexSampleMode::Exact, TexelIndexing::Saturate)
        .sample(lanes(0.25), lanes(1e300), 0xFF, out);
    EXPECT_EQ(out[1][0], 50.0 + 30.0 + 1.0);
}

TEST(TexBatchSampler, KernelPathsGiveWhatTheirSamplersGive) {
    // One channel, exact: the eight-lane sampler for all lanes; table modes
    // and RGB: one call per stored lane, the other lanes 0.
    const Texture<std::uint8_t> gray(1, 9, 11, [](std::int64_t, std::int64_t r, std::int64_t c) {
        return static_cast<double>((r * 37 + c * 101) % 256);
    });
    const Texture<std::uint8_t> rgb(3, 9, 11, [](std::int64_t p, std::int64_t r, std::int64_t c) {
        return static_cast<double>((p * 53 + r * 37 + c * 101) % 256);
    });
    LaneF64 u, v;
    for (int k = 0; k < kLanes; ++k) {
        u[k] = -0.05 + 0.15 * k;
        v[k] = 0.93 - 0.11 * k;
    }
    const std::uint8_t mask = 0b10110101;
    for (const TexSample f : kKernels)
        for (const TexSampleMode m : kModes) {
            SCOPED_TRACE(std::to_string(static_cast<int>(f)) + " mode " + std::to_string(static_cast<int>(m)));
            TexBatchValues g, c;
            TexBatchSampler::gray(gray.view, f, m).sample(u, v, mask, g);
            TexBatchSampler::rgb(rgb.view, f, m).sample(u, v, mask, c);
            for (int k = 0; k < kLanes; ++k) {
                const double x = u[k] * 10.0, y = v[k] * 8.0;
                const std::int64_t ix = static_cast<std::int64_t>(std::floor(x));
                const std::int64_t iy = static_cast<std::int64_t>(std::floor(y));
                const double fx = x - static_cast<double>(ix), fy = y - static_cast<double>(iy);
                const bool stored = ((mask >> k) & 1u) != 0;
                double want_rgb[3] = {0, 0, 0};
                if (stored) rgbSampler<std::uint8_t>(f, m)(want_rgb, rgb.view, ix, iy, fx, fy);
                for (int p = 0; p < 3; ++p) EXPECT_TRUE(sameBits(c[p][k], want_rgb[p])) << "lane " << k;
                if (m == TexSampleMode::Exact) continue;  // compared as a batch below
                double want_gray = 0;
                if (stored) grayTableSampler<std::uint8_t>(f, m)(&want_gray, gray.view, ix, iy, fx, fy);
                EXPECT_TRUE(sameBits(g[0][k], want_gray)) << "lane " << k;
            }
            if (m == TexSampleMode::Exact) {
                std::int64_t ix[kLanes], iy[kLanes];
                double fx[kLanes], fy[kLanes], want[kLanes];
                for (int k = 0; k < kLanes; ++k) {
                    const double x = u[k] * 10.0, y = v[k] * 8.0;
                    ix[k] = static_cast<std::int64_t>(std::floor(x));
                    iy[k] = static_cast<std::int64_t>(std::floor(y));
                    fx[k] = x - static_cast<double>(ix[k]);
                    fy[k] = y - static_cast<double>(iy[k]);
                }
                grayExact8Sampler<std::uint8_t>(f)(want, gray.view, ix, iy, fx, fy);
                for (int k = 0; k < kLanes; ++k) EXPECT_TRUE(sameBits(g[0][k], want[k])) << "lane " << k;
            }
        }
}

// One-channel exact batches split every coordinate as the one-lane rule
// does (i = truncToI64(floor(x)), f = x - i), signed zeros, NaN, infinities
// and coordinates beyond 2^63 included, and give the eight-lane sampler's
// bits for those positions; a batch whose windows all lie inside (read row
// by row) too.
template <class T>
void exactBatchPositions() {
    const Texture<T> tex(1, 13, 17, [](std::int64_t, std::int64_t r, std::int64_t c) {
        return static_cast<double>((r * 37 + c * 101 + r * c) % 250);
    });
    const LaneF64 odd_u = {-0.0, kNaN, kInf, -kInf, 1e300, -1e300, 0.75, 1.0 + 1e-12};
    const LaneF64 odd_v = {0.5, -0.0, 1e19, 0.0, -3.0, kNaN, 0.3, 0.61};
    LaneF64 in_u, in_v;
    for (int k = 0; k < kLanes; ++k) {
        in_u[k] = 0.09 + 0.1 * k + 0.003 * k * k;
        in_v[k] = 0.82 - 0.07 * k;
    }
    for (const auto& [u, v] : {std::pair{odd_u, odd_v}, std::pair{in_u, in_v}})
        for (const TexSample f : kKernels) {
            TexBatchValues got;
            TexBatchSampler::gray(tex.view, f, TexSampleMode::Exact).sample(u, v, 0xFF, got);
            std::int64_t ix[kLanes], iy[kLanes];
            double fx[kLanes], fy[kLanes], want[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                const double x = u[k] * 16.0, y = v[k] * 12.0;
                ix[k] = truncToI64(std::floor(x));
                iy[k] = truncToI64(std::floor(y));
                fx[k] = x - static_cast<double>(ix[k]);
                fy[k] = y - static_cast<double>(iy[k]);
            }
            grayExact8Sampler<T>(f)(want, tex.view, ix, iy, fx, fy);
            for (int k = 0; k < kLanes; ++k)
                EXPECT_TRUE(sameBits(got[0][k], want[k])) << "filter " << static_cast<int>(f) << " lane " << k;
        }
}

TEST(TexBatchSampler, ExactBatchesSplitOddCoordinatesAsOneLaneDoes) {
    exactBatchPositions<std::uint8_t>();
    exactBatchPositions<std::uint16_t>();
    exactBatchPositions<double>();
}

// Every layout, texel type, filter and mode with coordinates that are NaN,
// infinite, huge or just outside, in stored and unstored lanes, on a texture
// of one row and one column too: nothing reads outside (the sanitizers see
// the exactly sized blocks), and stored finite lanes inside give finite
// values.
template <class T>
void oddCoordinates() {
    LaneF64 u = {kNaN, kInf, -kInf, 1e300, -1e300, -1e-300, 1.0 + 1e-12, 0.5};
    LaneF64 v = {0.5, -1e-17, kNaN, 2.0, -3.0, 1e19, kInf, 0.25};
    for (const auto& [rows, cols] : {std::pair<std::int64_t, std::int64_t>{1, 1}, {1, 7}, {6, 1}, {5, 9}}) {
        const Texture<T> gray(1, rows, cols, named);
        const Texture<T> rgb(3, rows, cols, [](std::int64_t p, std::int64_t r, std::int64_t c) {
            return static_cast<double>((p * 7 + r * 3 + c) % 200);
        });
        for (int f = 0; f < 8; ++f)
            for (const TexSampleMode m : kModes) {
                if (f < 2 && m != TexSampleMode::Exact) continue;
                for (const std::uint8_t mask : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
                    TexBatchValues g, c;
                    TexBatchSampler::gray(gray.view, static_cast<TexSample>(f), m).sample(u, v, mask, g);
                    TexBatchSampler::rgb(rgb.view, static_cast<TexSample>(f), m).sample(u, v, mask, c);
                    TexBatchValues cs;
                    TexBatchSampler::rgb(rgb.view, static_cast<TexSample>(f), m, TexelIndexing::Saturate)
                        .sample(u, v, mask, cs);
                    if ((mask & 0x80) != 0) {
                        EXPECT_TRUE(std::isfinite(g[0][7])) << rows << "x" << cols << " filter " << f;
                        for (int p = 0; p < 3; ++p) EXPECT_TRUE(std::isfinite(c[p][7]) && std::isfinite(cs[p][7]));
                    }
                }
            }
    }
}

TEST(TexBatchSampler, OddCoordinatesReadOnlyInsideEveryTexture) {
    oddCoordinates<std::uint8_t>();
    oddCoordinates<std::uint16_t>();
    oddCoordinates<double>();
}

}  // namespace
}  // namespace mavok::test
