/*
 * Exercises renderExport, which takes caller arrays of mesh and camera records, an options record,
 * an optional output directory and an optional output buffer. It converts them, splits the threads
 * into render groups, validates by the options' validate-input mode and then hands a single
 * RenderCall to a run callable. RunProbe plays that callable and copies out what it received. Call
 * holds a valid set of records, so each test alters one field and invokes it. Outcomes are read
 * from the return code (0 success, 1 failure), the text mavokGetLastError returns, how often the
 * run was reached, and CountingResource's live block count after the call.
 */
#include "api/render_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/fixtures.h"

namespace mavok {
namespace {

// Copies the last error text into a 512-byte buffer; tests compare it to an error name such as
// "NullPointer", or to "" after a successful call.
std::string lastError() {
    char buf[512];
    mavokGetLastError(buf, sizeof buf);
    return buf;
}

// Stands in for the run: records what it was handed and returns `result`.
struct RunProbe {
    // Returned by every invocation, so a row can make the run itself fail after conversion and
    // validation have passed.
    Error result = Error::None;
    // Stays 0 when renderExport refuses the inputs before the run, which is how the tests show a
    // failure stopped early.
    int calls = 0;
    RenderGroupPlan groups;
    // One entry per worker pool in the call, holding that pool's worker count.
    std::vector<std::uint64_t> pool_workers;
    std::uint64_t n_cameras = 0, n_meshes = 0, n_frames = 0;
    std::uint8_t n_fields = 0;
    std::optional<std::string> output_dir;
    std::optional<OutputArray> output;
    RenderOptions options;
    std::int64_t start = 0;

    // Copies values out of the call instead of keeping it, so assertions made after renderExport
    // returns read only the probe's own members.
    Error operator()(const RenderCall& c) noexcept {
        ++calls;
        groups = c.groups;
        pool_workers.clear();
        for (const WorkerPool& p : c.pools) pool_workers.push_back(p.workers());
        n_cameras = c.cameras.size();
        n_meshes = c.meshes.size();
        n_frames = c.n_frames;
        n_fields = c.n_fields;
        // A null directory becomes nullopt rather than an empty string, so tests can tell "no
        // directory" apart from any directory given.
        output_dir = c.output_dir ? std::optional(std::string(*c.output_dir)) : std::nullopt;
        output = c.output ? std::optional(*c.output) : std::nullopt;
        options = c.options;
        start = c.start_stamp_ns;
        return result;
    }
};

// One call's caller records: a textured quad and a nodal-field quad with 3
// frames, two cameras, default options.
struct Call {
    // Owns the arrays the mesh records point into; it is declared before meshes because members
    // are built in declaration order and the initializer below reads it.
    test::QuadScene scene;
    // HandsTheConvertedCallToTheRun shows this pair yields 3 frames of 1 field.
    std::vector<MeshInput> meshes{scene.texture(), scene.nodal(1, 3)};
    // The output shape takes the largest rows and columns over the cameras: the 64-across, 48-down
    // default beside 32 across and 60 down gives blocks of 60 rows by 64 columns.
    std::vector<CameraInput> cameras{test::testCamera(), test::testCamera(32, 60)};
    // Leaves validation off: the NoMeshes and NaN-background rows below switch it on to fail, and
    // a call without meshes passes in NullArraysAndRecords.
    RenderOptionsInput options = test::zeroOptions();
    const char* output_dir = nullptr;
    // Left empty, the call passes a null output descriptor.
    std::optional<OutputBufferDesc> output;
    RunProbe run;
    // Counts blocks allocated through it; tests expect none alive once renderExport returns, on
    // success and on failure alike.
    test::CountingResource memory;

