// The state every element path of one work item reads, the element's box in
// item-local sub-pixels, and the steps that end every batch: the depth test,
// the depth store and the row spans.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/lanes.h"
#include "geometry/geometry_types.h"
#include "optics/camera_run_record.h"
#include "optics/sample_grid.h"
#include "raster/driver.h"
#include "solver/shape_functions.h"

namespace mavok {

// The masked eight-wide blend: lanes in `lanes` take v, the others are
// written back with what they held.
MAVOK_LANE_INLINE void blendStore(double* plane, std::uint8_t lanes, const LaneF64& v) noexcept {
    const LaneFlags f = laneFlags(lanes);
    for (int k = 0; k < kLanes; ++k) plane[k] = laneSelect(f[k], v[k], plane[k]);
}

// Store policies of the buffer classes: how a shading step writes the
// passing lanes of a batch into a colour plane. kMode is the store mode the
// texture batch shaders are given (0 blend, 1 lane by lane).
// BlendStore: the eight-wide blend (the worker's own scratch).
struct BlendStore {
    static constexpr std::uint8_t kMode = 0;
    MAVOK_LANE_INLINE static void store(double* plane, std::uint8_t lanes, const LaneF64& v) noexcept {
        blendStore(plane, lanes, v);
    }
};
// LaneStore: the passing lanes one by one, nothing else touched (a buffer
// shared with workers drawing neighbouring items).
struct LaneStore {
    static constexpr std::uint8_t kMode = 1;
    MAVOK_LANE_INLINE static void store(double* plane, std::uint8_t lanes, const LaneF64& v) noexcept {
        for (int k = 0; k < kLanes; ++k)
            if (((lanes >> k) & 1u) != 0) plane[k] = v[k];
    }
};

// Colour planes as the shading steps write them: channel k of the item's
// sub-pixel (row, col) lies at data[k * plane_stride + indexOf(row, col)].
// The tile-local class writes the worker's scratch (origin 0, row stride n);
// the global class the item's place in the shared sub-pixel buffer.
struct ColourTarget {
    double* data = nullptr;
    std::uint64_t plane_stride = 0;
    std::uint64_t row_stride = 0;
    std::uint64_t origin = 0;   // index of the item's sub-pixel (0, 0)
    std::uint8_t channels = 0;  // planes the steps may write, at most 8

    double* plane(std::uint64_t k) const noexcept { return data + k * plane_stride; }
    std::uint64_t indexOf(std::uint64_t row, std::uint64_t col) const noexcept {
        return origin + row * row_stride + col;
    }
};

// Planes [first, channels) of the lanes `lanes` from `index` on take `fill`:
// what a shader that does not produce those planes leaves where it wins.
template <class Store>
MAVOK_LANE_INLINE void fillPlanesFrom(const ColourTarget& t, std::uint8_t first, std::uint64_t index,
                                      std::uint8_t lanes, double fill) noexcept {
    LaneF64 v;
    v.fill(fill);
    for (std::uint8_t k = first; k < t.channels; ++k) Store::store(t.plane(k) + index, lanes, v);
}

// Lane counts an element path gathers in its own frame, batch by batch, and
// hands its statistics policy once per element: the lanes offered and
// those that passed (a tessellation check or a depth
// test). Without statistics nothing reads them and they cost nothing.
struct LaneTally {
    std::uint64_t offered = 0, passed = 0;

