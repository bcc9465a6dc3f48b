/*
 * Turns one mesh, frame and camera into the arrays a renderer reads. prepareGeometry fills a
 * GeometryContext, dispatches on the element type and runs prepareAs. prepareAs checks the shader
 * inputs, allocates the per-item arrays and calls prepareTyped. prepareTyped runs timed stages in
 * order: a node pass that displaces and projects, a two-pass cull over fixed parts that yields the
 * kept list in element order, one fused pass of outline and shader gathers over kept positions,
 * then the normals. Every kept array is sized by kept_count, so it must be set before any of them
 * is allocated.
 */
#include "geometry/prepare.h"

#include <algorithm>
#include <cstring>

#include "core/allocator.h"
#include "geometry/normals.h"
#include "geometry/passes.h"
#include "geometry/shader_records.h"

namespace mavok {
namespace {

// Adapts distortPoint to the screen's distortion callback, with ctx being the DistortionParams set
// by geometryCameraOf; on an error it returns false and leaves xd and yd untouched.
bool distortThroughLens(const void* ctx, double xn, double yn, double& xd, double& yd) {
    Point2 p{};
    if (distortPoint(*static_cast<const DistortionParams*>(ctx), xn, yn, p) != Error::None) return false;
    xd = p.x;
    yd = p.y;
    return true;
}

// Checks of the shader data that every later stage indexes with, made
// before anything is allocated.
template <class E>
Error checkShaderData(const MeshView& mesh) noexcept {
    // Texture shaders and function shaders in the UV coordinate mode both take per-element rows
    // from mesh.uvs.
    const bool uv_rows = isTextureShader(mesh.shader_type) ||
                         (isFuncShader(mesh.shader_type) && mesh.func_coord_mode == FuncCoordMode::Uv);
    // Tested before the shape check, so UV mode without UVs reports the missing UVs rather than a
    // bad shape.
    if (isFuncShader(mesh.shader_type) && mesh.func_coord_mode == FuncCoordMode::Uv && !mesh.has_uvs)
        return Error::MissingUVsForFuncShader;
    if (uv_rows) {
        const auto& uv = mesh.uvs;
        // More rows than elements pass, as only rows below element_count are gathered; the last
        // axis must equal the node count, e.g. 4 for Quad4; null data is accepted only for an
        // empty array.
        if (uv.ndim != 3 || uv.shape[0] < mesh.element_count || uv.shape[1] != 2 || uv.shape[2] != E::kNodes ||
            (uv.shape[0] > 0 && uv.data == nullptr))
            return Error::InvalidUvDimensions;
    }
    if (mesh.shader_type == ShaderType::NodalField) {
        const auto& f = mesh.nodal_field;
        // The field needs a frame to clamp into, a row for each of the mesh's nodes (extra rows
        // pass) and at least one value per node.
        if (f.ndim != 3 || f.shape[0] == 0 || f.shape[1] < mesh.node_count || f.shape[2] == 0)
            return Error::InvalidNodalFieldDimensions;
    }
    return Error::None;
}

// A (kept, rows, N) array filled by a body over the kept positions.
Error allocKeptArray(GeometryContext& ctx, std::uint64_t rows, std::uint64_t n, NdArray& out) noexcept {
    // Reads kept_count, so it may only be called after the prefix sum has set it; with nothing
    // kept the first axis is 0.
    const std::uint64_t shape[3] = {ctx.arrays.kept_count, rows, n};
    return ndArrayAlloc(*ctx.allocator, shape, out);
}

// The gathers of the outline and shader stage: each fills its own (kept,
// ...) array, all of them in one pass over the kept positions.
struct KeptStage {
    // The args live in the stage because bodies holds their addresses, so the stage must outlive
    // the call that runs bodies.
    OutlinePassArgs outlines;
    NodeGatherArgs coords;
    FieldGatherArgs field;
    RowGatherArgs rows;
    // Holds at most four bodies; prepareTyped adds at most two to one stage, an outline pass and
    // one shader gather.
    FusedBodies bodies;
};

template <class E>
Error gatherCoords(GeometryContext& ctx, KeptStage& stage, const double* nodes, NdArray& out) noexcept {
    // The body reads `nodes` through the mesh connectivity, so camera rows or world rows are
    // gathered by the same code.
    MAVOK_TRY(allocKeptArray(ctx, 3, E::kNodes, out));
    stage.coords = NodeGatherArgs{ctx.mesh->connectivity.data, nodes, ctx.arrays.kept_indices, out};
    stage.bodies.add(&stage.coords, &gatherElementCoords<E::kNodes>);
    return Error::None;
}

Error gatherUvRows(GeometryContext& ctx, KeptStage& stage, NdArray& out) noexcept {
    const auto& uv = ctx.mesh->uvs;
    MAVOK_TRY(allocKeptArray(ctx, 2, uv.shape[2], out));
    // A mutable view over the same data, shape and strides, since NdArray holds non-const data;
    // gatherElementRows only reads it.
    NdArray source;
    source.data = const_cast<double*>(uv.data);  // read only
    source.len = uv.len;
    source.ndim = uv.ndim;
    source.shape = uv.shape;
    source.strides = uv.strides;
    stage.rows = RowGatherArgs{source, ctx.arrays.kept_indices, out};
    stage.bodies.add(&stage.rows, &gatherElementRows);
    return Error::None;
}

template <class E>
Error normalsOf(GeometryContext& ctx, NormalsBlock& out) noexcept {
    // Hands the normals the camera-space node rows, the connectivity and the kept list with its
    // length; the normal type goes in as its raw byte.
    const NormalsInput in{ctx.allocator,
                          ctx.workers,
                          ctx.arrays.camera_coords.data,
                          ctx.mesh->connectivity.data,
                          ctx.element_count,
                          ctx.arrays.kept_indices,
                          ctx.arrays.kept_count};
    return computeNormals<E>(in, static_cast<std::uint8_t>(ctx.mesh->normal_type), out);
}

// The shader record: its arrays are allocated and their gathers added to
// the stage; the normals block is built by normalsOf once the stage ran.
template <class E>
Error buildShader(GeometryContext& ctx, KeptStage& stage, PreparedMesh& pm) noexcept {
    const MeshView& mesh = *ctx.mesh;
    // Branch order matches normalsSlot: nodal field, then texture, anything else a function
    // shader; both must stay in step so normals land in the record built here.
    if (mesh.shader_type == ShaderType::NodalField) {
        NodalFieldShader& s = pm.nodal;
        // (kept, fields, N): one row of N values per field, e.g. 2 fields on Tri6 give 12 doubles
        // per kept element.
        MAVOK_TRY(allocKeptArray(ctx, mesh.nodal_field.shape[2], E::kNodes, s.values));
        NdArray field;
        field.data = const_cast<double*>(mesh.nodal_field.data);  // read only
        field.len = mesh.nodal_field.len;
        field.ndim = mesh.nodal_field.ndim;
        field.shape = mesh.nodal_field.shape;
        field.strides = mesh.nodal_field.strides;
        // The frame goes in unclamped; gatherNodalField clamps it, so a frame past the end shows
        // the field's last frame.
        stage.field = FieldGatherArgs{mesh.connectivity.data, field, ctx.frame, ctx.arrays.kept_indices, s.values};
        stage.bodies.add(&stage.field, &gatherNodalField<E::kNodes>);
        // The mapping depends on the mesh and the view's field bounds, not on the gathered values,
        // so it is fixed before the gather runs.
        const ValueMapping m = nodalFieldValueMapping(mesh, ctx.bounds);
        s.scale = m.scale;
        s.offset = m.offset;
        s.scale_min = mesh.scale_min;
        s.scale_max = mesh.scale_max;
        s.scale_strategy = mesh.scale_strategy;
        s.bit_depth = mesh.bit_depth;
        s.scale_over = mesh.scale_over ? 1 : 0;
        s.normal_type = mesh.normal_type;
    } else if (isTextureShader(mesh.shader_type)) {
        TexShader& s = pm.tex;
        // The texture mapping is taken from the mesh alone; only the UV rows are gathered per kept
        // element.
        const ValueMapping m = textureValueMappingOf(mesh);
        s.scale = m.scale;
        s.offset = m.offset;
        MAVOK_TRY(gatherUvRows(ctx, stage, s.element_uvs));
        s.tex_u8 = mesh.tex_u8;
        s.tex_u16 = mesh.tex_u16;
        s.tex_f64 = mesh.tex_f64;
        s.scale_min = mesh.scale_min;
        s.scale_max = mesh.scale_max;
        s.scale_strategy = mesh.scale_strategy;
        s.tex_sample = mesh.tex_sample;
        s.tex_sample_mode = mesh.tex_sample_mode;
        s.bit_depth = mesh.bit_depth;
        s.normal_type = mesh.normal_type;
    } else {
        FuncShader& s = pm.func;
        const ValueMapping m = funcValueMappingOf(mesh);
        s.func_out_scale = m.scale;
        s.func_out_offset = m.offset;
        // Each mode adds at most one gather; Natural gathers nothing and leaves every present flag
        // at its default.
        switch (mesh.func_coord_mode) {
            case FuncCoordMode::Uv:
                MAVOK_TRY(gatherUvRows(ctx, stage, s.uv_coords.array));
                s.uv_coords.present = 1;
                break;
            case FuncCoordMode::Natural: break;
            case FuncCoordMode::Undeformed:
                // Reference rows come from the mesh's own node coordinates, unaffected by
                // displacement.
                MAVOK_TRY(gatherCoords<E>(ctx, stage, mesh.coords.data, s.reference_coords.array));
                s.reference_coords.present = 1;
                break;
            case FuncCoordMode::Deformed:
                // Without displacements these are the undeformed positions.
                MAVOK_TRY(gatherCoords<E>(ctx, stage, ctx.arrays.deformed_world.data, s.deformed_coords.array));
                s.deformed_coords.present = 1;
                break;
        }
        s.params = resolveFuncShaderParams(mesh.func_params, mesh.func_builtin);
        s.scale_min = mesh.scale_min;
        s.scale_max = mesh.scale_max;
        s.scale_strategy = mesh.scale_strategy;
        s.func_coord_mode = mesh.func_coord_mode;
        s.func_builtin = mesh.func_builtin & 15u;
        s.bit_depth = mesh.bit_depth;
        s.normal_type = mesh.normal_type;
    }
    // Never reached on an error, and pm, a local of prepareTyped, is then never copied into out.
    pm.shader_type = mesh.shader_type;
    return Error::None;
}

// Returns the normals block of the record buildShader filled, by the same branch order.
NormalsBlock& normalsSlot(const MeshView& mesh, PreparedMesh& pm) noexcept {
    if (mesh.shader_type == ShaderType::NodalField) return pm.nodal.normals_block;
    if (isTextureShader(mesh.shader_type)) return pm.tex.normals_block;
    return pm.func.normals_block;
}

template <class E>
Error prepareTyped(GeometryContext& ctx, MeshGeometryResult& out, GeometryTimingAccumulators& timings) noexcept {
    const MeshView& mesh = *ctx.mesh;
    const GeometryWorkers& workers = *ctx.workers;
    std::pmr::memory_resource& mem = *ctx.allocator;
    MeshGeometryArrays& arrays = ctx.arrays;
    // Assembled locally and copied into out only after every stage succeeded.
    PreparedMesh pm;

    // Coordinates: displacement, the kept world rows and the camera stage,
    // node by node in one pass.
    std::uint64_t t0 = geometryClockNs();
    if (ctx.node_count > 0) {
        NodeStageArgs stage{DisplaceArgs{&arrays, &mesh, ctx.frame},
                            CameraStageArgs{&ctx.camera->projection, &arrays.camera_coords},
                            E::kRows == RowKind::Pixel};
        MAVOK_TRY(runRange(workers, &stage, &nodeStageRange, ctx.node_count));
    }
    // Each stage's end time is the next stage's start, so the stages' durations follow one another
    // without gaps.
    std::uint64_t t1 = geometryClockNs();
    timings.coord_ops += t1 - t0;

    // Culling into the kept list over the parts of the cull split: a count
    // pass that culls each element once into scratch, the exclusive prefix
    // sum, and a fill pass that moves each part's run into place, numbers
    // its boxes by kept position and gathers its node rows.
    t0 = t1;
    // Part size and count depend only on element_count: 10000 elements give parts of max(16,
    // ceil(10000/256)) = 40, 250 of them; 100 elements give 7 parts of 16, the last holding 4.
    const std::uint64_t parts = ctx.worker_slots;
    const std::uint64_t part_size = cullPartSize(ctx.element_count);
    if (parts > 0) {
        arrays.worker_kept_counts = allocArray<std::uint64_t>(mem, parts);
        arrays.worker_kept_offsets = allocArray<std::uint64_t>(mem, parts);
        if (arrays.worker_kept_counts == nullptr || arrays.worker_kept_offsets == nullptr) return Error::OutOfMemory;
        // Zeroed so every slot holds a defined value before the count pass writes counts and the
        // prefix sum writes offsets.
        for (std::uint64_t a = 0; a < parts; ++a) arrays.worker_kept_counts[a] = arrays.worker_kept_offsets[a] = 0;
    }
    arrays.worker_slots = parts;
    // A per-view copy, so the halo is set without touching the shared camera; the outline stage
    // later reuses its half extents.
    ScreenFrame screen = ctx.camera->screen;
    screen.halo_px = ctx.halo_px;
    const CullMesh cull_mesh{arrays.camera_coords.data, mesh.connectivity.data};
    std::uint64_t* scratch_indices = nullptr;
    ElementBox* scratch_boxes = nullptr;
    if (ctx.element_count > 0) {
        // Sized by elements, not kept ones: part p writes from its first element p * part_size on
        // and keeps at most part_size, so parts never overlap.
        scratch_indices = allocArray<std::uint64_t>(mem, ctx.element_count);
        scratch_boxes = allocArray<ElementBox>(mem, ctx.element_count);
        if (scratch_indices == nullptr || scratch_boxes == nullptr) return Error::OutOfMemory;
        CullCountArgs count{screen,          cull_mesh,     ctx.element_count, part_size, arrays.worker_kept_counts,
                            scratch_indices, scratch_boxes, ctx.hull_mode};
        // Each element is culled exactly once here; the fill pass moves the stored indices and
        // boxes instead of culling again.
        MAVOK_TRY(runParts(workers, &count, &cullElementsCount<E>, parts));
    }
    // Serial exclusive prefix sum: counts {3, 0, 5} give offsets {0, 3, 3} and kept 8, so each
    // part's run follows every earlier part's and element order holds.
    std::uint64_t kept = 0;
    for (std::uint64_t a = 0; a < parts; ++a) {
        arrays.worker_kept_offsets[a] = kept;
        kept += arrays.worker_kept_counts[a];
    }
    // With nothing kept the list and boxes are not allocated here and the fill pass below is
    // skipped.
    if (kept > 0) {
        arrays.kept_indices = allocArray<std::uint64_t>(mem, kept);
        arrays.kept_boxes = allocArray<ElementBox>(mem, kept);
        if (arrays.kept_indices == nullptr || arrays.kept_boxes == nullptr) return Error::OutOfMemory;
    }
    arrays.kept_count = kept;
    {
        // Its only body gathers node rows; the fill runs it per part right after that part's kept
        // indices are in place, and the braces end it once the fill has returned.
        KeptStage coords;
        // Allocated before the fill because the fill's gather writes into pm.node_coords; with
        // kept 0 it still gets a zero first axis.
        MAVOK_TRY(gatherCoords<E>(ctx, coords, arrays.camera_coords.data, pm.node_coords));
        if (kept > 0) {
            CullFillArgs fill{part_size,
                              scratch_indices,
                              scratch_boxes,
                              arrays.worker_kept_counts,
                              arrays.worker_kept_offsets,
                              arrays.kept_indices,
                              arrays.kept_boxes,
                              RangeBody{&coords.bodies, &FusedBodies::run}};
            // Must follow the prefix sum, as it reads every part's count and offset; each part
            // writes only kept positions [offset, offset + count).
            MAVOK_TRY(runParts(workers, &fill, &cullElementsFill, parts));
        }
    }
    pm.element_type = mesh.element_type;
    t1 = geometryClockNs();
    timings.cull_ops += t1 - t0;

    // Outlines and the shader record: their gathers in one pass over the
    // kept elements, then the normals.
    t0 = t1;
    KeptStage stage;
    if constexpr (E::kOutlinePoints > 0) {
        // Outlines exist only for element types with outline points and a nonzero hull mode; they
        // read pm.node_coords, which the fill pass completed.
        if ((ctx.hull_mode & 3u) != 0) {
            // Two rows of P outline points per kept element.
            MAVOK_TRY(allocKeptArray(ctx, 2, E::kOutlinePoints, arrays.hulls.outline));
            arrays.hulls.present = 1;
            stage.outlines =
                OutlinePassArgs{screen.half_w, screen.half_h, pm.node_coords, arrays.hulls.outline, ctx.hull_mode};
            stage.bodies.add(&stage.outlines, &projectOutlines<E>);
        }
    }
    // Adds at most one shader gather to the same stage, so outlines and shader arrays fill in a
    // single pass over kept positions.
    MAVOK_TRY(buildShader<E>(ctx, stage, pm));
    // Skipped when no body was added, e.g. a Natural-mode function shader without hulls; runRange
    // returns at once for kept 0.
    if (stage.bodies.count > 0) MAVOK_TRY(runRange(workers, &stage.bodies, &FusedBodies::run, kept));
    MAVOK_TRY(normalsOf<E>(ctx, normalsSlot(mesh, pm)));
    t1 = geometryClockNs();
    timings.hulls_shaders += t1 - t0;

    // Every box names its kept position since the fill pass; the remap
    // stage has nothing left to do.
    timings.remap += geometryClockNs() - t1;

    // The record, boxes and arrays (kept list and hull outline included) reach out only here,
    // after every stage succeeded.
    out.prepared = pm;
    out.kept_boxes = arrays.kept_boxes;
    out.kept_boxes_len = kept;
    out.kept_count = kept;
    out.element_total = ctx.element_count;
    out.hulls = arrays.hulls;
    out.arrays = arrays;
    out.error = Error::None;
    return Error::None;
}

template <class E>
Error prepareAs(GeometryContext& ctx, MeshGeometryResult& out, GeometryTimingAccumulators& timings) noexcept {
    // Shader data is checked first, so a bad input fails before the arena is touched.
    MAVOK_TRY(checkShaderData<E>(*ctx.mesh));
    MAVOK_TRY(allocGeometryItemArrays(ctx.arrays, *ctx.allocator, *ctx.mesh));
    return prepareTyped<E>(ctx, out, timings);
}

}  // namespace

Error prepareGeometry(MeshGeometryResult& out, std::pmr::memory_resource& allocator, const GeometryWorkers& workers,
                      const GeometryCamera& camera, std::uint16_t halo_px, std::uint8_t hull_mode,
                      const MeshView& mesh, std::uint64_t frame, const FieldBoundsRecord& bounds,
                      GeometryTimingAccumulators& timings) noexcept {
    GeometryContext ctx;
    ctx.allocator = &allocator;
    ctx.camera = &camera;
    ctx.mesh = &mesh;
    ctx.frame = frame;
    ctx.bounds = bounds;
    ctx.workers = &workers;
    ctx.node_count = mesh.node_count;
    ctx.element_count = mesh.element_count;
    // Both cull passes and the prefix sum loop over exactly this many slots, 0 for an empty mesh.
    ctx.worker_slots = cullPartCount(mesh.element_count);
    ctx.halo_px = halo_px;
    // Only the low two bits are kept, giving hull modes 0 to 3.
    ctx.hull_mode = hull_mode & 3u;

    // Stays InvalidMeshType for an element type not listed below; out.error is written either way.
    Error err = Error::InvalidMeshType;
    switch (mesh.element_type) {
        case ElementType::Tri3:
        // Tri3Opt is prepared exactly like Tri3.
        case ElementType::Tri3Opt: err = prepareAs<Tri3Element>(ctx, out, timings); break;
        case ElementType::Tri6: err = prepareAs<Tri6Element>(ctx, out, timings); break;
        case ElementType::Quad4: err = prepareAs<Quad4Element>(ctx, out, timings); break;
        case ElementType::Quad8: err = prepareAs<Quad8Element>(ctx, out, timings); break;
        case ElementType::Quad9: err = prepareAs<Quad9Element>(ctx, out, timings); break;
    }
    out.error = err;
    return err;
}

std::uint64_t geometryBytesBound(const MeshView& mesh, std::uint8_t hull_mode) noexcept {
    // Sums saturate: a bound past the u64 range means "very large".
    const auto mul = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t r = 0;
        return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
    };
    const auto add = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t r = 0;
        return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
    };
    const std::uint64_t n = mesh.node_count, e = mesh.element_count;
    const std::uint64_t nodes = nodesPerElement(mesh.element_type);
    const bool deformed = isFuncShader(mesh.shader_type) && mesh.func_coord_mode == FuncCoordMode::Deformed;
    // Mode 2 adds the per-node sums and per-element incidences below; every nonzero mode adds
    // per-element normals.
    const unsigned normals = static_cast<unsigned>(mesh.normal_type) & 3u;
    // Per node: the camera rows, the kept world rows, the smooth normals'
    // sums and node ends.
    std::uint64_t per_node = 24 + (deformed ? 24 : 0) + (normals == 2 ? 32 : 0);
    // Per element: the cull scratch, the kept list and boxes, node rows,
    // outline (at most four points per node), the shader's rows, normals
    // with their index and the smooth normals' incidences.
    std::uint64_t per_element = 32 + 32 + 24 * nodes;
    // Two doubles for up to four outline points per node, e.g. Quad4: 16 * 4 * 4 = 256 bytes.
    if ((hull_mode & 3u) != 0) per_element += 16 * 4 * nodes;
    if (mesh.shader_type == ShaderType::NodalField) {
        // A field of the wrong rank counts as having no values; prepareGeometry rejects such a
        // field before allocating.
        const std::uint64_t fields = mesh.nodal_field.ndim == 3 ? mesh.nodal_field.shape[2] : 0;
        per_element = add(per_element, mul(8 * nodes, fields));
    } else {
        // E.g. Quad4, texture shader, no hulls, no normals: 32 + 32 + 96 + 96 = 256 bytes per
        // element.
        per_element += 24 * nodes;  // UV rows or coordinates
    }
    if (normals != 0) per_element += 24 * nodes + 8 + (normals == 2 ? 8 * nodes : 0);
    // The fixed tail adds 16 * 256 = 4096 bytes, enough for two 8-byte counters per part since
    // cullPartCount never exceeds kMaxCullParts, plus 4096 bytes of alignment slack.
    const std::uint64_t bytes = add(mul(n, per_node), mul(e, per_element));
    // The part counters and some 64 arrays' alignment.
    return add(bytes, 16 * kMaxCullParts + 64 * 64);
}

