/*
 * Exercises validateRenderInputs, which checks a render call's converted meshes, cameras, options,
 * render-group plan and optional output array in Full or Structural scope. On success it fills a
 * ValidationResult with frame, field and channel counts and the output dimensions. Inputs builds a
 * valid set through convertMeshInput, convertCameraInput and convertRenderOptions. Fault rows list
 * each check in the order validation runs them, with the error under Full and what Structural
 * still refuses. Further tests cover output-array rules, how result sizes are derived, camera
 * value ranges, checkFuncShaderParams, and checkMeshData, which scans index and value data.
 */
#include "api/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "api/convert_camera.h"
#include "api/convert_mesh.h"
#include "api/convert_options.h"
#include "api/fixtures.h"
#include "api/output_shape.h"
#include "core/allocator.h"

namespace mavok {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converts a mesh record and records a failed conversion as a test failure here, so a broken
// fixture is not mistaken for a validation result.
ConvertedMesh convert(const MeshInput& in) {
    ConvertedMesh m;
    EXPECT_EQ(convertMeshInput(in, m), Error::None);
    return m;
}

// Same for a camera; the default is the 64-across, 48-down test camera.
Camera camera(const CameraInput& in = test::testCamera()) {
    Camera c{};
    EXPECT_EQ(convertCameraInput(in, c), Error::None);
    return c;
}

// One render call's converted inputs, valid as built: a Tri3Opt texture
// mesh, a nodal-field mesh of 3 fields, a function shader with UVs and one
// without (natural coordinates); two undistorted cameras; default options.
struct Inputs {
    // Owns the arrays the converted meshes view, so it must live as long as Inputs.
    test::QuadScene scene;
    // convertRenderOptions is given this arena, which Inputs keeps alongside the options it
    // produced.
    Arena arena;
    // {count, workers}: one group of one worker, under which full statistics are accepted whatever
    // the raster workers per job.
    RenderGroupPlan groups{1, 1};
    std::vector<MeshView> meshes;
    std::vector<Camera> cameras;
    RenderOptions options;
    std::optional<OutputArray> output;

    Inputs() {
        MeshInput tri = scene.texture();
        // Tri3Opt elements take 3 nodes; this mesh is what the camera distortion checks are tested
        // against.
        tri.element_type = MAVOK_ELEM_TRI3_OPT;
        tri.nodes_per_element = 3;
        MeshInput no_uvs = scene.func();
        // Without UV rows the function shader must use natural coordinates; switching it back to
        // UVs is the MissingUvs fault.
        no_uvs.uv_rows = 0;
        no_uvs.func_coord_mode = MAVOK_FUNC_COORD_NATURAL;
        // meshes[0] texture, [1] nodal field of 3 fields, [2] function shader with UVs, [3] the
        // one without; faults pick meshes by these positions.
        meshes = {convert(tri), convert(scene.nodal(3)), convert(scene.func()), convert(no_uvs)};
        // Camera rows 48 and 30, columns 64 and 80, so the output planes are 48 × 80.
        cameras = {camera(), camera(test::testCamera(80, 30))};
        const RenderOptionsInput zero = test::zeroOptions();
        EXPECT_EQ(convertRenderOptions(arena, &zero, options), Error::None);
    }

