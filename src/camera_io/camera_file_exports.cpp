// The camera file exports: one camera per file inside a caller's directory.
#include "api/convert_camera.h"
#include "api/last_error.h"
#include "camera_io/camera_file.h"
#include "camera_io/camera_record.h"
#include "core/allocator.h"
#include "mavok.h"

namespace mavok {
namespace {

// The pointers are checked before any work. The camera is read into a local Camera first, so
// *camera is written only after the file has been read and parsed.
Error loadCamera(const char* dir_path, const char* file_name, CameraInput* camera) noexcept {
    if (dir_path == nullptr || file_name == nullptr || camera == nullptr) return Error::NullPointer;
    Directory dir;
    MAVOK_TRY(dir.open(dir_path));
    // The arena serves the reader's temporary memory and lives until the function returns.
    Arena arena;
    Camera cam;
    MAVOK_TRY(cameraFromKeyValues(arena, dir, file_name, cam));
    *camera = cameraInputFromCamera(cam);
    return Error::None;
}

Error saveCamera(const char* dir_path, const char* file_name, std::uint64_t camera_idx,
                 const CameraInput* camera) noexcept {
    if (dir_path == nullptr || file_name == nullptr || camera == nullptr) return Error::NullPointer;
    Camera cam;
    // The input is converted, and so checked, before the directory is created, so a rejected
    // camera leaves the file system untouched.
    MAVOK_TRY(convertCameraInput(*camera, cam));
    // The directory is created if needed and then opened before the camera file is written into
    // it.
    MAVOK_TRY(makeDirectory(dir_path));
    Directory dir;
    MAVOK_TRY(dir.open(dir_path));
    return writeCameraFile(dir, file_name, camera_idx, cam);
}

}  // namespace
}  // namespace mavok

extern "C" MAVOK_API int mavokLoadCamera(const char* dir_path, const char* file_name, CameraInput* camera) {
    // The last error is cleared first, so a successful call leaves no text from an earlier
    // failure; finishExport then turns the error into the return code.
    mavok::clearLastError();
    return mavok::finishExport(mavok::loadCamera(dir_path, file_name, camera));
}

// The caller's size_t camera index is passed on as the camera_idx value.
extern "C" MAVOK_API int mavokSaveCamera(const char* dir_path, const char* file_name, size_t camera_idx,
                                         const CameraInput* camera) {
    mavok::clearLastError();
    return mavok::finishExport(mavok::saveCamera(dir_path, file_name, camera_idx, camera));
}
