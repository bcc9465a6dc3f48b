#include "run/tiling.h"

#include <algorithm>

#include "core/allocator.h"

namespace mavok {
namespace {

// A temporary array from the general allocator, given back on scope exit.
template <class T>
class TempArray {
public:
    explicit TempArray(std::size_t n) noexcept : data_(allocArray<T>(generalAllocator(), n)), n_(n) {}
    ~TempArray() { freeArray(generalAllocator(), data_, n_); }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;
    bool ok() const noexcept { return n_ == 0 || data_ != nullptr; }
    T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    T* data_;
    std::size_t n_;
};

// The tile of a global row or column that a coordinate of the haloed band
// falls into: the halo before the first tile belongs to it, the halo after
// the last tile to the last.
std::uint32_t bandTile(std::int64_t v, std::int64_t begin, std::int64_t end, std::uint32_t tile,
                       std::uint32_t count) noexcept {
    if (v < begin) return 0;
    if (v >= end) return count - 1;
    return static_cast<std::uint32_t>((v - begin) / tile);
}

struct GlobalGrid {
    std::int64_t width, row_begin, row_end, halo;
    std::uint32_t tile, cols, rows;

    // Outer region of tile (c, r): the core, grown by the halo at the border.
    void outer(std::uint32_t c, std::uint32_t r, std::int64_t (&core)[4], std::int64_t (&out)[4]) const noexcept {
        core[0] = std::int64_t{c} * tile;
        core[1] = row_begin + std::int64_t{r} * tile;
        core[2] = std::min<std::int64_t>(std::int64_t{c + 1} * tile, width);
        core[3] = std::min<std::int64_t>(row_begin + std::int64_t{r + 1} * tile, row_end);
        out[0] = core[0] - (c == 0 ? halo : 0);
        out[1] = core[1] - (r == 0 ? halo : 0);
        out[2] = core[2] + (c == cols - 1 ? halo : 0);
        out[3] = core[3] + (r == rows - 1 ? halo : 0);
    }

