/*
 * Resolves one tile of sub-pixel colour planes into its core of frame pixels, with an optional PSF
 * convolution first. It works only where drawn samples can affect the result. clampTile fits the
 * arguments into a Tile. For a range of tile rows, windowSpan gives the column range their drawn
 * spans cover. Each convolution writes into the other plane set over those windows, widened by the
 * kernel radii. boxAverage or copySamples then reduces the result into the frame, and every other
 * frame pixel keeps its value.
 */
#include "optics/resolve_tile.h"

#include <algorithm>
#include <cstring>

namespace mavok {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// The arguments with every size clamped to what the planes, spans and frame
// hold, in signed form for the window arithmetic.
struct Tile {
    i64 tile_w, tile_h;  // sub-pixels
    i64 off_x, off_y;    // core origin in the tile, sub-pixels
    i64 core_w, core_h;  // pixels
    i64 s;
    u64 channels;
    u64 stride;
    const TileSpans* spans;
    double* frame;
    u64 frame_c, frame_r;  // frame strides
    double background;
};

Tile clampTile(const TileResolveArgs& a, const NdArray& frame) noexcept {
    Tile t{};
    t.s = static_cast<i64>(std::max<u64>(a.s, 1));
    t.stride = a.colour.stride;
    t.spans = &a.spans;
    t.background = a.background;
    // On any mismatch the Tile keeps zero sizes and a null frame, so every pass over it does
    // nothing.
    if (frame.ndim != 3 || t.stride == 0 || a.colour.stride != a.colour_aux.stride) return t;
    // These are the rows that both plane sets hold in full. h is also capped by the span count,
    // because windowSpan reads spans for every row below tile_h.
    const u64 plane_rows = std::min(a.colour.plane_stride, a.colour_aux.plane_stride) / t.stride;
    const u64 w = std::min(a.geom.tile_w_subpx, t.stride);
    const u64 h = std::min({a.geom.tile_h_subpx, plane_rows, a.spans.count});
    t.tile_w = static_cast<i64>(std::min<u64>(w, INT64_MAX / 4));
    t.tile_h = static_cast<i64>(std::min<u64>(h, INT64_MAX / 4));
    // Clamps the offset into the tile, then limits the pixel count to what fits in the rest of the
    // tile and in the frame past the core's origin. Example: extent 20, offset 4 and s = 4 give
    // fit 4; a frame width of 100 with origin 98 lowers it to 2, so a requested 5 becomes 2.
    const auto core = [&](u64 off, u64 n, i64 extent, u64 origin, u64 frame_extent, i64& off_out, i64& n_out) {
        off_out = static_cast<i64>(std::min<u64>(off, static_cast<u64>(extent)));
        u64 fit = static_cast<u64>(extent - off_out) / static_cast<u64>(t.s);
        fit = std::min(fit, origin < frame_extent ? frame_extent - origin : 0);
        n_out = static_cast<i64>(std::min(n, fit));
    };
    core(a.geom.core_off_x_subpx, a.geom.core_w, t.tile_w, a.core_x0, frame.shape[2], t.off_x, t.core_w);
    core(a.geom.core_off_y_subpx, a.geom.core_h, t.tile_h, a.core_y0, frame.shape[1], t.off_y, t.core_h);
    t.channels = std::min<u64>(a.channels, frame.shape[0]);
    // A core that lies outside the frame writes nothing; its origin is not
    // even formed as a pointer.
    if (t.core_w > 0 && t.core_h > 0) {
        t.frame = frame.data + a.core_y0 * frame.strides[1] + a.core_x0 * frame.strides[2];
    }
    t.frame_c = frame.strides[0];
    t.frame_r = frame.strides[1];
    return t;
}

struct Span {
    i64 first, last;  // empty when last < first
    bool empty() const noexcept { return last < first; }
};

// The drawn columns of tile rows [r0, r1], clamped to the tile.
Span windowSpan(const Tile& t, i64 r0, i64 r1) noexcept {
    // Starting from {tile_w, 0}, the span stays empty unless some row in the range is drawn. The
    // result is the smallest column range that covers every drawn row, gaps included.
    Span sp{t.tile_w, 0};
    r0 = std::max<i64>(r0, 0);
    r1 = std::min<i64>(r1, t.tile_h - 1);
    for (i64 r = r0; r <= r1; ++r) {
        const u64 f = t.spans->first[r], l = t.spans->last[r];
        if (l < f) continue;
        sp.first = std::min(sp.first, static_cast<i64>(std::min<u64>(f, INT64_MAX / 4)));
        sp.last = std::max(sp.last, static_cast<i64>(std::min<u64>(l, INT64_MAX / 4)));
    }
    return sp;
}

// out[u] += sum_j k[j] * row[u - r + j] for u in [u0, u1), reading the
// background outside [0, width) and for a missing row. Taps are added in
// order j = 0 .. 2r to every output, one tap over all outputs at a time.
void accumulateRowConvolution(double* out, const double* row, i64 width, const double* k, i64 r, double bg, i64 u0,
                              i64 u1) noexcept {
    // Example: r = 1, width 5, outputs [0, 5). Tap j = 0 (shift -1) reads the background for u = 0
    // and row[u - 1] for the rest; tap j = 2 (shift 1) reads the background only for u = 4.
    for (i64 j = 0; j <= 2 * r; ++j) {
        const double w = k[j];
        const i64 shift = j - r;
        i64 lo = u1, hi = u1;  // outputs whose tap lies inside the row
        if (row != nullptr) {
            // lo and hi bound the outputs whose source column u + shift lies in [0, width). A null
            // row leaves lo = hi = u1, so every output takes the background.
            lo = std::clamp(-shift, u0, u1);
            hi = std::clamp(width - shift, lo, u1);
        }
        for (i64 u = u0; u < lo; ++u) out[u] += w * bg;
        for (i64 u = lo; u < hi; ++u) out[u] += w * row[u + shift];
        for (i64 u = hi; u < u1; ++u) out[u] += w * bg;
    }
}

// Core columns a window (first, last) can change once widened by r.
void windowColumns(const Tile& t, const Span& sp, i64 r, i64& u0, i64& u1) noexcept {
    // Columns more than r outside the span are out of reach of any drawn sample. The range is also
    // clamped to the core's sub-pixel columns, off_x to off_x + s core_w - 1.
    u0 = std::max(std::max<i64>(sp.first - r, 0), t.off_x);
    u1 = std::min(t.off_x + t.s * t.core_w - 1, sp.last + r) + 1;  // exclusive
}

template <int kS>
double boxSum(const double* p, u64 stride, i64 s_runtime) noexcept {
    const i64 s = kS > 0 ? kS : s_runtime;
    double sum = 0.0;
    for (i64 a = 0; a < s; ++a) {
        for (i64 b = 0; b < s; ++b) sum += p[static_cast<u64>(a) * stride + static_cast<u64>(b)];
    }
    return sum;
}

template <int kS>
void boxAverageRows(const Tile& t, const TilePlanes& src, i64 wx, i64 wy) noexcept {
    // s * s in unsigned arithmetic: a 32-bit sub-sampling factor squared may
    // not fit a signed 64-bit integer.
    const auto s2 = static_cast<u64>(t.s) * static_cast<u64>(t.s);
    const double inv = 1.0 / static_cast<double>(s2);
    for (i64 i = 0; i < t.core_h; ++i) {
        const i64 J = t.off_y + t.s * i;
        // Pixel row i covers tile rows J to J + s - 1; the window adds wy rows above and below
        // them.
        const Span sp = windowSpan(t, J - wy, J + t.s - 1 + wy);
        if (sp.empty()) continue;
        const i64 K = std::max<i64>(sp.first - wx, 0);
        // L is the pixel that contains column K, or 0 when K lies left of the core. Example: off_x
        // = 4, s = 2, first = 9, last = 12 and wx = 1 give K = 8, L = 2 and M = 4, which is tile
        // columns 8 to 13.
        const i64 L = K > t.off_x ? (K - t.off_x) / t.s : 0;
        // This is tested before M is computed: a negative numerator would truncate toward zero and
        // give pixel 0 by mistake.
        if (sp.last + wx < t.off_x) continue;
        const i64 M = std::min((sp.last + wx - t.off_x) / t.s, t.core_w - 1);
        if (M < L || t.channels == 0) continue;
        for (u64 c = 0; c < t.channels; ++c) {
            const double* row = src.data + c * src.plane_stride + static_cast<u64>(J) * t.stride;
            double* out = t.frame + c * t.frame_c + static_cast<u64>(i) * t.frame_r;
            for (i64 p = L; p <= M; ++p) {
                out[p] = boxSum<kS>(row + (t.off_x + t.s * p), t.stride, t.s) * inv;
            }
        }
    }
}

void boxAverage(const Tile& t, const TilePlanes& src, i64 wx, i64 wy) noexcept {
    switch (t.s) {
        case 2: return boxAverageRows<2>(t, src, wx, wy);
        case 4: return boxAverageRows<4>(t, src, wx, wy);
        case 8: return boxAverageRows<8>(t, src, wx, wy);
        default: return boxAverageRows<0>(t, src, wx, wy);
    }
}

// Indexes as if s = 1: core pixel i is tile row off_y + i, and pixel columns are tile columns
// minus off_x, so each row's window is one contiguous copy.
void copySamples(const Tile& t, const TilePlanes& src, i64 wx, i64 wy) noexcept {
    for (i64 i = 0; i < t.core_h; ++i) {
        const i64 m = t.off_y + i;
        const Span sp = windowSpan(t, m - wy, m + wy);
        if (sp.empty() || sp.last + wx < t.off_x) continue;
        const i64 u = std::max<i64>(sp.first - wx - t.off_x, 0);
        const i64 v = std::min(sp.last + wx - t.off_x, t.core_w - 1);
        if (v < u || t.channels == 0) continue;
        for (u64 c = 0; c < t.channels; ++c) {
            const double* row = src.data + c * src.plane_stride + static_cast<u64>(m) * t.stride;
            std::memcpy(t.frame + c * t.frame_c + static_cast<u64>(i) * t.frame_r + u, row + t.off_x + u,
                        static_cast<std::size_t>(v - u + 1) * sizeof(double));
        }
    }
}

// For every core sub-pixel row whose window [row - ry, row + ry] holds a
// drawn sample, over the columns that window can change (its span widened by
// rx): dst[row][u] = sum_i sum_j taps(i)[j] * src[row - ry + i][u - tap_r + j],
// reading the background outside the tile.
template <class RowTaps>
void convolveCoreRows(const Tile& t, const TilePlanes& src, const TilePlanes& dst, i64 rx, i64 ry, i64 tap_r,
                      RowTaps taps) noexcept {
    // Every sub-pixel row of the core is convolved, because the reduction averages all of them.
    for (i64 j = 0; j < t.s * t.core_h; ++j) {
        const i64 row = t.off_y + j;
        const Span sp = windowSpan(t, row - ry, row + ry);
        if (sp.empty()) continue;
        i64 u0, u1;
        windowColumns(t, sp, rx, u0, u1);
        if (u1 <= u0) continue;
        for (u64 c = 0; c < t.channels; ++c) {
            const double* plane = src.data + c * src.plane_stride;
            double* out = dst.data + c * dst.plane_stride + static_cast<u64>(row) * t.stride;
            std::fill(out + u0, out + u1, 0.0);
            for (i64 i = 0; i <= 2 * ry; ++i) {
                const i64 src_row = row - ry + i;
                const double* in = src_row >= 0 && src_row < t.tile_h ? plane + static_cast<u64>(src_row) * t.stride
                                                                       : nullptr;
                accumulateRowConvolution(out, in, t.tile_w, taps(i), tap_r, t.background, u0, u1);
            }
        }
    }
}

// The 2-D kernel into the temporary planes.
void convolve2d(const Tile& t, const TileResolveArgs& a, const CameraRunRecord& rec) noexcept {
    const i64 rx = static_cast<i64>(rec.psf_radius_x_subpx), ry = static_cast<i64>(rec.psf_radius_y_subpx);
    const double* k2 = rec.psf_kernel_2d.data;
    convolveCoreRows(t, a.colour, a.colour_aux, rx, ry, rx, [&](i64 i) { return k2 + i * (2 * rx + 1); });
}

// The x kernel over every drawn tile row into the temporary, then the y
// kernel over the core rows back into the colour planes.
void convolveSeparable(const Tile& t, const TileResolveArgs& a, const CameraRunRecord& rec) noexcept {
    const i64 rx = static_cast<i64>(rec.psf_radius_x_subpx), ry = static_cast<i64>(rec.psf_radius_y_subpx);
    const double* kx = rec.psf_kernel_x.data;
    const double* ky = rec.psf_kernel_y.data;
    // The x pass covers every drawn tile row, not just the core, because the y pass reads ry rows
    // above and below each core row.
    for (i64 row = 0; row < t.tile_h; ++row) {
        const Span sp = windowSpan(t, row, row);
        if (sp.empty()) continue;
        i64 u0, u1;
        windowColumns(t, sp, rx, u0, u1);
        if (u1 <= u0) continue;
        for (u64 c = 0; c < t.channels; ++c) {
            const double* in = a.colour.data + c * a.colour.plane_stride + static_cast<u64>(row) * t.stride;
            double* out = a.colour_aux.data + c * a.colour_aux.plane_stride + static_cast<u64>(row) * t.stride;
            std::fill(out + u0, out + u1, 0.0);
            accumulateRowConvolution(out, in, t.tile_w, kx, rx, t.background, u0, u1);
        }
    }
    // The vertical pass is built from one-tap row convolutions: with tap_r = 0, tap row i is the
    // single weight ky[i]. It runs only after the x pass is done, because it writes the colour
    // planes that the x pass reads.
    convolveCoreRows(t, a.colour_aux, a.colour, rx, ry, 0, [&](i64 i) { return ky + i; });
}

bool psfKernelsFit(const CameraRunRecord& rec) noexcept {
    const u64 nx = 2 * rec.psf_radius_x_subpx + 1, ny = 2 * rec.psf_radius_y_subpx + 1;
    if (rec.psf_resolve_mode == PsfResolveMode::Separable) {
        return rec.psf_kernel_x.len == nx && rec.psf_kernel_y.len == ny && rec.psf_kernel_x.data != nullptr &&
               rec.psf_kernel_y.data != nullptr;
    }
    // Outside the separable mode only the 2-D kernel is checked; its length is compared with nx *
    // ny by division, so nothing overflows.
    return rec.psf_kernel_2d.data != nullptr && rec.psf_kernel_2d.len % nx == 0 && rec.psf_kernel_2d.len / nx == ny;
}

void reduce(const Tile& t, const TilePlanes& src, i64 wx, i64 wy) noexcept {
    // At s = 1 a pixel is a sub-pixel, so a copy replaces the averaging.
    if (t.s >= 2) boxAverage(t, src, wx, wy);
    else copySamples(t, src, wx, wy);
}

}  // namespace

