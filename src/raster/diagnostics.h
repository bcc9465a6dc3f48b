// The diagnostics sink of report mode full: what the element paths record,
// at fixed points, in the view's per-sub-pixel diagnostic maps and counters.
//
// A statistics policy that records diagnostics has diagnostics() returning
// its sink (the RecordsDiagnostics concept); the element paths call the sink
// only under `if constexpr`, so every other policy compiles to the plain
// paths. Calls, per element path:
//
//   triangleBatch   every batch of a triangle path, before its depth test:
//                   records its covered lanes (conv 1,
//                   solver_status converged, xi and eta the perspective
//                   weights of nodes 1 and 2, Jdet the element's value);
//                   lanes outside the triangle record nothing, so a covered
//                   sample keeps what the element that covered it wrote
//   newtonBlock     every solved block of a Newton path: each queued sample,
//                   hit or not, records the solver's outcome and the element
//                   evaluated once more at the solver's answer (maps 0 to 13;
//                   dom_violation is the shape policy's own domainViolation,
//                   the square's for quadrilaterals, the triangle's for Tri6)
//   normals         every shaded batch (through NormalsRecording): 0.5 n +
//                   0.5 of the interpolated nodal normal, or the map's fill
//                   value for an element without normals, so the map never
//                   keeps the normal of a surface that is hidden
//
// A sample's cell is its view sub-pixel (outer_y0 s + row, outer_x0 s + col),
// signed; samples of the halo outside the view have no cell and are skipped
// (mapLanes). Report mode full rasters a view with one worker, so every write
// is a plain store.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "core/lanes.h"
#include "core/map_lanes.h"
#include "geometry/geometry_types.h"
#include "raster/driver.h"
#include "raster/item_context.h"
#include "raster/shade_batch.h"
#include "raster/shading.h"
#include "solver/newton_solver.h"

namespace mavok {

class DiagnosticsSink;

template <class Stats>
concept RecordsDiagnostics = requires(Stats& s) {
    { s.diagnostics() } -> std::same_as<DiagnosticsSink&>;
};

// The outcome of one solve as the solver_status map holds it.
enum class SolverStatusValue : std::uint8_t {
    ConvResid = 0,
    FailDom = 4,
    FailIterLim = 5,
    FailNearSingular = 6,
};

// The nodal normals of one element: rows x, y, z of its N nodes.
template <int N>
struct ElementNormals {
    double c[3][N];
    bool present = false;
};

class DiagnosticsSink {
public:
    DiagnosticsSink() noexcept = default;

    // Binds the sink to the view's record; a record without maps (or none)
    // leaves only what counters the sink keeps.
    explicit DiagnosticsSink(ViewReportRecord* report, const CameraRunRecord& camera) noexcept {
        if (report == nullptr) return;
        counters_ = &report->stats.counters;
        rows_ = std::uint64_t{camera.pixels_y} * camera.sub_sample;
        cols_ = std::uint64_t{camera.pixels_x} * camera.sub_sample;
        for (std::size_t i = 0; i < kPlaneMaps; ++i) plane_[i] = planeOf(report->maps[i]);
        const DiagMap& nm = report->maps[static_cast<std::size_t>(DiagMapId::Normals)];
        const NdArray& a = nm.map;
        if (nm.present != 0 && a.data != nullptr && a.ndim == 3 && a.shape[0] == 3 && a.shape[1] == rows_ &&
            a.shape[2] == cols_ && a.strides[2] == 1 && a.strides[1] == cols_ && a.strides[0] == rows_ * cols_)
            normals_ = a.data;
    }

    RasterCounters* counters() const noexcept { return counters_; }

    // One batch of a triangle path: the record of every covered lane. xi and
    // eta come from the lanes' inputs (in.z of the covered lanes must be
    // set).
    void triangleBatch(const ItemContext& ctx, std::uint64_t row, std::uint64_t col, std::uint8_t covered,
                       const TriangleInputs& in, double jdet) noexcept {
        if (covered == 0) return;
        const MapLanes m = lanesOf(ctx, row, col, covered);
        if (m.lanes == 0) return;
        LaneF64 xi, eta;
        naturalCoords(in, xi, eta);
        for (int k = 0; k < kLanes; ++k) {
            if (((m.lanes >> k) & 1u) == 0) continue;
            const std::uint64_t i = m.cell(k);
            put(DiagMapId::Conv, i, 1.0);
            put(DiagMapId::SolverStatus, i, static_cast<double>(SolverStatusValue::ConvResid));
            put(DiagMapId::Xi, i, xi[k]);
            put(DiagMapId::Eta, i, eta[k]);
            put(DiagMapId::Jdet, i, jdet);
        }
    }

