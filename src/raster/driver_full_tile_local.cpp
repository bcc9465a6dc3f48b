// One driver instance: the template with FullStats and TileLocalBuffer.
#include "raster/full_stats_policy.h"
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemFullTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<FullStats, TileLocalBuffer>(pass, worker, item);
}

}  // namespace mavok
