/*
 * Checks the tiling planner against brute-force references. autoTileSizeTileLocal picks a
 * tile-local tile size, globalTileSize divides a sub-pixel tile by the sub-sampling factor, and
 * stripeCount and stripeAt cut sub-pixel rows into stripes. binTileLocal and planGlobalSubpxTiles
 * turn per-mesh element boxes into a WorkPlan of raster items, each pointing at a contiguous run
 * of clipped overlaps. The randomized tests require the same items, in the same order and with the
 * same overlaps, as references that test every box against every tile. Each plan built is released
 * with freeWorkPlan.
 */
#include "run/tiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/allocator.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

// The start is the tile maximum, capped by the smaller image side. It halves while the haloed tile
// in sub-pixels, (T + 2·halo)·s, is too large, and ends no lower than the minimum. In the first
// case (64 + 2)·2 = 132 is still too large and (32 + 2)·2 is not.
TEST(TilingTileSize, AutomaticTileLocalSizeHalvesUntilTheHaloedTileFits) {
    struct Case {
        std::uint16_t w, h;
        std::uint32_t s;
        std::uint16_t halo, tmin, tmax, expected;
    };
    const Case cases[] = {
        {640, 480, 2, 1, 1, 256, 32},   // 256, 128, 64, 32: 68 sub-pixels
        {640, 480, 4, 2, 1, 256, 8},    // 48 sub-pixels
        {640, 480, 1, 0, 1, 256, 64},   // 64 < 74
        {640, 480, 1, 0, 100, 256, 100},  // the minimum stops the halving
        {20, 10, 1, 0, 1, 256, 10},     // the smaller side, already small
        {0, 0, 1, 0, 1, 256, 1},        // an empty image still gets a tile
        {640, 480, 1, 0, 1, 0, 1},      // a maximum of 0 counts as 1
        {640, 480, 0xFFFFFFFFu, 0xFFFF, 1, 256, 1},  // no overflow for huge factors
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoTileSizeTileLocal(c.w, c.h, c.s, c.halo, c.tmin, c.tmax), c.expected)
            << c.w << "x" << c.h << " s=" << c.s << " h=" << c.halo;
    }
    // globalTileSize is the integer quotient of the sub-pixel tile and s, so 64 / 3 = 21, and a
    // factor larger than the tile gives 0.
    EXPECT_EQ(globalTileSize(64, 2), 32);
    EXPECT_EQ(globalTileSize(64, 3), 21);
    EXPECT_EQ(globalTileSize(2, 3), 0);
}

// The planner as literally described: every box against every tile.
std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> referenceGlobalPlan(
    std::uint16_t T, std::uint32_t s, std::uint16_t W, std::uint16_t r0, std::uint16_t r1, std::uint16_t h,
    const std::vector<std::vector<ElementBox>>& meshes) {
    // Tiles run row by row from r0 down to r1 and across the full width W. A tile whose clipped
    // overlap list is empty produces no item.
    std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> out;
    // R is the ceiling of (r1 − r0) / T for a non-empty band. For example, rows 10 to 45 with T =
    // 32 give 34 / 32 + 1 = 2 tile rows.
    const int R = (r1 - r0 - 1) / T + 1;
    const int tiles_x = (W + T - 1) / T;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < tiles_x; ++c) {
            const int cx0 = c * T, cy0 = r0 + r * T, cx1 = std::min((c + 1) * T, int{W}),
                      cy1 = std::min(r0 + (r + 1) * T, int{r1});
            // The halo is added only on the band's outer edges, so the outer regions of
            // neighbouring tiles meet without overlapping, which
            // OuterRegionsCoverTheHaloedBandExactlyOnce relies on.
            const int ox0 = cx0 - (c == 0 ? h : 0), ox1 = cx1 + (c == tiles_x - 1 ? h : 0);
            const int oy0 = cy0 - (r == 0 ? h : 0), oy1 = cy1 + (r == R - 1 ? h : 0);
            std::vector<TileOverlap> list;
            for (std::size_t m = 0; m < meshes.size(); ++m) {
                for (const ElementBox& b : meshes[m]) {
                    TileOverlap o{m, b.element, std::max(b.x0, ox0), std::min(b.x1, ox1), std::max(b.y0, oy0),
                                  std::min(b.y1, oy1)};
                    // Each overlap is the box clipped to the outer region. It is kept only if both
                    // extents stay positive, in mesh order and then element order.
                    if (o.x0 < o.x1 && o.y0 < o.y1) list.push_back(o);
                }
            }
            if (list.empty()) continue;
            RasterWorkItem it{};
            it.outer_x0 = ox0, it.outer_y0 = oy0, it.outer_x1 = ox1, it.outer_y1 = oy1;
            it.core_x0 = cx0, it.core_y0 = cy0, it.core_x1 = cx1, it.core_y1 = cy1;
            it.core_x0_subpx = cx0 * s, it.core_y0_subpx = cy0 * s;
            it.core_x1_subpx = cx1 * s, it.core_y1_subpx = cy1 * s;
            // Outer coordinates can be negative, so s is cast to int. Multiplying by the unsigned
            // s would convert a negative edge to a huge unsigned value.
            it.outer_x0_subpx = ox0 * int(s), it.outer_y0_subpx = oy0 * int(s);
            it.outer_x1_subpx = ox1 * int(s), it.outer_y1_subpx = oy1 * int(s);
            out.emplace_back(it, std::move(list));
        }
    }
    return out;
}

