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

// Culling is one pass over the parts of the cull split (cullPartSize), in
// chunks of at most `chunk` parts (partsSplit). A party culls every part of
// its chunk into its own rows of the scratch arrays (index and box of each
// kept element, in element order; row i of the chunk from i * part_size on,
// rows the party reuses for its next chunk while they are in its cache) and
// publishes each part's count; it then looks back for the first kept
// position of its chunk (lookBack in exec/parallel_for.h), publishes where
// its parts start, moves each part's run to its offset in the kept list, every box then
// naming its kept position, and runs the gathers over the part's kept
// positions. The kept list is in ascending element order whoever runs which
// part; its arrays have room for every element.
struct CullArgs {
    ScreenFrame screen;
    CullMesh mesh;
    std::uint64_t element_count = 0;
    std::uint64_t part_size = 1;
    std::uint64_t* counts = nullptr;           // one slot per part
    std::uint64_t* offsets = nullptr;          // one slot per part: the part's first kept position
    std::uint64_t* states = nullptr;           // one per part, all zero before the pass
    std::uint64_t chunk = 1;
    std::uint64_t* scratch_indices = nullptr;  // parties x chunk x part_size
    ElementBox* scratch_boxes = nullptr;       // parties x chunk x part_size
    std::uint64_t* kept_indices = nullptr;     // room for element_count
    ElementBox* boxes = nullptr;               // room for element_count
    RangeBody gather;  // run over each part's kept positions once they are in place
    std::uint8_t hull_mode = 0;
};

namespace cull_detail {

// The kept elements of part p, culled again (for a part whose party has not
// published its count in time).
template <class E>
std::uint64_t countKept(const CullArgs& a, std::uint64_t p) noexcept {
    const std::uint64_t first = p * a.part_size;
    const std::uint64_t end = a.element_count - first < a.part_size ? a.element_count : first + a.part_size;
    std::uint64_t n = 0;
    for (std::uint64_t e = first; e < end; ++e) n += cullAny<E>(a.screen, a.mesh, e, a.hull_mode).kept != 0 ? 1 : 0;
    return n;
}

// Moves the run of `n` kept elements at scratch row `from` to `to` in the
// kept list.
void moveKeptRun(const CullArgs& a, std::uint64_t from, std::uint64_t n, std::uint64_t to) noexcept;

}  // namespace cull_detail

template <class E>
Error cullElements(void* ctx, std::uint64_t worker, std::uint64_t first_part, std::uint64_t end_part) noexcept {
    auto& a = *static_cast<CullArgs*>(ctx);
    const std::uint64_t rows = worker * a.chunk * a.part_size;
    for (std::uint64_t p = first_part; p < end_part; ++p) {
        const std::uint64_t first = p * a.part_size;
        const std::uint64_t end = a.element_count - first < a.part_size ? a.element_count : first + a.part_size;
        const std::uint64_t row = rows + (p - first_part) * a.part_size;
        std::uint64_t j = row;
        for (std::uint64_t e = first; e < end; ++e) {
            const ElementCullResult r = cullAny<E>(a.screen, a.mesh, e, a.hull_mode);
            if (r.kept == 0) continue;
            a.scratch_indices[j] = e;
            a.scratch_boxes[j] = r.box();
            ++j;
        }
        a.counts[p] = j - row;
        // Part 0 starts at 0.
        if (p == 0) a.offsets[0] = 0;
        publishPart(a.states[p], p == 0 ? kPartEnded : kPartCounted);
    }
    std::uint64_t to = 0;
    lookBack(a.states, first_part, [&](std::uint64_t q, std::uint64_t state) {
        if (state == kPartEnded)
            to += a.offsets[q] + a.counts[q];
        else if (state == kPartCounted)
            to += a.counts[q];
        else
            to += cull_detail::countKept<E>(a, q);
    });
    for (std::uint64_t p = first_part; p < end_part; ++p) {
        if (p != 0) {
            a.offsets[p] = to;
            publishPart(a.states[p], kPartEnded);
        }
        to += a.counts[p];
    }
    for (std::uint64_t p = first_part; p < end_part; ++p) {
        const std::uint64_t n = a.counts[p];
        if (n == 0) continue;
        cull_detail::moveKeptRun(a, rows + (p - first_part) * a.part_size, n, a.offsets[p]);
        if (a.gather.fn != nullptr) MAVOK_TRY(a.gather(worker, a.offsets[p], a.offsets[p] + n));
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
