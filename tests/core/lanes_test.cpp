#include "core/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace mavok {
namespace {

// The selects pass either side through bit for bit: signed zeros, NaN
// payloads and infinities come out as they went in, whichever side is taken.
TEST(LaneSelect, PassesTheChosenSideThroughBitForBit) {
    const double nan_payload = std::bit_cast<double>(std::uint64_t{0x7FF80000DEADBEEF});
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][2] = {{-0.0, 0.0}, {nan_payload, 1.5}, {-inf, -2.0}, {5e-324, -1e308}};
    for (const auto& c : cases) {
        for (const bool take_a : {true, false}) {
            const std::uint64_t want = std::bit_cast<std::uint64_t>(take_a ? c[0] : c[1]);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(laneSelect(take_a, c[0], c[1])), want);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(laneSelect(laneFlag(take_a), c[0], c[1])), want);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(laneSelect(laneFlag(!take_a), c[1], c[0])), want);
        }
    }
    EXPECT_EQ(laneFlag(true), -1);
    EXPECT_EQ(laneFlag(false), 0);
}

}  // namespace
}  // namespace mavok
