// NdArray: a view of a dense, row-major array of up to four dimensions with
// its shape and strides held inline. The library's buffers are f64 arrays;
// texture views use u8 and u16 texels too.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/error.h"

namespace mavok {

inline constexpr unsigned kNdMaxDims = 4;

template <class T>
struct NdArrayT {
    T* data = nullptr;
    std::uint64_t len = 0;  // product of the shape
    std::uint32_t ndim = 0;
    std::array<std::uint64_t, kNdMaxDims> shape{};
    std::array<std::uint64_t, kNdMaxDims> strides{};  // in elements, row-major

    std::span<const std::uint64_t> shapeSpan() const noexcept { return {shape.data(), ndim}; }

    T& at(std::uint64_t i0) const noexcept { return data[i0 * strides[0]]; }
    T& at(std::uint64_t i0, std::uint64_t i1) const noexcept { return data[i0 * strides[0] + i1 * strides[1]]; }
    T& at(std::uint64_t i0, std::uint64_t i1, std::uint64_t i2) const noexcept {
        return data[i0 * strides[0] + i1 * strides[1] + i2 * strides[2]];
    }
};

using NdArray = NdArrayT<double>;

// Fills ndim, shape and row-major strides; returns the element count, or
// false when the product overflows.
bool ndSetShape(std::span<const std::uint64_t> shape, std::uint32_t& ndim,
                std::array<std::uint64_t, kNdMaxDims>& out_shape,
                std::array<std::uint64_t, kNdMaxDims>& out_strides, std::uint64_t& len) noexcept;

// Allocates an f64 array of 1 to 4 dimensions from r (contents not
// initialised; a zero-sized dimension gives no data block).
// Errors: OutOfMemory (also when len * 8 bytes cannot be represented).
Error ndArrayAlloc(std::pmr::memory_resource& r, std::span<const std::uint64_t> shape, NdArray& out) noexcept;

// Returns the data block of an array made by ndArrayAlloc to r.
void ndArrayFree(std::pmr::memory_resource& r, NdArray& a) noexcept;

// A view of the sub-array at the given leading indices (1 or 2 of them); the
// data stays the source's. Indices must lie within the shape.
// Errors: OutOfMemory when more indices than dimensions are given.
template <class T>
Error ndArraySubView(const NdArrayT<T>& src, std::span<const std::uint64_t> lead, NdArrayT<T>& out) noexcept {
    const std::size_t k = lead.size();
    if (k == 0 || k > 2 || k > src.ndim) return Error::OutOfMemory;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < k; ++i) offset += lead[i] * src.strides[i];
    NdArrayT<T> v;
    v.data = src.data + offset;
    v.len = src.strides[k - 1];
    v.ndim = src.ndim - static_cast<std::uint32_t>(k);
    std::uint64_t stride = 1;
    for (std::uint32_t i = v.ndim; i-- > 0;) {
        v.shape[i] = src.shape[i + k];
        v.strides[i] = stride;
        stride *= v.shape[i];
    }
    out = v;
    return Error::None;
}

// A caller's n x 2 f64 array (UV coordinates) as a view, without copying.
// Errors: InvalidArray2DShape (cols not 2), NullPointer (no data, rows > 0).
Error convertArray2DInput(const double* data, std::uint64_t rows, std::uint64_t cols, NdArray& out) noexcept;

// A caller's planar texel array (channels x height x width) as a view.
// Errors: InvalidTexShape (d0 not the expected channel count, or a zero
// height or width), NullPointer.
template <class T>
Error convertArray3DInput(const T* data, std::uint64_t d0, std::uint64_t d1, std::uint64_t d2,
                          std::uint64_t channels, NdArrayT<const T>& out) noexcept {
    out = {};
    if (d1 == 0 || d2 == 0 || d0 != channels) return Error::InvalidTexShape;
    if (data == nullptr) return Error::NullPointer;
    const std::uint64_t shape[3] = {channels, d1, d2};
    NdArrayT<const T> v;
    v.data = data;
    if (!ndSetShape(shape, v.ndim, v.shape, v.strides, v.len)) return Error::OutOfMemory;
    out = v;
    return Error::None;
}

}  // namespace mavok
