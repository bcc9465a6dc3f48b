// Argument handling shared by the framing exports (point arrays and meshes).
#pragma once

#include <cstdint>

#include "camera_io/framing.h"
#include "core/error.h"
#include "mavok.h"

namespace mavok {

// Tests the pointers the framing exports read or write and takes the camera
// description. Errors: NullPointer, OptionUnsupported (fit mode outside 0..3).
Error readFramingArgs(PixelCounts pixels, const double* pixel_size, double focal_length, const double* rot,
                      double fov_scale, std::int32_t fit_mode, const double* pos, FramingCamera& out) noexcept;

inline void storeVec3(const Vec3& v, double* out) noexcept {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

}  // namespace mavok