std::vector<std::vector<ElementBox>> randomBoxes(std::mt19937& rng, int n_meshes, int w, int h, int halo,
                                                 int max_boxes = 30) {
    std::vector<std::vector<ElementBox>> meshes(n_meshes);
    for (auto& mesh : meshes) {
        // Each mesh gets 0 to max_boxes boxes, numbered by position. Starts lie in the haloed
        // image, and each side is 1 to 25 pixels long, clipped at W + halo and H + halo, so no box
        // is empty.
        const int n = std::uniform_int_distribution<int>(0, max_boxes)(rng);
        for (int k = 0; k < n; ++k) {
            std::uniform_int_distribution<int> dx(-halo, w + halo - 1), dy(-halo, h + halo - 1), len(1, 25);
            const int x0 = dx(rng), y0 = dy(rng);
            mesh.push_back({static_cast<std::uint64_t>(k), x0, std::min(x0 + len(rng), w + halo), y0,
                            std::min(y0 + len(rng), h + halo)});
        }
    }
    return meshes;
}

std::vector<std::span<const ElementBox>> spans(const std::vector<std::vector<ElementBox>>& meshes) {
    // The spans view the inner vectors, which must outlive them.
    return {meshes.begin(), meshes.end()};
}

// Tile-local items as described: every tile, haloed on all sides, with every
// box that meets its outer region, clipped to it.
std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> referenceLocalPlan(
    int T, int W, int H, int h, const std::vector<std::vector<ElementBox>>& meshes) {
    std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> out;
    for (int ty = 0; ty * T < H; ++ty) {
        for (int tx = 0; tx * T < W; ++tx) {
            // Unlike the global plan, every tile-local tile carries the halo on all four sides, so
            // neighbouring outer regions overlap by 2·h.
            RasterWorkItem it{};
            it.core_x0 = tx * T, it.core_y0 = ty * T;
            it.core_x1 = std::min((tx + 1) * T, W), it.core_y1 = std::min((ty + 1) * T, H);
            it.outer_x0 = it.core_x0 - h, it.outer_y0 = it.core_y0 - h;
            it.outer_x1 = it.core_x1 + h, it.outer_y1 = it.core_y1 + h;
            std::vector<TileOverlap> list;
            for (std::size_t m = 0; m < meshes.size(); ++m) {
                for (const ElementBox& b : meshes[m]) {
                    TileOverlap o{m, b.element, std::max(b.x0, it.outer_x0), std::min(b.x1, it.outer_x1),
                                  std::max(b.y0, it.outer_y0), std::min(b.y1, it.outer_y1)};
                    if (o.x0 < o.x1 && o.y0 < o.y1) list.push_back(o);
                }
            }
            // Tiles are visited row-major with ty outer, which is the item order binTileLocal must
            // reproduce. Empty tiles are dropped.
            if (!list.empty()) out.emplace_back(it, std::move(list));
        }
    }
    return out;
}