    MAVOK_LANE_INLINE void add(std::uint8_t offered_lanes, std::uint8_t passed_lanes) noexcept {
        offered += static_cast<unsigned>(std::popcount(offered_lanes));
        passed += static_cast<unsigned>(std::popcount(passed_lanes));
    }
};

// One work item as the element paths see it. Sub-pixel (row, col) counts
// from the item's outer top-left corner and lies at row * n + col in every
// scratch plane; the outer box covers cols x rows sub-pixels, never more
// than the scratch holds.
struct ItemContext {
    const RasterPass* pass = nullptr;
    RasterScratch* scratch = nullptr;
    const RasterWorkItem* item = nullptr;
    const CameraRunRecord* camera = nullptr;
    std::uint64_t s = 1;        // sub-sampling
    std::uint64_t n = 0;        // scratch row stride and row count
    std::uint64_t cols = 0;     // outer box width, sub-pixels
    std::uint64_t rows = 0;     // outer box height, sub-pixels
    std::int64_t outer_x0 = 0;  // outer box corner, pixels
    std::int64_t outer_y0 = 0;
    double half_w = 0, half_h = 0;  // image centre, pixels
    bool seed_from_outline = false;  // NewtonSeedMode bit 0
    bool seed_reuse = false;         // NewtonSeedReuse bit 0
    std::uint64_t frame_index = 0;
    double background = 0;  // what a plane no shader writes holds
    ColourTarget colour;
    // With a lens the paths read the item's sample grid (valid once set up):
    // sample (row, col) at grid_x/grid_y[row * grid_stride + col], in the
    // camera's shared lens grid where it covers the item, else in the
    // item's own grid built into the scratch. Without a lens they form the
    // plain centres inline and no grid is read.
    bool lens = false;
    SubpxCentres centres;  // the item's outer corner as sub-pixel index 0
    const double* grid_x = nullptr;
    const double* grid_y = nullptr;
    std::uint64_t grid_stride = 0;
    // With the camera's shared lens grid: the item's row bands
    // (newton_path.h, lensRowBands), else nullptr.
    const double* bands = nullptr;
    std::uint64_t band_stride = 0;

    std::uint64_t gridIndex(std::uint64_t row, std::uint64_t col) const noexcept { return row * grid_stride + col; }
};

// An element's box in item-local sub-pixels: columns [c0, c1), rows
// [r0, r1). Clipped to the outer box, so every sample of it, and the eight
// entries of any batch that starts in it, lie inside the scratch planes.
struct SubpxBox {
    std::uint64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;

