// Eight-lane batches: samples travel eight at a time as fixed arrays, with a
// mask of the lanes that carry samples.
#pragma once

#include <array>
#include <cstdint>

namespace mavok {

inline constexpr int kLanes = 8;

using LaneF64 = std::array<double, kLanes>;

// Lane k takes part when bit 0 of word k is set.
using LaneMask = std::array<std::uint16_t, kLanes>;

}  // namespace mavok
