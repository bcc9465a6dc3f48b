// One driver instance: the template with BasicStats and TileLocalBuffer.
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemBasicTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<BasicStats, TileLocalBuffer>(pass, worker, item);
}

}  // namespace mavok
