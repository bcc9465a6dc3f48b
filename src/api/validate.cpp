/*
 * Validates one render call's inputs and works out the result's frame, field and channel counts
 * and output dimensions. validateRenderInputs runs the steps in a fixed order: options (full scope
 * only), then each mesh through MeshChecks, then each camera through checkCamera, then the derived
 * counts and the output array. Each step hands back its first failure through MAVOK_TRY. The scope
 * flag decides which checks run: the structural ones run in both scopes, the value checks only in
 * the full scope. checkMeshData is a separate pass over the per-value data: connectivity indices,
 * and in the full scope finiteness.
 */
#include "api/validate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "output/output_name.h"
#include "api/output_shape.h"

namespace mavok {
namespace {

// Used as the predicate for std::all_of over coordinate and rotation arrays.
bool finite(double v) noexcept { return std::isfinite(v); }
// NaN fails both tests; +infinity passes v > 0, so only the isfinite test rejects it.
bool positive(double v) noexcept { return std::isfinite(v) && v > 0; }
// -0.0 compares equal to 0, so it is rejected as well.
bool finiteNonZero(double v) noexcept { return std::isfinite(v) && v != 0; }

// Every value of a parameter set (a record of doubles) finite.
template <class Set>
bool allFinite(const Set& s) noexcept {
    // bit_cast needs equal sizes, so a record whose size is not a whole number of doubles fails to
    // compile instead of being read partly.
    static_assert(sizeof(Set) % sizeof(double) == 0);
    // Reads the record as a flat array, e.g. a set of three doubles becomes std::array<double, 3>,
    // so every member is tested without naming it.
    const auto values = std::bit_cast<std::array<double, sizeof(Set) / sizeof(double)>>(s);
    return std::all_of(values.begin(), values.end(), finite);
}

// Element types other than double are converted before the test. With n of 0 the loop is skipped
// and the result is true.
template <class T>
bool allFinite(const T* data, std::uint64_t n) noexcept {
    for (std::uint64_t i = 0; i < n; ++i)
        if (!std::isfinite(static_cast<double>(data[i]))) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

// min/max/override of one size family, with its four errors.
struct SizeRange {
    std::uint16_t min, max;
    std::optional<std::uint16_t> override_value;
    Error zero_min, zero_max, range, bad_override;
};

// The tests run in a fixed order: zero min, then zero max, then max below min, then the override.
// For example, min 16 and max 8 give the range error, and min 8, max 64 with an override of 4 give
// bad_override. An absent override is never tested.
Error checkSizeRange(const SizeRange& s) noexcept {
    if (s.min == 0) return s.zero_min;
    if (s.max == 0) return s.zero_max;
    if (s.max < s.min) return s.range;
    if (s.override_value && (*s.override_value < s.min || *s.override_value > s.max)) return s.bad_override;
    return Error::None;
}

// Returns the first failing option, in the order the checks are written.
Error checkOptions(const RenderGroupPlan& groups, const RenderOptions& o) noexcept {
    if (groups.workers == 0) return Error::InvalidRenderGroupWorkers;
    // The effective raster worker count is the smaller of the group's workers and the raster
    // workers per job. For example, 4 group workers and 1 raster worker give 1, which passes. A
    // raster_workers_per_job of 0 gives 0 here, which passes this check; the check below then
    // rejects it.
    if (o.report_mode == ReportMode::Full && std::min(groups.workers, o.raster_workers_per_job) > 1)
        return Error::FullStatsRequiresSingleRasterWorker;

    if (o.total_threads == 0) return Error::InvalidTotalThreads;
    if (o.frame_batch_size == 0) return Error::InvalidFrameBatchSize;
    if (o.geom_jobs_in_flight == 0) return Error::InvalidGeomJobsInFlight;
    if (o.geom_workers_per_job == 0) return Error::InvalidGeomWorkersPerJob;
    if (o.raster_workers_per_job == 0) return Error::InvalidRasterWorkersPerJob;

    // The three size families all go through the same four-step rule, each with its own errors.
    MAVOK_TRY(checkSizeRange({o.tile_size_min, o.tile_size_max, o.tile_size_override, Error::InvalidTileSizeMin,
                              Error::InvalidTileSizeMax, Error::InvalidTileSizeRange,
                              Error::InvalidTileSizeOverride}));
    MAVOK_TRY(checkSizeRange({o.global_subpx_tile_size_min, o.global_subpx_tile_size_max,
                              o.global_subpx_tile_size_override, Error::InvalidGlobalSubpxTileSizeMin,
                              Error::InvalidGlobalSubpxTileSizeMax, Error::InvalidGlobalSubpxTileSizeRange,
                              Error::InvalidGlobalSubpxTileSizeOverride}));
    MAVOK_TRY(checkSizeRange({o.global_subpx_stripe_size_min, o.global_subpx_stripe_size_max,
                              o.global_subpx_stripe_size_override, Error::InvalidGlobalSubpxStripeSizeMin,
                              Error::InvalidGlobalSubpxStripeSizeMax, Error::InvalidGlobalSubpxStripeSizeRange,
                              Error::InvalidGlobalSubpxStripeSizeOverride}));

    if (!finite(o.background_value)) return Error::InvalidBackgroundValue;
    if (o.save_frame_buff_count == 0) return Error::InvalidSaveFrameBuffCount;
    // Image save options are required only when the save strategy writes image files.
    if (writesImageFiles(o.save_strategy) && o.image_save_opts.empty()) return Error::InvalidImageSaveOpts;
    if (o.report_mode == ReportMode::Full && o.full_stats_formats.empty()) return Error::InvalidFullStatsFormats;
    // The last check; its result, None or an error, is what checkOptions returns.
    return validateOutputNameFormat(o.output_name_format);
}

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

Error checkBitDepth(const BitDepth& b) noexcept {
    // An unset bit depth is accepted without reading the bits.
    if (!b.set) return Error::None;
    switch (b.bits) {
        case 8:
        case 10:
        case 12:
        case 14:
        case 16: return Error::None;
        default: return Error::InvalidShaderBitDepth;
    }
}

// Fixed and DataRange ignore both bounds. GivenBounds accepts any finite pair with lo <= hi, e.g.
// -5 to 10. DataToBounds also requires both bounds inside [0, 1], so 0.2 to 0.8 passes and 0.5 to
// 1.2 fails.
Error checkScalingBounds(const MeshView& m) noexcept {
    const double lo = m.scale_min;
    const double hi = m.scale_max;
    switch (m.scale_strategy) {
        case ScaleStrategy::Fixed:
        case ScaleStrategy::DataRange: return Error::None;
        case ScaleStrategy::GivenBounds:
            return finite(lo) && finite(hi) && lo <= hi ? Error::None : Error::InvalidScalingBounds;
        case ScaleStrategy::DataToBounds:
            return finite(lo) && finite(hi) && lo >= 0 && hi <= 1 && lo <= hi ? Error::None
                                                                                : Error::InvalidScalingBounds;
    }
    // Reached only for a strategy value outside the listed enumerators.
    return Error::InvalidScalingBounds;
}

// The camera leaves points where they are: model 0, or a Brown-Conrady and
// polynomial model whose coefficients are all 0 and which has no map.
bool identityDistortion(const DistortionParams& d) noexcept {
    if (d.model == DistortionModel::None) return true;
    // Every other model, including plain Brown-Conrady, counts as distorting without its
    // coefficients being read.
    if (d.model != DistortionModel::BrownConradyPolynomial && d.model != DistortionModel::BrownConradyExtPolynomial)
        return false;
    const PolynomialBlock* poly = polynomialBlock(d);
    // A present forward or inverse map makes the model non-identity, whatever the radial
    // coefficients are.
    if (poly->poly_has_forward || poly->poly_has_inv) return false;
    // The eight coefficients are compared with 0, so a -0.0 coefficient also counts as zero.
    const auto k = std::bit_cast<std::array<double, 8>>(radialCoefficients(d));
    return std::all_of(k.begin(), k.end(), [](double v) { return v == 0; });
}

// The shape of the texel view that the shader type selects.
struct TexelShape {
    std::uint32_t ndim;
    std::array<std::uint64_t, kNdMaxDims> shape;
};
// Any shader type other than the u8 and u16 texture types reads the f64 view. texture() is the
// only caller.
TexelShape texelShape(const MeshView& m) noexcept {
    switch (m.shader_type) {
        case ShaderType::Tex1ChU8:
        case ShaderType::TexRgbU8: return {m.tex_u8.texels.ndim, m.tex_u8.texels.shape};
        case ShaderType::Tex1ChU16:
        case ShaderType::TexRgbU16: return {m.tex_u16.texels.ndim, m.tex_u16.texels.shape};
        default: return {m.tex_f64.texels.ndim, m.tex_f64.texels.shape};
    }
}

// The UV array must be {node_count, 2}; e.g. 100 nodes need shape {100, 2}.
bool uvsFit(const MeshView& m) noexcept {
    return m.uvs.ndim == 2 && m.uvs.shape[0] == m.node_count && m.uvs.shape[1] == 2;
}

class MeshChecks {
public:
    // The checks keep a reference to the mesh view and a span of the cameras, so both must outlive
    // the object.
    MeshChecks(const MeshView& m, std::span<const Camera> cameras, bool full) noexcept
        : m_(m), cameras_(cameras), full_(full) {}

    Error run() const noexcept {
        const MeshView& m = m_;
        // In the structural scope zero nodes are allowed: coordinates of shape {0, 3} with len 0
        // pass.
        if (full_ && m.node_count == 0) return Error::ZeroCoordinateCount;
        // Both the shape and the flat length are checked; e.g. 10 nodes need shape {10, 3} and len
        // 30.
        if (m.coords.ndim != 2 || m.coords.shape[0] != m.node_count || m.coords.shape[1] != 3 ||
            m.coords.len != 3 * m.node_count)
            return Error::InvalidCoordinateDimensions;
        if (full_ && m.element_count == 0) return Error::ZeroElementCount;
        // The column count comes from the element type, and the length must match it. For example,
        // 5 elements of 4 nodes need len 20. The first extent is not compared with element_count.
        const std::uint64_t cols = nodesPerElement(m.element_type);
        if (m.connectivity.ndim != 2 || m.connectivity.shape[1] != cols ||
            m.connectivity.len != m.element_count * cols)
            return Error::InvalidConnectivityDimensions;
        // Displacements are {shape[0] >= 1, node_count, 3} with a matching length; e.g. shape[0]
        // of 2 with 10 nodes needs len 60.
        if (m.has_displacements) {
            const auto& d = m.displacements;
            if (d.ndim != 3 || d.shape[0] == 0 || d.shape[1] != m.node_count || d.shape[2] != 3 ||
                d.len != d.shape[0] * m.node_count * 3)
                return Error::InvalidDisplacementDimensions;
        }
        // In the full scope a Tri3Opt mesh is rejected if any camera of the call distorts.
        if (full_ && m.element_type == ElementType::Tri3Opt)
            for (const Camera& c : cameras_)
                if (!identityDistortion(c.distortion)) return Error::DistortionNotSuppedWithTri3Opt;

        // Any shader type that is neither nodal nor a function shader is handled as a texture.
        switch (m.shader_type) {
            case ShaderType::NodalField: return nodal();
            case ShaderType::Func1Ch:
            case ShaderType::FuncRgb: return function();
            default: return texture();
        }
    }

private:
    // Bit depth and scaling bounds, the tail of every shader's checks.
    Error scaling() const noexcept {
        // In the structural scope neither the bit depth nor the scaling bounds are checked.
        if (!full_) return Error::None;
        MAVOK_TRY(checkBitDepth(m_.bit_depth));
        return checkScalingBounds(m_);
    }

    Error nodal() const noexcept {
        const auto& f = m_.nodal_field;
        // The last extent must be between 1 and kMaxNodalFields (8); the first extent must be
        // non-zero.
        if (f.ndim != 3 || f.shape[0] == 0 || f.shape[1] != m_.node_count || f.shape[2] == 0 ||
            f.shape[2] > kMaxNodalFields)
            return Error::InvalidNodalFieldDimensions;
        return scaling();
    }

    Error texture() const noexcept {
        const TexelShape t = texelShape(m_);
        // Relies on every RGB texture enumerator being ordered at or after TexRgbU8; the other
        // texture types count 1 channel.
        const std::uint64_t channels = m_.shader_type >= ShaderType::TexRgbU8 ? 3 : 1;
        if (t.ndim != 3 || t.shape[0] != channels || t.shape[1] == 0 || t.shape[2] == 0)
            return Error::InvalidTextureDimensions;
        // Texture shaders always need fitting UVs; has_uvs is not consulted here.
        if (!uvsFit(m_)) return Error::InvalidUvDimensions;
        // In the full scope, nearest or bilinear sampling is accepted only with the Exact sample
        // mode.
        if (full_ && m_.tex_sample_mode != TexSampleMode::Exact &&
            (m_.tex_sample == TexSample::Nearest || m_.tex_sample == TexSample::Bilinear))
            return Error::InvalidTexSampleConfig;
        return scaling();
    }

    Error function() const noexcept {
        // UVs are optional for function shaders. Present UVs must fit. Absent UVs are an error
        // only when the coordinate mode is Uv, in the full scope.
        if (m_.has_uvs) {
            if (!uvsFit(m_)) return Error::InvalidUvDimensions;
        } else if (full_ && m_.func_coord_mode == FuncCoordMode::Uv) {
            return Error::MissingUvs;
        }
        MAVOK_TRY(scaling());
        // The builtin's parameters are checked only in the full scope, after the scaling checks.
        return full_ ? checkFuncShaderParams(m_.func_builtin, m_.func_params) : Error::None;
    }

    const MeshView& m_;
    std::span<const Camera> cameras_;
    bool full_;
};

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

Error checkRotation(const std::array<double, 9>& r) noexcept {
    // The same 0.01 tolerance applies to row lengths, row dot products and the determinant.
    constexpr double kTol = 0.01;
    if (!std::all_of(r.begin(), r.end(), finite)) return Error::InvalidCameraRotation;
    // The dot product of rows a and b of the row-major 3x3 matrix.
    const auto dot = [&](int a, int b) {
        return r[3 * a] * r[3 * b] + r[3 * a + 1] * r[3 * b + 1] + r[3 * a + 2] * r[3 * b + 2];
    };
    // Each row's squared length must be within 0.01 of 1; e.g. row (1.004, 0, 0) gives about
    // 1.008, which passes.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(dot(i, i) - 1) > kTol) return Error::InvalidCameraRotation;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(dot(i, j)) > kTol) return Error::InvalidCameraRotation;
    // The determinant is expanded along the first row. Requiring it to be near +1 rejects
    // orthonormal reflections, whose determinant is -1.
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    if (std::fabs(det - 1) > kTol) return Error::InvalidCameraRotation;
    return Error::None;
}

bool mapFinite(const PolynomialMap& map) noexcept {
    // Order 1 has 3 terms and order 2 has 6; any other order is read as 10 terms, the same as
    // polyTermCount.
    const std::uint64_t n = map.order == 1 ? 3 : map.order == 2 ? 6 : 10;
    return allFinite(map.u, n) && allFinite(map.v, n);
}

Error checkDistortion(const DistortionParams& d) noexcept {
    // The coefficients the model keeps (none for models 0 and 3) must be finite.
    if (!allFinite(radialCoefficients(d))) return Error::InvalidCameraDistortion;
    const PolynomialBlock* poly = polynomialBlock(d);
    // Models without a polynomial block are finished after the coefficient check.
    if (poly == nullptr) return Error::None;
    // A polynomial model must carry at least one of the two maps.
    if (!poly->poly_has_forward && !poly->poly_has_inv) return Error::InvalidCameraDistortion;
    if (poly->poly_has_forward && !mapFinite(poly->poly_forward)) return Error::InvalidCameraDistortion;
    if (poly->poly_has_inv && !mapFinite(poly->poly_inv)) return Error::InvalidCameraDistortion;
    return Error::None;
}

Error checkPsf(const PsfParams& p) noexcept {
    bool ok = true;
    switch (p.kind) {
        case PsfType::PixelBox: break;
        case PsfType::Gaussian:
            // A radius of 0 is accepted; sigma must be strictly positive.
            ok = positive(p.gauss.sigma) && finite(p.gauss.radius) && p.gauss.radius >= 0;
            break;
        case PsfType::AnisotropicGaussian:
            ok = positive(p.aniso.sigma_x) && positive(p.aniso.sigma_y) && finite(p.aniso.angle) &&
                 finite(p.aniso.radius) && p.aniso.radius >= 0;
            break;
    }
    return ok ? Error::None : Error::InvalidCameraPsf;
}

Error checkCamera(const Camera& c, const RenderOptions& o, bool full) noexcept {
    // Structural: an image without pixels in a direction has nothing to tile
    // and makes image files that no reader opens.
    if (c.pixels_x == 0 || c.pixels_y == 0 || c.pixels_x > kMaxCameraPixels || c.pixels_y > kMaxCameraPixels)
        return Error::InvalidCameraPixels;
    // Everything below runs only in the full scope.
    if (!full) return Error::None;
    if (!positive(c.pixel_size_x) || !positive(c.pixel_size_y)) return Error::InvalidCameraPixelSize;
    if (!positive(c.focal_length)) return Error::InvalidCameraFocalLength;
    if (c.sub_sample == 0) return Error::InvalidCameraSubSample;

    if (!std::all_of(c.pos.begin(), c.pos.end(), finite) || !std::all_of(c.roi_cent.begin(), c.roi_cent.end(), finite))
        return Error::InvalidCameraRoi;
    const double dx = c.roi_cent[0] - c.pos[0];
    const double dy = c.roi_cent[1] - c.pos[1];
    const double dz = c.roi_cent[2] - c.pos[2];
    // The squared distance must be at least 1e-12, i.e. the distance at least 1e-6. An offset of
    // (1e-7, 0, 0) gives 1e-14 and is rejected.
    if (dx * dx + dy * dy + dz * dz < 1e-12) return Error::InvalidCameraRoi;

    MAVOK_TRY(checkRotation(c.rot));
    MAVOK_TRY(checkDistortion(c.distortion));
    MAVOK_TRY(checkPsf(c.psf));

    if (o.buffer_mode != BufferMode::TileLocal && o.globalSubpxTileSize() % c.sub_sample != 0)
        return Error::GlobalSubpxTileSizeNotAligned;
    // The stripe size must divide evenly only in the stripe buffer mode.
    if (o.buffer_mode == BufferMode::GlobalSubpxStripe && o.globalSubpxStripeSize() % c.sub_sample != 0)
        return Error::GlobalSubpxStripeSizeNotAligned;
    return Error::None;
}

// ---------------------------------------------------------------------------
// Data checks
// ---------------------------------------------------------------------------

Error checkConnectivity(const MeshView& m, bool full) noexcept {
    // The column count comes from shape[1], which MeshChecks has already matched against the
    // element type and length.
    const std::uint64_t n = m.connectivity.shape[1];
    const std::uint64_t* idx = m.connectivity.data;
    // idx advances by one row per element, walking the row-major index array.
    for (std::uint64_t e = 0; e < m.element_count; ++e, idx += n) {
        for (std::uint64_t k = 0; k < n; ++k)
            if (idx[k] >= m.node_count) return Error::InvalidConnectivityIndex;
        if (!full) continue;
        // Every pair of indices in the element is compared; e.g. the row {4, 7, 4} fails.
        for (std::uint64_t a = 0; a < n; ++a)
            for (std::uint64_t b = a + 1; b < n; ++b)
                if (idx[a] == idx[b]) return Error::DegenerateElementIndices;
    }
    return Error::None;
}

template <class T>
bool texelsFinite(const TexViewT<T>& t) noexcept {
    return allFinite(t.texels.data, t.texels.len);
}

// Coordinates are checked first, then displacements, then the data the shader type reads.
Error checkValues(const MeshView& m) noexcept {
    if (!allFinite(m.coords.data, m.coords.len)) return Error::NonFiniteCoordinates;
    if (m.has_displacements && !allFinite(m.displacements.data, m.displacements.len))
        return Error::NonFiniteDisplacements;
    switch (m.shader_type) {
        case ShaderType::NodalField:
            return allFinite(m.nodal_field.data, m.nodal_field.len) ? Error::None : Error::NonFiniteNodalFields;
        case ShaderType::Tex1ChF64:
        case ShaderType::TexRgbF64:
            // F64 texture shaders check the UVs before the texels.
            if (!allFinite(m.uvs.data, m.uvs.len)) return Error::NonFiniteUvs;
            return texelsFinite(m.tex_f64) ? Error::None : Error::NonFiniteTexels;
        default:
            // u8 and u16 texels are always finite; a function shader may have no UVs.
            return !m.has_uvs || allFinite(m.uvs.data, m.uvs.len) ? Error::None : Error::NonFiniteUvs;
    }
}

}  // namespace

Error checkFuncShaderParams(std::uint8_t builtin, const FuncShaderParams& p) noexcept {
    constexpr Error kBad = Error::InvalidFuncShaderParams;
    // Both scales must be finite and non-zero.
    if (!finiteNonZero(p.scale_u) || !finiteNonZero(p.scale_v)) return kBad;
    if (!finite(p.offset_u) || !finite(p.offset_v) || !finite(p.gain) || !finite(p.bias)) return kBad;
    // The low four bits of the tag must equal the builtin; e.g. tag 0x23 matches builtin 3. A
    // builtin above 15 never matches.
    if ((p.tag & 0x0f) != builtin) return kBad;
    const FuncParamSet& s = p.set;
    bool ok = false;
    switch (builtin) {
        // Each builtin reads only its own member of the parameter set.
        case 0: ok = allFinite(s.constant); break;
        case 1: ok = allFinite(s.linear); break;
        case 2: ok = allFinite(s.quadratic); break;
        case 3:
        case 4: ok = allFinite(s.sine); break;
        case 5: ok = allFinite(s.checker); break;
        // Only the cell count is tested for this builtin, and it must be positive.
        case 6: ok = positive(s.soft_cells.cells); break;
        case 7: ok = allFinite(s.normal_ramp); break;
        case 8: {
            const FuncCosGridParams& g = s.cos_grid;
            ok = finite(g.base) && finite(g.amp) && finite(g.phase_u) && finite(g.phase_v) &&
                 finiteNonZero(g.period_u) && finiteNonZero(g.period_v);
            break;
        }
        // A builtin without a case leaves ok false and is rejected.
        default: break;
    }
    return ok ? Error::None : kBad;
}

Error validateRenderInputs(const RenderInputs& in, ValidationScope scope, ValidationResult& out) noexcept {
    const bool full = scope == ValidationScope::Full;
    const RenderOptions& o = *in.options;
    if (full) {
        // Options come first in the full scope. An empty mesh list is an error only in this scope.
        MAVOK_TRY(checkOptions(in.groups, o));
        if (in.meshes.empty()) return Error::NoMeshes;
    }
    // Every mesh is checked against all cameras, for the Tri3Opt distortion rule.
    for (const MeshView& m : in.meshes) MAVOK_TRY(MeshChecks(m, in.cameras, full).run());
    // This runs after the mesh checks, so a mesh error is reported before a missing camera.
    if (full && in.cameras.empty()) return Error::NoCameras;
    for (const Camera& c : in.cameras) MAVOK_TRY(checkCamera(c, o, full));

    ValidationResult r;
    std::uint64_t n_fields = fieldCount(in.meshes);
    r.n_frames = frameCount(in.meshes);
    if (in.meshes.empty()) n_fields = 1;  // only reachable without validation
    if (full && n_fields == 0) return Error::NoOutputFields;
    std::uint64_t channels = 0;
    // The channel rule is always evaluated, but its error is returned only in the full scope or
    // when an output array is given.
    const Error channel_error = imageModeChannels(o.image_mode, n_fields, channels);
    if (full || in.output != nullptr) MAVOK_TRY(channel_error);
    r.n_fields = static_cast<std::uint8_t>(n_fields);
    r.channels = static_cast<std::uint8_t>(channels);
    r.dims = outputDims(in.cameras, r.n_frames, channels);

    // A save strategy that fills the caller's array needs one, in every mode:
    // without validation its absence is a null pointer like the others.
    const bool wanted = writesArray(o.save_strategy);
    // In the full scope the array's presence must match the save strategy in both directions, so
    // an unneeded array is rejected too.
    if (full && wanted != (in.output != nullptr)) return Error::InvalidOutputBuff;
    // In the structural scope a missing, wanted array is NullPointer. An unneeded array is
    // accepted there but still has its dimensions checked below.
    if (wanted && in.output == nullptr) return Error::NullPointer;
    if (in.output != nullptr && in.output->dims != dimsArray(r.dims)) return Error::InvalidOutputBuff;
    // out is written only when every check has passed.
    out = r;
    return Error::None;
}

// Expects meshes that have passed validateRenderInputs, because it walks the connectivity by
// shape[1] and element_count without checking them again.
Error checkMeshData(std::span<const MeshView> meshes, ValidationScope scope) noexcept {
    const bool full = scope == ValidationScope::Full;
    for (const MeshView& m : meshes) {
        // Connectivity indices are checked in every scope; the data values only in the full scope.
        MAVOK_TRY(checkConnectivity(m, full));
        if (full) MAVOK_TRY(checkValues(m));
    }
    return Error::None;
}

}  // namespace mavok