TileResolveGeometry makeTileResolveGeometry(std::int32_t core_x0, std::int32_t core_y0, std::int32_t core_x1,
                                            std::int32_t core_y1, std::int32_t outer_x0, std::int32_t outer_y0,
                                            std::int32_t outer_x1, std::int32_t outer_y1, std::uint64_t s) noexcept {
    // Differences are taken in 64 bits, so extreme int32 coordinates cannot overflow, and an
    // inverted range gives 0. A core that starts left of the outer box gets offset 0.
    const auto len = [](std::int32_t a, std::int32_t b) { return b > a ? static_cast<u64>(i64{b} - a) : u64{0}; };
    TileResolveGeometry g{};
    g.core_w = len(core_x0, core_x1);
    g.core_h = len(core_y0, core_y1);
    g.tile_w = len(outer_x0, outer_x1);
    g.tile_h = len(outer_y0, outer_y1);
    g.tile_w_subpx = g.tile_w * s;
    g.tile_h_subpx = g.tile_h * s;
    g.core_off_x_subpx = len(outer_x0, core_x0) * s;
    g.core_off_y_subpx = len(outer_y0, core_y0) * s;
    return g;
}

void resolveBoxAverage(const TileResolveArgs& a, const TilePlanes& src, std::uint64_t wx, std::uint64_t wy,
                       const NdArray& frame) noexcept {
    boxAverage(clampTile(a, frame), src, static_cast<i64>(wx), static_cast<i64>(wy));
}

