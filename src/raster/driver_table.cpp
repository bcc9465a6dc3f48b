/*
 * Chooses the raster driver function for each stats level and buffer class from a constant table
 * of template instances. A live ScopedRasterDrivers replaces that table until it is destroyed,
 * then puts back whatever table was active before, so nested scopes unwind in reverse order.
 */
#include <atomic>

#include "raster/driver.h"
#include "raster/raster_item.h"

namespace mavok {
namespace {

// Null means nothing is installed and the built-in table is active.
std::atomic<const RasterDriverTable*> g_override{nullptr};

}  // namespace

const RasterDriverTable& builtinRasterDrivers() noexcept {
    // The driver instances by [StatsLevel][BufferClass], every entry filled.
    static constexpr RasterDriverTable kTable{{
        {&rasterItemNoStatsTileLocal, &rasterItemNoStatsGlobal},  // None
        {&rasterItemBasicTileLocal, &rasterItemBasicGlobal},      // Basic
        {&rasterItemFullTileLocal, &rasterItemFullGlobal},        // Full
    }};
    return kTable;
}

const RasterDriverTable& activeRasterDrivers() noexcept {
    // Acquire pairs with the installers' release, so a reader sees the table's entries as they
    // were filled before the table was installed.
    const RasterDriverTable* t = g_override.load(std::memory_order_acquire);
    return t != nullptr ? *t : builtinRasterDrivers();
}

ScopedRasterDrivers::ScopedRasterDrivers(const RasterDriverTable& table) noexcept
    : previous_(g_override.exchange(&table, std::memory_order_acq_rel)) {}

ScopedRasterDrivers::~ScopedRasterDrivers() { g_override.store(previous_, std::memory_order_release); }

}  // namespace mavok
