// One driver instance: the template with NoStats and GlobalBuffer.
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemNoStatsGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<NoStats, GlobalBuffer>(pass, worker, item);
}

}  // namespace mavok
