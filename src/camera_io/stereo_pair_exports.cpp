// The stereo-pair exports: a pair file and the two camera files it names,
// all in one directory.
#include "api/convert_camera.h"
#include "api/last_error.h"
#include "camera_io/camera_file.h"
#include "camera_io/camera_record.h"
#include "camera_io/key_value_file.h"
#include "camera_io/stereo_pair.h"
#include "core/allocator.h"
#include "mavok.h"

namespace mavok {
namespace {

// Both conversions and the name build come before makeDirectory, so bad input fails without
// touching the disk. The two camera files are written before the pair file, so the pair file
// appears only after both files it names were written.
Error saveStereoPair(const char* dir_path, const char* file_name, const CameraInput* in0,
                     const CameraInput* in1) noexcept {
    if (dir_path == nullptr || file_name == nullptr || in0 == nullptr || in1 == nullptr) return Error::NullPointer;
    Camera cam0, cam1;
    MAVOK_TRY(convertCameraInput(*in0, cam0));
    MAVOK_TRY(convertCameraInput(*in1, cam1));
    // Names that cannot be written or read back fail before the disk is
    // touched.
    StereoFileNames files;
    MAVOK_TRY(files.build(file_name));
    MAVOK_TRY(makeDirectory(dir_path));
    Directory dir;
    MAVOK_TRY(dir.open(dir_path));
    MAVOK_TRY(writeCameraFile(dir, files.camera(0), 0, cam0));
    MAVOK_TRY(writeCameraFile(dir, files.camera(1), 1, cam1));
    return writeStereoPairFile(dir, file_name, files, cam0, cam1);
}

// Of the pair file only cam0_file and cam1_file are read; its baseline, angles and intrinsics are
// ignored, and each camera comes from its own file. Both outputs are written only after both
// cameras load, so a failure leaves them unchanged.
Error loadStereoPair(const char* dir_path, const char* file_name, CameraInput* out0, CameraInput* out1) noexcept {
    if (dir_path == nullptr || file_name == nullptr || out0 == nullptr || out1 == nullptr) return Error::NullPointer;
    Directory dir;
    MAVOK_TRY(dir.open(dir_path));
    Arena arena;
    KeyValueMap pair(arena);
    MAVOK_TRY(readKeyValueFile(dir, file_name, pair));
    const std::pmr::string* name0 = pair.find("cam0_file");
    const std::pmr::string* name1 = pair.find("cam1_file");
    // Either key missing fails the whole load.
    if (name0 == nullptr || name1 == nullptr) return Error::MissingCameraField;
    // Checked before either file is opened, so a pair file only reaches files in its own
    // directory.
    MAVOK_TRY(checkPairedCameraName(*name0));
    MAVOK_TRY(checkPairedCameraName(*name1));
    Camera cam0, cam1;
    // The map and both camera reads share one arena, freed on return.
    MAVOK_TRY(cameraFromKeyValues(arena, dir, *name0, cam0));
    MAVOK_TRY(cameraFromKeyValues(arena, dir, *name1, cam1));
    *out0 = cameraInputFromCamera(cam0);
    *out1 = cameraInputFromCamera(cam1);
    return Error::None;
}

}  // namespace
}  // namespace mavok

extern "C" MAVOK_API int mavokSaveStereoPair(const char* dir_path, const char* file_name, const CameraInput* camera0,
                                             const CameraInput* camera1) {
    mavok::clearLastError();
    return mavok::finishExport(mavok::saveStereoPair(dir_path, file_name, camera0, camera1));
}

extern "C" MAVOK_API int mavokLoadStereoPair(const char* dir_path, const char* file_name, CameraInput* camera0,
                                             CameraInput* camera1) {
    mavok::clearLastError();
    return mavok::finishExport(mavok::loadStereoPair(dir_path, file_name, camera0, camera1));
}
