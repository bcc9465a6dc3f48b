#include "run/tiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/allocator.h"

namespace mavok {
namespace {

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
    EXPECT_EQ(globalTileSize(64, 2), 32);
    EXPECT_EQ(globalTileSize(64, 3), 21);
    EXPECT_EQ(globalTileSize(2, 3), 0);
}

// The planner as literally described: every box against every tile.
std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> referenceGlobalPlan(
    std::uint16_t T, std::uint32_t s, std::uint16_t W, std::uint16_t r0, std::uint16_t r1, std::uint16_t h,
    const std::vector<std::vector<ElementBox>>& meshes) {
    std::vector<std::pair<RasterWorkItem, std::vector<TileOverlap>>> out;
    const int R = (r1 - r0 - 1) / T + 1;
    const int tiles_x = (W + T - 1) / T;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < tiles_x; ++c) {
            const int cx0 = c * T, cy0 = r0 + r * T, cx1 = std::min((c + 1) * T, int{W}),
                      cy1 = std::min(r0 + (r + 1) * T, int{r1});
            const int ox0 = cx0 - (c == 0 ? h : 0), ox1 = cx1 + (c == tiles_x - 1 ? h : 0);
            const int oy0 = cy0 - (r == 0 ? h : 0), oy1 = cy1 + (r == R - 1 ? h : 0);
            std::vector<TileOverlap> list;
            for (std::size_t m = 0; m < meshes.size(); ++m) {
                for (const ElementBox& b : meshes[m]) {
                    TileOverlap o{m, b.element, std::max(b.x0, ox0), std::min(b.x1, ox1), std::max(b.y0, oy0),
                                  std::min(b.y1, oy1)};
                    if (o.x0 < o.x1 && o.y0 < o.y1) list.push_back(o);
                }
            }
            if (list.empty()) continue;
            RasterWorkItem it{};
            it.outer_x0 = ox0, it.outer_y0 = oy0, it.outer_x1 = ox1, it.outer_y1 = oy1;
            it.core_x0 = cx0, it.core_y0 = cy0, it.core_x1 = cx1, it.core_y1 = cy1;
            it.core_x0_subpx = cx0 * s, it.core_y0_subpx = cy0 * s;
            it.core_x1_subpx = cx1 * s, it.core_y1_subpx = cy1 * s;
            it.outer_x0_subpx = ox0 * int(s), it.outer_y0_subpx = oy0 * int(s);
            it.outer_x1_subpx = ox1 * int(s), it.outer_y1_subpx = oy1 * int(s);
            out.emplace_back(it, std::move(list));
        }
    }
    return out;
}

std::vector<std::vector<ElementBox>> randomBoxes(std::mt19937& rng, int n_meshes, int w, int h, int halo) {
    std::vector<std::vector<ElementBox>> meshes(n_meshes);
    for (auto& mesh : meshes) {
        const int n = std::uniform_int_distribution<int>(0, 30)(rng);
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
    return {meshes.begin(), meshes.end()};
}

TEST(TilingGlobalPlan, EqualsTheEveryBoxAgainstEveryTileReference) {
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
    EXPECT_EQ(plan.present, 1);
}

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
