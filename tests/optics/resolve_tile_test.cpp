/*
 * Checks resolveWithPsf and resolveBoxAverage, which turn one tile's scratch into the tile's core
 * pixels of a frame. The scratch is sub-pixel colour planes plus a drawn span per row. TileScratch
 * builds it as the drivers leave it: draw marks samples and widens a row's span, and args hands
 * planes, spans and geometry over. A brute-force reference recomputes each core pixel from the
 * drawn samples, with the background outside the tile. Only core pixels may be written, any
 * unwritten one must be background, and oversized or extreme arguments must stay inside the frame.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "optics/resolve_fixtures.h"
#include "optics/resolve_tile.h"

namespace mavok {
namespace {

using test::OwnedRecord;

constexpr double kBg = 0.25;
constexpr double kSentinel = -777.0;
// A 12 by 9 frame with two channels; the cores below sit inside it, several touching its edges.
constexpr std::uint64_t kFrameW = 12, kFrameH = 9, kChannels = 2;

// Pixel rectangle, x0 and y0 inclusive, x1 and y1 exclusive, as inCore reads it; outer boxes may
// reach into negative coordinates.
struct Box {
    std::int32_t x0, y0, x1, y1;
};

// A work item's scratch: colour and temporary planes filled with the
// background, spans reset, as the drivers leave them before drawing.
struct TileScratch {
    Box core, outer;
    std::uint64_t s, stride;
    TileResolveGeometry geom;
    std::vector<double> colour, aux;
    std::vector<std::uint64_t> first, last;

    TileScratch(Box core_, Box outer_, std::uint64_t s_) : core(core_), outer(outer_), s(s_) {
        geom = makeTileResolveGeometry(core.x0, core.y0, core.x1, core.y1, outer.x0, outer.y0, outer.x1, outer.y1, s);
        stride = geom.tile_w_subpx + 3;  // padded like the scratch planes
        const std::uint64_t rows = geom.tile_h_subpx + 2;
        colour.assign(kChannels * rows * stride, kBg);
        aux.assign(kChannels * rows * stride, kBg);
        // first starts past every column and last at 0, so a row with nothing drawn has an empty
        // span, first > last.
        first.assign(rows, stride);
        last.assign(rows, 0);
    }
    std::uint64_t planeStride() const { return colour.size() / kChannels; }
    // Writes both channels of one sample and widens that row's span to include col.
    void draw(std::uint64_t row, std::uint64_t col, double v0, double v1) {
        colour[row * stride + col] = v0;
        colour[planeStride() + row * stride + col] = v1;
        first[row] = std::min(first[row], col);
        last[row] = std::max(last[row], col);
    }
    TileResolveArgs args() {
        TileResolveArgs a{};
        a.core_x0 = static_cast<std::uint64_t>(core.x0);
        a.core_y0 = static_cast<std::uint64_t>(core.y0);
        a.geom = geom;
        a.s = s;
        a.channels = kChannels;
        a.background = kBg;
        // Each plane is passed as data, plane stride (rows * stride) and row stride.
        a.colour = {colour.data(), planeStride(), stride};
        a.colour_aux = {aux.data(), planeStride(), stride};
        a.spans = {first.data(), last.data(), first.size()};
        return a;
    }
};

struct Frame {
    std::vector<double> data;
    NdArray view;
    explicit Frame(double fill) : data(kChannels * kFrameH * kFrameW, fill) {
        view.data = data.data();
        view.len = data.size();
        view.ndim = 3;
        view.shape = {kChannels, kFrameH, kFrameW, 0};
        view.strides = {kFrameH * kFrameW, kFrameW, 1, 0};
    }
    double at(std::uint64_t c, std::uint64_t y, std::uint64_t x) const { return view.at(c, y, x); }
};

// The core pixel computed from the definition on the drawn samples.
double reference(const TileScratch& t, const CameraRunRecord& rec, const std::vector<double>& kernel,
                 std::uint64_t c, std::int64_t i, std::int64_t p) {
    const std::int64_t s = t.s, rx = rec.psf_radius_x_subpx, ry = rec.psf_radius_y_subpx;
    // Tile sub-pixel coordinates; anything outside the tile reads kBg, matching undrawn samples,
    // which hold the background.
    const auto sample = [&](std::int64_t y, std::int64_t x) {
        if (y < 0 || x < 0 || y >= std::int64_t(t.geom.tile_h_subpx) || x >= std::int64_t(t.geom.tile_w_subpx)) {
            return kBg;
        }
        return t.colour[c * t.planeStride() + y * t.stride + x];
    };
    // Core pixel (i, p) starts at tile sub-pixel (J, K): the core's offset inside the outer box
    // plus s per pixel.
    const std::int64_t J = t.geom.core_off_y_subpx + s * i, K = t.geom.core_off_x_subpx + s * p;
    double sum = 0;
    for (std::int64_t a = 0; a < s; ++a) {
        for (std::int64_t b = 0; b < s; ++b) {
            for (std::int64_t ii = 0; ii <= 2 * ry; ++ii) {
                for (std::int64_t jj = 0; jj <= 2 * rx; ++jj) {
                    sum += kernel[ii * (2 * rx + 1) + jj] * sample(J + a - ry + ii, K + b - rx + jj);
                }
            }
        }
    }
    return sum / double(s * s);
}

bool inCore(const Box& core, std::uint64_t y, std::uint64_t x) {
    return std::int64_t(x) >= core.x0 && std::int64_t(x) < core.x1 && std::int64_t(y) >= core.y0 &&
           std::int64_t(y) < core.y1;
}

// Random drawings in interior tiles and tiles at the image border: every core
// pixel equals the reference (untouched ones hold the background, which is
// what the reference gives there), and nothing outside the core is written.
TEST(ResolveTile, MatchesDirectReference) {
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> value(-1.0, 3.0);
    std::bernoulli_distribution coin(0.5);
    for (const auto& [name, psf] : test::resolvePsfs()) {
        for (std::uint32_t s : {1u, 2u, 3u, 4u}) {
            OwnedRecord owned(psf, s, kFrameW, kFrameH);
            const CameraRunRecord& rec = owned.rec;
            const std::vector<double> kernel = test::fullKernel(rec);
            const std::int32_t h = rec.psf_halo_px;
            const Box cores[] = {{0, 0, 5, 4}, {5, 3, 10, 7}, {8, 6, 12, 9}, {4, 0, 8, 9}};
            for (const Box core : cores) {
                for (int drawing = 0; drawing < 3; ++drawing) {
                    // The outer box adds the PSF halo in pixels on every side, which for cores on
                    // the frame edge reaches outside the frame.
                    const Box outer{core.x0 - h, core.y0 - h, core.x1 + h, core.y1 + h};
                    TileScratch base(core, outer, s);
                    std::uniform_int_distribution<std::uint64_t> col(0, base.geom.tile_w_subpx - 1);
                    for (std::uint64_t r = 0; r < base.geom.tile_h_subpx; ++r) {
                        if (drawing == 0 && r != base.geom.tile_h_subpx / 2) continue;  // one row only
                        if (drawing == 1 && coin(rng)) continue;
                        // Each drawn row gets random samples between columns a <= b, always
                        // including both ends, so its span is exactly a..b.
                        std::uint64_t a = col(rng), b = col(rng);
                        if (a > b) std::swap(a, b);
                        for (std::uint64_t x = a; x <= b; ++x) {
                            if (x == a || x == b || coin(rng)) base.draw(r, x, value(rng), value(rng));
                        }
                    }
                    // With a kBg fill a skipped pixel looks like written background; with the
                    // sentinel, any skipped pixel must be one whose reference is the background.
                    for (const double fill : {kBg, kSentinel}) {
                        // Each run works on its own copy; the reference reads base, so whatever
                        // the resolve does to t's planes and spans cannot change the expected
                        // values.
                        TileScratch t = base;
                        Frame f(fill);
                        resolveWithPsf(t.args(), rec, f.view);
                        for (std::uint64_t c = 0; c < kChannels; ++c) {
                            for (std::uint64_t y = 0; y < kFrameH; ++y) {
                                for (std::uint64_t x = 0; x < kFrameW; ++x) {
                                    const double got = f.at(c, y, x);
                                    if (!inCore(core, y, x)) {
                                        ASSERT_EQ(got, fill) << name << " s=" << s << " wrote outside the core";
                                        continue;
                                    }
                                    // Core-relative indices: frame row y is core row y - core.y0.
                                    const double want = reference(base, rec, kernel, c, y - core.y0, x - core.x0);
                                    if (got == kSentinel) {  // skipped: must be a background pixel
                                        ASSERT_NEAR(want, kBg, 1e-12) << name << " s=" << s << " skipped " << y
                                                                      << "," << x;
                                    } else {
                                        ASSERT_NEAR(got, want, 1e-12) << name << " s=" << s << " at " << c << ","
                                                                      << y << "," << x << " drawing " << drawing;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ResolveTile, NothingDrawnWritesNothing) {
    for (const auto& [name, psf] : test::resolvePsfs()) {
        OwnedRecord owned(psf, 2, kFrameW, kFrameH);
        const std::int32_t h = owned.rec.psf_halo_px;
        // Spans start empty, so every PSF mode must leave the frame untouched.
        TileScratch t({2, 2, 6, 6}, {2 - h, 2 - h, 6 + h, 6 + h}, 2);
        Frame f(kSentinel);
        resolveWithPsf(t.args(), owned.rec, f.view);
        for (double v : f.data) ASSERT_EQ(v, kSentinel) << name;
    }
}

TEST(ResolveTile, SingleSampleWritesOnlyItsPixel) {
    PsfParams box{};
    box.kind = PsfType::PixelBox;
    OwnedRecord owned(box, 2, kFrameW, kFrameH);
    TileScratch t({3, 3, 7, 7}, {2, 2, 8, 8}, 2);  // core offset 2 sub-pixels each way
    t.draw(4, 5, 8.0, 4.0);                         // tile sub-pixel (x 5, y 4)
    Frame f(kSentinel);
    resolveWithPsf(t.args(), owned.rec, f.view);
    for (std::uint64_t y = 0; y < kFrameH; ++y) {
        for (std::uint64_t x = 0; x < kFrameW; ++x) {
            if (y == 4 && x == 4) {  // core pixel (1, 1)
                // (8 + 3 * 0.25) / 4 = 2.1875: the pixel's other three sub-samples hold the
                // background. The frame pixel is (4, 4), core (3, 3) plus (5 - 2) / 2 = (4 - 2) /
                // 2 = 1.
                EXPECT_EQ(f.at(0, y, x), (8.0 + 3 * kBg) / 4);
                EXPECT_EQ(f.at(1, y, x), (4.0 + 3 * kBg) / 4);
            } else {
                EXPECT_EQ(f.at(0, y, x), kSentinel) << y << "," << x;
            }
        }
    }
}

TEST(ResolveTile, CopyWithOneSampleCoversTheSpan) {
    PsfParams box{};
    box.kind = PsfType::PixelBox;
    OwnedRecord owned(box, 1, kFrameW, kFrameH);
    // At s = 1 with no halo each pixel is one sample; samples at columns 1 and 4 give row 1 the
    // span 1..4.
    TileScratch t({0, 0, 6, 3}, {0, 0, 6, 3}, 1);
    t.draw(1, 1, 5.0, 6.0);
    t.draw(1, 4, 7.0, 8.0);
    Frame f(kSentinel);
    resolveWithPsf(t.args(), owned.rec, f.view);
    // Columns 2 and 3, inside the span, are written with the background they hold. Columns 0 and
    // 5, outside it, and row 0, which has no span, keep the sentinel.
    const double row[] = {kSentinel, 5.0, kBg, kBg, 7.0, kSentinel};
    for (std::uint64_t x = 0; x < 6; ++x) {
        EXPECT_EQ(f.at(0, 1, x), row[x]) << x;
        EXPECT_EQ(f.at(0, 0, x), kSentinel);
    }
    EXPECT_EQ(f.at(1, 1, 4), 8.0);
}

// Spans and geometry that claim more than the planes and frame hold are
// clamped: nothing outside them is touched (the sanitizer build checks reads).
TEST(ResolveTile, OversizedGeometryStaysInside) {
    PsfParams psf{};
    psf.kind = PsfType::Gaussian;
    psf.gauss = {0.8, 1.0, 0};
    OwnedRecord owned(psf, 2, kFrameW, kFrameH);
    TileScratch t({8, 6, 12, 9}, {7, 5, 13, 10}, 2);
    // The last tile column is drawn in every row, so each span reaches the real edge of the
    // planes.
    for (std::uint64_t r = 0; r < t.geom.tile_h_subpx; ++r) t.draw(r, t.geom.tile_w_subpx - 1, 1.0, 1.0);
    TileResolveArgs a = t.args();
    // Core and tile sizes now claim more pixels and samples than the frame and planes hold.
    a.geom.core_w += 5;
    a.geom.core_h += 5;
    a.geom.tile_w_subpx += 100;
    a.geom.tile_h_subpx += 100;
    Frame f(kSentinel);
    resolveWithPsf(a, owned.rec, f.view);
    // Pixel (x 11, y 8), the frame's last column and the core's last row, is still resolved, while
    // row 5 above the core stays untouched.
    EXPECT_NE(f.at(0, 8, 11), kSentinel);
    EXPECT_EQ(f.at(0, 5, 11), kSentinel);
}

// A sub-sampling factor near the top of its 32-bit range leaves no whole core
// pixel in a small tile, and a core outside the frame has no pixel in it:
// neither writes anything, and neither overflows on the way (the sanitizer
// build checks the arithmetic).
TEST(ResolveTile, ExtremeSubSampleAndCoresOutsideTheFrameWriteNothing) {
    for (const auto& [name, psf] : test::resolvePsfs()) {
        OwnedRecord owned(psf, 2, kFrameW, kFrameH);
        const std::int32_t h = owned.rec.psf_halo_px;
        TileScratch t({2, 2, 6, 6}, {2 - h, 2 - h, 6 + h, 6 + h}, 2);
        t.draw(5, 5, 1.0, 2.0);
        // Unary plus turns each capture-less lambda into a plain function pointer, so all three
        // share one type in the list. They set s to 2^32 - 1, start the core 1000 columns past the
        // frame, or start it near half the 64-bit range.
        for (const auto& edit : {+[](TileResolveArgs& a) { a.s = 4294967295u; },
                                 +[](TileResolveArgs& a) { a.core_x0 = kFrameW + 1000; },
                                 +[](TileResolveArgs& a) { a.core_y0 = ~std::uint64_t{0} / 2; }}) {
            TileResolveArgs a = t.args();
            edit(a);
            Frame f(kSentinel);
            resolveWithPsf(a, owned.rec, f.view);
            // The box-average path is also called directly on the colour planes and must write
            // nothing either.
            resolveBoxAverage(a, a.colour, 0, 0, f.view);
            for (double v : f.data) ASSERT_EQ(v, kSentinel) << name;
        }
    }
}

}  // namespace
}  // namespace mavok
