#include "run/tiling.h"

#include <algorithm>

#include "core/allocator.h"
#include "run/temp_array.h"

namespace mavok {
namespace {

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

// Floor division towards minus infinity; d > 0.
// The overlap and item arrays of a plan. On failure neither is kept and the
// plan is left empty.
Error allocatePlanArrays(std::pmr::memory_resource& allocator, std::uint64_t total, std::uint64_t n_items,
                         TileOverlap*& overlaps, RasterWorkItem*& items, WorkPlan& out) noexcept {
    overlaps = allocArray<TileOverlap>(allocator, total);
    items = allocArray<RasterWorkItem>(allocator, n_items);
    if (overlaps != nullptr && items != nullptr) return Error::None;
    freeArray(allocator, overlaps, total);
    freeArray(allocator, items, n_items);
    out = WorkPlan{};
    return Error::OutOfMemory;
}

std::int64_t floorDiv(std::int64_t n, std::int64_t d) noexcept { return n >= 0 ? n / d : -((-n + d - 1) / d); }

struct LocalGrid {
    std::int64_t width, height, halo;
    std::uint32_t tile, cols, rows;

    // The tiles [tx0, tx1) x [ty0, ty1) whose haloed extent meets the box
    // (clipped to the haloed image); false when there is none.
    bool range(const ElementBox& b, std::uint32_t& tx0, std::uint32_t& tx1, std::uint32_t& ty0,
               std::uint32_t& ty1) const noexcept {
        const std::int64_t x0 = std::max<std::int64_t>(b.x0, -halo);
        const std::int64_t x1 = std::min<std::int64_t>(b.x1, width + halo);
        const std::int64_t y0 = std::max<std::int64_t>(b.y0, -halo);
        const std::int64_t y1 = std::min<std::int64_t>(b.y1, height + halo);
        if (x0 >= x1 || y0 >= y1) return false;
        tx0 = static_cast<std::uint32_t>(std::max<std::int64_t>(floorDiv(x0 - halo, tile), 0));
        tx1 = static_cast<std::uint32_t>(std::min<std::int64_t>(floorDiv(x1 + halo + tile - 1, tile), cols));
        ty0 = static_cast<std::uint32_t>(std::max<std::int64_t>(floorDiv(y0 - halo, tile), 0));
        ty1 = static_cast<std::uint32_t>(std::min<std::int64_t>(floorDiv(y1 + halo + tile - 1, tile), rows));
        return tx0 < tx1 && ty0 < ty1;
    }
};

// The boxes of every mesh as one sequence in mesh order, cut into parts (a
// few per party, each with at least a few hundred boxes). Part p counts its
// overlaps per tile in its own row of counters; the prefix sums then give
// part p of every tile the slots after those of parts 0 .. p-1, so each
// item's overlaps come in mesh order and kept order, however many parts
// there are, whoever runs which part and in whatever order they finish.
// The passes take parts (and ranges of tiles) from a shared counter, so no
// party waits for a late one.
//
// A part uses only the tile rows its boxes can reach (its window, from the
// union of its boxes): kept elements come in mesh order, which on most
// meshes is a band of the image, so the counters that are cleared, summed
// and placed grow with the tiles the parts reach and not with parts x tiles.
constexpr std::uint64_t kPartsPerParty = 4;
constexpr std::uint64_t kMinBoxesPerPart = 256;
constexpr std::uint64_t kMaxTileRanges = 64;

struct BinPlan {
    const LocalGrid* grid;
    std::span<const std::span<const ElementBox>> boxes;
    std::uint64_t total_boxes;
    std::uint64_t part_size;
    std::uint64_t parts;
    std::size_t n_tiles;
    std::uint64_t* counters;  // parts x tiles: counts, then each part's next free slot
    std::uint32_t* window;    // parts x 2: the first tile row of each part's window and the row after it
    std::uint32_t* active;    // workers x parts: the parts whose window holds a row
    // Tile ranges of the offsets passes: range r covers tiles
    // [r * range_size, min((r + 1) * range_size, n_tiles)).
    std::uint64_t range_size;
    std::uint64_t ranges;
    std::uint64_t* range_overlaps;  // overlaps of each range, then where they start
    std::uint64_t* range_items;     // items of each range, then the first item's index
    TileOverlap* overlaps;          // the last two passes only
    RasterWorkItem* items;
    std::uint64_t total;