// Compares every field, mesh and element included.
bool sameOverlap(const TileOverlap& a, const TileOverlap& b) {
    return std::tie(a.mesh, a.element, a.x0, a.x1, a.y0, a.y1) == std::tie(b.mesh, b.element, b.x0, b.x1, b.y0, b.y1);
}

TEST(TilingTileLocal, EqualsTheReferenceForRandomBoxesAndAnyWorkerCount) {
    // Fixed seeds make every random round repeatable.
    std::mt19937 rng(11);
    WorkerPool pool(8);
    // The last rounds bin tens of thousands of boxes on a pool, which the
    // parallel passes cut into parts; in the very last ones the boxes come
    // top to bottom, as a plate's kept elements do, so that each part reaches
    // only a band of tile rows and the bands of neighbouring parts overlap.
    for (int round = 0; round < 128; ++round) {
        const bool many = round >= 120;
        const bool banded = round >= 124;
        const int W = std::uniform_int_distribution<int>(1, 90)(rng);
        const int H = std::uniform_int_distribution<int>(1, 90)(rng);
        const int T = std::uniform_int_distribution<int>(many ? 8 : 1, 40)(rng);
        const int h = std::uniform_int_distribution<int>(0, 3)(rng);
        auto meshes = randomBoxes(rng, 3, W, H, h, many ? 20000 : 30);
        // stable_sort keeps boxes with equal y0 in their element order.
        if (banded)
            for (auto& m : meshes)
                std::stable_sort(m.begin(), m.end(),
                                 [](const ElementBox& a, const ElementBox& b) { return a.y0 < b.y0; });
        const auto ref = referenceLocalPlan(T, W, H, h, meshes);
        const auto slices = spans(meshes);
        // Each worker count must give the reference plan exactly. Without the pool the count is
        // still passed.
        for (std::uint64_t workers : {1, 3, 8}) {
            WorkPlan plan;
            WorkerPool* p = many ? &pool : nullptr;
            ASSERT_EQ(binTileLocal({p, workers}, generalAllocator(), T, W, H, h, slices, plan), Error::None);
            // The item counts are checked first so that the item-by-item comparison below stays in
            // bounds.
            ASSERT_EQ(plan.items.size(), ref.size());
            for (std::size_t i = 0; i < ref.size(); ++i) {
                const RasterWorkItem& a = plan.items[i];
                const RasterWorkItem& b = ref[i].first;
                EXPECT_EQ(std::tie(a.outer_x0, a.outer_y0, a.outer_x1, a.outer_y1, a.core_x0, a.core_y0, a.core_x1,
                                   a.core_y1, a.core_x0_subpx, a.outer_x0_subpx),
                          std::tie(b.outer_x0, b.outer_y0, b.outer_x1, b.outer_y1, b.core_x0, b.core_y0, b.core_x1,
                                   b.core_y1, b.core_x0_subpx, b.outer_x0_subpx));
                ASSERT_EQ(a.overlap_count, ref[i].second.size());
                // An item's overlaps are the contiguous range from first_overlap to first_overlap
                // + overlap_count in plan.overlaps.
                std::vector<TileOverlap> got(plan.overlaps.begin() + a.first_overlap,
                                             plan.overlaps.begin() + a.first_overlap + a.overlap_count);
                // Mesh order and kept order, whatever the number of workers.
                for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(sameOverlap(got[k], ref[i].second[k]));
            }
            freeWorkPlan(generalAllocator(), plan);
        }
    }
}

