// The cameras of one call, converted in order.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/camera.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {

// Copies each caller record and converts it with convertCameraInput into an
// array allocated from r (use the call's arena; the array is released with
// it). Errors: NullPointer (NULL cameras with a non-zero count), OutOfMemory,
// or the first failing camera's error, which leaves nothing allocated.
Error convertCameraInputs(std::pmr::memory_resource& r, const CameraInput* cameras, std::uint64_t count,
                          std::span<const Camera>& out) noexcept;

}  // namespace mavok
