/*
 * Converts an array of caller camera records into a newly allocated Camera array, one record at a
 * time, and publishes it as a span only when every record converts. A failure frees the whole
 * array, so the caller never receives a partial result.
 */
#include "api/convert_cameras.h"

#include <cstring>
#include <new>

#include "api/convert_camera.h"
#include "core/allocator.h"

namespace mavok {

Error convertCameraInputs(std::pmr::memory_resource& r, const CameraInput* cameras, std::uint64_t count,
                          std::span<const Camera>& out) noexcept {
    if (cameras == nullptr && count != 0) return Error::NullPointer;
    if (count == 0) {
        out = {};
        return Error::None;
    }
    // Guards the byte count n * sizeof(Camera) against size_t overflow before allocating.
    if (count > SIZE_MAX / sizeof(Camera)) return Error::OutOfMemory;
    const auto n = static_cast<std::size_t>(count);
    Camera* array = allocArray<Camera>(r, n);
    if (array == nullptr) return Error::OutOfMemory;
    for (std::size_t i = 0; i < n; ++i) {
        CameraInput copy;
        std::memcpy(&copy, &cameras[i], sizeof copy);
        ::new (&array[i]) Camera{};
        if (const Error e = convertCameraInput(copy, array[i]); failed(e)) {
            freeArray(r, array, n);
            return e;
        }
    }
    out = {array, n};
    return Error::None;
}

}  // namespace mavok
