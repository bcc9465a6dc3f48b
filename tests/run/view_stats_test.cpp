/*
 * Checks the per-view report record. prepareViewReport resets its stats and, in mode 2, allocates
 * the diagnostic maps from the given resource, while releaseDiagMaps and disownReport decide who
 * frees them. CountingResource tallies live blocks so each test can see every map come back.
 * addRasterCounters merges worker counter blocks into a view's counters.
 */
#include "run/view_report_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/allocator.h"

namespace mavok {
namespace {

// Counts live allocations so a test can see that everything came back.
class CountingResource : public std::pmr::memory_resource {
public:
    int live = 0;

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        ++live;
        return generalAllocator().allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        --live;
        generalAllocator().deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// Sub-pixel maps are (3·2) × (5·2) = 6 × 10, and tile maps hold ceil(5/2) × ceil(3/2) = 3 × 2 = 6
// entries.
const ViewReportShape kShape{5, 3, 2, 2};  // 5 x 3 pixels, s = 2, tiles of 2: 3 x 2 tiles

TEST(ViewStatsRecord, FullModeWithoutSwitchesHoldsTheNineAlwaysMaps) {
    CountingResource res;
    ViewReportRecord rec;
    bool raw[16] = {};
    // Mode 2 with no switch set allocates nine maps, one block each, all 6 × 10.
    ASSERT_EQ(prepareViewReport(rec, 2, raw, kShape, res), Error::None);
    EXPECT_EQ(rec.ready, 2);
    const int always[] = {4, 5, 6, 8, 9, 10, 11, 12, 13};
    int present = 0;
    for (std::size_t i = 0; i < kDiagMapCount; ++i) present += rec.maps[i].present;
    EXPECT_EQ(present, 9);
    for (int i : always) {
        const NdArray& m = rec.maps[i].map;
        ASSERT_TRUE(rec.maps[i].present) << i;
        ASSERT_EQ(m.ndim, 2u);
        EXPECT_EQ(m.shape[0], 6u);
        EXPECT_EQ(m.shape[1], 10u);
    }
    EXPECT_EQ(rec.maps[4].map.data[0], 5.0);
    EXPECT_EQ(rec.maps[5].map.data[59], 0.0);
    // Map 8 starts as NaN with the sign bit clear.
    EXPECT_TRUE(std::isnan(rec.maps[8].map.data[17]));
    EXPECT_FALSE(std::signbit(rec.maps[8].map.data[17]));
    EXPECT_EQ(res.live, 9);
    releaseDiagMaps(rec);
    EXPECT_EQ(res.live, 0);
    EXPECT_EQ(rec.ready, 0);
    releaseDiagMaps(rec);  // a second release frees nothing twice
    EXPECT_EQ(res.live, 0);
}

TEST(ViewStatsRecord, SwitchedMapsHaveTheirShapesAndTileMapsStartAtZero) {
    CountingResource res;
    ViewReportRecord rec;
    bool flags[16] = {};
    // Switches 1 to 12 turn on the remaining maps: occupancy at pixel size 3 × 5, normals with a
    // leading dimension of 3, and the three tile maps of six zeros each.
    for (int i = 1; i <= 12; ++i) flags[i] = true;
    ASSERT_EQ(prepareViewReport(rec, 2, flags, kShape, res), Error::None);
    for (const DiagMap& m : rec.maps) EXPECT_TRUE(m.present);
    const NdArray& occupancy = rec.maps[static_cast<int>(DiagMapId::Occupancy)].map;
    EXPECT_EQ(occupancy.shape[0], 3u);
    EXPECT_EQ(occupancy.shape[1], 5u);
    const NdArray& normals = rec.maps[static_cast<int>(DiagMapId::Normals)].map;
    EXPECT_EQ(normals.ndim, 3u);
    EXPECT_EQ(normals.shape[0], 3u);
    for (int id : {18, 19, 20}) {
        const NdArray& t = rec.maps[id].map;
        ASSERT_EQ(t.ndim, 1u);
        ASSERT_EQ(t.len, 6u);
        for (std::uint64_t k = 0; k < t.len; ++k) EXPECT_EQ(t.data[k], 0.0) << id;
    }
    EXPECT_TRUE(std::isnan(rec.maps[static_cast<int>(DiagMapId::Xi)].map.data[0]));
    releaseDiagMaps(rec);
    EXPECT_EQ(res.live, 0);
}

TEST(ViewStatsRecord, OtherModesAllocateNothingAndTileSizeZeroFailsInFullMode) {
    CountingResource res;
    ViewReportRecord rec;
    rec.stats.counters.solver_calls = 9;
    bool flags[16] = {};
    // Mode 1 allocates nothing but still zeroes the counters, and mode 0 marks the record not
    // ready.
    ASSERT_EQ(prepareViewReport(rec, 1, flags, kShape, res), Error::None);
    EXPECT_EQ(rec.ready, 1);
    EXPECT_EQ(rec.stats.counters.solver_calls, 0u);
    ASSERT_EQ(prepareViewReport(rec, 0, flags, kShape, res), Error::None);
    EXPECT_EQ(rec.ready, 0);
    // live is still 0 at the end, so none of the three calls leaves anything allocated.
    EXPECT_EQ(prepareViewReport(rec, 2, flags, {5, 3, 2, 0}, res), Error::DivisionByZero);
    EXPECT_EQ(res.live, 0);
}

TEST(ViewStatsRecord, DisownedCopyLeavesTheMapsToTheNewOwner) {
    CountingResource res;
    ViewReportRecord rec;
    bool flags[16] = {};
    ASSERT_EQ(prepareViewReport(rec, 2, flags, kShape, res), Error::None);
    // The copy shares the map pointers. disownReport leaves rec unable to free them, so only
    // releasing slot brings live back to 0.
    ViewReportRecord slot = rec;
    disownReport(rec);
    releaseDiagMaps(rec);
    EXPECT_EQ(res.live, 9);
    releaseDiagMaps(slot);
    EXPECT_EQ(res.live, 0);
}

// Counts and times add up across worker blocks, but max_elems_in_tile keeps the larger value, 7.
TEST(ViewStatsCounters, WorkerBlocksSumExceptTheLargestOverlapCount) {
    RasterCounters view;
    RasterCounters a;
    a.solver_calls = 3;
    a.max_elems_in_tile = 7;
    a.elem_loop_time = 1.5;
    RasterCounters b;
    b.solver_calls = 4;
    b.max_elems_in_tile = 5;
    b.elem_loop_time = 2.0;
    addRasterCounters(view, a);
    addRasterCounters(view, b);
    EXPECT_EQ(view.solver_calls, 7u);
    EXPECT_EQ(view.max_elems_in_tile, 7u);
    EXPECT_EQ(view.elem_loop_time, 3.5);
}

}  // namespace
}  // namespace mavok