    // One solved block of a Newton path: its first `count` slots, hit or
    // not, evaluated again at the solver's answer with the shape policy
    // (all eight lanes at once; slots past the count are evaluated at zeros
    // and not recorded).
    template <class Shape>
    void newtonBlock(const ItemContext& ctx, const SolveQueueBlock& block, const NewtonBatch& res,
                     std::uint64_t count, NodeRow<Shape> xs, NodeRow<Shape> ys, NodeRow<Shape> ws) noexcept {
        if (counters_ == nullptr) return;
        const std::uint64_t n = count < kLanes ? count : kLanes;
        LaneF64 px, py;
        loadLanes(block.sample_x, n, px);
        loadLanes(block.sample_y, n, py);
        LaneF64 f{}, g{}, w{}, x_xi{}, x_eta{}, y_xi{}, y_eta{};
        for (int k = 0; k < kLanes; ++k) {
            const double sx = px[k] - ctx.half_w, sy = py[k] - ctx.half_h;
            Shape::eval(res.xi[k], res.eta[k], [&](int i, double v, double dxi, double deta) MAVOK_LANE_LAMBDA {
                f[k] = std::fma(v, std::fma(sx, ws[i], -xs[i]), f[k]);
                g[k] = std::fma(v, std::fma(sy, ws[i], -ys[i]), g[k]);
                w[k] = std::fma(v, ws[i], w[k]);
                x_xi[k] = std::fma(dxi, xs[i], x_xi[k]);
                x_eta[k] = std::fma(deta, xs[i], x_eta[k]);
                y_xi[k] = std::fma(dxi, ys[i], y_xi[k]);
                y_eta[k] = std::fma(deta, ys[i], y_eta[k]);
            });
        }
        LaneF64 jdet, resid, norm_resid, dom;
        for (int k = 0; k < kLanes; ++k) {
            jdet[k] = std::fma(x_xi[k], y_eta[k], (-y_xi[k]) * x_eta[k]);
            resid[k] = std::sqrt(g[k] * g[k] + f[k] * f[k]);
            const double gw = g[k] / w[k], fw = f[k] / w[k];
            norm_resid[k] = w[k] != 0.0 && !std::isnan(w[k]) ? std::sqrt(gw * gw + fw * fw) : kNaN;
            dom[k] = Shape::domainViolation(res.xi[k], res.eta[k]);
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            const MapLanes m = lanesOf(ctx, block.row[k], block.subpx_x[k], 1);
            if (m.lanes == 0) continue;
            const std::uint64_t i = m.cell(0);
            const unsigned bit = 1u << k;
            const bool hit = (res.hit_mask & bit) != 0, conv = (res.conv_mask & bit) != 0;
            const bool limit = (res.iter_limit_mask & bit) != 0;
            const SolverStatusValue status = hit     ? SolverStatusValue::ConvResid
                                             : conv  ? SolverStatusValue::FailDom
                                             : limit ? SolverStatusValue::FailIterLim
                                                     : SolverStatusValue::FailNearSingular;
            put(DiagMapId::Iters, i, static_cast<double>(res.iters[k]));
            put(DiagMapId::Xi, i, res.xi[k]);
            put(DiagMapId::Eta, i, res.eta[k]);
            put(DiagMapId::Conv, i, hit ? 1.0 : 0.0);
            put(DiagMapId::SolverStatus, i, static_cast<double>(status));
            put(DiagMapId::PreDomConv, i, conv ? 1.0 : 0.0);
            put(DiagMapId::HitIterLim, i, status == SolverStatusValue::FailIterLim ? 1.0 : 0.0);
            put(DiagMapId::Jdet, i, jdet[k]);
            put(DiagMapId::ResidMag, i, resid[k]);
            put(DiagMapId::ResidX, i, f[k]);
            put(DiagMapId::ResidY, i, g[k]);
            put(DiagMapId::W, i, w[k]);
            put(DiagMapId::NormResidMag, i, norm_resid[k]);
            put(DiagMapId::DomViolation, i, dom[k]);
        }
    }