    // Passes the vectors' data and sizes as C-style arrays and an absent output as nullptr,
    // together with this call's probe and memory resource.
    int operator()() {
        return renderExport(meshes.data(), meshes.size(), cameras.data(), cameras.size(), &options, output_dir,
                            output ? &*output : nullptr, run, memory);
    }
};

// Each row gives threads and cameras and the expected group count and workers per group. In every
// row count × workers equals the threads (1 × 1 for zero threads), and the count is the largest
// divisor of the threads not above the cameras, at least 1. For example, 8 threads over 5 cameras
// gives 4 groups of 2, and 7 threads over 4 cameras gives 1 group of 7, since no divisor of 7
// other than 1 is at most 4.
TEST(RenderGroups, ThreadsAreSharedOutAmongCameras) {
    struct Row {
        std::uint16_t threads;
        std::uint64_t cameras;
        std::uint64_t groups;
        std::uint16_t workers;
    };
    const Row rows[] = {
        {8, 3, 2, 4}, {8, 12, 8, 1}, {8, 8, 8, 1}, {8, 5, 4, 2}, {6, 4, 3, 2},
        {7, 4, 1, 7}, {16, 1, 1, 16}, {16, 0, 1, 16}, {0, 5, 1, 1}, {12, 9, 6, 2},
    };
    for (const Row& r : rows) {
        const RenderGroupPlan p = planRenderGroups(r.threads, r.cameras);
        EXPECT_EQ(p.count, r.groups) << r.threads << " threads, " << r.cameras << " cameras";
        EXPECT_EQ(p.workers, r.workers) << r.threads << " threads, " << r.cameras << " cameras";
    }
    // Through the export: 8 threads over 3 cameras.
    Call call;
    // With the extra camera below there are 3 cameras, matching the {8, 3, 2, 4} row: the run must
    // get that plan and one pool of 4 workers per group.
    call.options.total_threads = 8;
    call.cameras.push_back(test::testCamera());
    ASSERT_EQ(call(), 0) << lastError();
    EXPECT_EQ(call.run.groups.count, 2u);
    EXPECT_EQ(call.run.groups.workers, 4);
    EXPECT_EQ(call.run.pool_workers, (std::vector<std::uint64_t>{4, 4}));
}

// Drives a successful call with every output path set. It checks each converted value the run
// receives, that no memory stays allocated, and how the output array is cut into per-camera,
// per-frame blocks.
TEST(RenderExport, HandsTheConvertedCallToTheRun) {
    Call call;
    call.options.image_mode = MAVOK_IMAGE_PER_FIELD;
    call.options.save_strategy = MAVOK_SAVE_FILES_AND_ARRAY;
    call.options.validate_input_mode = MAVOK_VALIDATE_RENDER;
    call.output_dir = "out/dir";
    // 2 cameras × 3 frames × 1 channel × 60 rows × 64 columns = 23040 doubles, the shape these
    // cameras and meshes need.
    std::vector<double> data(2 * 3 * 1 * 60 * 64);
    call.output = OutputBufferDesc{data.data(), {2, 3, 1, 60, 64}};
    mavokGetLastError(nullptr, 0);
    ASSERT_EQ(call(), 0) << lastError();
    EXPECT_EQ(lastError(), "");
    ASSERT_EQ(call.run.calls, 1);
    EXPECT_EQ(call.run.n_meshes, 2u);
    EXPECT_EQ(call.run.n_cameras, 2u);
    EXPECT_EQ(call.run.n_frames, 3u);
    EXPECT_EQ(call.run.n_fields, 1);
    EXPECT_EQ(call.run.output_dir, "out/dir");
    ASSERT_TRUE(call.run.output);
    EXPECT_EQ(call.run.output->data, data.data());
    EXPECT_EQ(call.run.output->len, data.size());
    EXPECT_EQ(call.run.options.image_mode, ImageMode::PerField);
    // Only checks that renderExport handed the run a start stamp, not its value.
    EXPECT_NE(call.run.start, 0);
    EXPECT_EQ(call.memory.live_blocks, 0);

    // The block of camera 1, frame 2 starts after 5 blocks of 60 x 64.
    const NdArray block = call.run.output->block(1, 2);
    EXPECT_EQ(block.data, data.data() + 5 * 60 * 64);
    EXPECT_EQ(block.ndim, 3u);
    EXPECT_EQ(block.shape[1], 60u);

    // With defaults neither a directory nor an array is given, and the run must see both as
    // absent.
    Call no_dir;
    ASSERT_EQ(no_dir(), 0);
    EXPECT_FALSE(no_dir.run.output_dir);
    EXPECT_FALSE(no_dir.run.output);
}

// Each row breaks one input. The call must return 1, leave the row's error name and free every
// block it took, and it may reach the run only when the failure comes from the run itself.
TEST(RenderExport, EveryFailureLeavesItsNameAndReleasesTheCall) {
    struct Row {
        const char* what;
        std::function<void(Call&)> change;
        const char* error;
        // True only where the run returns the error, so the probe counts one call.
        bool reaches_run = false;
    };
    const std::vector<Row> rows = {
        {"bad mesh in second place", [](Call& c) { c.meshes[1].element_type = 3; }, "InvalidMeshType"},
        {"no meshes",
         [](Call& c) {
             // An empty mesh list fails only with validation on; with validation off the call goes
             // through with one frame of one field.
             c.meshes.clear();
             c.options.validate_input_mode = MAVOK_VALIDATE_RENDER;
         },
         "NoMeshes"},
        {"bad camera", [](Call& c) { c.cameras[1].psf_type = 3; }, "InvalidPsfType"},
        {"bad options", [](Call& c) { c.options.hull_mode = 5; }, "InvalidHullMode"},
        {"output array without data",
         [](Call& c) { c.output = OutputBufferDesc{nullptr, {1, 1, 1, 2, 4}}; }, "NullPointer"},
        {"output array of overflowing size",
         [](Call& c) {
             // A non-null pointer gets past the null check, and 2^31 × 2^31 × 2^31 = 2^93 elements
             // overflow a 64-bit count. It is static so the pointer outlives the lambda.
             static double d;
             c.output = OutputBufferDesc{&d, {1u << 31, 1u << 31, 1u << 31, 1, 1}};
         },
         "OutOfMemory"},
        {"validation", [](Call& c) {
             // A NaN background is a value check, so validation must be on for it to fail.
             c.options.validate_input_mode = MAVOK_VALIDATE_RENDER;
             c.options.background_value = NAN;
         }, "InvalidBackgroundValue"},
        {"the run", [](Call& c) { c.run.result = Error::AccessDenied; }, "AccessDenied", true},
    };
    for (const Row& r : rows) {
        Call call;
        r.change(call);
        EXPECT_EQ(call(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
        EXPECT_EQ(call.run.calls, r.reaches_run ? 1 : 0) << r.what;
        EXPECT_EQ(call.memory.live_blocks, 0) << r.what;
        // A successful call afterwards clears the text.
        Call ok;
        ASSERT_EQ(ok(), 0);
        EXPECT_EQ(lastError(), "");
    }
}

// renderExport is called directly, without a memory resource, to pass null arrays and a null
// options record.
TEST(RenderExport, NullArraysAndRecords) {
    Call call;
    // A null mesh array with a nonzero count is refused.
    EXPECT_EQ(renderExport(nullptr, 2, call.cameras.data(), 2, &call.options, nullptr, nullptr, call.run), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    EXPECT_EQ(renderExport(call.meshes.data(), 2, call.cameras.data(), 2, nullptr, nullptr, nullptr, call.run), 1);
    EXPECT_EQ(lastError(), "NullPointer");

    // Cameras are converted after the meshes and before the options.
    RenderOptionsInput bad = call.options;
    bad.render_mode = 9;
    EXPECT_EQ(renderExport(call.meshes.data(), 2, nullptr, 1, &bad, nullptr, nullptr, call.run), 1);
    EXPECT_EQ(lastError(), "NullPointer");
    call.meshes[0].shader_tag = 9;
    EXPECT_EQ(renderExport(call.meshes.data(), 2, nullptr, 1, &bad, nullptr, nullptr, call.run), 1);
    EXPECT_EQ(lastError(), "InvalidShaderTag");
    // None of the refused calls reached the run.
    EXPECT_EQ(call.run.calls, 0);

    // No cameras at all: the run is reached without validation only.
    Call none;
    // A null camera array is accepted when its count is 0; the render-and-data mode below turns
    // the empty list into NoCameras.
    EXPECT_EQ(renderExport(none.meshes.data(), 2, nullptr, 0, &none.options, nullptr, nullptr, none.run), 0);
    EXPECT_EQ(none.run.n_cameras, 0u);
    none.options.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA;
    EXPECT_EQ(renderExport(none.meshes.data(), 2, nullptr, 0, &none.options, nullptr, nullptr, none.run), 1);
    EXPECT_EQ(lastError(), "NoCameras");

    // No meshes without validation: one frame of one field.
    Call empty;
    // Likewise a null mesh array with a count of 0 is accepted.
    EXPECT_EQ(renderExport(nullptr, 0, empty.cameras.data(), 2, &empty.options, nullptr, nullptr, empty.run), 0);
    EXPECT_EQ(empty.run.n_frames, 1u);
    EXPECT_EQ(empty.run.n_fields, 1);
}

// An output array without elements needs no data: its NULL pointer is not
// the failure; the camera without rows is, in every validate-input mode.
TEST(RenderExport, EmptyOutputArrayNeedsNoData) {
    // Repeated with validation off and on; the 0-row array has 1 × 1 × 1 × 0 × 4 = 0 elements.
    for (int mode : {MAVOK_VALIDATE_OFF, MAVOK_VALIDATE_RENDER}) {
        Call call;
        call.cameras = {test::testCamera(4, 0)};
        call.meshes = {call.scene.texture()};
        call.options.validate_input_mode = mode;
        call.options.save_strategy = MAVOK_SAVE_ARRAY;
        call.output = OutputBufferDesc{nullptr, {1, 1, 1, 0, 4}};
        EXPECT_EQ(call(), 1);
        EXPECT_EQ(lastError(), "InvalidCameraPixels") << mode;
        EXPECT_EQ(call.run.calls, 0);
    }
}

// Inputs that would make the run read or write outside an array are refused
// in every validate-input mode; the value checks follow the mode.
TEST(RenderExport, MemorySafetyDoesNotDependOnTheMode) {
    // Each row names the expected error for validate-input modes off, render and render-and-data,
    // with "" for a call that must succeed and reach the run. Rows that guard array bounds give
    // the same error in all three modes; repeated nodes, non-finite coordinates, bit depth, focal
    // length and a missing array for an array strategy depend on the mode.
    struct Row {
        const char* what;
        std::function<void(Call&)> change;
        const char* off;  // modes 0, 1, 2
        const char* render;
        const char* data;
    };
    const std::vector<Row> rows = {
        {"valid", [](Call&) {}, "", "", ""},
        {"index equal to the node count", [](Call& c) { c.scene.connectivity[2] = 4; }, "InvalidConnectivityIndex",
         "InvalidConnectivityIndex", "InvalidConnectivityIndex"},
        {"repeated node", [](Call& c) { c.scene.connectivity[2] = 1; }, "", "", "DegenerateElementIndices"},
        {"non-finite coordinate", [](Call& c) { c.scene.coords[4] = NAN; }, "", "", "NonFiniteCoordinates"},
        {"displacements of 3 nodes",
         [](Call& c) {
             c.meshes[0] = c.scene.withDisplacements(c.meshes[0]);
             c.meshes[0].disp_nodes = 3;
         },
         "InvalidDisplacementDimensions", "InvalidDisplacementDimensions", "InvalidDisplacementDimensions"},
        {"displacements of 2 components",
         [](Call& c) {
             c.meshes[0] = c.scene.withDisplacements(c.meshes[0]);
             c.meshes[0].disp_comps = 2;
         },
         "InvalidDisplacementDimensions", "InvalidDisplacementDimensions", "InvalidDisplacementDimensions"},
        {"texture without UVs",
         [](Call& c) {
             c.meshes[0].uv_rows = 0;
             c.meshes[0].uvs = nullptr;
         },
         "InvalidUvDimensions", "InvalidUvDimensions", "InvalidUvDimensions"},
        {"nodal field of 5 nodes", [](Call& c) { c.meshes[1].nodal_field.nodes = 5; }, "InvalidNodalFieldDimensions",
         "InvalidNodalFieldDimensions", "InvalidNodalFieldDimensions"},
        {"nodal field of 9 fields",
         [](Call& c) {
             c.meshes[1].nodal_field.fields = 9;
             c.meshes[1].nodal_field.frames = 1;
         },
         "InvalidNodalFieldDimensions", "InvalidNodalFieldDimensions", "InvalidNodalFieldDimensions"},
        {"camera 65536 pixels wide", [](Call& c) { c.cameras[1].pixels_x = 65536; }, "InvalidCameraPixels",
         "InvalidCameraPixels", "InvalidCameraPixels"},
        {"camera without pixels across", [](Call& c) { c.cameras[1].pixels_x = 0; }, "InvalidCameraPixels",
         "InvalidCameraPixels", "InvalidCameraPixels"},
        {"camera without pixels down", [](Call& c) { c.cameras[0].pixels_y = 0; }, "InvalidCameraPixels",
         "InvalidCameraPixels", "InvalidCameraPixels"},
        {"output array of other dimensions",
         [](Call& c) {
             // Static so the buffer outlives the lambda that hands out its address.
             static double d[2 * 3 * 48 * 64];
             c.options.save_strategy = MAVOK_SAVE_ARRAY;
             c.output = OutputBufferDesc{d, {2, 3, 1, 48, 64}};  // the cameras need 60 rows
         },
         "InvalidOutputBuff", "InvalidOutputBuff", "InvalidOutputBuff"},
        {"array strategies without an array",
         [](Call& c) { c.options.save_strategy = MAVOK_SAVE_FILES_AND_ARRAY; }, "NullPointer", "InvalidOutputBuff",
         "InvalidOutputBuff"},
        {"bit depth 9", [](Call& c) { c.meshes[0].bit_depth = 9; }, "", "InvalidShaderBitDepth",
         "InvalidShaderBitDepth"},
        {"zero focal length", [](Call& c) { c.cameras[0].focal_length_m = 0; }, "", "InvalidCameraFocalLength",
         "InvalidCameraFocalLength"},
    };
    for (const Row& r : rows) {
        // Indexed by the validate-input mode, 0 to 2.
        const char* expected[] = {r.off, r.render, r.data};
        for (int mode = 0; mode < 3; ++mode) {
            Call call;
            r.change(call);
            call.options.validate_input_mode = mode;
            const int result = call();
            EXPECT_EQ(lastError(), expected[mode]) << r.what << ", mode " << mode;
            // A non-empty expected name means failure: return 1 and no run.
            EXPECT_EQ(result, *expected[mode] ? 1 : 0) << r.what << ", mode " << mode;
            EXPECT_EQ(call.run.calls, *expected[mode] ? 0 : 1) << r.what << ", mode " << mode;
        }
    }
}

}  // namespace
}  // namespace mavok
