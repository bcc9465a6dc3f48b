#include <atomic>

#include "raster/driver.h"

namespace mavok {
namespace {

std::atomic<const RasterDriverTable*> g_override{nullptr};

}  // namespace

const RasterDriverTable* rasterDriversForLevel(CpuLevel level) noexcept {
    if (level > detectedCpuLevel()) return nullptr;
    switch (level) {
        case CpuLevel::Baseline: return &rasterDriversBaseline();
        case CpuLevel::V3:
#if defined(MAVOK_DISPATCH_V3)
            return &rasterDriversV3();
#else
            return nullptr;
#endif
        case CpuLevel::V4:
#if defined(MAVOK_DISPATCH_V4)
            return &rasterDriversV4();
#else
            return nullptr;
#endif
    }
    return nullptr;
}

const RasterDriverTable& builtinRasterDrivers() noexcept {
    static const RasterDriverTable* const table = [] {
        for (int l = static_cast<int>(activeCpuLevel()); l > 0; --l)
            if (const RasterDriverTable* t = rasterDriversForLevel(static_cast<CpuLevel>(l))) return t;
        return &rasterDriversBaseline();
    }();
    return *table;
}

const RasterDriverTable& activeRasterDrivers() noexcept {
    const RasterDriverTable* t = g_override.load(std::memory_order_acquire);
    return t != nullptr ? *t : builtinRasterDrivers();
}

ScopedRasterDrivers::ScopedRasterDrivers(const RasterDriverTable& table) noexcept
    : previous_(g_override.exchange(&table, std::memory_order_acq_rel)) {}

ScopedRasterDrivers::~ScopedRasterDrivers() { g_override.store(previous_, std::memory_order_release); }

}  // namespace mavok
