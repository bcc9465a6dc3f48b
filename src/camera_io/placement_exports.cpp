// The camera placement exports over poses and caller point arrays.
#include <cstddef>

#include "api/last_error.h"
#include "camera_io/framing.h"
#include "camera_io/orbit.h"
#include "camera_io/placement_args.h"
#include "mavok.h"

// These checks pin the C struct layout: CoordArray as data, rows and cols at offsets 0, 8 and 16,
// and PixelCounts as x and y at 0 and 4. A header change that moves a field fails to build rather
// than misreading caller memory.
static_assert(sizeof(CoordArray) == 24);
static_assert(offsetof(CoordArray, data) == 0);
static_assert(offsetof(CoordArray, rows) == 8);
static_assert(offsetof(CoordArray, cols) == 16);
static_assert(sizeof(PixelCounts) == 8);
static_assert(offsetof(PixelCounts, x) == 0);
static_assert(offsetof(PixelCounts, y) == 4);

namespace mavok {
namespace {

// Only three-column arrays are accepted. A null data pointer passes only with zero rows, which
// gives an empty PointArray.
Error checkPointArray(const CoordArray* coords, PointArray& out) noexcept {
    if (coords == nullptr) return Error::NullPointer;
    if (coords->cols != 3) return Error::InvalidCoordsShape;
    if (coords->data == nullptr && coords->rows != 0) return Error::NullPointer;
    out = {coords->data, coords->rows};
    return Error::None;
}

Error frameCoordsAboutCentre(const CoordArray* coords, PixelCounts pixels, const double* pixel_size,
                             double focal_length, const double* rot, double fov_scale, std::int32_t fit_mode,
                             double* pos) noexcept {
    PointArray points;
    MAVOK_TRY(checkPointArray(coords, points));
    FramingCamera cam;
    MAVOK_TRY(readFramingArgs(pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos, cam));
    // Emptiness is tested after the argument checks, so a null pos or a bad fit mode is reported
    // ahead of ZeroCoordinateCount.
    if (points.empty()) return Error::ZeroCoordinateCount;
    return storeFramedPosition(points, cam, fit_mode, pos);
}

}  // namespace

Error readFramingArgs(PixelCounts pixels, const double* pixel_size, double focal_length, const double* rot,
                      double fov_scale, std::int32_t fit_mode, const double* pos, FramingCamera& out) noexcept {
    // The checks run in a fixed order: pointers, then fit mode, then values. When several
    // arguments are wrong, this order decides which error is reported. out is filled before the
    // value checks, so it holds the copied fields even when one of them fails.
    if (pixel_size == nullptr || rot == nullptr || pos == nullptr) return Error::NullPointer;
    if (!isFitMode(fit_mode)) return Error::OptionUnsupported;
    out.pixels_x = pixels.x;
    out.pixels_y = pixels.y;
    out.pixel_size_x = pixel_size[0];
    out.pixel_size_y = pixel_size[1];
    out.focal_length = focal_length;
    out.rot = {rot[0], rot[1], rot[2]};
    out.fov_scale = fov_scale;
    // The field of view needs a sensor and a lens; a scale that is 0 or less
    // would put the camera on (or behind) the framed centre.
    if (pixels.x == 0 || pixels.y == 0) return Error::InvalidCameraPixels;
    if (!isFinitePositive(out.pixel_size_x) || !isFinitePositive(out.pixel_size_y))
        return Error::InvalidCameraPixelSize;
    if (!isFinitePositive(focal_length)) return Error::InvalidCameraFocalLength;
    if (!isFinitePositive(fov_scale)) return Error::InvalidCameraRoi;
    return Error::None;
}

}  // namespace mavok

using namespace mavok;

