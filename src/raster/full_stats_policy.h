// The statistics policy of report mode full: the driver template with it
// writes the view's counters, the per-tile maps and, through its
// diagnostics sink (diagnostics.h), the per-sub-pixel maps straight into the
// view's ViewReportRecord. Report mode full rasters a view with one worker,
// so every update is a plain read-modify-write.
//
// Per item: the clock is read when the policy is built and around every
// timed phase; itemDone, after the resolve, writes
// the item's tile_timing, tile_occupancy and tile_density entries and adds
// the shaded sum, the overlap count maximum and the times to the counters.
// Depth tests are not counted.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "raster/diagnostics.h"
#include "raster/driver.h"
#include "raster/driver_policies.h"
#include "exec/clock.h"

namespace mavok {

class FullStats {
public:
    // The report counts, and the maps and the solver CSV record, the solve
    // of every box sample the outline check passes, hit or not, whatever the
    // seed-reuse switch: the sample bound would thin them.
    static constexpr bool kSolvesWholeBox = true;

    FullStats(const RasterPass& pass, RasterWorker&) noexcept
        : pass_(&pass),
          report_(pass.view_report),
          sink_(pass.view_report, *pass.params.camera_run),
          item_start_(monotonicNanos()) {}

    template <class F>
    auto timed(RasterPhase phase, F&& f) noexcept {
        const std::int64_t start = monotonicNanos();
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            record(phase, monotonicNanos() - start);
        } else {
            auto result = f();
            record(phase, monotonicNanos() - start);
            return result;
        }
    }

    void triangleBatches(std::uint64_t n) noexcept {
        if (RasterCounters* c = sink_.counters()) c->solver_calls += n * kLanes;
    }

    void tessellated(std::uint64_t checked, std::uint64_t passed) noexcept {
        if (RasterCounters* c = sink_.counters()) {
            c->tess_checks += checked;
            c->tess_passes += passed;
        }
    }

    void solved(const NewtonBatch& batch, std::uint64_t lanes) noexcept {
        RasterCounters* c = sink_.counters();
        if (c == nullptr) return;
        const std::uint64_t n = lanes < kLanes ? lanes : kLanes;
        std::uint64_t iters = 0;
        for (std::uint64_t k = 0; k < n; ++k) iters += batch.iters[k];
        const unsigned valid = (1u << n) - 1u;
        c->solver_calls += n;
        c->solver_iters += iters;
        c->solver_failed += n - static_cast<unsigned>(std::popcount(batch.hit_mask & valid));
    }

    void depthTested(std::uint64_t, std::uint64_t passed) noexcept { shaded_ += passed; }

    DiagnosticsSink& diagnostics() noexcept { return sink_; }

    // The end of an item that was drawn and resolved.
    void itemDone(const RasterWorkItem& item) noexcept {
        if (report_ == nullptr) return;
        const double item_time = static_cast<double>(monotonicNanos() - item_start_);
        const std::uint64_t t = pass_->params.tile_size;
        const std::uint64_t w = pass_->params.camera_run->pixels_x;
        if (t != 0) {
            const std::uint64_t per_row = w / t + (w % t != 0 ? 1 : 0);
            const std::uint64_t tile = std::uint64_t{item.core_x0} / t + std::uint64_t{item.core_y0} / t * per_row;
            put(DiagMapId::TileTiming, tile, item_time);
            put(DiagMapId::TileOccupancy, tile, static_cast<double>(shaded_));
            put(DiagMapId::TileDensity, tile, static_cast<double>(item.overlap_count));
        }
        addItemCounters(report_->stats.counters, shaded_, item, grid_ns_, loop_ns_, resolve_ns_);
    }

private:
    void record(RasterPhase phase, std::int64_t ns) noexcept {
        switch (phase) {
            case RasterPhase::SampleGrid: grid_ns_ = ns; break;
            case RasterPhase::ElementLoop: loop_ns_ = ns; break;
            case RasterPhase::Resolve: resolve_ns_ = ns; break;
        }
    }

    void put(DiagMapId id, std::uint64_t tile, double v) const noexcept {
        DiagMap& m = report_->maps[static_cast<std::size_t>(id)];
        if (m.present != 0 && m.map.data != nullptr && tile < m.map.len) m.map.data[tile] = v;
    }

    const RasterPass* pass_;
    ViewReportRecord* report_;
    DiagnosticsSink sink_;
    std::int64_t item_start_;
    std::int64_t grid_ns_ = 0, loop_ns_ = 0, resolve_ns_ = 0;
    std::uint64_t shaded_ = 0;
};

}  // namespace mavok
