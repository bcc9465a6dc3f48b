#include <atomic>
#include <cstddef>
#include <iterator>

#include "raster/driver.h"

namespace mavok {
namespace {

std::atomic<const RasterDriverTable*> g_override{nullptr};

}  // namespace

const RasterDriverTable* rasterDriversForLevel(CpuLevel level) noexcept {
    // By CpuLevel; the build defines MAVOK_DISPATCH_<level> for the levels it compiles.
    using TableFn = const RasterDriverTable& (*)() noexcept;
    static constexpr TableFn kTables[] = {
        &rasterDriversBaseline,
#if defined(MAVOK_DISPATCH_V3)
        &rasterDriversV3,
#else
        nullptr,
#endif
#if defined(MAVOK_DISPATCH_V4)
        &rasterDriversV4,
#else
        nullptr,
#endif
    };
    static_assert(std::size(kTables) == std::size(kCpuLevels));
    const auto l = static_cast<std::size_t>(level);
    if (level > detectedCpuLevel() || l >= std::size(kTables) || kTables[l] == nullptr) return nullptr;
    return &kTables[l]();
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