// With h = 1, tile 1's outer region starts at x = 31, so a box ending at 32 also lands there,
// clipped to [31, 32). Boxes are written {element, x0, x1, y0, y1} and overlaps {mesh, element,
// x0, x1, y0, y1}.
TEST(TilingTileLocal, BordersAndTheNegativeHalo) {
    struct Case {
        int halo;
        ElementBox box;
        std::vector<std::pair<int, int>> tiles;  // (tx, ty) of the items
        std::vector<TileOverlap> overlaps;       // in item order
    };
    // W = 100, H = 40, T = 32: tiles 4 x 2, the last column's core [96, 100).
    const Case cases[] = {
        {0, {0, 0, 32, 0, 8}, {{0, 0}}, {{0, 0, 0, 32, 0, 8}}},
        {1, {0, 0, 32, 0, 8}, {{0, 0}, {1, 0}}, {{0, 0, 0, 32, 0, 8}, {0, 0, 31, 32, 0, 8}}},
        // Reaching into the halo left of and above the image: signed boxes.
        {2, {5, -2, 3, -2, 1}, {{0, 0}}, {{0, 5, -2, 3, -2, 1}}},
        // The last column reaches W + h.
        {1, {9, 99, 101, 39, 41}, {{3, 1}}, {{0, 9, 99, 101, 39, 41}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::vector<ElementBox>> meshes{{c.box}};
        WorkPlan plan;
        ASSERT_EQ(binTileLocal({nullptr, 1}, generalAllocator(), 32, 100, 40, c.halo, spans(meshes), plan),
                  Error::None);
        ASSERT_EQ(plan.items.size(), c.tiles.size());
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            EXPECT_EQ(plan.items[i].core_x0, c.tiles[i].first * 32);
            EXPECT_EQ(plan.items[i].core_y0, c.tiles[i].second * 32);
            EXPECT_TRUE(sameOverlap(plan.overlaps[plan.items[i].first_overlap], c.overlaps[i]));
        }
        // The last box reaches x = 101, past the image, and is kept whole because the last
        // column's outer edge is 100 + 1.
        if (c.box.x1 > 100) {
            EXPECT_EQ(plan.items[0].outer_x1, 101);
        }
        freeWorkPlan(generalAllocator(), plan);
    }
    WorkPlan plan;
    const std::vector<std::vector<ElementBox>> none(1);
    // A mesh with no boxes gives an empty plan, and a tile size of 0 is refused with
    // DivisionByZero.
    ASSERT_EQ(binTileLocal({nullptr, 4}, generalAllocator(), 32, 100, 40, 1, spans(none), plan), Error::None);
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(binTileLocal({nullptr, 4}, generalAllocator(), 0, 100, 40, 1, spans(none), plan),
              Error::DivisionByZero);
}

TEST(TilingGlobalPlan, EqualsTheEveryBoxAgainstEveryTileReference) {
    // Band rows r0 < r1 are drawn inside the image, so each round plans a band of at least one
    // row.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::uint16_t W = std::uniform_int_distribution<int>(1, 90)(rng);
        const std::uint16_t H = std::uniform_int_distribution<int>(1, 90)(rng);
        const std::uint16_t T = std::uniform_int_distribution<int>(1, 40)(rng);
        const std::uint16_t h = std::uniform_int_distribution<int>(0, 3)(rng);
        const std::uint32_t s = std::uniform_int_distribution<int>(1, 4)(rng);
        const std::uint16_t r0 = std::uniform_int_distribution<int>(0, H - 1)(rng);
        const std::uint16_t r1 = std::uniform_int_distribution<int>(r0 + 1, H)(rng);
        const auto meshes = randomBoxes(rng, 3, W, H, h);
        const auto ref = referenceGlobalPlan(T, s, W, r0, r1, h, meshes);
        const auto slices = spans(meshes);

        WorkPlan plan;
        ASSERT_EQ(planGlobalSubpxTiles(generalAllocator(), T, s, W, r0, r1, h, slices, plan), Error::None);
        ASSERT_EQ(plan.items.size(), ref.size());
        for (std::size_t i = 0; i < ref.size(); ++i) {
            const RasterWorkItem& a = plan.items[i];
            const RasterWorkItem& b = ref[i].first;
            EXPECT_EQ(std::tie(a.outer_x0, a.outer_y0, a.outer_x1, a.outer_y1, a.core_x0, a.core_y0, a.core_x1,
                               a.core_y1, a.core_x0_subpx, a.core_y1_subpx, a.outer_x0_subpx, a.outer_y1_subpx),
                      std::tie(b.outer_x0, b.outer_y0, b.outer_x1, b.outer_y1, b.core_x0, b.core_y0, b.core_x1,
                               b.core_y1, b.core_x0_subpx, b.core_y1_subpx, b.outer_x0_subpx, b.outer_y1_subpx));
            ASSERT_EQ(a.overlap_count, ref[i].second.size());
            for (std::size_t k = 0; k < a.overlap_count; ++k) {
                const TileOverlap& o = plan.overlaps[a.first_overlap + k];
                const TileOverlap& e = ref[i].second[k];
                EXPECT_EQ(std::tie(o.mesh, o.element, o.x0, o.x1, o.y0, o.y1),
                          std::tie(e.mesh, e.element, e.x0, e.x1, e.y0, e.y1));
            }
        }
        freeWorkPlan(generalAllocator(), plan);
    }
}

