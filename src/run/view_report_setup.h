// Setting up, adding to and releasing the per-view statistics records
// (core/view_stats.h): the run's side of them.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/error.h"
#include "core/view_stats.h"

namespace mavok {

// Adds one worker's counters to the view's: sums, except max_elems_in_tile,
// which keeps the larger value.
void addRasterCounters(RasterCounters& into, const RasterCounters& from) noexcept;

// The image geometry a record is prepared for.
struct ViewReportShape {
    std::uint32_t pixels_x = 0;
    std::uint32_t pixels_y = 0;
    std::uint32_t sub_sample = 1;
    std::uint16_t tile_size = 0;
};

// Sets the record up for one view by report mode: 0 nothing; 1 zeroed
// statistics; 2 zeroed statistics and the diagnostic maps that full mode
// always carries plus those diag_flags asks for, each filled with its initial
// value (per-tile maps with 0), allocated from map_allocator.
// Errors: DivisionByZero (full mode with tile size 0), OutOfMemory. On an
// error the record holds no maps.
Error prepareViewReport(ViewReportRecord& record, std::uint8_t report_mode, std::span<const bool> diag_flags,
                        const ViewReportShape& shape, std::pmr::memory_resource& map_allocator) noexcept;

// Gives the record's maps back to their allocator (full mode) and clears the
// ready byte. Safe to call twice.
void releaseDiagMaps(ViewReportRecord& record) noexcept;

// After a record was copied elsewhere: the source no longer owns any map.
void disownReport(ViewReportRecord& record) noexcept;

}  // namespace mavok
