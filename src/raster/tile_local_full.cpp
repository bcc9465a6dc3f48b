// The driver of report mode full and buffer mode tile_local: the template
// with full statistics, drawing into the worker's scratch.
#include "raster/full_stats_policy.h"
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemFullTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<FullStats, TileLocalBuffer>(pass, worker, item);
}

}  // namespace mavok
