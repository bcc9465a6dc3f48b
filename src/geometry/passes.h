// The data-parallel stages of geometry preparation over element and kept
// ranges: the cull count and fill passes, the kept-element gathers and the
// outline pass. Each is a range body (context, worker, first, end); every
// range writes only its own outputs, and none of them can fail.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/nd_array.h"
#include "exec/parallel_for.h"
#include "geometry/cull.h"
#include "geometry/outline.h"

namespace mavok {

// --- culling -------------------------------------------------------------

// Culling runs over the parts of the cull split (cullPartSize): the count
// pass culls every element of part p once and writes its kept elements
// (index and box, in element order) to the scratch arrays from the part's
// first element on, and their number to counts[p]. After the exclusive
// prefix sum of the counts, the fill pass moves part p's run to its offset
// in the kept list, each box already naming its kept position, and gathers
// the kept elements' node rows. The kept list is in ascending element order
// whoever runs which part.
struct CullCountArgs {
    ScreenFrame screen;
    CullMesh mesh;
    std::uint64_t element_count = 0;
    std::uint64_t part_size = 1;
    std::uint64_t* counts = nullptr;           // one slot per part
    std::uint64_t* scratch_indices = nullptr;  // element_count
    ElementBox* scratch_boxes = nullptr;       // element_count
    std::uint8_t hull_mode = 0;
};

struct CullFillArgs {
    std::uint64_t part_size = 1;
    const std::uint64_t* scratch_indices = nullptr;
    const ElementBox* scratch_boxes = nullptr;
    const std::uint64_t* counts = nullptr;
    const std::uint64_t* offsets = nullptr;  // exclusive prefix sums of the counts
    std::uint64_t* kept_indices = nullptr;
    ElementBox* boxes = nullptr;
    RangeBody gather;  // run over each part's kept positions once they are in place
};

template <class E>
Error cullElementsCount(void* ctx, std::uint64_t, std::uint64_t first_part, std::uint64_t end_part) noexcept {
    auto& a = *static_cast<CullCountArgs*>(ctx);
    for (std::uint64_t p = first_part; p < end_part; ++p) {
        const std::uint64_t first = p * a.part_size;
        const std::uint64_t end = a.element_count - first < a.part_size ? a.element_count : first + a.part_size;
        std::uint64_t j = first;
        for (std::uint64_t e = first; e < end; ++e) {
            const ElementCullResult r = cullAny<E>(a.screen, a.mesh, e, a.hull_mode);
            if (r.kept == 0) continue;
            a.scratch_indices[j] = e;
            a.scratch_boxes[j] = r.box();
            ++j;
        }
        a.counts[p] = j - first;
    }
    return Error::None;
}

inline Error cullElementsFill(void* ctx, std::uint64_t worker, std::uint64_t first_part,
                              std::uint64_t end_part) noexcept {
    auto& a = *static_cast<CullFillArgs*>(ctx);
    for (std::uint64_t p = first_part; p < end_part; ++p) {
        const std::uint64_t n = a.counts[p], to = a.offsets[p], from = p * a.part_size;
        if (n == 0) continue;
        std::memcpy(a.kept_indices + to, a.scratch_indices + from, n * sizeof(std::uint64_t));
        for (std::uint64_t i = 0; i < n; ++i) {
            a.boxes[to + i] = a.scratch_boxes[from + i];
            a.boxes[to + i].element = to + i;
        }
        if (a.gather.fn != nullptr) MAVOK_TRY(a.gather(worker, to, to + n));
    }
    return Error::None;
}

// --- gathers ---------------------------------------------------------------
// Outputs are arrays from ndArrayAlloc: row-major, kept position first.

struct NodeGatherArgs {
    const std::uint64_t* connectivity = nullptr;  // element_count x N
    const double* nodes = nullptr;                // one row of 3 per node
    const std::uint64_t* kept = nullptr;
    NdArray out;                                  // (kept, 3, N)
};

// out[k][c][j] = nodes[conn[kept[k]][j]][c]
template <unsigned N>
Error gatherElementCoords(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    auto& a = *static_cast<NodeGatherArgs*>(ctx);
    for (std::uint64_t k = first; k < end; ++k) {
        const std::uint64_t* conn = a.connectivity + a.kept[k] * N;
        double* o = a.out.data + k * (3 * N);
        for (unsigned j = 0; j < N; ++j) {
            const double* r = a.nodes + conn[j] * 3;
            o[j] = r[0];
            o[N + j] = r[1];
            o[2 * N + j] = r[2];
        }
    }
    return Error::None;
}

struct FieldGatherArgs {
    const std::uint64_t* connectivity = nullptr;
    NdArray field;           // (frames, nodes, fields), at least one frame
    std::uint64_t frame = 0;  // clamped to the last frame
    const std::uint64_t* kept = nullptr;
    NdArray out;              // (kept, fields, N)
};

// out[k][c][j] = field[min(frame, frames - 1)][conn[kept[k]][j]][c]
template <unsigned N>
Error gatherNodalField(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    auto& a = *static_cast<FieldGatherArgs*>(ctx);
    const std::uint64_t frames = a.field.shape[0], fields = a.field.shape[2];
    const std::uint64_t f = a.frame < frames ? a.frame : frames - 1;
    const double* base = a.field.data + f * a.field.strides[0];
    for (std::uint64_t k = first; k < end; ++k) {
        const std::uint64_t* conn = a.connectivity + a.kept[k] * N;
        double* o = a.out.data + k * (fields * N);
        for (unsigned j = 0; j < N; ++j) {
            const double* node = base + conn[j] * a.field.strides[1];
            for (std::uint64_t c = 0; c < fields; ++c) o[c * N + j] = node[c * a.field.strides[2]];
        }
    }
    return Error::None;
}

struct RowGatherArgs {
    NdArray source;  // (elements, 2, n), one element's values contiguous
    const std::uint64_t* kept = nullptr;
    NdArray out;     // (kept, 2, n)
};

// out[k] = source[kept[k]], one copy per element.
Error gatherElementRows(void* ctx, std::uint64_t share, std::uint64_t first, std::uint64_t end) noexcept;

// --- outlines ----------------------------------------------------------------

struct OutlinePassArgs {
    double half_w = 0, half_h = 0;
    NdArray node_coords;  // (kept, 3, N), homogeneous rows
    NdArray outline;      // (kept, 2, P)
    std::uint8_t hull_mode = 0;
};

template <class E>
Error projectOutlines(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    auto& a = *static_cast<OutlinePassArgs*>(ctx);
    constexpr unsigned N = E::kNodes, P = E::kOutlinePoints;
    const bool angle_check = (a.hull_mode & 3u) == 2;
    for (std::uint64_t k = first; k < end; ++k) {
        const double* rows = a.node_coords.data + k * (3 * N);
        double px[N], py[N];
        projectRows<N>(rows, rows + N, rows + 2 * N, a.half_w, a.half_h, px, py);
        double* o = a.outline.data + k * (2 * P);
        buildOutline<E>(px, py, angle_check, o, o + P);
    }
    return Error::None;
}

}  // namespace mavok
