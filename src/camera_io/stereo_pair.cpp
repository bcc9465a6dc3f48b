/*
 * Builds the file names of a stereo pair's two cameras from the pair file's name and writes the
 * pair file as key-value lines. The file names those two camera files and adds values derived from
 * the cameras. StereoFileNames::build must succeed before its names are passed to
 * writeStereoPairFile. checkPairedCameraName is the check on the reading side, applied to the
 * names a pair file carries.
 */
#include "camera_io/stereo_pair.h"

#include <cmath>
#include <cstring>

#include "camera_io/camera_file.h"
#include "camera_io/key_value_file.h"

namespace mavok {
namespace {

constexpr std::string_view kPrefix = "stereo_data";
// The tag stops this many bytes before the end of the pair file name, for example before a ".csv"
// suffix.
constexpr std::size_t kDroppedTail = 4;

// Pinhole intrinsics of one camera under its five keys.
void writeIntrinsics(KeyValueWriter& out, const std::string_view (&keys)[5], const Camera& c) noexcept {
    // fx and fy are focal length over pixel size: 0.05 m over 5e-6 m is 10000 px. cx and cy are
    // half the pixel counts: 1920 px gives 960.
    out.real(keys[0], c.focal_length / c.pixel_size_x);
    out.real(keys[1], c.focal_length / c.pixel_size_y);
    out.real(keys[2], static_cast<double>(c.pixels_x) * 0.5);
    out.real(keys[3], static_cast<double>(c.pixels_y) * 0.5);
    out.real(keys[4], c.focal_length);
}

constexpr std::string_view kCam0Keys[5] = {"cam0_fx_px", "cam0_fy_px", "cam0_cx_px", "cam0_cy_px",
                                           "cam0_focal_length_m"};
constexpr std::string_view kCam1Keys[5] = {"cam1_fx_px", "cam1_fy_px", "cam1_cx_px", "cam1_cy_px",
                                           "cam1_focal_length_m"};

}  // namespace

Error StereoFileNames::build(std::string_view pair_file_name) noexcept {
    std::string_view tag;
    // Example: "stereo_data_left.csv" is 20 bytes, so the tag is its 5 bytes after the 11-byte
    // prefix, "_left". Shorter names and names without the prefix keep an empty tag, which gives
    // "cam0_data.csv".
    if (pair_file_name.size() >= kPrefix.size() + kDroppedTail && pair_file_name.starts_with(kPrefix))
        tag = pair_file_name.substr(kPrefix.size(), pair_file_name.size() - kPrefix.size() - kDroppedTail);
    constexpr std::string_view head = "camN_data", tail = ".csv";
    // One length serves both names, since they differ only in the camera digit; "_left" gives 9 +
    // 5 + 4 = 18.
    len_ = head.size() + tag.size() + tail.size();
    // Checked before copying, so both copies stay within kMaxName bytes. The names carry no
    // terminator; camera() cuts them by len_.
    if (len_ > kMaxName) return Error::NoSpaceLeft;
    // The names go on "key,value" lines and must name files of the same
    // directory: they could not be read back otherwise.
    if (tag.find_first_of(",\n\r/") != std::string_view::npos) return Error::BadPathName;
    for (int i = 0; i < 2; ++i) {
        char* p = names_[i];
        std::memcpy(p, head.data(), head.size());
        // Index 3 is the N of "camN_data".
        p[3] = static_cast<char>('0' + i);
        tag.copy(p + head.size(), tag.size());
        tail.copy(p + head.size() + tag.size(), tail.size());
    }
    // A pair file under a camera file's name would replace that camera file.
    if (pair_file_name == camera(0) || pair_file_name == camera(1)) return Error::BadPathName;
    return Error::None;
}

Error checkPairedCameraName(std::string_view name) noexcept {
    if (name.empty() || name == "." || name == "..") return Error::BadPathName;
    // A two-byte view, because a view built from "/\0" alone would end before the zero byte.
    if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return Error::BadPathName;
    return Error::None;
}

Error writeStereoPairFile(const Directory& dir, std::string_view name, const StereoFileNames& files,
                          const Camera& cam0, const Camera& cam1) noexcept {
    ReplacingFileWriter file;
    MAVOK_TRY(file.create(dir, name));
    KeyValueWriter out(file);
    out.text("cam0_file", files.camera(0));
    out.text("cam1_file", files.camera(1));
    // Only cam0's region-of-interest centre is written, as the shared one.
    out.real("roi_cent_x_m", cam0.roi_cent[0]);
    out.real("roi_cent_y_m", cam0.roi_cent[1]);
    out.real("roi_cent_z_m", cam0.roi_cent[2]);
    const double dx = cam1.pos[0] - cam0.pos[0];
    const double dy = cam1.pos[1] - cam0.pos[1];
    const double dz = cam1.pos[2] - cam0.pos[2];
    out.real("baseline_x_m", dx);
    out.real("baseline_y_m", dy);
    out.real("baseline_z_m", dz);
    // Example: cam1 0.2 m along x from cam0 gives baseline (0.2, 0, 0) and length 0.2.
    out.real("baseline_len_m", std::sqrt((dx * dx + dy * dy) + dz * dz));
    // Plain differences of the angles, not the relative rotation's angles.
    out.real("rel_rot_alpha_z_deg", (cam1.alpha - cam0.alpha) * kDegreesPerRadian);
    out.real("rel_rot_beta_y_deg", (cam1.beta - cam0.beta) * kDegreesPerRadian);
    out.real("rel_rot_gamma_x_deg", (cam1.gamma - cam0.gamma) * kDegreesPerRadian);
    writeIntrinsics(out, kCam0Keys, cam0);
    writeIntrinsics(out, kCam1Keys, cam1);
    return file.finish();
}

}  // namespace mavok
