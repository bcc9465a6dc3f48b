// A scratch array from the general allocator that lives for one scope.
#pragma once

#include <cstddef>

#include "core/allocator.h"

namespace mavok {

template <class T>
class TempArray {
public:
    explicit TempArray(std::size_t n) noexcept : data_(allocArray<T>(generalAllocator(), n)), n_(n) {}
    ~TempArray() { freeArray(generalAllocator(), data_, n_); }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;

    // False when the allocation failed (an empty array is fine).
    bool ok() const noexcept { return n_ == 0 || data_ != nullptr; }
    T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return n_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    T* data_;
    std::size_t n_;
};

}  // namespace mavok