void resolveCopySamples(const TileResolveArgs& a, const TilePlanes& src, std::uint64_t wx, std::uint64_t wy,
                        const NdArray& frame) noexcept {
    copySamples(clampTile(a, frame), src, static_cast<i64>(wx), static_cast<i64>(wy));
}

void resolveWithPsf(const TileResolveArgs& a, const CameraRunRecord& rec, const NdArray& frame) noexcept {
    const Tile t = clampTile(a, frame);
    const auto rx = static_cast<i64>(rec.psf_radius_x_subpx), ry = static_cast<i64>(rec.psf_radius_y_subpx);
    switch (rec.psf_resolve_mode) {
        case PsfResolveMode::Kernel2d:
            // If the kernel lengths disagree with the radii, the frame is left untouched.
            if (!psfKernelsFit(rec)) return;
            convolve2d(t, a, rec);
            // The 2-D result is in colour_aux. It is reduced over windows widened by the PSF
            // radii, because a pixel can now change up to rx, ry sub-pixels away from a drawn
            // sample.
            return reduce(t, a.colour_aux, rx, ry);
        case PsfResolveMode::Separable:
            if (!psfKernelsFit(rec)) return;
            convolveSeparable(t, a, rec);
            return reduce(t, a.colour, rx, ry);
        default: return reduce(t, a.colour, 0, 0);
    }
}

}  // namespace mavok
