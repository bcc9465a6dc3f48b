// Cells of a per-sub-pixel map that a batch of eight consecutive samples of
// one row reaches. A work item's halo reaches past the view on every side,
// so a batch's row and lane-0 column are signed and may lie outside the map:
// lanes whose cell lies outside are left out, never moved onto an edge row
// or column.
#pragma once

#include <cstdint>

#include "core/lanes.h"

namespace mavok {

struct MapLanes {
    std::uint8_t lanes = 0;  // bit k: lane k's cell lies inside the map
    std::int64_t base = 0;   // row * row_stride + col of lane 0 (negative left of the map)

    // The cell of lane k; only for lanes in `lanes`.
    std::uint64_t cell(int k) const noexcept { return static_cast<std::uint64_t>(base + k); }
};

// The lanes of `candidates` whose cell (row, col + k) lies in a map of
// rows x cols cells, row_stride apart. The map's cells must be addressable
// in 63 bits (every map the library allocates is).
inline MapLanes mapLanes(std::int64_t row, std::int64_t col, std::uint64_t rows, std::uint64_t cols,
                         std::uint64_t row_stride, std::uint8_t candidates) noexcept {
    MapLanes out;
    if (row < 0 || static_cast<std::uint64_t>(row) >= rows || candidates == 0) return out;
    // Column range [col, col + 8) against [0, cols), without forming
    // anything that could overflow.
    unsigned inside = 0;
    for (int k = 0; k < kLanes; ++k) {
        const bool right_of_start = col >= -k;
        const bool left_of_end = col < 0 || static_cast<std::uint64_t>(col) + static_cast<unsigned>(k) < cols;
        inside |= static_cast<unsigned>(right_of_start && left_of_end) << k;
    }
    out.lanes = static_cast<std::uint8_t>(inside & candidates);
    if (out.lanes != 0) out.base = row * static_cast<std::int64_t>(row_stride) + col;
    return out;
}

}  // namespace mavok
