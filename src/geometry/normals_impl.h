// Template bodies of geometry/normals.h.
#pragma once

#include "core/allocator.h"
#include "geometry/normals.h"

namespace mavok {
namespace normals_detail {

// Builds a mesh's normals block. computeNormals allocates the (K, 3, n) array and an identity
// element index, then fills it either per kept element through elementNormals or through
// smoothNormals. smoothNormals groups every connectivity entry by node with a counting sort,
// sumNodalNormals adds each node's unnormalised normals from its incident elements, and
// gatherNodalNormals normalises those sums into the kept elements' slots. Each work function reads
// a context pointer and writes only the outputs of its own [first, end) range, so runRange's parts
// never overlap.
template <class E>
struct PerElementArgs {
    const double* rows;
    const std::uint64_t* connectivity;
    const std::uint64_t* kept;
    double* normals;  // (K, 3, n)
};

template <class E>
Error elementNormals(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    constexpr unsigned N = E::kNodes;
    auto& a = *static_cast<PerElementArgs<E>*>(ctx);
    for (std::uint64_t k = first; k < end; ++k) {
        // kept[k] is the mesh element index, while the output slot is the kept position k.
        const ElementRows<E> el(a.rows, a.connectivity + a.kept[k] * N);
        double* o = a.normals + k * (3 * N);
        for (unsigned j = 0; j < N; ++j) {
            double n[3];
            el.nodeNormal(j, n);
            // A degenerate normal of length 1e-12 or less is written unnormalised.
            normaliseVector(n);
            // Layout [k][c][j]: with N = 3, node 2's y component sits at offset 1 * 3 + 2 = 5 of
            // the element's block.
            for (unsigned c = 0; c < 3; ++c) o[c * N + j] = n[c];
        }
    }
    return Error::None;
}

// Node v's incidences (element * n + local node) lie at
// [v == 0 ? 0 : ends[v - 1], ends[v]), in ascending element order.
template <class E>
struct NodeSumArgs {
    const double* rows;
    const std::uint64_t* connectivity;
    const std::uint64_t* ends;
    const std::uint64_t* incidences;
    double* sums;  // 3 per node
};

template <class E>
Error sumNodalNormals(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    constexpr unsigned N = E::kNodes;
    auto& a = *static_cast<NodeSumArgs<E>*>(ctx);
    for (std::uint64_t v = first; v < end; ++v) {
        double s[3] = {0, 0, 0};
        for (std::uint64_t i = v == 0 ? 0 : a.ends[v - 1]; i < a.ends[v]; ++i) {
            // An incidence is element * N + local node: with N = 3, entry 7 is element 2, local
            // node 1.
            const std::uint64_t m = a.incidences[i] / N;
            const unsigned j = static_cast<unsigned>(a.incidences[i] % N);
            const ElementRows<E> el(a.rows, a.connectivity + m * N);
            // If every incident element is skipped, the node's sum stays zero and its gathered
            // normal is zero too.
            if (!el.contributes()) continue;
            double n[3];
            el.nodeNormal(j, n);
            // Sums stay unnormalised, so each element weighs by its local area scale.
            for (unsigned c = 0; c < 3; ++c) s[c] += n[c];
        }
        for (unsigned c = 0; c < 3; ++c) a.sums[v * 3 + c] = s[c];
    }
    return Error::None;
}

template <class E>
struct GatherSumArgs {
    const std::uint64_t* connectivity;
    const std::uint64_t* kept;
    const double* sums;
    double* normals;
};

template <class E>
Error gatherNodalNormals(void* ctx, std::uint64_t, std::uint64_t first, std::uint64_t end) noexcept {
    constexpr unsigned N = E::kNodes;
    auto& a = *static_cast<GatherSumArgs<E>*>(ctx);
    for (std::uint64_t k = first; k < end; ++k) {
        const std::uint64_t* conn = a.connectivity + a.kept[k] * N;
        double* o = a.normals + k * (3 * N);
        for (unsigned j = 0; j < N; ++j) {
            // sums is indexed by mesh node, so every kept element sharing a node gets the same
            // normal.
            double n[3] = {a.sums[conn[j] * 3], a.sums[conn[j] * 3 + 1], a.sums[conn[j] * 3 + 2]};
            normaliseVector(n);
            for (unsigned c = 0; c < 3; ++c) o[c * N + j] = n[c];
        }
    }
    return Error::None;
}

// Smooth normals into out.normals (already allocated).
template <class E>
Error smoothNormals(const NormalsInput& in, NormalsBlock& out) noexcept {
    constexpr unsigned N = E::kNodes;
    std::pmr::memory_resource& mem = *in.allocator;
    const std::uint64_t entries = in.element_count * N;
    std::uint64_t max_index = 0;
    // nodes is one past the largest index used, so it is 1 when there are no elements.
    for (std::uint64_t i = 0; i < entries; ++i)
        if (in.connectivity[i] > max_index) max_index = in.connectivity[i];
    // Sums of 3 f64 per node up to the largest index in use.
    if (max_index >= (std::uint64_t{1} << 61) / 3) return Error::OutOfMemory;
    const std::uint64_t nodes = max_index + 1;

    std::uint64_t* ends = allocArray<std::uint64_t>(mem, nodes);
    std::uint64_t* incidences = entries ? allocArray<std::uint64_t>(mem, entries) : nullptr;
    double* sums = allocArray<double>(mem, nodes * 3);
    // Every return after this point frees all three temporary arrays first.
    const auto release = [&] {
        freeArray(mem, sums, nodes * 3);
        freeArray(mem, incidences, entries);
        freeArray(mem, ends, nodes);
    };
    if (ends == nullptr || sums == nullptr || (entries != 0 && incidences == nullptr)) {
        release();
        return Error::OutOfMemory;
    }

    // Counting sort of the incidences by node: counts, running sums (the
    // start of each node), then a fill that leaves each node's end behind.
    for (std::uint64_t v = 0; v < nodes; ++v) ends[v] = 0;
    // Counts are shifted by one so the prefix sum gives each node's start. The last node's count
    // is never needed. Example: connectivity {0, 1, 1} gives ends {0, 1} after counting and
    // summing.
    for (std::uint64_t i = 0; i < entries; ++i)
        if (in.connectivity[i] + 1 < nodes) ++ends[in.connectivity[i] + 1];
    for (std::uint64_t v = 1; v < nodes; ++v) ends[v] += ends[v - 1];
    // The fill leaves ends[v] at node v's end, giving {1, 3} in the example. Because i ascends,
    // each node lists its elements in ascending order.
    for (std::uint64_t i = 0; i < entries; ++i) incidences[ends[in.connectivity[i]]++] = i;

    Error err = Error::None;
    NodeSumArgs<E> sum_args{in.rows, in.connectivity, ends, incidences, sums};
    if (in.element_count > 0) err = runRange(*in.workers, &sum_args, &sumNodalNormals<E>, nodes);
    // sumNodalNormals does not run without elements, so the sums are zeroed here.
    if (err == Error::None && in.element_count == 0)
        for (std::uint64_t i = 0; i < nodes * 3; ++i) sums[i] = 0;
    GatherSumArgs<E> gather_args{in.connectivity, in.kept, sums, out.normals.data};
    if (err == Error::None && in.kept_count > 0)
        err = runRange(*in.workers, &gather_args, &gatherNodalNormals<E>, in.kept_count);
    release();
    return err;
}

}  // namespace normals_detail

template <class E>
Error computeNormals(const NormalsInput& in, std::uint8_t normal_type, NormalsBlock& out) noexcept {
    constexpr unsigned N = E::kNodes;
    // out is cleared first, so any early error return leaves it with present 0.
    out = {};
    const unsigned type = normal_type & 3u;
    if (type == 0) return Error::None;
    NormalsBlock block;
    const std::uint64_t shape[3] = {in.kept_count, 3, N};
    MAVOK_TRY(ndArrayAlloc(*in.allocator, shape, block.normals));
    if (in.kept_count > 0) {
        if (in.kept_count >= (std::uint64_t{1} << 61)) return Error::OutOfMemory;
        block.element_index = allocArray<std::uint64_t>(*in.allocator, in.kept_count);
        if (block.element_index == nullptr) return Error::OutOfMemory;
        for (std::uint64_t k = 0; k < in.kept_count; ++k) block.element_index[k] = k;
    }
    block.element_index_len = in.kept_count;
    // Types 2 and 3 both take the smooth branch.
    if (type == 1) {
        normals_detail::PerElementArgs<E> args{in.rows, in.connectivity, in.kept, block.normals.data};
        if (in.kept_count > 0)
            MAVOK_TRY(runRange(*in.workers, &args, &normals_detail::elementNormals<E>, in.kept_count));
    } else {
        MAVOK_TRY(normals_detail::smoothNormals<E>(in, block));
    }
    block.present = 1;
    // out is assigned only after every step has succeeded.
    out = block;
    return Error::None;
}

}  // namespace mavok
