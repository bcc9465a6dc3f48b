// The last-error text of the calling thread: the name of the error of the
// last failing export called on this thread, or empty after a success.
#pragma once

#include <cstddef>

#include "core/error.h"

namespace mavok {

inline constexpr std::size_t kLastErrorCapacity = 512;

// Zeroes the whole text. Every export that can fail calls this first.
void clearLastError() noexcept;

// Replaces the text with the error's name (at most 511 bytes, zero-filled).
void setLastErrorName(Error e) noexcept;

// Copies the text into dst: at most capacity - 1 bytes and a zero byte.
// Returns the number of bytes copied; a null dst or capacity 0 copies nothing.
std::size_t copyLastError(char* dst, std::size_t capacity) noexcept;

// The end of every fallible export: 0 on success, otherwise the error's name
// is left in the text and the result is 1.
inline int finishExport(Error e) noexcept {
    if (e == Error::None) return 0;
    setLastErrorName(e);
    return 1;
}

}  // namespace mavok
