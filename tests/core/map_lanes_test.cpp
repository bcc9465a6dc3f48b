#include "core/map_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mavok {
namespace {

TEST(MapLanes, KeepsExactlyTheLanesWhoseCellLiesInTheMap) {
    // A map of 4 rows of 20 cells, 24 apart.
    struct Case {
        std::int64_t row, col;
        std::uint8_t candidates, lanes;
    };
    const Case cases[] = {
        {0, 0, 0xFF, 0xFF},      // inside
        {3, 12, 0xFF, 0xFF},     // last lane on the last column
        {3, 13, 0xFF, 0x7F},     // last lane past the row: not wrapped into the next
        {1, 18, 0xFF, 0x03},
        {1, -3, 0xFF, 0xF8},     // left halo: lanes 0 to 2 have no cell
        {1, -8, 0xFF, 0x00},
        {1, 20, 0xFF, 0x00},
        {-1, 0, 0xFF, 0x00},     // halo rows above and below
        {4, 0, 0xFF, 0x00},
        {2, -2, 0x5A, 0x58},     // only candidates
        {INT64_MIN / 2, 0, 0xFF, 0x00},
        {0, INT64_MAX - 3, 0xFF, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ", " + std::to_string(c.col));
        const MapLanes m = mapLanes(c.row, c.col, 4, 20, 24, c.candidates);
        EXPECT_EQ(m.lanes, c.lanes);
        for (int k = 0; k < kLanes; ++k) {
            if (((m.lanes >> k) & 1u) != 0) {
                EXPECT_EQ(m.cell(k), static_cast<std::uint64_t>(c.row * 24 + c.col + k));
            }
        }
    }
}

}  // namespace
}  // namespace mavok
