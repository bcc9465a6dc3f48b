/*
 * Builds the shape and stride records of dense row-major f64 arrays, allocates and frees their
 * storage, and wraps caller memory as views. ndSetShape is the one place where strides and element
 * counts are derived. ndArrayAlloc and convertArray2DInput both go through it, so allocated arrays
 * and borrowed views share one layout. Only ndArrayAlloc allocates memory, and its result must be
 * returned through ndArrayFree with the same memory resource.
 */
#include "core/nd_array.h"

#include "core/allocator.h"
#include "core/numeric.h"

namespace mavok {

bool ndSetShape(std::span<const std::uint64_t> shape, std::uint32_t& ndim,
                std::array<std::uint64_t, kNdMaxDims>& out_shape,
                std::array<std::uint64_t, kNdMaxDims>& out_strides, std::uint64_t& len) noexcept {
    // Unused slots beyond ndim are zeroed, so two arrays with the same shape compare equal slot by
    // slot.
    if (shape.size() > kNdMaxDims) return false;
    ndim = static_cast<std::uint32_t>(shape.size());
    out_shape = {};
    out_strides = {};
    std::uint64_t stride = 1;
    bool overflow = false;
    // Walks from the last dimension to the first, so each stride is the product of the sizes after
    // it. For example, shape {3, 4, 5} gives strides {20, 5, 1} and len 60. An empty shape gives
    // len 1.
    for (std::uint32_t i = ndim; i-- > 0;) {
        out_shape[i] = shape[i];
        out_strides[i] = stride;
        std::uint64_t next = 0;
        if (mulOverflows(stride, shape[i], next)) overflow = true;
        stride = next;
    }
    len = stride;
    // A zero-sized dimension makes the array empty whatever the other sizes.
    if (overflow) {
        for (std::uint64_t s : shape)
            if (s == 0) {
                len = 0;
                return true;
            }
        return false;
    }
    return true;
}

Error ndArrayAlloc(std::pmr::memory_resource& r, std::span<const std::uint64_t> shape, NdArray& out) noexcept {
    out = {};
    // The empty shape is rejected here even though ndSetShape would accept it with len 1.
    if (shape.empty() || shape.size() > kNdMaxDims) return Error::OutOfMemory;
    NdArray a;
    if (!ndSetShape(shape, a.ndim, a.shape, a.strides, a.len)) return Error::OutOfMemory;
    // Caps the size so that len * 8 bytes stays below 2^64.
    if (a.len >= (std::uint64_t{1} << 61)) return Error::OutOfMemory;
    if (a.len != 0) {
        a.data = allocArray<double>(r, a.len);
        if (a.data == nullptr) return Error::OutOfMemory;
    }
    out = a;
    return Error::None;
}

void ndArrayFree(std::pmr::memory_resource& r, NdArray& a) noexcept {
    freeArray(r, a.data, a.len);
    a = {};
}

Error convertArray2DInput(const double* data, std::uint64_t rows, std::uint64_t cols, NdArray& out) noexcept {
    out = {};
    if (cols != 2) return Error::InvalidArray2DShape;
    // Null data is accepted only when rows is 0, which gives an empty view with len 0.
    if (data == nullptr && rows != 0) return Error::NullPointer;
    const std::uint64_t shape[2] = {rows, 2};
    NdArray v;
    if (!ndSetShape(shape, v.ndim, v.shape, v.strides, v.len)) return Error::OutOfMemory;
    v.data = const_cast<double*>(data);  // the library only reads caller arrays
    out = v;
    return Error::None;
}

}  // namespace mavok
