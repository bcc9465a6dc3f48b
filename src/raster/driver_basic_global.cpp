// One driver instance: the template with BasicStats and GlobalBuffer.
#include "raster/raster_item.h"

namespace mavok {

Error rasterItemBasicGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    return rasterItem<BasicStats, GlobalBuffer>(pass, worker, item);
}

}  // namespace mavok
