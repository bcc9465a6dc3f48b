// Camera files: one camera as "key,value" lines. The writer puts the
// camera's lines, informational values derived from it (sensor size,
// intrinsics in pixels, the plane through the region-of-interest centre)
// and its distortion block; the reader takes back the lines it needs.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "camera_io/file_io.h"
#include "core/camera.h"
#include "core/error.h"

namespace mavok {

// 180 / pi and pi / 180 as the nearest doubles.
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// The key of one polynomial coefficient: "<map>_<axis>_<index>", for the maps
// "poly_forward" and "poly_inv", the axes 'u' and 'v' and term index 0..9.
class PolyKey {
public:
    std::string_view format(std::string_view map, char axis, unsigned index) noexcept;

private:
    char buf_[24];
};

// Writes the camera as the file `name` of the directory, replacing a file of
// that name only once the whole file is written. The camera index goes on the
// "camera_idx" line only. A camera flagged "opencv" has its held OpenGL pose
// written as OpenCV extrinsics. Errors: those of ReplacingFileWriter.
Error writeCameraFile(const Directory& dir, std::string_view name, std::uint64_t camera_index,
                      const Camera& camera) noexcept;

// Reads the camera file `name` of the directory. Every camera read has the
// pixel-box point-spread function (half-width 0.5) and sub-pixel centre map
// mode 1; an "opencv" file's pose comes back in the OpenGL convention with
// the coordinate-system flag kept. `out` is written only on success.
// Errors: those of readKeyValueFile, MissingCameraField, InvalidCharacter,
// Overflow, InvalidPolynomialOrder, InvalidDistortionModel,
// MissingPolynomialMap.
Error cameraFromKeyValues(std::pmr::memory_resource& r, const Directory& dir, std::string_view name,
                          Camera& out) noexcept;

// The file name of each distortion model, indexed by its value.
inline constexpr std::string_view kDistortionModelNames[] = {
    "none", "brown_conrady", "brown_conrady_ext", "polynomial", "brown_conrady_polynomial",
    "brown_conrady_ext_polynomial",
};

// The distortion coefficient keys in file order, and the coefficients of a
// set in the same order.
inline constexpr std::string_view kCoefficientKeys[8] = {"k1", "k2", "k3", "k4", "k5", "k6", "p1", "p2"};
inline constexpr double BrownConradyExtCoeffs::*kCoefficientFields[8] = {
    &BrownConradyExtCoeffs::k1, &BrownConradyExtCoeffs::k2, &BrownConradyExtCoeffs::k3, &BrownConradyExtCoeffs::k4,
    &BrownConradyExtCoeffs::k5, &BrownConradyExtCoeffs::k6, &BrownConradyExtCoeffs::p1, &BrownConradyExtCoeffs::p2,
};

// Terms of a polynomial map of order 1, 2 or 3.
inline constexpr unsigned polyTermCount(unsigned order) noexcept { return order == 1 ? 3 : order == 2 ? 6 : 10; }

}  // namespace mavok
