// Exact 16.16 fixed-point edge functions of a triangle over a box of
// sub-pixel samples, so that the triangle walk decides inside or outside with
// 64-bit integer additions only.
//
// Coordinates count 1/65536 pixel. With sub-sampling factor s the sample of
// global sub-pixel column c sits at c * step + step / 2, step = 65536 / s.
// Edge i is opposite vertex i; at a sample S with dx_i = X_i - Sx, dy_i = Y_i - Sy:
//   E0 = dx2 dy1 - dx1 dy2,  E1 = dx0 dy2 - dx2 dy0,  E2 = dx1 dy0 - dx0 dy1,
// and E0 + E1 + E2 = 2A, twice the signed area. E_i / 2A is the barycentric
// weight of vertex i.
#pragma once

#include <array>
#include <cstdint>

namespace mavok {

struct Tri3FixedEdges {
    std::array<std::int64_t, 3> edge;     // E0, E1, E2 at the first sample of the box
    std::array<std::int64_t, 3> col_inc;  // change of each edge value per sub-pixel column
    std::array<std::int64_t, 3> row_inc;  // change per sub-pixel row
    std::int64_t area2;                   // E0 + E1 + E2, > 0 in a valid record
    double inv_area2;                     // 1 / area2 (area2 rounded to f64 first)
    std::int64_t inside_tol;              // ceil(area2 * 1e-9) in f64, at least 1
    std::uint64_t subpx_step;             // 65536 / s
    std::uint8_t valid;                   // 0: refused, every field 0
};
static_assert(sizeof(Tri3FixedEdges) == 112);

// Sets up the edges of the triangle (xs[i], ys[i]) (pixels) for the samples
// first_col + [0, last_col_offset] x first_row + [0, last_row_offset].
//
// The winding is normalised (area2 > 0, inside non-negative) and every edge
// value of the box is guaranteed to fit an i64, so the walk may form it with
// wrapping arithmetic in any order. Refused, as an all-zero record for the
// caller's floating-point walk: s not a power of two up to 32768, coordinates
// that are NaN or beyond the fixed-point range, zero area, and any value that
// leaves the i64 range. No input, however large, makes the set-up overflow.
void setupTri3FixedEdges(Tri3FixedEdges& out, const double (&xs)[3], const double (&ys)[3], std::uint64_t sub_sample,
                         std::int64_t first_col, std::int64_t first_row, std::uint64_t last_col_offset,
                         std::uint64_t last_row_offset) noexcept;

// The same with a chosen 128-bit arithmetic (WideIntNative or
// WideIntPortable); instantiated for both where both exist.
template <class Wide>
void setupTri3FixedEdgesWith(Tri3FixedEdges& out, const double (&xs)[3], const double (&ys)[3],
                             std::uint64_t sub_sample, std::int64_t first_col, std::int64_t first_row,
                             std::uint64_t last_col_offset, std::uint64_t last_row_offset) noexcept;

}  // namespace mavok
