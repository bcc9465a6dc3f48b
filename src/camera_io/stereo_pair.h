// Stereo pairs on disk: two camera files and a pair file that names them and
// adds informational values (shared region-of-interest centre, baseline,
// relative angles, intrinsics in pixels).
#pragma once

#include <cstddef>
#include <string_view>

#include "camera_io/file_io.h"
#include "core/camera.h"
#include "core/error.h"

namespace mavok {

// The camera file names of a pair file S: "cam0_data<tag>.csv" and
// "cam1_data<tag>.csv", where the tag is the part of S between a leading
// "stereo_data" and its last four bytes (empty when S is shorter than 15
// bytes or has no such prefix).
class StereoFileNames {
public:
    static constexpr std::size_t kMaxName = 64;

    // Errors: NoSpaceLeft (a name over 64 bytes), BadPathName (a tag the pair
    // file could not carry back: a comma, a line break or '/'; or a pair file
    // name equal to a camera file name, whose file it would replace).
    Error build(std::string_view pair_file_name) noexcept;

    std::string_view camera(int i) const noexcept { return {names_[i], len_}; }

private:
    char names_[2][kMaxName];
    std::size_t len_ = 0;
};

// A camera file name that a pair file may carry: a plain name of a file in
// the pair file's own directory. Empty, ".", ".." and names holding '/' or a
// zero byte fail with BadPathName, so a pair file never reads outside its
// directory.
Error checkPairedCameraName(std::string_view name) noexcept;

// Writes the pair file `name` of the directory for the two cameras whose
// files carry the given names. Errors: those of ReplacingFileWriter.
Error writeStereoPairFile(const Directory& dir, std::string_view name, const StereoFileNames& files,
                          const Camera& cam0, const Camera& cam1) noexcept;

}  // namespace mavok