GeometryCamera geometryCameraOf(const CameraRunRecord& rec) noexcept {
    GeometryCamera c;
    // world_to_camera is read row-major as 3 x 4: entry r * 4 + k goes to row r, column k.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) c.projection.m[r][k] = rec.world_to_camera[r * 4 + k];
    c.projection.fov_width = rec.fov_width_at_roi;
    c.projection.fov_height = rec.fov_height_at_roi;
    c.projection.roi_distance = rec.roi_distance;
    c.projection.width = rec.pixels_x;
    c.projection.height = rec.pixels_y;
    // The screen takes half extents and focal terms from the record's normalised frame; the
    // projection keeps pixel size and field of view.
    const NormalisedFrame f = rec.normalisedFrame();
    c.screen.width = rec.pixels_x;
    c.screen.height = rec.pixels_y;
    c.screen.half_w = f.half_w;
    c.screen.half_h = f.half_h;
    c.screen.fx = f.fx;
    c.screen.fy = f.fy;
    // The callback is set only for an active lens model, otherwise left at its default; its
    // context points into rec, not into the returned camera.
    if (lensModelActive(rec.distortion)) {
        c.screen.distort = &distortThroughLens;
        c.screen.lens = &rec.distortion;
    }
    return c;
}

Error prepareGeometry(MeshGeometryResult& out, std::pmr::memory_resource& allocator, const GeometryWorkers& workers,
                      const CameraRunRecord& camera, std::uint16_t halo_px, std::uint8_t hull_mode,
                      const MeshView& mesh, std::uint64_t frame, const FieldBoundsRecord& bounds,
                      GeometryTimingAccumulators& timings) noexcept {
    // The converted camera lives only for this call; its lens pointer still refers to the
    // distortion block of `camera`.
    const GeometryCamera c = geometryCameraOf(camera);
    return prepareGeometry(out, allocator, workers, c, halo_px, hull_mode, mesh, frame, bounds, timings);
}

}  // namespace mavok
