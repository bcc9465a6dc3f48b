// The driver instances as a table, by [StatsLevel][BufferClass], every entry
// filled, with the lens row kernels of the same level. This unit and the instances' units are compiled once for every
// processor level the build dispatches to (CMakeLists.txt), each time under
// that level's table name.
#include "optics/sample_grid.h"
#include "raster/raster_item.h"

#ifndef MAVOK_LEVEL_DRIVERS
#define MAVOK_LEVEL_DRIVERS rasterDriversBaseline
#endif

namespace mavok {

const RasterDriverTable& MAVOK_LEVEL_DRIVERS() noexcept {
    static constexpr RasterDriverTable kTable{
        {
            {&rasterItemNoStatsTileLocal, &rasterItemNoStatsGlobal},  // None
            {&rasterItemBasicTileLocal, &rasterItemBasicGlobal},      // Basic
            {&rasterItemFullTileLocal, &rasterItemFullGlobal},        // Full
        },
        levelLensRowKernels(),
    };
    return kTable;
}

}  // namespace mavok