    bool empty() const noexcept { return c0 >= c1 || r0 >= r1; }
};

inline SubpxBox elementBox(const ItemContext& ctx, const TileOverlap& o) noexcept {
    // Pixel offsets from the outer corner, clipped to the outer box, then in
    // sub-pixels (the clipped values fit: cols and rows fit the scratch).
    const auto clip = [&](std::int64_t v, std::int64_t origin, std::uint64_t extent_subpx) {
        const std::int64_t d = v - origin;
        if (d <= 0) return std::uint64_t{0};
        const std::uint64_t extent_px = extent_subpx / ctx.s;
        return std::min(static_cast<std::uint64_t>(d), extent_px) * ctx.s;
    };
    SubpxBox b;
    b.c0 = clip(o.x0, ctx.outer_x0, ctx.cols);
    b.c1 = std::max(b.c0, clip(o.x1, ctx.outer_x0, ctx.cols));
    b.r0 = clip(o.y0, ctx.outer_y0, ctx.rows);
    b.r1 = std::max(b.r0, clip(o.y1, ctx.outer_y0, ctx.rows));
    return b;
}

// Eight entries from p, of which the first `width` are defined: a plain
// eight-wide copy for a full batch, else the defined ones and zeros.
MAVOK_LANE_INLINE void loadLanes(const double* p, std::uint64_t width, LaneF64& out) noexcept {
    if (width >= kLanes) {
#if defined(__AVX__)
        // Two whole-width moves: the compiler makes a plain copy a memcpy of
        // 16-byte pieces, on which the eight-wide reads that follow stall.
        _mm256_storeu_pd(out.data(), _mm256_loadu_pd(p));
        _mm256_storeu_pd(out.data() + 4, _mm256_loadu_pd(p + 4));
#else
        for (int k = 0; k < kLanes; ++k) out[k] = p[k];
#endif
    } else {
        for (std::uint64_t k = 0; k < kLanes; ++k) out[k] = k < width ? p[k] : 0.0;
    }
}

// The sample positions of the batch at (row, col), `width` of them defined
// (the others 0, as loadLanes gives them): the item's sample grid with a
// lens, else the plain sub-pixel centres, the very values the grid holds
// without one.
MAVOK_LANE_INLINE void loadSamples(const ItemContext& ctx, std::uint64_t row, std::uint64_t col,
                                   std::uint64_t width, LaneF64& sx, LaneF64& sy) noexcept {
    if (ctx.lens) {
        const std::uint64_t index = ctx.gridIndex(row, col);
        loadLanes(ctx.grid_x + index, width, sx);
        loadLanes(ctx.grid_y + index, width, sy);
        return;
    }
    // Index + k is an exact integer, so each lane is the grid's value.
    constexpr double kLaneOffset[kLanes] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    const double first = static_cast<double>(ctx.centres.x_origin + static_cast<std::int64_t>(col));
    const double y = ctx.centres.y(static_cast<std::int64_t>(row));
    for (int k = 0; k < kLanes; ++k) {
        sx[k] = ctx.centres.at(first + kLaneOffset[k]);
        sy[k] = y;
    }
    if (width < kLanes) {
        for (std::uint64_t k = width; k < kLanes; ++k) {
            sx[k] = 0.0;
            sy[k] = 0.0;
        }
    }
}

// Bit 0 of eight bytes as lane bits; only the first `width` bytes are read.
MAVOK_LANE_INLINE std::uint8_t byteLanes(const std::uint8_t* p, std::uint64_t width) noexcept {
    if (width >= kLanes) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // Moves bit 0 of byte k to bit 56 + k; the partial sums never carry.
        return static_cast<std::uint8_t>(((word & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
    }
    unsigned bits = 0;
    for (std::uint64_t k = 0; k < width; ++k) bits |= static_cast<unsigned>(p[k] & 1u) << k;
    return static_cast<std::uint8_t>(bits);
}

// Lanes of the batch at column col that lie left of the box's end c1.
inline std::uint8_t inRangeLanes(std::uint64_t col, std::uint64_t c1) noexcept {
    const std::uint64_t left = c1 - col;  // col < c1
    return left >= kLanes ? std::uint8_t{0xFF} : static_cast<std::uint8_t>((1u << left) - 1u);
}

inline constexpr double kDepthTieTolerance = 1e-12;

// The depth test of a batch: a candidate lane passes when the stored inverse
// depth is at most z + 1e-12 (larger is nearer; a NaN fails). Passing lanes
// store z, the others their own value again. Then the row's span takes in
// every passing column. Returns the passing lanes.
MAVOK_LANE_INLINE std::uint8_t depthTestAndStore(const ItemContext& ctx, std::uint64_t index, std::uint64_t row,
                                                 std::uint64_t col, std::uint8_t candidates,
                                                 const LaneF64& z) noexcept {
    double* depth = ctx.scratch->depth.data() + index;
    const LaneFlags offered = laneFlags(candidates);
    LaneFlags passing;
    for (int k = 0; k < kLanes; ++k) passing[k] = laneFlag(depth[k] <= z[k] + kDepthTieTolerance) & offered[k];
    const unsigned pass = laneBits(passing);
    if (pass == 0) return 0;
    for (int k = 0; k < kLanes; ++k) depth[k] = laneSelect(passing[k], z[k], depth[k]);
    const std::uint64_t first = col + static_cast<unsigned>(std::countr_zero(pass));
    const std::uint64_t last = col + 7u - static_cast<unsigned>(std::countl_zero(static_cast<std::uint8_t>(pass)));
    std::uint64_t& row_first = ctx.scratch->row_first_x[row];
    std::uint64_t& row_last = ctx.scratch->row_last_x[row];
    row_first = std::min(row_first, first);
    row_last = std::max(row_last, last);
    return static_cast<std::uint8_t>(pass);
}

// Node rows of one element: rows x, y and w of its n nodes.
template <int N>
struct ElementNodes {
    double x[N], y[N], w[N];
};

// Reads element e's rows from a (kept, 3, n) array.
template <int N>
ElementNodes<N> readElementNodes(const NdArray& rows, std::uint64_t e) noexcept {
    ElementNodes<N> out;
    for (int i = 0; i < N; ++i) {
        out.x[i] = rows.at(e, 0, static_cast<std::uint64_t>(i));
        out.y[i] = rows.at(e, 1, static_cast<std::uint64_t>(i));
        out.w[i] = rows.at(e, 2, static_cast<std::uint64_t>(i));
    }
    return out;
}

}  // namespace mavok