    // The passing lanes of a shaded batch: 0.5 n + 0.5 per component of the
    // interpolated normal n, or the map's fill value for an element without
    // normals.
    template <class Inputs, int N>
    void normals(const ItemContext& ctx, const ShadeBatch& b, const Inputs& in,
                 const ElementNormals<N>& nrm) noexcept {
        if (normals_ == nullptr) return;
        const MapLanes m = lanesOf(ctx, b.row, b.col, b.lanes);
        if (m.lanes == 0) return;
        const std::uint64_t plane = rows_ * cols_;
        for (int c = 0; c < 3; ++c) {
            LaneF64 v;
            v.fill(kNormalsMapFill);
            if (nrm.present) {
                v = screenSum(in, nrm.c[c]);
                for (int k = 0; k < kLanes; ++k) v[k] = v[k] * 0.5 + 0.5;
            }
            double* p = normals_ + static_cast<std::uint64_t>(c) * plane;
            for (int k = 0; k < kLanes; ++k)
                if (((m.lanes >> k) & 1u) != 0) p[m.cell(k)] = v[k];
        }
    }

private:
    static constexpr std::size_t kPlaneMaps = static_cast<std::size_t>(DiagMapId::DomViolation) + 1;
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // A map's data when it is present and has the view's sub-pixel shape.
    double* planeOf(const DiagMap& m) const noexcept {
        const NdArray& a = m.map;
        if (m.present == 0 || a.data == nullptr || a.ndim != 2 || a.shape[0] != rows_ || a.shape[1] != cols_ ||
            a.strides[1] != 1 || a.strides[0] != cols_)
            return nullptr;
        return a.data;
    }

    MapLanes lanesOf(const ItemContext& ctx, std::uint64_t row, std::uint64_t col, std::uint8_t lanes) const noexcept {
        const std::int64_t s = static_cast<std::int64_t>(ctx.s);
        return mapLanes(ctx.outer_y0 * s + static_cast<std::int64_t>(row),
                        ctx.outer_x0 * s + static_cast<std::int64_t>(col), rows_, cols_, cols_, lanes);
    }

    void put(DiagMapId id, std::uint64_t cell, double v) const noexcept {
        double* p = plane_[static_cast<std::size_t>(id)];
        if (p != nullptr) p[cell] = v;
    }

    RasterCounters* counters_ = nullptr;
    std::uint64_t rows_ = 0, cols_ = 0;
    double* plane_[kPlaneMaps] = {};
    double* normals_ = nullptr;
};

// The nodal normals of element e from its mesh's normals block, when the
// mesh has them.
template <int N>
ElementNormals<N> elementNormals(const PreparedMesh& mesh, std::uint64_t e) noexcept {
    ElementNormals<N> out{};
    const NormalsBlock& nb = mesh.normals();
    if (nb.present == 0 || nb.element_index == nullptr || e >= nb.element_index_len) return out;
    const std::uint64_t entry = nb.element_index[e];
    for (int c = 0; c < 3; ++c) {
        const double* row = elementRow(nb.normals, entry, static_cast<std::uint64_t>(c), N);
        if (row == nullptr) return ElementNormals<N>{};
        for (int i = 0; i < N; ++i) out.c[c][i] = row[i];
    }
    out.present = true;
    return out;
}

// A shading policy that also records the normals of every batch it shades.
template <class Inner, int N>
class NormalsRecording {
public:
    NormalsRecording(const Inner& inner, DiagnosticsSink& sink, const PreparedMesh& mesh, std::uint64_t e) noexcept
        : inner_(inner), sink_(&sink), normals_(elementNormals<N>(mesh, e)) {}

    template <class Inputs>
    void shade(const ItemContext& ctx, const ShadeBatch& b, const Inputs& in) const noexcept {
        sink_->normals(ctx, b, in, normals_);
        inner_.shade(ctx, b, in);
    }

private:
    Inner inner_;
    DiagnosticsSink* sink_;
    ElementNormals<N> normals_;
};

}  // namespace mavok