    // Calls f(mesh, box) for the boxes of part p, in order.
    template <class F>
    void forPart(std::uint64_t p, F&& f) const noexcept {
        const std::uint64_t start = p * part_size;
        const std::uint64_t end = total_boxes - start < part_size ? total_boxes : start + part_size;
        std::uint64_t base = 0;
        for (std::size_t m = 0; m < boxes.size() && base < end; ++m) {
            const std::uint64_t n = boxes[m].size();
            const std::uint64_t s = std::max(start, base), e = std::min(end, base + n);
            for (std::uint64_t i = s; i < e; ++i) f(m, boxes[m][i - base]);
            base += n;
        }
    }

    bool inWindow(std::uint64_t part, std::uint32_t row) const noexcept {
        return window[2 * part] <= row && row < window[2 * part + 1];
    }

    // Calls f(first, end, parts, k) for each row's segment [first, end) of
    // the tiles, with the k parts whose window holds that row, in part
    // order; `scratch` has room for every part.
    template <class F>
    void forRowSegments(IndexRange tiles, std::uint32_t* scratch, F&& f) const noexcept {
        const std::uint64_t cols = grid->cols;
        for (std::uint64_t t = tiles.start; t < tiles.end;) {
            const auto row = static_cast<std::uint32_t>(t / cols);
            const std::uint64_t seg_end = std::min<std::uint64_t>(tiles.end, (std::uint64_t{row} + 1) * cols);
            std::uint32_t n = 0;
            for (std::uint64_t part = 0; part < parts; ++part)
                if (inWindow(part, row)) scratch[n++] = static_cast<std::uint32_t>(part);
            f(t, seg_end, static_cast<const std::uint32_t*>(scratch), n);
            t = seg_end;
        }
    }