    // The tile range [c0, c1] x [r0, r1] a box meets; false when it lies
    // outside the haloed band.
    bool range(const ElementBox& b, std::uint32_t& c0, std::uint32_t& c1, std::uint32_t& r0,
               std::uint32_t& r1) const noexcept {
        const std::int64_t x0 = std::max<std::int64_t>(b.x0, -halo);
        const std::int64_t x1 = std::min<std::int64_t>(b.x1, width + halo);
        const std::int64_t y0 = std::max<std::int64_t>(b.y0, row_begin - halo);
        const std::int64_t y1 = std::min<std::int64_t>(b.y1, row_end + halo);
        if (x0 >= x1 || y0 >= y1) return false;
        c0 = bandTile(x0, 0, width, tile, cols);
        c1 = bandTile(x1 - 1, 0, width, tile, cols);
        r0 = bandTile(y0, row_begin, row_end, tile, rows);
        r1 = bandTile(y1 - 1, row_begin, row_end, tile, rows);
        return true;
    }
};

}  // namespace

void freeWorkPlan(std::pmr::memory_resource& allocator, WorkPlan& plan) noexcept {
    freeArray(allocator, plan.overlaps.data(), plan.overlaps.size());
    freeArray(allocator, plan.items.data(), plan.items.size());
    plan = WorkPlan{};
}

std::uint16_t autoTileSizeTileLocal(std::uint16_t width, std::uint16_t height, std::uint32_t sub_sample,
                                    std::uint16_t halo, std::uint16_t tile_min, std::uint16_t tile_max) noexcept {
    std::uint64_t t = std::max<std::uint64_t>(std::min(width, height), 1);
    t = std::min<std::uint64_t>(t, std::max<std::uint16_t>(tile_max, 1));
    const std::uint64_t tmin = std::max<std::uint16_t>(tile_min, 1);
    const std::uint64_t s = std::max<std::uint32_t>(sub_sample, 1);
    // (s * (t + 2h))^2 >= 5448 holds exactly when s * (t + 2h) >= 74, and
    // the product cannot overflow where its square would.
    while (t > tmin && s * (t + 2 * std::uint64_t{halo}) >= 74) t = std::max(t / 2, tmin);
    return static_cast<std::uint16_t>(t);
}

std::uint16_t globalTileSize(std::uint16_t side_subpx, std::uint32_t sub_sample) noexcept {
    return sub_sample == 0 ? 0 : static_cast<std::uint16_t>(side_subpx / sub_sample);
}

Error planGlobalSubpxTiles(std::pmr::memory_resource& allocator, std::uint16_t tile, std::uint32_t sub_sample,
                           std::uint16_t width, std::uint16_t row_begin, std::uint16_t row_end, std::uint16_t halo,
                           std::span<const std::span<const ElementBox>> boxes, WorkPlan& out) noexcept {
    out = WorkPlan{};
    if (tile == 0) return Error::DivisionByZero;
    out.present = 1;
    const std::uint32_t cols = tileCount(width, tile);
    if (cols == 0 || row_end <= row_begin) return Error::None;

    const GlobalGrid grid{width, row_begin, row_end, halo, tile, cols,
                          static_cast<std::uint32_t>((row_end - row_begin - 1) / tile + 1)};
    const std::size_t n_tiles = std::size_t{grid.cols} * grid.rows;

    // A counting sort by tile: count, prefix sums, then fill in mesh and kept
    // order, which gives every item its overlaps in that order.
    TempArray<std::uint64_t> cursor(n_tiles);
    if (!cursor.ok()) return Error::OutOfMemory;
    std::fill_n(cursor.data(), n_tiles, 0);
    for (const auto& mesh : boxes) {
        for (const ElementBox& b : mesh) {
            std::uint32_t c0, c1, r0, r1;
            if (!grid.range(b, c0, c1, r0, r1)) continue;
            for (std::uint32_t r = r0; r <= r1; ++r)
                for (std::uint32_t c = c0; c <= c1; ++c) ++cursor[std::size_t{r} * grid.cols + c];
        }
    }
    std::uint64_t total = 0, n_items = 0;
    for (std::size_t t = 0; t < n_tiles; ++t) {
        const std::uint64_t n = cursor[t];
        cursor[t] = total;
        total += n;
        n_items += n != 0 ? 1 : 0;
    }
    if (total == 0) return Error::None;

    TileOverlap* overlaps = allocArray<TileOverlap>(allocator, total);
    RasterWorkItem* items = allocArray<RasterWorkItem>(allocator, n_items);
    if (overlaps == nullptr || items == nullptr) {
        freeArray(allocator, overlaps, total);
        freeArray(allocator, items, n_items);
        out = WorkPlan{};
        return Error::OutOfMemory;
    }

    // Items, in row-major tile order.
    std::uint64_t item = 0;
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        for (std::uint32_t c = 0; c < grid.cols; ++c) {
            const std::size_t t = std::size_t{r} * grid.cols + c;
            const std::uint64_t end = t + 1 < n_tiles ? cursor[t + 1] : total;
            if (end == cursor[t]) continue;
            std::int64_t core[4], outer[4];
            grid.outer(c, r, core, outer);
            RasterWorkItem& it = items[item++];
            it = RasterWorkItem{};
            it.first_overlap = cursor[t];
            it.overlap_count = end - cursor[t];
            it.outer_x0 = static_cast<std::int32_t>(outer[0]);
            it.outer_y0 = static_cast<std::int32_t>(outer[1]);
            it.outer_x1 = static_cast<std::int32_t>(outer[2]);
            it.outer_y1 = static_cast<std::int32_t>(outer[3]);
            const std::int64_t s = sub_sample;
            it.core_x0_subpx = static_cast<std::uint32_t>(core[0] * s);
            it.core_y0_subpx = static_cast<std::uint32_t>(core[1] * s);
            it.core_x1_subpx = static_cast<std::uint32_t>(core[2] * s);
            it.core_y1_subpx = static_cast<std::uint32_t>(core[3] * s);
            it.outer_x0_subpx = static_cast<std::int32_t>(outer[0] * s);
            it.outer_y0_subpx = static_cast<std::int32_t>(outer[1] * s);
            it.outer_x1_subpx = static_cast<std::int32_t>(outer[2] * s);
            it.outer_y1_subpx = static_cast<std::int32_t>(outer[3] * s);
            it.core_x0 = static_cast<std::uint16_t>(core[0]);
            it.core_y0 = static_cast<std::uint16_t>(core[1]);
            it.core_x1 = static_cast<std::uint16_t>(core[2]);
            it.core_y1 = static_cast<std::uint16_t>(core[3]);
        }
    }

    for (std::size_t m = 0; m < boxes.size(); ++m) {
        for (const ElementBox& b : boxes[m]) {
            std::uint32_t c0, c1, r0, r1;
            if (!grid.range(b, c0, c1, r0, r1)) continue;
            for (std::uint32_t r = r0; r <= r1; ++r) {
                for (std::uint32_t c = c0; c <= c1; ++c) {
                    std::int64_t core[4], outer[4];
                    grid.outer(c, r, core, outer);
                    TileOverlap& o = overlaps[cursor[std::size_t{r} * grid.cols + c]++];
                    o.mesh = m;
                    o.element = b.element;
                    o.x0 = static_cast<std::int32_t>(std::max<std::int64_t>(b.x0, outer[0]));
                    o.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(b.x1, outer[2]));
                    o.y0 = static_cast<std::int32_t>(std::max<std::int64_t>(b.y0, outer[1]));
                    o.y1 = static_cast<std::int32_t>(std::min<std::int64_t>(b.y1, outer[3]));
                }
            }
        }
    }
    out.overlaps = {overlaps, total};
    out.items = {items, n_items};
    return Error::None;
}

}  // namespace mavok
