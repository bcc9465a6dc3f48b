// One driver instance: the template with NoStats and TileLocalBuffer (the
// default driver).
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemNoStatsTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<NoStats, TileLocalBuffer>(pass, worker, item);
}

}  // namespace mavok