    IndexRange tileRange(std::uint64_t r) const noexcept {
        const std::uint64_t first = r * range_size;
        return {first, n_tiles - first < range_size ? n_tiles : first + range_size};
    }
};

Error binCountParts(void* context, std::uint64_t, std::uint64_t start, std::uint64_t end) noexcept {
    const BinPlan& p = *static_cast<const BinPlan*>(context);
    const LocalGrid& g = *p.grid;
    for (std::uint64_t part = start; part < end; ++part) {
        // The window: the tile rows of the union of the part's boxes (every
        // box's rows lie within them).
        ElementBox u{0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        p.forPart(part, [&](std::size_t, const ElementBox& b) {
            u.x0 = std::min(u.x0, b.x0);
            u.x1 = std::max(u.x1, b.x1);
            u.y0 = std::min(u.y0, b.y0);
            u.y1 = std::max(u.y1, b.y1);
        });
        std::uint32_t tx0, tx1, ty0 = 0, ty1 = 0;
        if (!g.range(u, tx0, tx1, ty0, ty1)) ty0 = ty1 = 0;
        p.window[2 * part] = ty0;
        p.window[2 * part + 1] = ty1;
        if (ty0 == ty1) continue;
        std::uint64_t* count = p.counters + part * p.n_tiles;
        std::fill(count + std::size_t{ty0} * g.cols, count + std::size_t{ty1} * g.cols, 0);
        p.forPart(part, [&](std::size_t, const ElementBox& b) {
            std::uint32_t tx0, tx1, ty0, ty1;
            if (!g.range(b, tx0, tx1, ty0, ty1)) return;
            for (std::uint32_t ty = ty0; ty < ty1; ++ty)
                for (std::uint32_t tx = tx0; tx < tx1; ++tx) ++count[std::size_t{ty} * g.cols + tx];
        });
    }
    return Error::None;
}

// Overlaps and items of each range of tiles.
Error binSumRanges(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end) noexcept {
    const BinPlan& p = *static_cast<const BinPlan*>(context);
    std::uint32_t* scratch = p.active + worker * p.parts;
    for (std::uint64_t r = start; r < end; ++r) {
        std::uint64_t overlaps = 0, items = 0;
        const auto sum = [&](std::uint64_t first, std::uint64_t seg_end, const std::uint32_t* parts, std::uint32_t k) {
            for (std::uint64_t t = first; t < seg_end; ++t) {
                std::uint64_t n = 0;
                for (std::uint32_t i = 0; i < k; ++i) n += p.counters[parts[i] * p.n_tiles + t];
                overlaps += n;
                items += n != 0 ? 1 : 0;
            }
        };
        p.forRowSegments(p.tileRange(r), scratch, sum);
        p.range_overlaps[r] = overlaps;
        p.range_items[r] = items;
    }
    return Error::None;
}

// Slots, tile by tile and within a tile part by part, from the range's
// first slot on, and the items of the range's tiles.
Error binPlaceRanges(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end) noexcept {
    const BinPlan& p = *static_cast<const BinPlan*>(context);
    const LocalGrid& g = *p.grid;
    std::uint32_t* scratch = p.active + worker * p.parts;
    for (std::uint64_t r = start; r < end; ++r) {
        std::uint64_t slot = p.range_overlaps[r], item = p.range_items[r];
        const auto place = [&](std::uint64_t seg_first, std::uint64_t seg_end, const std::uint32_t* parts,
                               std::uint32_t k) {
            for (std::uint64_t t = seg_first; t < seg_end; ++t) {
                const std::uint64_t first = slot;
                for (std::uint32_t i = 0; i < k; ++i) {
                    std::uint64_t& c = p.counters[parts[i] * p.n_tiles + t];
                    const std::uint64_t n = c;
                    c = slot;
                    slot += n;
                }
                if (slot == first) continue;
                const auto tx = static_cast<std::uint32_t>(t % g.cols), ty = static_cast<std::uint32_t>(t / g.cols);
                RasterWorkItem& it = p.items[item++];
                it = RasterWorkItem{};
                it.first_overlap = first;
                it.overlap_count = slot - first;
                const std::int64_t cx0 = std::int64_t{tx} * g.tile, cy0 = std::int64_t{ty} * g.tile;
                const std::int64_t cx1 = std::min<std::int64_t>(cx0 + g.tile, g.width);
                const std::int64_t cy1 = std::min<std::int64_t>(cy0 + g.tile, g.height);
                it.core_x0 = static_cast<std::uint16_t>(cx0);
                it.core_y0 = static_cast<std::uint16_t>(cy0);
                it.core_x1 = static_cast<std::uint16_t>(cx1);
                it.core_y1 = static_cast<std::uint16_t>(cy1);
                it.outer_x0 = static_cast<std::int32_t>(cx0 - g.halo);
                it.outer_y0 = static_cast<std::int32_t>(cy0 - g.halo);
                it.outer_x1 = static_cast<std::int32_t>(cx1 + g.halo);
                it.outer_y1 = static_cast<std::int32_t>(cy1 + g.halo);
            }
        };
        p.forRowSegments(p.tileRange(r), scratch, place);
    }
    return Error::None;
}

Error binFillParts(void* context, std::uint64_t, std::uint64_t start, std::uint64_t end) noexcept {
    const BinPlan& p = *static_cast<const BinPlan*>(context);
    const LocalGrid& g = *p.grid;
    for (std::uint64_t part = start; part < end; ++part) {
        std::uint64_t* cursor = p.counters + part * p.n_tiles;
        p.forPart(part, [&](std::size_t mesh, const ElementBox& b) {
            std::uint32_t tx0, tx1, ty0, ty1;
            if (!g.range(b, tx0, tx1, ty0, ty1)) return;
            for (std::uint32_t ty = ty0; ty < ty1; ++ty) {
                for (std::uint32_t tx = tx0; tx < tx1; ++tx) {
                    const std::int64_t cx0 = std::int64_t{tx} * g.tile, cy0 = std::int64_t{ty} * g.tile;
                    const std::int64_t cx1 = std::min(cx0 + g.tile, g.width), cy1 = std::min(cy0 + g.tile, g.height);
                    TileOverlap& o = p.overlaps[cursor[std::size_t{ty} * g.cols + tx]++];
                    o.mesh = mesh;
                    o.element = b.element;
                    o.x0 = static_cast<std::int32_t>(std::max<std::int64_t>(b.x0, cx0 - g.halo));
                    o.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(b.x1, cx1 + g.halo));
                    o.y0 = static_cast<std::int32_t>(std::max<std::int64_t>(b.y0, cy0 - g.halo));
                    o.y1 = static_cast<std::int32_t>(std::min<std::int64_t>(b.y1, cy1 + g.halo));
                }
            }
        });
    }
    return Error::None;
}

// Runs body over [0, n) on at most W parties, one index at a time.
Error runBinPass(WorkerPoolRef pool, BinPlan& plan, RangeBody::Fn body, std::uint64_t n) noexcept {
    const std::uint64_t parties = std::min<std::uint64_t>(std::max<std::uint64_t>(pool.workers, 1), n);
    return parallelForChunks({pool.pool, parties}, RangeBody{&plan, body}, n, 1);
}

}  // namespace

Error binTileLocal(WorkerPoolRef pool, std::pmr::memory_resource& allocator, std::uint16_t tile,
                   std::uint16_t width, std::uint16_t height, std::uint16_t halo,
                   std::span<const std::span<const ElementBox>> boxes, WorkPlan& out) noexcept {
    out = WorkPlan{};
    if (tile == 0) return Error::DivisionByZero;
    const LocalGrid grid{width, height, halo, tile, tileCount(width, tile), tileCount(height, tile)};
    const std::size_t n_tiles = std::size_t{grid.cols} * grid.rows;
    out.present = 1;
    if (n_tiles == 0) return Error::None;

    std::uint64_t total_boxes = 0;
    for (const auto& m : boxes) total_boxes += m.size();
    if (total_boxes == 0) return Error::None;
    const std::uint64_t max_parts = kPartsPerParty * std::max<std::uint64_t>(pool.workers, 1);
    const std::uint64_t part_size = std::max(kMinBoxesPerPart, (total_boxes + max_parts - 1) / max_parts);
    const std::uint64_t parts = (total_boxes + part_size - 1) / part_size;
    const std::uint64_t range_size = (n_tiles + kMaxTileRanges - 1) / kMaxTileRanges;
    const std::uint64_t ranges = (n_tiles + range_size - 1) / range_size;
    // Each party of the sum and place passes lists the parts of a row in its
    // own row of `active`.
    const std::uint64_t parties =
        std::min<std::uint64_t>(std::max<std::uint64_t>(pool.workers, 1), std::max(parts, ranges));
    TempArray<std::uint64_t> counters(parts * n_tiles);
    TempArray<std::uint64_t> range_sums(2 * ranges);
    TempArray<std::uint32_t> windows(2 * parts);
    TempArray<std::uint32_t> active(parties * parts);
    if (!counters.ok() || !range_sums.ok() || !windows.ok() || !active.ok()) return Error::OutOfMemory;
    BinPlan plan{&grid,
                 boxes,
                 total_boxes,
                 part_size,
                 parts,
                 n_tiles,
                 counters.data(),
                 windows.data(),
                 active.data(),
                 range_size,
                 ranges,
                 range_sums.data(),
                 range_sums.data() + ranges,
                 nullptr,
                 nullptr,
                 0};
    MAVOK_TRY(runBinPass(pool, plan, &binCountParts, parts));
    MAVOK_TRY(runBinPass(pool, plan, &binSumRanges, ranges));

    // Where each range's slots and items start.
    std::uint64_t total = 0, n_items = 0;
    for (std::uint64_t r = 0; r < ranges; ++r) {
        const std::uint64_t o = plan.range_overlaps[r], i = plan.range_items[r];
        plan.range_overlaps[r] = total;
        plan.range_items[r] = n_items;
        total += o;
        n_items += i;
    }
    if (total == 0) return Error::None;
    TileOverlap* overlaps = nullptr;
    RasterWorkItem* items = nullptr;
    MAVOK_TRY(allocatePlanArrays(allocator, total, n_items, overlaps, items, out));
    plan.overlaps = overlaps;
    plan.items = items;
    plan.total = total;
    Error e = runBinPass(pool, plan, &binPlaceRanges, ranges);
    if (e == Error::None) e = runBinPass(pool, plan, &binFillParts, parts);
    if (e != Error::None) {
        freeArray(allocator, overlaps, total);
        freeArray(allocator, items, n_items);
        out = WorkPlan{};
        return e;
    }
    out.overlaps = {overlaps, total};
    out.items = {items, n_items};
    return Error::None;
}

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

    TileOverlap* overlaps = nullptr;
    RasterWorkItem* items = nullptr;
    MAVOK_TRY(allocatePlanArrays(allocator, total, n_items, overlaps, items, out));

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
