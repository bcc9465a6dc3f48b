// One driver instance: the template with FullStats and GlobalBuffer.
#include "raster/full_stats_policy.h"
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemFullGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<FullStats, GlobalBuffer>(pass, worker, item);
}

}  // namespace mavok
