/*
 * Writes one camera as a key-value file. writeCameraFile opens a ReplacingFileWriter,
 * writeCameraLines emits the keys through a KeyValueWriter in a fixed order, and finish() renames
 * the result into place. For a camera flagged opencv, poseLines converts the held OpenGL pose back
 * into the file's OpenCV extrinsics. writeDerivedLines adds sensor, intrinsic and ROI-plane values
 * that the reader does not look up, and writeDistortionLines writes all eight coefficients plus
 * the polynomial flags and maps. The line writers return nothing here, so writeCameraFile reports
 * only what finish returns.
 */
#include <cmath>
#include <cstring>

#include "camera_io/camera_file.h"
#include "camera_io/key_value_file.h"
#include "optics/pose.h"

namespace mavok {
namespace {

// The position and the three angles in degrees, exactly as they are written.
struct PoseLines {
    double pos[3];
    double deg[3];
};

// The pose as the file holds it: the held OpenGL pose, or for a camera
// flagged "opencv" the OpenCV extrinsics t = -diag(1,-1,-1) R^T C with the
// angles of diag(1,-1,-1) R^T, which cameraToOpenGlConvention turns back.
PoseLines poseLines(const Camera& cam) noexcept {
    PoseLines out{};
    const Mat3& r = cam.rot;
    const double cx = cam.pos[0], cy = cam.pos[1], cz = cam.pos[2];
    double a = cam.alpha, b = cam.beta, g = cam.gamma;
    // Only bit 0 of coord_sys chooses the convention.
    if ((cam.coord_sys & 1u) == 0) {
        out.pos[0] = cx;
        out.pos[1] = cy;
        out.pos[2] = cz;
    } else {
        // Component i is column i of r (row i of R^T) dotted with C. The diag(1,-1,-1) sign is
        // folded in, so the y and z rows are negated twice and come out positive.
        out.pos[0] = -(((0.0 + r[0] * cx) + r[3] * cy) + r[6] * cz);
        out.pos[1] = -(((0.0 - r[1] * cx) - r[4] * cy) - r[7] * cz);
        out.pos[2] = -(((0.0 - r[2] * cx) - r[5] * cy) - r[8] * cz);
        // The angles are recovered from diag(1,-1,-1) R^T rather than reused from the camera.
        const Mat3 m = {r[0], r[3], r[6], -r[1], -r[4], -r[7], -r[2], -r[5], -r[8]};
        const EulerZyx e = eulerZyxFromMatrix(m);
        a = e.alpha;
        b = e.beta;
        g = e.gamma;
    }
    out.deg[0] = a * kDegreesPerRadian;
    out.deg[1] = b * kDegreesPerRadian;
    out.deg[2] = g * kDegreesPerRadian;
    return out;
}

void writeDerivedLines(KeyValueWriter& out, const Camera& cam) noexcept {
    const double nx = static_cast<double>(cam.pixels_x);
    const double ny = static_cast<double>(cam.pixels_y);
    const double sx = cam.pixel_size_x, sy = cam.pixel_size_y, f = cam.focal_length;
    const Mat3& r = cam.rot;
    // d is the distance from the camera to the ROI centre along r's third column. Example: a
    // camera at (0,0,10), an ROI at the origin and a column of (0,0,1) give d = 10.
    const double d = std::fabs(((0.0 + (cam.pos[0] - cam.roi_cent[0]) * r[2]) + (cam.pos[1] - cam.roi_cent[1]) * r[5]) +
                               (cam.pos[2] - cam.roi_cent[2]) * r[8]);
    // The sensor size is scaled by d/f. Example: 1000 px of 5e-6 m give 5 mm; with f = 0.05 and d
    // = 10 the plane is 1 m wide, each pixel covers 1 mm and avg_pixel_per_leng is 1000.
    const double plane_x = (sx * nx) * (d / f);
    const double plane_y = (d / f) * (sy * ny);
    const double lx = plane_x / nx;
    const double ly = plane_y / ny;
    out.real("sensor_size_x_m", sx * nx);
    out.real("sensor_size_y_m", sy * ny);
    // The focal length in pixels is f over the pixel size, and the principal point is taken as the
    // image centre.
    out.real("fx_px", f / sx);
    out.real("fy_px", f / sy);
    out.real("cx_px", nx * 0.5);
    out.real("cy_px", ny * 0.5);
    out.real("roi_plane_dist_m", d);
    out.real("roi_plane_size_x_m", plane_x);
    out.real("roi_plane_size_y_m", plane_y);
    out.real("avg_leng_per_pixel_m", (ly + lx) * 0.5);
    out.real("avg_pixel_per_leng", ((1.0 / ly) + (1.0 / lx)) * 0.5);
}

void writePolynomialMap(KeyValueWriter& out, std::string_view name, const PolynomialMap& map) noexcept {
    PolyKey key;
    for (unsigned i = 0; i < polyTermCount(map.order); ++i) {
        out.real(key.format(name, 'u', i), map.u[i]);
        out.real(key.format(name, 'v', i), map.v[i]);
    }
}

void writeDistortionLines(KeyValueWriter& out, const DistortionParams& d) noexcept {
    // The name is looked up by the model's index, the reverse of matchModel.
    out.text("distortion_model", kDistortionModelNames[static_cast<unsigned>(d.model)]);
    // Coefficients a model does not carry come back as +0, the zero text.
    const BrownConradyExtCoeffs k = radialCoefficients(d);
    // All eight keys are written for every model, so a reader expecting the extended set always
    // finds them.
    for (int i = 0; i < 8; ++i) out.real(kCoefficientKeys[i], k.*kCoefficientFields[i]);

    const PolynomialBlock* poly = polynomialBlock(d);
    const bool fwd = poly != nullptr && poly->poly_has_forward != 0;
    const bool inv = poly != nullptr && poly->poly_has_inv != 0;
    // The order comes from the forward map, else from the inverse map, else it is 2, which matches
    // the reader's default.
    const unsigned order = fwd ? poly->poly_forward.order : inv ? poly->poly_inv.order : 2;
    out.integer("poly_order", order);
    out.text("poly_has_forward", fwd ? "1" : "0");
    out.text("poly_has_inv", inv ? "1" : "0");
    if (fwd) writePolynomialMap(out, "poly_forward", poly->poly_forward);
    if (inv) writePolynomialMap(out, "poly_inv", poly->poly_inv);
}

void writeCameraLines(KeyValueWriter& out, std::uint64_t camera_index, const Camera& cam) noexcept {
    out.integer("camera_idx", camera_index);
    out.text("coord_sys", (cam.coord_sys & 1u) != 0 ? "opencv" : "opengl");
    out.integer("pixels_x", cam.pixels_x);
    out.integer("pixels_y", cam.pixels_y);
    out.real("pixel_size_x_m", cam.pixel_size_x);
    out.real("pixel_size_y_m", cam.pixel_size_y);
    out.real("focal_length_m", cam.focal_length);
    out.integer("sub_sample", cam.sub_sample);
    const PoseLines pose = poseLines(cam);
    out.real("pos_x_m", pose.pos[0]);
    out.real("pos_y_m", pose.pos[1]);
    out.real("pos_z_m", pose.pos[2]);
    out.real("rot_alpha_z_deg", pose.deg[0]);
    out.real("rot_beta_y_deg", pose.deg[1]);
    out.real("rot_gamma_x_deg", pose.deg[2]);
    out.real("roi_cent_x_m", cam.roi_cent[0]);
    out.real("roi_cent_y_m", cam.roi_cent[1]);
    out.real("roi_cent_z_m", cam.roi_cent[2]);
    writeDerivedLines(out, cam);
    writeDistortionLines(out, cam.distortion);
}

}  // namespace

// Builds name_axis_index in buf_ and returns a view into it that stays valid until the next format
// call on this key. The index is written as one character, so only 0 to 9 give a digit.
std::string_view PolyKey::format(std::string_view map, char axis, unsigned index) noexcept {
    // The two map names and a single digit always fit the buffer.
    std::size_t n = map.size();
    std::memcpy(buf_, map.data(), n);
    buf_[n++] = '_';
    buf_[n++] = axis;
    buf_[n++] = '_';
    buf_[n++] = static_cast<char>('0' + index);
    return {buf_, n};
}

Error writeCameraFile(const Directory& dir, std::string_view name, std::uint64_t camera_index,
                      const Camera& camera) noexcept {
    ReplacingFileWriter file;
    // A failed create returns before any line is written.
    MAVOK_TRY(file.create(dir, name));
    KeyValueWriter out(file);
    writeCameraLines(out, camera_index, camera);
    // finish returns the first writing error, or the error of the commit.
    return file.finish();
}

}  // namespace mavok