extern "C" MAVOK_API int mavokPosOrbitCam(const double* target, double azimuth, double elevation, double distance,
                                          double* pos, double* rot) {
    clearLastError();
    if (target == nullptr || pos == nullptr || rot == nullptr) return finishExport(Error::NullPointer);
    // orbitPose checks none of the angles or the distance, so non-finite input gives non-finite
    // output with a return of 0.
    const CameraPose pose = orbitPose({target[0], target[1], target[2]}, azimuth, elevation, distance);
    storeVec3(pose.pos, pos);
    storeVec3(pose.rot, rot);
    // Returns 0 directly, since nothing after the pointer checks can fail.
    return 0;
}

extern "C" MAVOK_API int mavokPosStereoPair(const double* target, double distance, double stereo_angle,
                                            double centre_azimuth, double* pos0, double* rot0, double* pos1,
                                            double* rot1) {
    clearLastError();
    if (target == nullptr || pos0 == nullptr || rot0 == nullptr || pos1 == nullptr || rot1 == nullptr)
        return finishExport(Error::NullPointer);
    // poses[0] is the camera at centre_azimuth - stereo_angle / 2 and goes to pos0 and rot0.
    const auto poses = stereoPairPoses({target[0], target[1], target[2]}, distance, stereo_angle, centre_azimuth);
    storeVec3(poses[0].pos, pos0);
    storeVec3(poses[0].rot, rot0);
    storeVec3(poses[1].pos, pos1);
    storeVec3(poses[1].rot, rot1);
    return 0;
}

// Its own inverse, so one body serves both names.
extern "C" MAVOK_API double mavokFovScaleToCoverage(double x) { return 1.0 / x; }
// The alias attribute, a GCC and Clang extension, makes this a second symbol for the same code. x
// = 4 gives 0.25, and x = 0 gives infinity.
extern "C" MAVOK_API double mavokCoverageToFovScale(double x) __attribute__((alias("mavokFovScaleToCoverage")));

// coords is checked first, then the camera arguments, then emptiness.
extern "C" MAVOK_API int mavokPosFrameCoords(const CoordArray* coords, PixelCounts pixels, const double* pixel_size,
                                             double focal_length, const double* rot, double fov_scale,
                                             int32_t fit_mode, double* pos) {
    clearLastError();
    return finishExport(
        frameCoordsAboutCentre(coords, pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos));
}

// The same as mavokPosFrameCoords with the fit mode fixed to MAVOK_FIT_BOTH.
extern "C" MAVOK_API int mavokPosFillFrameFromRot(const CoordArray* coords, PixelCounts pixels,
                                                  const double* pixel_size, double focal_length, const double* rot,
                                                  double fov_scale, double* pos) {
    clearLastError();
    return finishExport(frameCoordsAboutCentre(coords, pixels, pixel_size, focal_length, rot, fov_scale,
                                               MAVOK_FIT_BOTH, pos));
}

extern "C" MAVOK_API int mavokPosFrameCoordsTarg(const CoordArray* coords, const double* target, PixelCounts pixels,
                                                 const double* pixel_size, double focal_length, const double* rot,
                                                 double fov_scale, int32_t fit_mode, double* pos) {
    clearLastError();
    const Error e = [&]() noexcept {
        PointArray points;
        MAVOK_TRY(checkPointArray(coords, points));
        // Unlike the about-centre path, an empty point array is not rejected here.
        if (target == nullptr) return Error::NullPointer;
        FramingCamera cam;
        MAVOK_TRY(readFramingArgs(pixels, pixel_size, focal_length, rot, fov_scale, fit_mode, pos, cam));
        return storeFramedPosition(points, target, cam, fit_mode, pos);
    }();
    return finishExport(e);
}

extern "C" MAVOK_API int mavokRoiCentFromCoords(const CoordArray* coords, double* out) {
    clearLastError();
    const Error e = [&]() noexcept {
        PointArray points;
        MAVOK_TRY(checkPointArray(coords, points));
        // out is checked only after coords; storeRoiCentre then reports ZeroCoordinateCount for an
        // empty array.
        if (out == nullptr) return Error::NullPointer;
        return storeRoiCentre(points, out);
    }();
    return finishExport(e);
}
