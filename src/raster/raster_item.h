// The raster driver template: draws one work item, for every statistics
// level and buffer class (driver_policies.h). Per item:
//
// 1. Buffer::begin resets what the item draws into (depth -inf, colour the
//    background, empty row spans) and describes the item in an ItemContext;
// 2. every overlap of the item, in order, goes to the element path of its
//    element type (Tri3, Tri3Opt: triangle_paths.h; Quad4, Quad8, Quad9,
//    Tri6: newton_path.h) with the shading policy of its shader type
//    (shading.h). With a lens, the item's sample grid is set up once, before
//    the first element that reads it (Tri3Opt never does): the camera's
//    shared lens grid read in place where it covers the item, else the
//    item's own grid built into the scratch; without one no
//    grid is built and the paths form the plain centres inline (the values
//    such a grid would hold, bit for bit). When building it fails and
//    the camera's centre-map mode is 1 the item ends at once with that
//    error, otherwise the grid (always fully defined) is used as built;
// 3. Buffer::end (tile-local: the resolve of the item's core), then the
//    statistics policy's itemDone.
//
// A later element overwrites an earlier one wherever it passes the depth
// test, so on equal depth the later overlap wins.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/error.h"
#include "geometry/geometry_types.h"
#include "optics/sample_grid.h"
#include "raster/diagnostics.h"
#include "raster/driver.h"
#include "raster/driver_policies.h"
#include "raster/element_policies.h"
#include "raster/item_context.h"
#include "raster/newton_path.h"
#include "raster/shading.h"
#include "raster/triangle_paths.h"

