// Properties of the sampler templates over every kernel, weight mode and
// texel layout: the path choice, edge clamping, agreement between layouts
// and lanes, strided views, and hostile positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "texture/sampler_select.h"
#include "texture_fixture.h"

namespace mavok {
namespace {

using test::forEachKernel;
using test::kIsLanczos;
using test::sameBits;
using test::Texture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr TexSampleMode kModes[] = {TexSampleMode::Exact, TexSampleMode::TableNearest, TexSampleMode::TableLerp};
constexpr TexSampleMode kTableModes[] = {TexSampleMode::TableNearest, TexSampleMode::TableLerp};

bool sameResult(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

// Random texel values: integers 0 to 255 (exact in every texel type).
auto randomTexels(unsigned seed) {
    return [seed](std::int64_t p, std::int64_t r, std::int64_t c) {
        std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(p * 1000003 + r * 1009 + c);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<double>(x % 256);
    };
}

// The fractions that the callers produce, and a few beyond.
const double kFractions[] = {0.0, 0.5, 0.25, 0.9995, 1.0, 0.3, 1.0 / 1023, 0.7071};

template <class K, class T, int kPlanes>
void lane(TexSampleMode mode, double* out, const TexView<T>& v, std::int64_t ix, std::int64_t iy, double fx,
          double fy) {
    switch (mode) {
        case TexSampleMode::Exact: sampleLane<K, TexSampleMode::Exact, T, kPlanes>(out, v, ix, iy, fx, fy); break;
        case TexSampleMode::TableNearest:
            sampleLane<K, TexSampleMode::TableNearest, T, kPlanes>(out, v, ix, iy, fx, fy);
            break;
        case TexSampleMode::TableLerp:
            sampleLane<K, TexSampleMode::TableLerp, T, kPlanes>(out, v, ix, iy, fx, fy);
            break;
    }
}

template <class K>
void weights(TexSampleMode mode, double f, double* w) {
    switch (mode) {
        case TexSampleMode::Exact: tex_detail::axisWeights<K, TexSampleMode::Exact>(f, w); break;
        case TexSampleMode::TableNearest: tex_detail::axisWeights<K, TexSampleMode::TableNearest>(f, w); break;
        case TexSampleMode::TableLerp: tex_detail::axisWeights<K, TexSampleMode::TableLerp>(f, w); break;
    }
}

// The fast path serves exactly the windows whose taps all lie inside the
// texture, and there agrees with the clamped path to rounding.
TEST(TextureSampler, FastPathServesExactlyTheInteriorWindowsAndAgreesWithTheClampedPath) {
    Texture<double> tex(3, 8, 9, randomTexels(1));
    const TexViewF64& v = tex.view;
    forEachKernel([&]<class K>() {
        constexpr int n = K::kTaps;
        constexpr int h = n / 2 - 1;
        for (TexSampleMode mode : kModes) {
            for (std::int64_t iy = -3; iy < v.rows + 3; ++iy) {
                for (std::int64_t ix = -3; ix < v.cols + 3; ++ix) {
                    const double fx = kFractions[(ix + 8) % 8];
                    const double fy = kFractions[(iy + 11) % 8];
                    double wx[n];
                    double wy[n];
                    weights<K>(mode, fx, wx);
                    weights<K>(mode, fy, wy);
                    double got[3];
                    double fast[3];
                    double clamped[3];
                    lane<K, double, 3>(mode, got, v, ix, iy, fx, fy);
                    tex_detail::laneClamped<n, 3>(clamped, v, ix, iy, wx, wy);
                    const bool inside = ix - h >= 0 && ix - h + n - 1 < v.cols && iy - h >= 0 && iy - h + n - 1 < v.rows;
                    if (inside) tex_detail::laneFast<n, 3>(fast, v, ix, iy, wx, wy);
                    for (int p = 0; p < 3; ++p) {
                        ASSERT_TRUE(sameBits(got[p], inside ? fast[p] : clamped[p]))
                            << static_cast<int>(K::kFilter) << " mode " << static_cast<int>(mode) << " at " << ix
                            << "," << iy;
                        if (inside) {
                            ASSERT_NEAR(fast[p], clamped[p], 1e-12) << ix << "," << iy;
                        }
                    }
                }
            }
        }
    });
}

// A window over any border reads the edge texels again: it gives bit for bit
// what the same window gives on a copy of the texture extended by three
// texels of edge replication on every side. Narrow textures included.
TEST(TextureSampler, WindowsOverEveryBorderClampToTheEdgeTexels) {
    constexpr int kPad = 3;
    const std::int64_t sizes[][2] = {{1, 1}, {1, 5}, {3, 2}, {4, 6}, {7, 5}};
    for (const auto& size : sizes) {
        const std::int64_t rows = size[0];
        const std::int64_t cols = size[1];
        const auto value = randomTexels(static_cast<unsigned>(rows * 10 + cols));
        Texture<std::uint8_t> small(3, rows, cols, value);
        Texture<std::uint8_t> big(3, rows + 2 * kPad, cols + 2 * kPad,
                                  [&](std::int64_t p, std::int64_t r, std::int64_t c) {
                                      return value(p, std::clamp<std::int64_t>(r - kPad, 0, rows - 1),
                                                   std::clamp<std::int64_t>(c - kPad, 0, cols - 1));
                                  });
        forEachKernel([&]<class K>() {
            constexpr int n = K::kTaps;
            constexpr int h = n / 2 - 1;
            // Every position whose window stays inside the extended texture.
            for (std::int64_t iy = h - kPad; iy + n - 1 - h < rows + kPad; ++iy) {
                for (std::int64_t ix = h - kPad; ix + n - 1 - h < cols + kPad; ++ix) {
                    const double fx = kFractions[(ix + 8) % 8];
                    const double fy = kFractions[(iy + 13) % 8];
                    for (TexSampleMode mode : kModes) {
                        double wx[n];
                        double wy[n];
                        weights<K>(mode, fx, wx);
                        weights<K>(mode, fy, wy);
                        double got[3];
                        double want[3];
                        lane<K, std::uint8_t, 3>(mode, got, small.view, ix, iy, fx, fy);
                        tex_detail::laneClamped<n, 3>(want, big.view, ix + kPad, iy + kPad, wx, wy);
                        if (!tex_detail::windowInside<n>(small.view, ix, iy)) {
                            for (int p = 0; p < 3; ++p)
                                ASSERT_TRUE(sameBits(got[p], want[p]))
                                    << static_cast<int>(K::kFilter) << " " << rows << "x" << cols << " at " << ix
                                    << "," << iy << " plane " << p;
                        }
                    }
                    const std::int64_t ixs[kLanes] = {ix, ix, ix, ix, ix, ix, ix, ix};
                    const std::int64_t iys[kLanes] = {iy, iy, iy, iy, iy, iy, iy, iy};
                    const std::int64_t bx[kLanes] = {ix + kPad, ix + kPad, ix + kPad, ix + kPad,
                                                     ix + kPad, ix + kPad, ix + kPad, ix + kPad};
                    const std::int64_t by[kLanes] = {iy + kPad, iy + kPad, iy + kPad, iy + kPad,
                                                     iy + kPad, iy + kPad, iy + kPad, iy + kPad};
                    double fxs[kLanes];
                    double fys[kLanes];
                    for (int l = 0; l < kLanes; ++l) {
                        fxs[l] = kFractions[l];
                        fys[l] = kFractions[7 - l];
                    }
                    double got8[kLanes];
                    double want8[kLanes];
                    sampleExact8<K>(got8, small.view, ixs, iys, fxs, fys);
                    sampleExact8<K>(want8, big.view, bx, by, fxs, fys);
                    for (int l = 0; l < kLanes; ++l)
                        ASSERT_TRUE(sameBits(got8[l], want8[l])) << static_cast<int>(K::kFilter) << " lane " << l;
                }
            }
        });
    }
}

// The one-channel table samplers are the RGB samplers' plane 0, bit for bit;
// the selection by filter and mode picks them.
TEST(TextureSampler, OneChannelTableSamplersEqualPlaneZeroOfTheRgbSamplers) {
    Texture<double> tex(3, 9, 8, [](std::int64_t p, std::int64_t r, std::int64_t c) {
        return std::sin(0.7 * static_cast<double>(p * 100 + r * 9 + c)) * 1000.0;
    });
    forEachKernel([&]<class K>() {
        for (TexSampleMode mode : kTableModes) {
            const LaneSampler<double> gray = grayTableSampler<double>(K::kFilter, mode);
            const LaneSampler<double> rgb = rgbSampler<double>(K::kFilter, mode);
            ASSERT_EQ(gray, mode == TexSampleMode::TableNearest ? (kGrayNearest<K, double>) : (kGrayLerp<K, double>));
            for (std::int64_t iy = -3; iy < 12; ++iy) {
                for (std::int64_t ix = -3; ix < 11; ++ix) {
                    double g[1];
                    double c[3];
                    const double fx = kFractions[(ix + 3) % 8];
                    const double fy = kFractions[(ix + iy + 6) % 8];
                    gray(g, tex.view, ix, iy, fx, fy);
                    rgb(c, tex.view, ix, iy, fx, fy);
                    ASSERT_TRUE(sameBits(g[0], c[0])) << static_cast<int>(K::kFilter) << " at " << ix << "," << iy;
                }
            }
        }
        ASSERT_EQ(grayExact8Sampler<double>(K::kFilter), (kGrayExact8<K, double>));
        ASSERT_EQ(rgbSampler<double>(K::kFilter, TexSampleMode::Exact), (kRgbExact<K, double>));
    });
    EXPECT_EQ(grayTableSampler<double>(TexSample::Bilinear, TexSampleMode::TableLerp), nullptr);
    EXPECT_EQ(grayTableSampler<double>(TexSample::Lanczos2, TexSampleMode::Exact), nullptr);
    EXPECT_EQ(grayExact8Sampler<std::uint8_t>(TexSample::Nearest), nullptr);
    // The shader record's bytes: only the low three (filter) and two (mode)
    // bits count, and mode 3 reads as the interpolating mode.
    EXPECT_EQ(rgbSampler<std::uint16_t>(texSampleFromByte(0xFD), texSampleModeFromByte(0x07)),
              (kRgbLerp<BSpline3Kernel, std::uint16_t>));
}

// u8, u16 and f64 textures holding the same integers give the same results in
// every sampler: the texel type changes the loads, not the arithmetic.
TEST(TextureSampler, TexelTypesHoldingTheSameIntegersGiveIdenticalResults) {
    const auto value = randomTexels(5);
    Texture<std::uint8_t> t8(3, 7, 10, value);
    Texture<std::uint16_t> t16(3, 7, 10, value);
    Texture<double> t64(3, 7, 10, value);
    forEachKernel([&]<class K>() {
        for (std::int64_t iy = -2; iy < 9; ++iy) {
            std::int64_t ixs[kLanes];
            std::int64_t iys[kLanes];
            double fxs[kLanes];
            double fys[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                ixs[l] = iy + l - 3;
                iys[l] = iy;
                fxs[l] = kFractions[l];
                fys[l] = kFractions[(l + 3) % 8];
                for (TexSampleMode mode : kModes) {
                    double a[3];
                    double b[3];
                    double c[3];
                    lane<K, std::uint8_t, 3>(mode, a, t8.view, ixs[l], iy, fxs[l], fys[l]);
                    lane<K, std::uint16_t, 3>(mode, b, t16.view, ixs[l], iy, fxs[l], fys[l]);
                    lane<K, double, 3>(mode, c, t64.view, ixs[l], iy, fxs[l], fys[l]);
                    for (int p = 0; p < 3; ++p) {
                        ASSERT_TRUE(sameBits(a[p], c[p])) << static_cast<int>(K::kFilter);
                        ASSERT_TRUE(sameBits(b[p], c[p])) << static_cast<int>(K::kFilter);
                    }
                }
            }
            double a[kLanes];
            double b[kLanes];
            double c[kLanes];
            sampleExact8<K>(a, t8.view, ixs, iys, fxs, fys);
            sampleExact8<K>(b, t16.view, ixs, iys, fxs, fys);
            sampleExact8<K>(c, t64.view, ixs, iys, fxs, fys);
            for (int l = 0; l < kLanes; ++l) {
                ASSERT_TRUE(sameBits(a[l], c[l])) << static_cast<int>(K::kFilter) << " lane " << l;
                ASSERT_TRUE(sameBits(b[l], c[l])) << static_cast<int>(K::kFilter) << " lane " << l;
            }
        }
    });
}

// Lane l of an eight-lane call is what a call with lane l's position in all
// eight lanes gives: with the lanes on consecutive texels (one run per tap),
// running into the right edge (runs broken by the clamp), or scattered inside,
// outside and at hostile positions.
TEST(TextureSampler, EightLanesEqualEightSeparateEvaluations) {
    Texture<std::uint16_t> tex(1, 6, 17, [](std::int64_t, std::int64_t r, std::int64_t c) {
        return static_cast<double>((r * 7919 + c * 104729) % 65536);
    });
    const TexViewU16& v = tex.view;
    struct Batch {
        std::int64_t ix[kLanes];
        std::int64_t iy[kLanes];
        double fx[kLanes];
        double fy[kLanes];
    };
    const Batch batches[] = {
        {{3, 4, 5, 6, 7, 8, 9, 10}, {2, 2, 2, 2, 2, 2, 2, 2}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8},
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
        {{9, 10, 11, 12, 13, 14, 15, 16}, {3, 3, 3, 3, 3, 3, 3, 3}, {0, 0.25, 0.5, 0.75, 1, 0.125, 0.375, 0.625},
         {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2}},
        {{0, -5, 40, 7, kMinI64, kMaxI64, 16, 2},
         {0, 9, -4, 3, 2, kMinI64, 5, kMaxI64},
         {0.0, 0.5, 1.0, kNaN, 0.25, 3.5, -0.5, 0.999},
         {1.0, 0.0, 0.3, 0.6, kInf, 0.5, 0.75, 1e19}},
    };
    forEachKernel([&]<class K>() {
        for (const Batch& b : batches) {
            double out[kLanes];
            sampleExact8<K>(out, v, b.ix, b.iy, b.fx, b.fy);
            for (int l = 0; l < kLanes; ++l) {
                std::int64_t ix[kLanes];
                std::int64_t iy[kLanes];
                double fx[kLanes];
                double fy[kLanes];
                std::fill(ix, ix + kLanes, b.ix[l]);
                std::fill(iy, iy + kLanes, b.iy[l]);
                std::fill(fx, fx + kLanes, b.fx[l]);
                std::fill(fy, fy + kLanes, b.fy[l]);
                double alone[kLanes];
                sampleExact8<K>(alone, v, ix, iy, fx, fy);
                ASSERT_TRUE(sameResult(out[l], alone[0])) << static_cast<int>(K::kFilter) << " lane " << l;
            }
        }
    });
}

// Views whose rows and planes are padded read through their strides: the
// padding (filled with other values) never enters a result.
TEST(TextureSampler, StridedViewsReadThroughTheirStrides) {
    const auto value = randomTexels(9);
    Texture<std::uint8_t> packed(3, 6, 7, value);
    Texture<std::uint8_t> padded(3, 6, 7, value, 5, 11, 250);
    forEachKernel([&]<class K>() {
        for (std::int64_t iy = -2; iy < 8; ++iy) {
            for (std::int64_t ix = -2; ix < 9; ++ix) {
                const double fx = kFractions[(ix + 2) % 8];
                const double fy = kFractions[(iy + 5) % 8];
                for (TexSampleMode mode : kModes) {
                    double a[3];
                    double b[3];
                    lane<K, std::uint8_t, 3>(mode, a, packed.view, ix, iy, fx, fy);
                    lane<K, std::uint8_t, 3>(mode, b, padded.view, ix, iy, fx, fy);
                    for (int p = 0; p < 3; ++p) ASSERT_TRUE(sameBits(a[p], b[p])) << static_cast<int>(K::kFilter);
                }
            }
            std::int64_t ixs[kLanes];
            std::int64_t iys[kLanes];
            double fxs[kLanes];
            double fys[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                ixs[l] = l - 2;
                iys[l] = iy;
                fxs[l] = kFractions[l];
                fys[l] = kFractions[(l + iy + 2) % 8];
            }
            double a[kLanes];
            double b[kLanes];
            sampleExact8<K>(a, packed.view, ixs, iys, fxs, fys);
            sampleExact8<K>(b, padded.view, ixs, iys, fxs, fys);
            for (int l = 0; l < kLanes; ++l) ASSERT_TRUE(sameBits(a[l], b[l])) << static_cast<int>(K::kFilter);
        }
    });
}

// A texture of one texel gives that texel, to rounding, wherever it is
// sampled: every tap reads it and the normalisation divides the weights out.
TEST(TextureSampler, OneTexelTexturesGiveTheirTexel) {
    Texture<std::uint8_t> tex(3, 1, 1, [](std::int64_t p, std::int64_t, std::int64_t) { return 200.0 + p; });
    const std::int64_t positions[] = {0, -1, 1, -1000, 1000000000000, kMinI64, kMaxI64};
    forEachKernel([&]<class K>() {
        for (std::int64_t ix : positions) {
            for (double fx : kFractions) {
                for (TexSampleMode mode : kModes) {
                    double out[3];
                    lane<K, std::uint8_t, 3>(mode, out, tex.view, ix, wrapSub(0, ix), fx, 1.0 - fx);
                    for (int p = 0; p < 3; ++p) ASSERT_NEAR(out[p], 200.0 + p, 1e-12) << out[p];
                }
                const std::int64_t ixs[kLanes] = {ix, wrapSub(0, ix), 0, 5, ix, ix, 1, -1};
                double fxs[kLanes];
                std::fill(fxs, fxs + kLanes, fx);
                double out[kLanes];
                sampleExact8<K>(out, tex.view, ixs, ixs, fxs, fxs);
                for (double r : out) ASSERT_NEAR(r, 200.0, 1e-12) << r;
            }
        }
    });
}

// Fractions outside [0, 1] never index outside a weight table: the row comes
// from the fraction clamped to [0, 1]; a NaN fraction reads row 0 in the
// nearest-row mode and gives NaN in the interpolating mode.
TEST(TextureSampler, TableRowsComeFromTheFractionClampedToTheUnitInterval) {
    Texture<double> tex(3, 8, 9, randomTexels(3));
    const double hostile[] = {kNaN, kInf, -kInf, 1e19, -1e19, 1.5, -0.5, std::nextafter(1.0, 2.0), -0.0};
    forEachKernel([&]<class K>() {
        for (TexSampleMode mode : kTableModes) {
            for (double f : hostile) {
                const double clamped = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
                const bool nan_result = std::isnan(f) && mode == TexSampleMode::TableLerp;
                for (std::int64_t ix : {-1, 3, 8}) {
                    double got[3];
                    double want[3];
                    lane<K, double, 3>(mode, got, tex.view, ix, 3, f, 0.5);
                    lane<K, double, 3>(mode, want, tex.view, ix, 3, clamped, 0.5);
                    for (int p = 0; p < 3; ++p) {
                        if (nan_result) {
                            ASSERT_TRUE(std::isnan(got[p])) << static_cast<int>(K::kFilter);
                        } else {
                            ASSERT_TRUE(sameBits(got[p], want[p])) << static_cast<int>(K::kFilter) << " f " << f;
                        }
                    }
                    double g[1];
                    double w[1];
                    lane<K, double, 1>(mode, g, tex.view, 4, ix, 0.25, f);
                    lane<K, double, 1>(mode, w, tex.view, 4, ix, 0.25, clamped);
                    ASSERT_TRUE(nan_result ? std::isnan(g[0]) : sameBits(g[0], w[0]));
                }
            }
        }
    });
}

// Indices at the limits of the 64-bit range and non-finite fractions read
// only texels inside the texture (the sanitizer builds check the reads).
// The taps are formed with wrapping arithmetic and clamped: at -2^63 the tap
// before the index wraps to the last column and the others clamp to column
// 0; with fraction 0 the Catmull-Rom weights (0, 1, 0, 0) single out the
// index's own tap.
TEST(TextureSampler, ExtremeIndicesAndFractionsStayInsideTheTexture) {
    Texture<std::uint8_t> tex(3, 5, 6, randomTexels(11));
    const TexViewU8& v = tex.view;
    auto texel = [&](int p, std::int64_t r, std::int64_t c) {
        return static_cast<double>(tex.texels[static_cast<std::size_t>(p * v.plane_stride + r * v.row_stride + c)]);
    };
    const std::int64_t indices[] = {kMinI64, kMinI64 + 1, kMinI64 + 2, kMaxI64, kMaxI64 - 1, kMaxI64 - 3,
                                    -(std::int64_t{1} << 40), 1000000000000};
    const double fractions[] = {kNaN, kInf, -kInf, 1e19, -1e19, 0.5, 0.0};
    forEachKernel([&]<class K>() {
        for (std::int64_t ix : indices) {
            for (std::int64_t iy : indices) {
                for (double f : fractions) {
                    for (TexSampleMode mode : kModes) {
                        double out[3];
                        lane<K, std::uint8_t, 3>(mode, out, v, ix, iy, f, 0.5);
                        lane<K, std::uint8_t, 3>(mode, out, v, ix, iy, 0.5, f);
                        lane<K, std::uint8_t, 1>(mode, out, v, ix, iy, f, f);
                    }
                    const std::int64_t ixs[kLanes] = {ix, iy, ix, 0, iy, ix, 5, ix};
                    const std::int64_t iys[kLanes] = {iy, ix, 0, iy, iy, 4, ix, ix};
                    const double fxs[kLanes] = {f, f, 0.5, f, 0.0, f, f, 1.0};
                    double out[kLanes];
                    sampleExact8<K>(out, v, ixs, iys, fxs, fxs);
                }
            }
        }
    });
    // The index's own tap at the limits, in every form of the Catmull-Rom filter.
    struct Case {
        std::int64_t ix;
        std::int64_t column;
    };
    for (const Case c : {Case{kMinI64, 0}, Case{kMaxI64, 5}, Case{-(std::int64_t{1} << 40), 0}}) {
        for (TexSampleMode mode : kModes) {
            double out[3];
            lane<CatmullRomKernel, std::uint8_t, 3>(mode, out, v, c.ix, 2, 0.0, 0.0);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p], texel(p, 2, c.column)) << c.ix;
        }
        const std::int64_t ixs[kLanes] = {c.ix, c.ix, c.ix, c.ix, c.ix, c.ix, c.ix, c.ix};
        const std::int64_t iys[kLanes] = {0, 1, 2, 3, 4, kMinI64, kMaxI64, 2};
        const double zero[kLanes] = {};
        double out[kLanes];
        sampleExact8<CatmullRomKernel>(out, v, ixs, iys, zero, zero);
        for (int l = 0; l < 5; ++l) EXPECT_EQ(out[l], texel(0, l, c.column)) << c.ix;
        EXPECT_EQ(out[5], texel(0, 0, c.column));
        EXPECT_EQ(out[6], texel(0, 4, c.column));
    }
}

// With a NaN fraction each kernel form gives what its weights give: the
// cubic kernels' zero weights leave the unnormalised sum 0, the Lanczos
// kernels' NaN weights give NaN; the quintic B-spline is NaN in its one-lane
// form and 0 in its eight-lane form. Other lanes are untouched.
TEST(TextureSampler, NanFractionsInTheExactSamplersFollowTheKernelForm) {
    Texture<double> tex(3, 6, 6, randomTexels(13));
    forEachKernel([&]<class K>() {
        const bool one_lane_nan = kIsLanczos<K> || K::kFilter == TexSample::QuinticBSpline;
        const bool eight_lane_nan = kIsLanczos<K>;
        for (std::int64_t ix : {kMinI64, std::int64_t{2}, std::int64_t{0}}) {
            double out[3];
            sampleLane<K, TexSampleMode::Exact, double, 3>(out, tex.view, ix, 2, 0.5, kNaN);
            for (double r : out) {
                if (one_lane_nan) {
                    EXPECT_TRUE(std::isnan(r)) << static_cast<int>(K::kFilter);
                } else {
                    EXPECT_TRUE(sameBits(r, 0.0)) << static_cast<int>(K::kFilter);
                }
            }
        }
        const std::int64_t ixs[kLanes] = {2, kMinI64, 2, 2, 2, 2, 2, 2};
        const double fxs[kLanes] = {kNaN, kNaN, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
        const double fys[kLanes] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, kNaN, 0.5};
        double out[kLanes];
        sampleExact8<K>(out, tex.view, ixs, ixs, fxs, fys);
        for (int l : {0, 1, 6}) {
            if (eight_lane_nan) {
                EXPECT_TRUE(std::isnan(out[l])) << static_cast<int>(K::kFilter);
            } else {
                EXPECT_TRUE(sameBits(out[l], 0.0)) << static_cast<int>(K::kFilter);
            }
        }
        for (int l : {2, 3, 4, 5, 7}) EXPECT_TRUE(sameBits(out[l], out[2])) << static_cast<int>(K::kFilter);
        EXPECT_FALSE(std::isnan(out[2]));
    });
}

// A test kernel whose weights make the weight sum of every form exactly
// g_small: weight g_small at the distance 0.25 and 1 at the distance 0.5,
// 0 elsewhere, sampled at fx = 0.25, fy = 0.5.
double g_small = 0.0;
double thresholdWeight(double d) { return d == 0.25 ? g_small : (d == 0.5 ? 1.0 : 0.0); }
using ThresholdKernel = KernelPolicy<TexSample::CatmullRom, 4, thresholdWeight, eachLane<thresholdWeight>>;

// The one-lane samplers normalise a weight sum only above 1e-9 in magnitude,
// the eight-lane samplers from 1e-9 on: at exactly 1e-9 the two differ.
TEST(TextureSampler, NormalisationThresholdsOfTheOneLaneAndEightLaneForms) {
    Texture<double> tex(1, 6, 6, [](std::int64_t, std::int64_t, std::int64_t) { return 200.0; });
    struct Case {
        double sum;
        bool one_lane_normalises;
        bool eight_lanes_normalise;
    };
    const Case cases[] = {
        {1e-9, false, true},
        {-1e-9, false, true},
        {std::nextafter(1e-9, 0.0), false, false},
        {std::nextafter(1e-9, 1.0), true, true},
    };
    for (const Case& c : cases) {
        g_small = c.sum;
        const double unnormalised = 200.0 * c.sum;
        // ix = 2 takes the fast path, ix = 0 the clamped one.
        for (std::int64_t ix : {std::int64_t{2}, std::int64_t{0}}) {
            double out[1];
            sampleLane<ThresholdKernel, TexSampleMode::Exact, double, 1>(out, tex.view, ix, 2, 0.25, 0.5);
            if (c.one_lane_normalises) {
                EXPECT_NEAR(out[0], 200.0, 1e-10) << c.sum << " at " << ix;
            } else {
                EXPECT_EQ(out[0], unnormalised) << c.sum << " at " << ix;
            }
        }
        const std::int64_t ixs[kLanes] = {2, 0, 2, 0, 2, 0, 2, 0};
        const double fxs[kLanes] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
        const double fys[kLanes] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
        double out[kLanes];
        sampleExact8<ThresholdKernel>(out, tex.view, ixs, ixs, fxs, fys);
        for (double r : out) {
            if (c.eight_lanes_normalise) {
                EXPECT_NEAR(r, 200.0, 1e-10) << c.sum;
            } else {
                EXPECT_EQ(r, unnormalised) << c.sum;
            }
        }
    }
}

}  // namespace
}  // namespace mavok