    // Wraps the members in a RenderInputs view on each call, so any fault applied to a member is
    // seen; an absent output is passed as a null pointer.
    Error validate(ValidationScope scope, ValidationResult& r) const {
        const RenderInputs in{groups, cameras, meshes, &options, output ? &*output : nullptr};
        return validateRenderInputs(in, scope, r);
    }
    // For rows that only need the error.
    Error validate(ValidationScope scope) const {
        ValidationResult r;
        return validate(scope, r);
    }
};

struct Fault {
    const char* what;
    std::function<void(Inputs&)> apply;
    // The error under the Full scope.
    Error expected;
    Error structural = Error::None;  // what validation off still refuses
    bool removes = false;            // removes every mesh or camera
};

// Every check of the validation, in its order.
std::vector<Fault> orderedFaults() {
    // Pick a mesh by its position in Inputs.
    const auto texMesh = [](Inputs& in) -> MeshView& { return in.meshes[0]; };
    const auto nodalMesh = [](Inputs& in) -> MeshView& { return in.meshes[1]; };
    const auto funcMesh = [](Inputs& in) -> MeshView& { return in.meshes[2]; };
    return {
        {"group without workers", [](Inputs& in) { in.groups.workers = 0; }, Error::InvalidRenderGroupWorkers},
        {"full statistics with 2 raster workers",
         [](Inputs& in) {
             in.groups.workers = 4;
             in.options.raster_workers_per_job = 2;
             in.options.report_mode = ReportMode::Full;
         },
         Error::FullStatsRequiresSingleRasterWorker},
        {"total threads", [](Inputs& in) { in.options.total_threads = 0; }, Error::InvalidTotalThreads},
        {"batch size", [](Inputs& in) { in.options.frame_batch_size = 0; }, Error::InvalidFrameBatchSize},
        {"jobs in flight", [](Inputs& in) { in.options.geom_jobs_in_flight = 0; }, Error::InvalidGeomJobsInFlight},
        {"geometry workers", [](Inputs& in) { in.options.geom_workers_per_job = 0; }, Error::InvalidGeomWorkersPerJob},
        {"raster workers", [](Inputs& in) { in.options.raster_workers_per_job = 0; }, Error::InvalidRasterWorkersPerJob},
        {"tile min", [](Inputs& in) { in.options.tile_size_min = 0; }, Error::InvalidTileSizeMin},
        {"tile max", [](Inputs& in) { in.options.tile_size_max = 0; }, Error::InvalidTileSizeMax},
        {"tile range",
         [](Inputs& in) {
             in.options.tile_size_min = 10;
             in.options.tile_size_max = 5;
         },
         Error::InvalidTileSizeRange},
        {"tile override", [](Inputs& in) { in.options.tile_size_override = 300; }, Error::InvalidTileSizeOverride},
        {"global tile min", [](Inputs& in) { in.options.global_subpx_tile_size_min = 0; },
         Error::InvalidGlobalSubpxTileSizeMin},
        {"global tile max", [](Inputs& in) { in.options.global_subpx_tile_size_max = 0; },
         Error::InvalidGlobalSubpxTileSizeMax},
        {"global tile range", [](Inputs& in) { in.options.global_subpx_tile_size_max = 32; },
         Error::InvalidGlobalSubpxTileSizeRange},
        {"global tile override", [](Inputs& in) { in.options.global_subpx_tile_size_override = 63; },
         Error::InvalidGlobalSubpxTileSizeOverride},
        {"stripe min", [](Inputs& in) { in.options.global_subpx_stripe_size_min = 0; },
         Error::InvalidGlobalSubpxStripeSizeMin},
        {"stripe max", [](Inputs& in) { in.options.global_subpx_stripe_size_max = 0; },
         Error::InvalidGlobalSubpxStripeSizeMax},
        {"stripe range", [](Inputs& in) { in.options.global_subpx_stripe_size_max = 255; },
         Error::InvalidGlobalSubpxStripeSizeRange},
        {"stripe override", [](Inputs& in) { in.options.global_subpx_stripe_size_override = 4097; },
         Error::InvalidGlobalSubpxStripeSizeOverride},
        {"background", [](Inputs& in) { in.options.background_value = INFINITY; }, Error::InvalidBackgroundValue},
        {"save buffers", [](Inputs& in) { in.options.save_frame_buff_count = 0; }, Error::InvalidSaveFrameBuffCount},
        {"no save options", [](Inputs& in) { in.options.image_save_opts = {}; }, Error::InvalidImageSaveOpts},
        {"no full-statistics formats",
         [](Inputs& in) {
             in.options.report_mode = ReportMode::Full;
             in.options.full_stats_formats = {};
         },
         Error::InvalidFullStatsFormats},
        {"name pattern", [](Inputs& in) { in.options.output_name_format = "a/{frame}"; },
         Error::InvalidOutputNameFormat},
        {"no meshes", [](Inputs& in) { in.meshes.clear(); }, Error::NoMeshes, Error::None, true},

        {"no nodes",
         [=](Inputs& in) {
             MeshView& m = texMesh(in);
             // Structural scope skips the zero count, but the 4 UV rows no longer match 0 nodes,
             // hence InvalidUvDimensions there.
             m.node_count = 0;
             m.coords.shape[0] = 0;
             m.coords.len = 0;
         },
         Error::ZeroCoordinateCount, Error::InvalidUvDimensions},
        {"coordinate columns", [=](Inputs& in) { texMesh(in).coords.shape[1] = 2; },
         Error::InvalidCoordinateDimensions, Error::InvalidCoordinateDimensions},
        {"no elements",
         [=](Inputs& in) {
             MeshView& m = texMesh(in);
             m.element_count = 0;
             m.connectivity.shape[0] = 0;
             m.connectivity.len = 0;
         },
         Error::ZeroElementCount},
        {"connectivity columns", [=](Inputs& in) { texMesh(in).connectivity.shape[1] = 4; },
         Error::InvalidConnectivityDimensions, Error::InvalidConnectivityDimensions},
        {"displacement nodes",
         [](Inputs& in) {
             // The shape is {frames, nodes, components}: 2 × 3 × 3 = 18 values, matching len, so
             // only the 3 nodes against the mesh's 4 are wrong.
             MeshView& m = in.meshes[0];
             m.has_displacements = true;
             m.displacements.ndim = 3;
             m.displacements.shape = {2, 3, 3, 0};
             m.displacements.len = 18;
             m.displacements.data = in.scene.displacements;
         },
         Error::InvalidDisplacementDimensions, Error::InvalidDisplacementDimensions},
        {"distorting camera over Tri3Opt",
         [](Inputs& in) {
             // A Brown-Conrady camera over the Tri3Opt mesh in meshes[0].
             in.cameras[1].distortion = {};
             in.cameras[1].distortion.model = DistortionModel::BrownConrady;
         },
         Error::DistortionNotSuppedWithTri3Opt},
        {"texture channels", [=](Inputs& in) { texMesh(in).tex_f64.texels.shape[0] = 3; },
         Error::InvalidTextureDimensions, Error::InvalidTextureDimensions},
        {"texture UV rows", [=](Inputs& in) { texMesh(in).uvs.shape[0] = 0; }, Error::InvalidUvDimensions, Error::InvalidUvDimensions},
        {"table weights with bilinear filter",
         [=](Inputs& in) {
             // A bilinear filter with table weights is refused as a pair.
             texMesh(in).tex_sample = TexSample::Bilinear;
             texMesh(in).tex_sample_mode = TexSampleMode::TableLerp;
         },
         Error::InvalidTexSampleConfig},
        {"texture bit depth", [=](Inputs& in) { texMesh(in).bit_depth = {9, true}; }, Error::InvalidShaderBitDepth},
        {"texture bounds",
         [=](Inputs& in) {
             texMesh(in).scale_strategy = ScaleStrategy::DataToBounds;
             texMesh(in).scale_max = 1.5;
         },
         Error::InvalidScalingBounds},

        {"nodal field of 9 fields",
         [=](Inputs& in) {
             // The nodal field shape is {frames, nodes, fields}; index 2 is the field count.
             nodalMesh(in).nodal_field.shape[2] = 9;
         },
         Error::InvalidNodalFieldDimensions, Error::InvalidNodalFieldDimensions},
        {"nodal bit depth", [=](Inputs& in) { nodalMesh(in).bit_depth = {0, true}; }, Error::InvalidShaderBitDepth},
        {"nodal bounds",
         [=](Inputs& in) {
             nodalMesh(in).scale_strategy = ScaleStrategy::GivenBounds;
             // Given bounds with the minimum above the maximum.
             nodalMesh(in).scale_min = 2;
             nodalMesh(in).scale_max = 1;
         },
         Error::InvalidScalingBounds},

        {"function UV rows", [=](Inputs& in) { funcMesh(in).uvs.shape[0] = 5; }, Error::InvalidUvDimensions, Error::InvalidUvDimensions},
        {"function bit depth", [=](Inputs& in) { funcMesh(in).bit_depth = {17, true}; }, Error::InvalidShaderBitDepth},
        {"function bounds",
         [=](Inputs& in) {
             funcMesh(in).scale_strategy = ScaleStrategy::GivenBounds;
             // A NaN minimum fails the bounds check too.
             funcMesh(in).scale_min = kNaN;
         },
         Error::InvalidScalingBounds},
        {"function parameters", [=](Inputs& in) { funcMesh(in).func_params.scale_v = 0; },
         Error::InvalidFuncShaderParams},
        {"function shader on UVs without UVs", [](Inputs& in) { in.meshes[3].func_coord_mode = FuncCoordMode::Uv; },
         Error::MissingUvs},

        {"no cameras", [](Inputs& in) { in.cameras.clear(); }, Error::NoCameras, Error::None, true},
        {"zero pixels across", [](Inputs& in) { in.cameras[0].pixels_x = 0; }, Error::InvalidCameraPixels,
         Error::InvalidCameraPixels},
        {"zero pixels down", [](Inputs& in) { in.cameras[0].pixels_y = 0; }, Error::InvalidCameraPixels,
         Error::InvalidCameraPixels},
        {"more pixels than 16 bits count", [](Inputs& in) { in.cameras[0].pixels_y = 65536; },
         Error::InvalidCameraPixels, Error::InvalidCameraPixels},
        {"pixel size", [](Inputs& in) { in.cameras[0].pixel_size_y = -1e-6; }, Error::InvalidCameraPixelSize},
        {"focal length", [](Inputs& in) { in.cameras[0].focal_length = kNaN; }, Error::InvalidCameraFocalLength},
        {"sub-sampling", [](Inputs& in) { in.cameras[0].sub_sample = 0; }, Error::InvalidCameraSubSample},
        {"region of interest at the camera", [](Inputs& in) { in.cameras[0].roi_cent = {0, 0, 1 - 1e-7}; },
         Error::InvalidCameraRoi},
        {"rotation", [](Inputs& in) { in.cameras[0].rot[4] = 0.9; }, Error::InvalidCameraRotation},
        {"polynomial model without a map",  // leaves points alone, so Tri3Opt passes
         [](Inputs& in) {
             in.cameras[0].distortion = {};
             in.cameras[0].distortion.model = DistortionModel::BrownConradyExtPolynomial;
         },
         Error::InvalidCameraDistortion},
        {"point-spread function",
         [](Inputs& in) {
             in.cameras[0].psf.kind = PsfType::Gaussian;
             in.cameras[0].psf.gauss = {0.5, -1, 0};
         },
         Error::InvalidCameraPsf},
        {"global tile not a multiple of the sub-sampling",
         [](Inputs& in) {
             // In GlobalSubpxFull mode the global tile size must be a multiple of each camera's
             // sub-sampling, and 3 is chosen not to divide it.
             in.options.buffer_mode = BufferMode::GlobalSubpxFull;
             in.cameras[0].sub_sample = 3;
         },
         Error::GlobalSubpxTileSizeNotAligned},
        {"stripe not a multiple of the sub-sampling",
         [](Inputs& in) {
             in.options.buffer_mode = BufferMode::GlobalSubpxStripe;
             // 258 = 4 × 64 + 2, so it is not a multiple of camera 1's 4 sub-samples.
             in.options.global_subpx_stripe_size_override = 258;
             in.cameras[1].sub_sample = 4;
         },
         Error::GlobalSubpxStripeSizeNotAligned},

        {"two fields in one-channel images",
         [=](Inputs& in) {
             // 2 frames × 4 nodes × 2 fields = 16 values keeps len consistent, so only the field
             // count fails against the default image mode.
             nodalMesh(in).nodal_field.shape[2] = 2;
             nodalMesh(in).nodal_field.len = 2 * 4 * 2;
         },
         Error::UnsuppedImageModeFieldCount},
        {"output array with file output only", [](Inputs& in) { in.output = OutputArray{}; },
         Error::InvalidOutputBuff, Error::InvalidOutputBuff},
    };
}

// Result dims are cameras, frames, channels, rows, columns: 2 cameras, 2 frames, 1 channel, and
// rows max(48, 30) = 48 by columns max(64, 80) = 80.
TEST(Validation, ValidInputsPass) {
    const Inputs in;
    ValidationResult r;
    ASSERT_EQ(in.validate(ValidationScope::Full, r), Error::None);
    EXPECT_EQ(r.n_frames, 2u);  // the nodal field's frames
    EXPECT_EQ(r.n_fields, 3);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(dimsArray(r.dims), (std::array<std::uint64_t, 5>{2, 2, 1, 48, 80}));
}

// Fault k together with every later fault must fail with fault k's error.
// Faults that remove all meshes or cameras join only from their own turn on
// (last, after the faults that change meshes and cameras).
TEST(Validation, EveryCheckInOrder) {
    const std::vector<Fault> faults = orderedFaults();
    for (std::size_t k = 0; k < faults.size(); ++k) {
        Inputs in;
        // Applies faults from the last down to k, so fault k goes on last and wins where two
        // faults set the same member, as fault 0's zero workers override fault 1's 4.
        for (std::size_t j = faults.size(); j-- > k;)
            if (j == k || !faults[j].removes) faults[j].apply(in);
        // Validation stops at the first failing check, so with every later fault also present the
        // result must still be fault k's.
        EXPECT_EQ(in.validate(ValidationScope::Full), faults[k].expected) << "first fault: " << faults[k].what;
    }
}

// Applies each fault alone. Full must give the row's error; Structural must give only what a
// structural check refuses, and None for the rest.
TEST(Validation, ChecksThatGuardMemoryRunWithValidationOff) {
    for (const Fault& f : orderedFaults()) {
        Inputs in;
        f.apply(in);
        EXPECT_EQ(in.validate(ValidationScope::Full), f.expected) << f.what;
        EXPECT_EQ(in.validate(ValidationScope::Structural), f.structural) << f.what;
    }
    // Displacements, nodal fields and UVs must match the node count, and a
    // nodal field needs a frame, in either scope.
    const std::function<void(MeshView&)> mismatches[] = {
        [](MeshView& m) { m.nodal_field.shape[1] = 5; },
        [](MeshView& m) { m.nodal_field.shape[0] = 0; },
        [](MeshView& m) { m.nodal_field.shape[2] = 0; },
    };
    for (const auto& change : mismatches) {
        Inputs in;
        // meshes[1] is the nodal mesh of 4 nodes and 2 frames of 3 fields; each change breaks one
        // of those counts.
        change(in.meshes[1]);
        EXPECT_EQ(in.validate(ValidationScope::Structural), Error::InvalidNodalFieldDimensions);
    }
    Inputs comps;
    // The function mesh is rebuilt with displacements; 2 frames × 4 nodes × 2 components = 16
    // values keeps len consistent, so only the component count is wrong.
    comps.meshes[2] = convert(comps.scene.withDisplacements(comps.scene.func()));
    comps.meshes[2].displacements.shape[2] = 2;
    comps.meshes[2].displacements.len = 16;
    EXPECT_EQ(comps.validate(ValidationScope::Structural), Error::InvalidDisplacementDimensions);
}

// in and out are reused across rows, each resetting strategy, dims and presence; len 2 × 2 × 48 ×
// 80 = 15360 fits the matching shape.
TEST(Validation, OutputArrayMustMatchTheCall) {
    Inputs in;
    OutputArray out;
    out.dims = {2, 2, 1, 48, 80};
    out.len = 2 * 2 * 48 * 80;
    struct Row {
        SaveStrategy strategy;
        bool present;
        std::array<std::uint64_t, 5> dims;
        Error full, structural;
    };
    // Array strategies need an array (Full reports InvalidOutputBuff, Structural NullPointer).
    // Files and None must not get one under Full, but Structural accepts one of matching shape. A
    // shape that does not match is refused in both scopes.
    const Row rows[] = {
        {SaveStrategy::Array, true, {2, 2, 1, 48, 80}, Error::None, Error::None},
        {SaveStrategy::FilesAndArray, true, {2, 2, 1, 48, 80}, Error::None, Error::None},
        {SaveStrategy::Array, false, {}, Error::InvalidOutputBuff, Error::NullPointer},
        {SaveStrategy::FilesAndArray, false, {}, Error::InvalidOutputBuff, Error::NullPointer},
        {SaveStrategy::Files, true, {2, 2, 1, 48, 80}, Error::InvalidOutputBuff, Error::None},
        {SaveStrategy::None, true, {2, 2, 1, 48, 80}, Error::InvalidOutputBuff, Error::None},
        {SaveStrategy::None, false, {}, Error::None, Error::None},
        {SaveStrategy::Array, true, {2, 2, 1, 48, 64}, Error::InvalidOutputBuff, Error::InvalidOutputBuff},
        {SaveStrategy::Array, true, {2, 2, 3, 48, 80}, Error::InvalidOutputBuff, Error::InvalidOutputBuff},
        {SaveStrategy::Files, true, {1, 2, 1, 48, 80}, Error::InvalidOutputBuff, Error::InvalidOutputBuff},
    };
    for (const Row& r : rows) {
        in.options.save_strategy = r.strategy;
        out.dims = r.dims;
        in.output = r.present ? std::optional(out) : std::nullopt;
        EXPECT_EQ(in.validate(ValidationScope::Full), r.full) << static_cast<int>(r.strategy);
        EXPECT_EQ(in.validate(ValidationScope::Structural), r.structural) << static_cast<int>(r.strategy);
    }
    // Validation off with an output array and a field count the image mode
    // cannot show: the array cannot match any frame.
    in.meshes[1].nodal_field.shape[2] = 2;
    in.output = out;
    EXPECT_EQ(in.validate(ValidationScope::Structural), Error::UnsuppedImageModeFieldCount);
    in.output.reset();
    EXPECT_EQ(in.validate(ValidationScope::Structural), Error::None);
}

// Each row sets meshes and an image mode on cameras of 640 × 480 and 800 × 400, so dims are 2
// cameras, the frames, the channels, 480 rows (max of 480 and 400) and 800 columns (max of 640 and
// 800).
TEST(Validation, ResultSize) {
    const test::QuadScene s;
    struct Row {
        const char* what;
        std::vector<MeshInput> meshes;
        ImageMode mode;
        Error error;
        std::uint64_t frames, fields, channels;
    };
    // Frames are the largest count over the meshes, and a mesh with displacements counts its
    // displacement frames even over its nodal frames: 5 nodal with 3 displacement frames gives 3.
    // Fields are the largest per mesh, an RGB texture giving 3. Channels are 1, 3, or one per
    // field depending on the image mode.
    const std::vector<Row> rows = {
        {"4 and 9 displacement frames",
         {s.withDisplacements(s.texture(), 4), s.withDisplacements(s.texture(), 9)}, ImageMode::OneChannel,
         Error::None, 9, 1, 1},
        {"a texture without displacements", {s.texture()}, ImageMode::OneChannel, Error::None, 1, 1, 1},
        {"5 nodal frames beside 2 displacement frames", {s.nodal(1, 5), s.withDisplacements(s.texture(), 2)},
         ImageMode::OneChannel, Error::None, 5, 1, 1},
        {"a nodal mesh counts its own displacement frames", {s.withDisplacements(s.nodal(1, 5), 3)},
         ImageMode::OneChannel, Error::None, 3, 1, 1},
        {"RGB texture in one channel", {s.texture(true)}, ImageMode::OneChannel, Error::None, 1, 3, 1},
        {"one field in three channels", {s.func()}, ImageMode::ThreeChannels, Error::None, 1, 1, 3},
        {"2 fields in three channels", {s.nodal(2)}, ImageMode::ThreeChannels, Error::UnsuppedImageModeFieldCount,
         0, 0, 0},
        {"2 fields, a channel per field", {s.nodal(2)}, ImageMode::PerField, Error::None, 2, 2, 2},
        {"RGB function and 1-field texture per field", {s.func(true), s.texture()}, ImageMode::PerField,
         Error::None, 1, 3, 3},
    };
    for (const Row& r : rows) {
        Inputs in;
        // Cleared so only the row's meshes count.
        in.meshes.clear();
        for (const MeshInput& m : r.meshes) in.meshes.push_back(convert(m));
        in.cameras = {camera(test::testCamera(640, 480)), camera(test::testCamera(800, 400))};
        in.options.image_mode = r.mode;
        ValidationResult res;
        ASSERT_EQ(in.validate(ValidationScope::Full, res), r.error) << r.what;
        // Rows expected to fail have no sizes to check.
        if (failed(r.error)) continue;
        EXPECT_EQ(res.n_frames, r.frames) << r.what;
        EXPECT_EQ(res.n_fields, r.fields) << r.what;
        EXPECT_EQ(res.channels, r.channels) << r.what;
        EXPECT_EQ(dimsArray(res.dims), (std::array<std::uint64_t, 5>{2, r.frames, r.channels, 480, 800})) << r.what;
    }
    // Without validation a call without meshes still counts 1 frame and 1 field.
    Inputs none;
    none.meshes.clear();
    ValidationResult res;
    // Structural scope accepts a call with no meshes and still reports sizes.
    ASSERT_EQ(none.validate(ValidationScope::Structural, res), Error::None);
    EXPECT_EQ(res.n_frames, 1u);
    EXPECT_EQ(res.n_fields, 1);
}

// Full statistics with 2 raster workers fail for 2 groups of 4 workers but pass for 8 groups of 1
// worker, and 1 group of 8 workers passes once raster workers per job is 1.
TEST(Validation, FullStatisticsNeedOneRasterWorkerPerView) {
    Inputs in;
    in.options.report_mode = ReportMode::Full;
    in.options.raster_workers_per_job = 2;
    in.groups = {2, 4};
    EXPECT_EQ(in.validate(ValidationScope::Full), Error::FullStatsRequiresSingleRasterWorker);
    in.groups = {8, 1};
    EXPECT_EQ(in.validate(ValidationScope::Full), Error::None);
    in.groups = {1, 8};
    in.options.raster_workers_per_job = 1;
    EXPECT_EQ(in.validate(ValidationScope::Full), Error::None);
}

// Rows give the model, whether its polynomial block has an inverse map, and whether the
// coefficients are all zero. The Tri3Opt mesh stays in meshes[0], so camera 1's distortion is
// checked against it. d is reset each row because Inputs is shared across rows.
TEST(Validation, Tri3OptNeedsCamerasThatDoNotDistort) {
    Inputs in;
    struct Row {
        DistortionModel model;
        bool maps, zero;
        Error expected;
    };
    const Row rows[] = {
        {DistortionModel::None, false, true, Error::None},
        {DistortionModel::BrownConrady, false, true, Error::DistortionNotSuppedWithTri3Opt},
        {DistortionModel::Polynomial, true, true, Error::DistortionNotSuppedWithTri3Opt},
        {DistortionModel::BrownConradyPolynomial, false, true, Error::None},
        {DistortionModel::BrownConradyExtPolynomial, false, true, Error::None},
        {DistortionModel::BrownConradyExtPolynomial, true, true, Error::DistortionNotSuppedWithTri3Opt},
        {DistortionModel::BrownConradyPolynomial, false, false, Error::DistortionNotSuppedWithTri3Opt},
    };
    for (const Row& r : rows) {
        DistortionParams& d = in.cameras[1].distortion;
        d = {};
        d.model = r.model;
        // polynomialBlock can return null; only models that have a block get the map flag.
        if (PolynomialBlock* p = polynomialBlock(d)) p->poly_has_inv = r.maps;
        // A non-zero p2 makes the Brown-Conrady part move points, which the last row shows Tri3Opt
        // refuses.
        if (!r.zero) d.bc_poly.radial.p2 = 1e-3;
        const Error e = in.validate(ValidationScope::Full);
        // Without maps a Brown-Conrady and polynomial model of zero
        // coefficients leaves points alone and passes the Tri3Opt check; the
        // camera's own check then refuses the missing map.
        if (r.expected == Error::None && r.model != DistortionModel::None)
            EXPECT_EQ(e, Error::InvalidCameraDistortion) << static_cast<int>(r.model);
        else
            EXPECT_EQ(e, r.expected) << static_cast<int>(r.model);
    }
}

// Each row changes camera 0 only. 65535 pixels each way and a centre 1e-5 from the camera still
// pass. A diagonal entry of 1.004 is tolerated, while rows 0.1 off orthogonal or a reflection are
// not.
TEST(Validation, CameraValueRanges) {
    struct Row {
        const char* what;
        std::function<void(Camera&)> change;
        Error expected;
    };
    const std::vector<Row> rows = {
        {"largest pixel count", [](Camera& c) { c.pixels_x = c.pixels_y = 65535; }, Error::None},
        {"zero pixel size", [](Camera& c) { c.pixel_size_x = 0; }, Error::InvalidCameraPixelSize},
        {"infinite focal length", [](Camera& c) { c.focal_length = INFINITY; }, Error::InvalidCameraFocalLength},
        {"infinite position", [](Camera& c) { c.pos[0] = -INFINITY; }, Error::InvalidCameraRoi},
        {"centre 1e-5 from the camera", [](Camera& c) { c.roi_cent = {0, 0, 1 - 1e-5}; }, Error::None},
        {"rotation with a NaN", [](Camera& c) { c.rot[8] = kNaN; }, Error::InvalidCameraRotation},
        {"reflection", [](Camera& c) { c.rot[8] = -1; }, Error::InvalidCameraRotation},
        {"rows not orthogonal", [](Camera& c) { c.rot = {1, 0, 0, 0.1, 0.995, 0, 0, 0, 1}; }, Error::InvalidCameraRotation},
        {"slightly off rotation", [](Camera& c) { c.rot[0] = 1.004; }, Error::None},
        {"anisotropic angle NaN",
         [](Camera& c) {
             c.psf.kind = PsfType::AnisotropicGaussian;
             c.psf.aniso = {1, 2, kNaN, 3, 0};
         },
         Error::InvalidCameraPsf},
        {"anisotropic kernel", [](Camera& c) {
             c.psf.kind = PsfType::AnisotropicGaussian;
             c.psf.aniso = {1, 2, 0.3, 0, 1};
         }, Error::None},
        {"polynomial map with a NaN beyond its order",
         [](Camera& c) {
             c.distortion = {};
             c.distortion.model = DistortionModel::Polynomial;
             c.distortion.poly.poly_has_forward = 1;
             c.distortion.poly.poly_forward.order = 1;
             // At order 1 the NaN at v[3] is not read, so the map passes; at order 2 below, u[5]
             // is read and refused.
             c.distortion.poly.poly_forward.v[3] = kNaN;
         },
         Error::None},
        {"polynomial map with a NaN within its order",
         [](Camera& c) {
             c.distortion = {};
             c.distortion.model = DistortionModel::Polynomial;
             c.distortion.poly.poly_has_inv = 1;
             c.distortion.poly.poly_inv.order = 2;
             c.distortion.poly.poly_inv.u[5] = kNaN;
         },
         Error::InvalidCameraDistortion},
    };
    for (const Row& r : rows) {
        Inputs in;
        in.meshes.erase(in.meshes.begin());  // no Tri3Opt mesh
        r.change(in.cameras[0]);
        EXPECT_EQ(in.validate(ValidationScope::Full), r.expected) << r.what;
    }
}

// checkFuncShaderParams takes the builtin number and its parameters. Tag 0x11 passes for builtin 1
// while tag 2 does not, and builtin 9 is refused whatever its values.
TEST(Validation, FunctionShaderParameters) {
    struct Row {
        const char* what;
        std::uint8_t builtin;
        std::function<void(FuncShaderParams&)> change;
        Error expected;
    };
    // Builds a change that sets the tag to builtin b and lets fill write that builtin's parameter
    // set.
    const auto set = [](std::uint8_t b, auto fill) {
        return [=](FuncShaderParams& p) {
            p.tag = b;
            fill(p.set);
        };
    };
    const std::vector<Row> rows = {
        {"defaults", 0, [](FuncShaderParams&) {}, Error::None},
        {"tag of another builtin", 1, [](FuncShaderParams& p) { p.tag = 2; }, Error::InvalidFuncShaderParams},
        {"tag in the low bits", 1, [](FuncShaderParams& p) { p.tag = 0x11; }, Error::None},
        {"infinite gain", 0, [](FuncShaderParams& p) { p.gain = INFINITY; }, Error::InvalidFuncShaderParams},
        {"zero scale", 0, [](FuncShaderParams& p) { p.scale_u = 0; }, Error::InvalidFuncShaderParams},
        {"quadratic last value", 2, set(2, [](FuncParamSet& s) { s.quadratic = {}; s.quadratic.b.cvv = kNaN; }),
         Error::InvalidFuncShaderParams},
        {"sine last value", 4, set(4, [](FuncParamSet& s) { s.sine = {}; s.sine.amp_b = kNaN; }),
         Error::InvalidFuncShaderParams},
        {"checker fixed colour", 5,
         set(5, [](FuncParamSet& s) { s.checker = {0, 1, {0, 0, 0}, {1, 1, kNaN}}; }), Error::InvalidFuncShaderParams},
        {"zero cells", 6, set(6, [](FuncParamSet& s) { s.soft_cells.cells = 0; }), Error::InvalidFuncShaderParams},
        {"cells", 6, set(6, [](FuncParamSet& s) { s.soft_cells.cells = 0.5; }), Error::None},
        {"normal ramp", 7, set(7, [](FuncParamSet& s) { s.normal_ramp = {}; s.normal_ramp.b.cw = INFINITY; }),
         Error::InvalidFuncShaderParams},
        {"zero period", 8, set(8, [](FuncParamSet& s) { s.cos_grid = {0, 1, 1, 0, 0, 0}; }),
         Error::InvalidFuncShaderParams},
        {"cosine grid", 8, set(8, [](FuncParamSet& s) { s.cos_grid = {0, 1, 1, -2, 0, 0}; }), Error::None},
        {"builtin 9", 9, [](FuncShaderParams& p) { p.tag = 9; }, Error::InvalidFuncShaderParams},
    };
    for (const Row& r : rows) {
        // Every row starts from a tag equal to the builtin and zeroed linear parameters, then
        // applies its change.
        FuncShaderParams p;
        p.tag = r.builtin;
        p.set.linear = {};
        r.change(p);
        EXPECT_EQ(checkFuncShaderParams(r.builtin, p), r.expected) << r.what;
    }
}

// checkMeshData checks connectivity indices against the node count in both scopes first; then, in
// Full only, it checks repeated indices within an element and after them non-finite coordinates.
// {1, 1, 2, 9} shows the range check runs before the repeat check even though the repeat comes
// earlier, and {0, 0, 2, 3} with a NaN coordinate reports the repeat.
TEST(MeshDataChecks, IndicesFirstThenValues) {
    const test::QuadScene s;
    struct Row {
        const char* what;
        std::vector<std::uint64_t> connectivity;
        std::function<void(MeshView&, std::vector<double>&)> change;
        Error full, structural;
    };
    const auto none = [](MeshView&, std::vector<double>&) {};
    const std::vector<Row> rows = {
        {"valid", {0, 1, 2, 3}, none, Error::None, Error::None},
        {"index equal to the node count", {0, 1, 4, 3}, none, Error::InvalidConnectivityIndex,
         Error::InvalidConnectivityIndex},
        {"index past a repeat", {1, 1, 2, 9}, none, Error::InvalidConnectivityIndex, Error::InvalidConnectivityIndex},
        {"repeated node", {0, 1, 1, 3}, none, Error::DegenerateElementIndices, Error::None},
        {"non-finite coordinate", {0, 1, 2, 3}, [](MeshView& m, std::vector<double>& v) {
             v[5] = kNaN;
             m.coords.data = v.data();
         }, Error::NonFiniteCoordinates, Error::None},
        {"degenerate before non-finite", {0, 0, 2, 3}, [](MeshView& m, std::vector<double>& v) {
             v[5] = kNaN;
             m.coords.data = v.data();
         }, Error::DegenerateElementIndices, Error::None},
    };
    for (const Row& r : rows) {
        MeshView m = convert(s.texture());
        // One quad of 4 indices per row.
        m.connectivity.data = r.connectivity.data();
        // The quad's 4 nodes × 3 coordinates; index 5 is node 1's third coordinate.
        std::vector<double> coords(s.coords, s.coords + 12);
        r.change(m, coords);
        const MeshView meshes[] = {m};
        EXPECT_EQ(checkMeshData(meshes, ValidationScope::Full), r.full) << r.what;
        EXPECT_EQ(checkMeshData(meshes, ValidationScope::Structural), r.structural) << r.what;
    }
}

// Poisons one value with -infinity per row and restores it afterwards, since the scene is shared
// across rows. The tested mesh sits second, behind a valid nodal mesh, so the scan must reach it.
// Structural scope accepts every row.
TEST(MeshDataChecks, ShaderDataMustBeFinite) {
    test::QuadScene s;
    struct Row {
        const char* what;
        MeshInput in;
        double* poison;
        Error expected;
    };
    s.uvs[7] = 0;
    MeshInput tex_u8 = s.texture();
    tex_u8.texture_storage = MAVOK_TEXTURE_U8;
    MeshInput func_no_uvs = s.func();
    func_no_uvs.uv_rows = 0;
    // nodal(3) holds 2 frames of 4 nodes × 3 fields = 24 values, so field[23] lies in the second
    // frame. With nodal(3, 1) only the first 12 belong to the mesh, so the poison goes unread, and
    // a function shader without UVs does not read uvs.
    const std::vector<Row> rows = {
        {"f64 texel", s.texture(true), &s.tex_f64[17], Error::NonFiniteTexels},
        {"UV of an f64 texture", s.texture(), &s.uvs[7], Error::NonFiniteUvs},
        {"UV of a u8 texture", tex_u8, &s.uvs[7], Error::NonFiniteUvs},
        {"UV of a function shader", s.func(), &s.uvs[7], Error::NonFiniteUvs},
        {"function shader without UVs", func_no_uvs, &s.uvs[7], Error::None},
        {"nodal value", s.nodal(3), &s.field[23], Error::NonFiniteNodalFields},
        {"nodal value of the second frame only", s.nodal(3, 1), &s.field[23], Error::None},
        {"displacement", s.withDisplacements(s.texture()), &s.displacements[23], Error::NonFiniteDisplacements},
    };
    for (const Row& r : rows) {
        const double saved = *r.poison;
        *r.poison = -INFINITY;
        // Converted after poisoning, so each row sees its own poisoned value.
        const MeshView meshes[] = {convert(s.nodal(1, 1)), convert(r.in)};
        EXPECT_EQ(checkMeshData(meshes, ValidationScope::Full), r.expected) << r.what;
        EXPECT_EQ(checkMeshData(meshes, ValidationScope::Structural), Error::None) << r.what;
        *r.poison = saved;
    }
}

}  // namespace
}  // namespace mavok
