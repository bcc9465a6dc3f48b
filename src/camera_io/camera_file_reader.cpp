/*
 * Reads a camera from a key-value file into a Camera. cameraFromKeyValues loads the file into a
 * KeyValueMap backed by the caller's memory resource, and cameraFromMap looks the keys up one by
 * one, stopping at the first failure. The required and optionalU8 helpers report a missing key as
 * MissingCameraField or replace it with a default, and leave the parsing to the number parsers.
 * Distortion is built in stages: the flagged polynomial maps are read first, then the model name
 * is matched, then the radial coefficients that model needs are read, and only then is the model's
 * variant filled. A file in the OpenCV convention is turned into the OpenGL pose held in memory.
 */
#include <iterator>

#include "camera_io/camera_file.h"
#include "camera_io/key_value_file.h"
#include "camera_io/number_text.h"
#include "optics/pose.h"

namespace mavok {
namespace {

// A missing key gives MissingCameraField; a key that is present gives whatever parseU32 returns
// for its text.
Error required(const KeyValueMap& map, std::string_view key, std::uint32_t& out) noexcept {
    const std::pmr::string* v = map.find(key);
    return v == nullptr ? Error::MissingCameraField : parseU32(*v, out);
}

Error required(const KeyValueMap& map, std::string_view key, double& out) noexcept {
    const std::pmr::string* v = map.find(key);
    return v == nullptr ? Error::MissingCameraField : parseF64(*v, out);
}

// An absent key gives the default; a present one must parse.
Error optionalU8(const KeyValueMap& map, std::string_view key, std::uint8_t fallback, std::uint8_t& out) noexcept {
    const std::pmr::string* v = map.find(key);
    if (v == nullptr) {
        out = fallback;
        return Error::None;
    }
    return parseU8(*v, out);
}

// Reads the coefficients of one map of the given order (1 to 3); the entries
// beyond its terms stay 0.
Error readPolynomialMap(const KeyValueMap& map, std::string_view name, std::uint8_t order,
                        PolynomialMap& out) noexcept {
    // Built in a local and copied to out only after every term has parsed, so a failed read leaves
    // out untouched.
    PolynomialMap m{};
    m.order = order;
    PolyKey key;
    for (unsigned i = 0; i < polyTermCount(order); ++i) {
        // The keys look like "poly_forward_u_0", as PolyKey::format builds them. Each format call
        // reuses the same buffer, so required consumes each view before the next call overwrites
        // it.
        MAVOK_TRY(required(map, key.format(name, 'u', i), m.u[i]));
        MAVOK_TRY(required(map, key.format(name, 'v', i), m.v[i]));
    }
    out = m;
    return Error::None;
}

// The model is the index of the name that matches exactly, so the enum values must follow the
// order of kDistortionModelNames. Any other text gives InvalidDistortionModel.
Error matchModel(std::string_view text, DistortionModel& out) noexcept {
    for (unsigned i = 0; i < std::size(kDistortionModelNames); ++i) {
        if (text == kDistortionModelNames[i]) {
            out = static_cast<DistortionModel>(i);
            return Error::None;
        }
    }
    return Error::InvalidDistortionModel;
}

// The camera keys of a file, in the order they are looked up.
Error cameraFromMap(const KeyValueMap& map, Camera& out) noexcept {
    Camera c{};
    const std::pmr::string* coord_sys = map.find("coord_sys");
    // coord_sys is optional: only the exact text "opencv" gives 1, and an absent key or any other
    // text gives 0.
    c.coord_sys = coord_sys != nullptr && *coord_sys == "opencv" ? 1 : 0;

    MAVOK_TRY(required(map, "pixels_x", c.pixels_x));
    MAVOK_TRY(required(map, "pixels_y", c.pixels_y));
    MAVOK_TRY(required(map, "pixel_size_x_m", c.pixel_size_x));
    MAVOK_TRY(required(map, "pixel_size_y_m", c.pixel_size_y));
    MAVOK_TRY(required(map, "pos_x_m", c.pos[0]));
    MAVOK_TRY(required(map, "pos_y_m", c.pos[1]));
    MAVOK_TRY(required(map, "pos_z_m", c.pos[2]));
    // The angles stay in degrees here and are converted to radians once the distortion is done.
    double deg[3];
    MAVOK_TRY(required(map, "rot_alpha_z_deg", deg[0]));
    MAVOK_TRY(required(map, "rot_beta_y_deg", deg[1]));
    MAVOK_TRY(required(map, "rot_gamma_x_deg", deg[2]));
    MAVOK_TRY(required(map, "roi_cent_x_m", c.roi_cent[0]));
    MAVOK_TRY(required(map, "roi_cent_y_m", c.roi_cent[1]));
    MAVOK_TRY(required(map, "roi_cent_z_m", c.roi_cent[2]));
    MAVOK_TRY(required(map, "focal_length_m", c.focal_length));
    MAVOK_TRY(required(map, "sub_sample", c.sub_sample));
    // The model text is only looked up here. A missing model fails before any polynomial key is
    // read, but an unknown name is caught only after the maps have been read.
    const std::pmr::string* model_text = map.find("distortion_model");
    if (model_text == nullptr) return Error::MissingCameraField;

    // The maps are read whenever flagged, before the model is known; only the
    // polynomial models keep them.
    PolynomialBlock poly{};
    MAVOK_TRY(optionalU8(map, "poly_has_forward", 0, poly.poly_has_forward));
    MAVOK_TRY(optionalU8(map, "poly_has_inv", 0, poly.poly_has_inv));
    const bool any_map = poly.poly_has_forward != 0 || poly.poly_has_inv != 0;
    // The order defaults to 2 and is read and range-checked only when some map is flagged, so with
    // no map any poly_order text is ignored.
    std::uint8_t order = 2;
    if (any_map) {
        MAVOK_TRY(optionalU8(map, "poly_order", 2, order));
        if (order < 1 || order > 3) return Error::InvalidPolynomialOrder;
    }
    // Both maps carry the order even when a map is not flagged.
    poly.poly_forward.order = poly.poly_inv.order = order;
    if (poly.poly_has_forward != 0) MAVOK_TRY(readPolynomialMap(map, "poly_forward", order, poly.poly_forward));
    if (poly.poly_has_inv != 0) MAVOK_TRY(readPolynomialMap(map, "poly_inv", order, poly.poly_inv));

    DistortionModel model{};
    MAVOK_TRY(matchModel(*model_text, model));
    // A pure Polynomial model with no map fails before any coefficient is looked up.
    if (model == DistortionModel::Polynomial && !any_map) return Error::MissingPolynomialMap;
    BrownConradyExtCoeffs k{};
    const bool radial = model != DistortionModel::None && model != DistortionModel::Polynomial;
    const bool extended = model == DistortionModel::BrownConradyExt || model == DistortionModel::BrownConradyExtPolynomial;
    // The eight entries of the key and field tables are read for every model except None and
    // Polynomial. Entries 3 to 5 are required only by the extended models, so for BrownConrady
    // they may be absent and stay 0.
    for (int i = 0; radial && i < 8; ++i) {
        const bool k4_to_k6 = i >= 3 && i <= 5;
        if (!k4_to_k6 || extended) MAVOK_TRY(required(map, kCoefficientKeys[i], k.*kCoefficientFields[i]));
    }
    // This check relies on the enum order: it covers BrownConradyPolynomial and every model after
    // it.
    if (model >= DistortionModel::BrownConradyPolynomial && !any_map) return Error::MissingPolynomialMap;

    // Any nonzero flag parses as set, so the flags are normalized to 1 or 0.
    poly.poly_has_forward = poly.poly_has_forward != 0 ? 1 : 0;
    poly.poly_has_inv = poly.poly_has_inv != 0 ? 1 : 0;
    DistortionParams& d = c.distortion;
    // The params are reset so that fields of the other variants read as zero.
    d = DistortionParams{};
    d.model = model;
    const BrownConradyCoeffs plain{k.k1, k.k2, k.k3, k.p1, k.p2};
    switch (model) {
        case DistortionModel::None: break;
        case DistortionModel::BrownConrady: d.bc = plain; break;
        case DistortionModel::BrownConradyExt: d.bc_ext = k; break;
        case DistortionModel::Polynomial: d.poly = poly; break;
        case DistortionModel::BrownConradyPolynomial: d.bc_poly = {plain, poly}; break;
        case DistortionModel::BrownConradyExtPolynomial: d.bc_ext_poly = {k, poly}; break;
    }

    c.alpha = deg[0] * kRadiansPerDegree;
    c.beta = deg[1] * kRadiansPerDegree;
    c.gamma = deg[2] * kRadiansPerDegree;
    c.rot = rotationFromZyx(c.alpha, c.beta, c.gamma);
    // The point-spread function and the sub-pixel centre map are never read from the file; every
    // loaded camera gets a pixel box of 0.5 and map 1.
    c.psf = PsfParams{};
    c.psf.kind = PsfType::PixelBox;
    c.psf.box = {0.5};
    c.subpx_center_map = 1;
    // The conversion runs last, on the complete camera with its angles and rotation set.
    if (c.coord_sys == 1) {
        c = cameraToOpenGlConvention(c);
        c.coord_sys = 1;  // the held pose is OpenGL; the flag names the file's convention
    }
    // out is written only on success.
    out = c;
    return Error::None;
}

}  // namespace

Error cameraFromKeyValues(std::pmr::memory_resource& r, const Directory& dir, std::string_view name,
                          Camera& out) noexcept {
    // The map's storage comes from r and lasts only for this call; errors from reading the file
    // are returned unchanged.
    KeyValueMap map(r);
    MAVOK_TRY(readKeyValueFile(dir, name, map));
    return cameraFromMap(map, out);
}

}  // namespace mavok