TEST(TilingGlobalPlan, OuterRegionsCoverTheHaloedBandExactlyOnce) {
    // One box over the whole haloed image makes every tile an item.
    const std::uint16_t W = 100, H = 70, T = 32, h = 2;
    for (const auto& [r0, r1] : {std::pair<int, int>{0, H}, {10, 45}, {69, 70}}) {
        const std::vector<std::vector<ElementBox>> meshes{{{0, -h, W + h, -h, H + h}}};
        const auto slices = spans(meshes);
        WorkPlan plan;
        ASSERT_EQ(planGlobalSubpxTiles(generalAllocator(), T, 2, W, r0, r1, h, slices, plan), Error::None);
        // cover holds the haloed band, (W + 2h) × (r1 − r0 + 2h) cells, and the indexes shift by h
        // and r0. Every cell being counted exactly once means the outer regions tile the band with
        // no gap and no overlap.
        std::vector<int> cover((W + 2 * h) * (r1 - r0 + 2 * h), 0);
        for (const RasterWorkItem& it : plan.items)
            for (int y = it.outer_y0; y < it.outer_y1; ++y)
                for (int x = it.outer_x0; x < it.outer_x1; ++x) ++cover[(y - r0 + h) * (W + 2 * h) + x + h];
        EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int n) { return n == 1; }))
            << "rows " << r0 << ".." << r1;
        // W = 100, T = 32: four columns, the last core [96, 100).
        EXPECT_EQ(plan.items[3].core_x0, 96);
        EXPECT_EQ(plan.items[3].core_x1, 100);
        freeWorkPlan(generalAllocator(), plan);
    }
}

TEST(TilingGlobalPlan, EmptyInputsAndTileSizeZero) {
    WorkPlan plan;
    const std::vector<std::vector<ElementBox>> none(2);
    EXPECT_EQ(planGlobalSubpxTiles(generalAllocator(), 0, 1, 10, 0, 10, 0, spans(none), plan), Error::DivisionByZero);
    ASSERT_EQ(planGlobalSubpxTiles(generalAllocator(), 8, 1, 10, 0, 10, 0, spans(none), plan), Error::None);
    EXPECT_TRUE(plan.items.empty());
    EXPECT_TRUE(plan.overlaps.empty());
    // present is 1 even though the plan holds no item.
    EXPECT_EQ(plan.present, 1);
}

// stripeCount is the ceiling of rows over stripe height, so 600 / 256 gives 3. stripeAt gives
// stripe i as [i·height, min((i + 1)·height, rows)), so stripe 2 of 600 rows is [512, 600).
TEST(TilingStripes, PartitionTheSubPixelRowsFromTheTop) {
    EXPECT_EQ(stripeCount(0, 256), 0u);
    EXPECT_EQ(stripeCount(256, 256), 1u);
    EXPECT_EQ(stripeCount(600, 256), 3u);
    EXPECT_EQ(stripeAt(0, 600, 256).y1_subpx, 256u);
    EXPECT_EQ(stripeAt(2, 600, 256).y0_subpx, 512u);
    EXPECT_EQ(stripeAt(2, 600, 256).y1_subpx, 600u);
    EXPECT_EQ(stripeAt(0, 100, 256).y1_subpx, 100u);
}

}  // namespace
}  // namespace mavok
