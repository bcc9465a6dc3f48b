#include "solver/tri3_fixed_edges.h"

#include <cmath>

#include "core/numeric.h"
#include "solver/wide_int.h"

namespace mavok {
namespace {

// Nearest 16.16 value of a pixel coordinate, halves away from zero; false
// when it is NaN or outside the i64 range.
bool toFixed(double p, std::int64_t& out) noexcept {
    const double v = std::round(p * 65536.0);
    if (!(v >= -0x1p63 && v < 0x1p63)) return false;
    out = truncToI64(v);
    return true;
}

// Sub-sampling factors whose half pitch is an exact 16.16 value: the powers
// of two from 1 to 32768.
bool exactSubSample(std::uint64_t s) noexcept {
    return s != 0 && s <= 32768 && 65536 % (2 * s) == 0;
}

}  // namespace

// Every value below stays within (-2^127, 2^127): each check comes before
// the product or sum that it bounds. Apart from the vertex offsets, each
// early refusal is one that the final range checks would have made anyway.
template <class Wide>
void setupTri3FixedEdgesWith(Tri3FixedEdges& out, const double (&xs)[3], const double (&ys)[3],
                             std::uint64_t sub_sample, std::int64_t first_col, std::int64_t first_row,
                             std::uint64_t last_col_offset, std::uint64_t last_row_offset) noexcept {
    out = Tri3FixedEdges{};
    if (!exactSubSample(sub_sample)) return;
    const std::uint64_t step = 65536 / sub_sample;
    const auto half = static_cast<std::int64_t>(step / 2);

    std::int64_t vx[3], vy[3];
    for (int i = 0; i < 3; ++i)
        if (!toFixed(xs[i], vx[i]) || !toFixed(ys[i], vy[i])) return;

    // Offsets of the vertices from the first sample (|step * first| < 2^80).
    // They must fit an i64 so that the edge products fit 128 bits: a vertex
    // 2^47 pixels or more from the box refuses the triangle. Only absurd
    // slivers with such a vertex would have had edge values that fit; the
    // floating-point walk draws them.
    const Wide sx = Wide::mul(step, first_col) + Wide(half);
    const Wide sy = Wide::mul(step, first_row) + Wide(half);
    std::int64_t dx[3], dy[3];
    for (int i = 0; i < 3; ++i) {
        const Wide wx = Wide(vx[i]) - sx, wy = Wide(vy[i]) - sy;
        if (!wx.fitsI64() || !wy.fitsI64()) return;
        dx[i] = wx.toI64();
        dy[i] = wy.toI64();
    }

    // Edge values at the first sample: below 2^127 in magnitude. One beyond
    // 2^64 fails the corner check whatever the winding, and bounding them
    // keeps their sum in range.
    Wide edge[3] = {Wide::mul(dx[2], dy[1]) - Wide::mul(dx[1], dy[2]),
                    Wide::mul(dx[0], dy[2]) - Wide::mul(dx[2], dy[0]),
                    Wide::mul(dx[1], dy[0]) - Wide::mul(dx[0], dy[1])};
    for (const Wide& e : edge)
        if (!e.fitsI65()) return;
    Wide area2 = edge[0] + edge[1] + edge[2];
    if (area2.isZero()) return;

    // Increments. A coordinate difference beyond the i64 range gives an
    // increment of at least 2^64 (step >= 2), refused either way.
    Wide col_inc[3], row_inc[3];
    const int next[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        const int a = next[k], b = next[a];  // edge k joins vertices a and b
        const Wide ddy = Wide(vy[b]) - Wide(vy[a]), ddx = Wide(vx[a]) - Wide(vx[b]);
        if (!ddy.fitsI64() || !ddx.fitsI64()) return;
        col_inc[k] = Wide::mul(step, ddy.toI64());
        row_inc[k] = Wide::mul(step, ddx.toI64());
    }

    if (area2.isNegative()) {
        area2 = -area2;
        for (int k = 0; k < 3; ++k) {
            edge[k] = -edge[k];
            col_inc[k] = -col_inc[k];
            row_inc[k] = -row_inc[k];
        }
    }

    if (!area2.fitsI64()) return;
    for (int k = 0; k < 3; ++k) {
        if (!edge[k].fitsI64() || !col_inc[k].fitsI64() || !row_inc[k].fitsI64()) return;
        // Each product is below 2^127 - 2^63 in magnitude, and each sum adds
        // it to a value already known to fit an i64.
        const Wide right = edge[k] + Wide::mul(last_col_offset, col_inc[k].toI64());
        if (!right.fitsI64()) return;
        const Wide row_step = Wide::mul(last_row_offset, row_inc[k].toI64());
        if (!(edge[k] + row_step).fitsI64() || !(right + row_step).fitsI64()) return;
    }

    const auto area2_i = area2.toI64();
    const auto f = static_cast<double>(area2_i);
    for (int k = 0; k < 3; ++k) {
        out.edge[k] = edge[k].toI64();
        out.col_inc[k] = col_inc[k].toI64();
        out.row_inc[k] = row_inc[k].toI64();
    }
    out.area2 = area2_i;
    out.inv_area2 = 1.0 / f;
    out.inside_tol = truncToI64(std::ceil(f * 1e-9));  // below 2^34
    out.subpx_step = step;
    out.valid = 1;
}

template void setupTri3FixedEdgesWith<WideIntPortable>(Tri3FixedEdges&, const double (&)[3], const double (&)[3],
                                                       std::uint64_t, std::int64_t, std::int64_t, std::uint64_t,
                                                       std::uint64_t) noexcept;
#ifdef MAVOK_HAVE_NATIVE_INT128
template void setupTri3FixedEdgesWith<WideIntNative>(Tri3FixedEdges&, const double (&)[3], const double (&)[3],
                                                     std::uint64_t, std::int64_t, std::int64_t, std::uint64_t,
                                                     std::uint64_t) noexcept;
#endif

void setupTri3FixedEdges(Tri3FixedEdges& out, const double (&xs)[3], const double (&ys)[3], std::uint64_t sub_sample,
                         std::int64_t first_col, std::int64_t first_row, std::uint64_t last_col_offset,
                         std::uint64_t last_row_offset) noexcept {
    setupTri3FixedEdgesWith<WideInt>(out, xs, ys, sub_sample, first_col, first_row, last_col_offset,
                                     last_row_offset);
}

}  // namespace mavok
