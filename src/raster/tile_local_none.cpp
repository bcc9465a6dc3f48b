// The driver of report mode none and buffer mode tile_local: the template
// without statistics, drawing into the worker's scratch.
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemNoStatsTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<NoStats, TileLocalBuffer>(pass, worker, item);
}

}  // namespace mavok