namespace mavok {

namespace raster_detail {

// The Newton paths, which find lens rows' columns as windows.
constexpr bool usesLensWindows(ElementType t) noexcept {
    return t != ElementType::Tri3 && t != ElementType::Tri3Opt;
}

// The element paths as types, so that drawShaded can pass them on.
struct Tri3Path {
    template <class Stats, class Shading>
    static void draw(const ItemContext& c, Stats& s, const ElementJob& j, const Shading& sh) noexcept {
        drawTri3(c, s, j, sh);
    }
};
struct Tri3OptPath {
    template <class Stats, class Shading>
    static void draw(const ItemContext& c, Stats& s, const ElementJob& j, const Shading& sh) noexcept {
        drawTri3Opt(c, s, j, sh);
    }
};
template <class Elem>
struct NewtonPath {
    template <class Stats, class Shading>
    static void draw(const ItemContext& c, Stats& s, const ElementJob& j, const Shading& sh) noexcept {
        drawNewtonElement<Elem>(c, s, j, sh);
    }
};

// How the texture shading of report level Stats converts RGB texel
// coordinates on element path Path (TexelIndexing): Quad8 with diagnostics
// saturates them; every other case truncates.
template <class Path, class Stats>
constexpr TexelIndexing rgbTexelIndexing() noexcept {
    if constexpr (RecordsDiagnostics<Stats> && std::is_same_v<Path, NewtonPath<RasterQuad8>>)
        return TexelIndexing::Saturate;
    else
        return TexelIndexing::Truncate;
}

// Draws one element through `Path` with the shading policy of its mesh;
// a policy that records diagnostics also records the normals of every
// shaded batch, whatever the shader.
template <class Path, class Inputs, int N, class Store, class Stats>
Error drawShaded(const ItemContext& ctx, Stats& stats, const ElementJob& job) noexcept {
    const PreparedMesh& mesh = *job.mesh;
    if (job.box.empty()) return Error::None;
    const auto draw = [&](const auto& shading) noexcept {
        if constexpr (RecordsDiagnostics<Stats>) {
            using Shading = std::remove_cvref_t<decltype(shading)>;
            Path::draw(ctx, stats, job,
                       NormalsRecording<Shading, N>(shading, stats.diagnostics(), mesh, job.element));
        } else {
            Path::draw(ctx, stats, job, shading);
        }
    };
    switch (mesh.shader_type) {
        case ShaderType::NodalField: draw(NodalShading<N, Store>(ctx, mesh, job.element)); return Error::None;
        case ShaderType::Func1Ch: draw(FuncShading<N, false, Store>(ctx, mesh, job.element)); return Error::None;
        case ShaderType::FuncRgb: draw(FuncShading<N, true, Store>(ctx, mesh, job.element)); return Error::None;
        case ShaderType::Tex1ChU8:
        case ShaderType::Tex1ChU16:
        case ShaderType::Tex1ChF64:
        case ShaderType::TexRgbU8:
        case ShaderType::TexRgbU16:
        case ShaderType::TexRgbF64:
            draw(TextureShading<Inputs, Store, rgbTexelIndexing<Path, Stats>()>(ctx, mesh, job.element));
            return Error::None;
    }
    return Error::None;
}

template <class Elem, class Store, class Stats>
Error drawNewtonShaded(const ItemContext& ctx, Stats& stats, const ElementJob& job) noexcept {
    return drawShaded<NewtonPath<Elem>, ShapeInputs<Elem::kNodes>, Elem::kNodes, Store>(ctx, stats, job);
}

template <class Store, class Stats>
Error drawElement(const ItemContext& ctx, Stats& stats, const ElementJob& job) noexcept {
    switch (job.mesh->element_type) {
        case ElementType::Tri3: return drawShaded<Tri3Path, TriangleInputs, 3, Store>(ctx, stats, job);
        case ElementType::Tri3Opt: return drawShaded<Tri3OptPath, TriangleInputs, 3, Store>(ctx, stats, job);
        case ElementType::Tri6: return drawNewtonShaded<RasterTri6, Store>(ctx, stats, job);
        case ElementType::Quad4: return drawNewtonShaded<RasterQuad4, Store>(ctx, stats, job);
        case ElementType::Quad8: return drawNewtonShaded<RasterQuad8, Store>(ctx, stats, job);
        case ElementType::Quad9: return drawNewtonShaded<RasterQuad9, Store>(ctx, stats, job);
    }
    return Error::None;
}

// The element's node rows must hold it; anything else is not drawn.
inline bool holdsElement(const PreparedMesh& mesh, std::uint64_t e) noexcept {
    const NdArray& rows = mesh.node_coords;
    return rows.data != nullptr && rows.ndim == 3 && e < rows.shape[0] && rows.shape[1] >= 3 &&
           rows.shape[2] >= nodesPerElement(mesh.element_type);
}

}  // namespace raster_detail

template <class Stats, class Buffer>
Error rasterItem(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept {
    ItemContext ctx;
    MAVOK_TRY(Buffer::begin(pass, worker, item, ctx));
    Stats stats(pass, worker);

    const std::uint64_t total = pass.overlaps.size();
    const std::uint64_t first = std::min(item.first_overlap, total);
    const std::uint64_t count = std::min(item.overlap_count, total - first);
    bool grid_built = false;
    bool in_place = false;  // the grid is the camera's shared one
    const Error error = stats.timed(RasterPhase::ElementLoop, [&]() noexcept {
        for (std::uint64_t j = 0; j < count; ++j) {
            const TileOverlap& o = pass.overlaps[first + j];
            if (o.mesh >= pass.mesh_count) continue;
            const PreparedMesh& mesh = pass.meshes[o.mesh];
            if (!raster_detail::holdsElement(mesh, o.element)) continue;
            if (ctx.lens && readsSampleGrid(mesh.element_type) && !grid_built) {
                grid_built = true;
                if (SampleGridView shared;
                    sharedSampleGrid(*ctx.camera, item.outer_x0, item.outer_x1, item.outer_y0, item.outer_y1, shared)) {
                    ctx.grid_x = shared.x;
                    ctx.grid_y = shared.y;
                    ctx.grid_stride = shared.stride;
                    in_place = true;
                } else {
                    RasterScratch& s = *ctx.scratch;
                    const Error e = stats.timed(RasterPhase::SampleGrid, [&]() noexcept {
                        return buildSubpxSampleGrid(*ctx.camera, item.outer_x0, item.outer_x1, item.outer_y0,
                                                    item.outer_y1, ctx.n, s.pair_buffer.data(), s.pair_buffer.size());
                    });
                    if (e != Error::None && (ctx.camera->subpx_center_map_mode & 3u) == 1) return e;
                }
            }
            if (in_place && ctx.bands == nullptr && !ctx.seed_reuse && raster_detail::usesLensWindows(mesh.element_type)) {
                // The row bands of the Newton paths' lens windows, in the
                // scratch the item's own grid would have used.
                ctx.band_stride = (ctx.cols + kLanes - 1) / kLanes;
                double* const bands = ctx.scratch->pair_buffer.data();
                newton_detail::lensRowBands(ctx.grid_x, ctx.grid_y, ctx.grid_stride, ctx.cols, ctx.rows, bands,
                                            ctx.band_stride);
                ctx.bands = bands;
            }
            const ElementJob job{&mesh, pass.hulls != nullptr ? &pass.hulls[o.mesh] : nullptr, o.element,
                                 elementBox(ctx, o)};
            MAVOK_TRY(raster_detail::drawElement<typename Buffer::Store>(ctx, stats, job));
        }
        return Error::None;
    });
    MAVOK_TRY(error);
    stats.timed(RasterPhase::Resolve, [&]() noexcept { Buffer::end(ctx); });
    stats.itemDone(item);
    return Error::None;
}

// The instances, by report mode and buffer mode (driver_table.cpp).
Error rasterItemNoStatsTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;
Error rasterItemNoStatsGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;
Error rasterItemBasicTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;
Error rasterItemBasicGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;
Error rasterItemFullTileLocal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;
Error rasterItemFullGlobal(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item) noexcept;

}  // namespace mavok
