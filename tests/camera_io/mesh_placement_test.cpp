/*
 * Tests the framing and region-of-interest exports over lists of meshes, and checks that every
 * framing export, over a point array or over meshes, validates the camera the same way. Square
 * shifts a fixture Quad4 scene, and each test compares the position an export returns against
 * distances worked by hand for a camera with tan(fov / 2) = 0.5 on both axes, so a half extent h
 * needs a distance of h / 0.5 = 2h. Failures are checked by the return code 1 and the name
 * mavokGetLastError reports, and every failing call must leave its output array as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/fixtures.h"
#include "camera_io_fixture.h"
#include "mavok.h"

namespace {

using camio_test::lastError;
using mavok::test::QuadScene;

// A unit-square Quad4 mesh moved to span x0 .. x0 + 1 and y0 .. y0 + 1.
struct Square {
    QuadScene scene;
    Square(double x0, double y0) {
        // Coordinates are stored as x, y, z per node, three doubles each, so 3 * n and 3 * n + 1
        // are node n's x and y; z is left as it is.
        for (int n = 0; n < 4; ++n) {
            scene.coords[3 * n] += x0;
            scene.coords[3 * n + 1] += y0;
        }
    }
    MeshInput mesh() const { return scene.nodal(); }
};

// The same camera as for point arrays: tan(fov / 2) = 0.5 on both axes.
const PixelCounts kPixels{100, 100};
// 100 pixels of 1e-5 m make a 1e-3 m sensor; half of it over the 1e-3 m focal length passed in
// every call gives tan(fov / 2) = 0.5.
const double kPixelSize[2] = {1e-5, 1e-5};
const double kRot[3] = {0, 0, 0};

TEST(FrameMeshes, NodesOfAllMeshesInOrderSkippingEmptyOnes) {
    const Square a(0, -1), b(5, 0);
    QuadScene empty_scene;
    MeshInput empty = empty_scene.nodal();
    // Null arrays with zero counts make a mesh with no nodes, which the exports skip rather than
    // reject.
    empty.coords = nullptr;
    empty.node_count = 0;
    empty.connectivity = nullptr;
    empty.element_count = 0;
    // Displacements are never applied: the undeformed nodes count.
    QuadScene moved_scene = a.scene;
    // A displacement of 100 on every component would move the box far off if it were used, yet the
    // expected numbers are the same for both lists.
    for (double& d : moved_scene.displacements) d = 100.0;
    const MeshInput with_empty[3] = {a.mesh(), empty, b.mesh()};
    const MeshInput displaced[2] = {moved_scene.withDisplacements(a.mesh()), b.mesh()};

    // Both lists go through identical checks; comparing the pointer picks the length of whichever
    // array is current.
    for (const MeshInput* meshes : {with_empty, displaced}) {
        const std::size_t n = meshes == with_empty ? 3 : 2;
        double c[3];
        ASSERT_EQ(mavokRoiCentOverMeshes(meshes, n, c), 0) << lastError();
        EXPECT_EQ(c[0], 3.0);
        EXPECT_EQ(c[1], 0.0);
        EXPECT_EQ(c[2], 0.0);

        // Extent 6 x 2 about (3, 0, 0): D = 6 with both axes in view, 2 with
        // the tighter one.
        double pos[3];
        // With no rotation the camera stands on the +z side of the centre, so pos[2] is the
        // distance itself and pos[0] the centre's x of 3.
        ASSERT_EQ(mavokPosFrameMeshes(meshes, n, kPixels, kPixelSize, 1e-3, kRot, 1.0, MAVOK_FIT_BOTH, pos), 0);
        EXPECT_NEAR(pos[0], 3.0, 1e-15);
        EXPECT_DOUBLE_EQ(pos[2], 6.0);
        ASSERT_EQ(mavokPosFrameMeshes(meshes, n, kPixels, kPixelSize, 1e-3, kRot, 1.0, MAVOK_FIT_TIGHTER, pos), 0);
        EXPECT_DOUBLE_EQ(pos[2], 2.0);
        // The fill export scales the both-axes distance by fov_scale: 6 * 1.25 = 7.5.
        ASSERT_EQ(mavokPosFillFrameFromRotOverMeshes(meshes, n, kPixels, kPixelSize, 1e-3, kRot, 1.25, pos), 0);
        EXPECT_DOUBLE_EQ(pos[2], 7.5);

        // About the origin the largest offsets are 6 and 1: D = 12.
        const double origin[3] = {0, 0, 0};
        // Mode 0 takes the larger of 6 / 0.5 and 1 / 0.5, and the camera keeps the origin's x and
        // y, not the set's centre x of 3.
        ASSERT_EQ(mavokPosFrameMeshesTarg(meshes, n, origin, kPixels, kPixelSize, 1e-3, kRot, 1.0, 0, pos), 0);
        EXPECT_NEAR(pos[0], 0.0, 1e-15);
        EXPECT_DOUBLE_EQ(pos[2], 12.0);
    }
}

// Every row must return 1 and set its named error; pos and out start at 7 so the checks after the
// loop show that no failing call wrote a partial result.
TEST(FrameMeshes, Errors) {
    const Square a(0, 0);
    const MeshInput good[1] = {a.mesh()};
    MeshInput bad = a.mesh();
    // A field count of 0 with shader tag 9 makes a mesh the centre export rejects as
    // InvalidShaderTag, even when it follows a valid mesh in the list.
    bad.nodal_field.fields = 0;
    bad.shader_tag = 9;
    const MeshInput bad_list[2] = {good[0], bad};
    QuadScene empty_scene;
    MeshInput empty = empty_scene.nodal();
    empty.coords = nullptr;
    empty.node_count = 0;
    const double target[3] = {1, 2, 3};
    double pos[3] = {7, 7, 7};
    double out[3] = {7, 7, 7};

    // A null mesh list is a NullPointer only with a nonzero count; with count 0 it is an empty
    // list and fails as ZeroCoordinateCount, like a list whose one mesh has no nodes.
    const struct {
        const char* what;
        std::function<int()> call;
        const char* error;
    } rows[] = {
        {"shader does not convert", [&] { return mavokRoiCentOverMeshes(bad_list, 2, out); }, "InvalidShaderTag"},
        {"null meshes with a count",
         [&] { return mavokPosFrameMeshes(nullptr, 1, kPixels, kPixelSize, 1e-3, kRot, 1, 0, pos); }, "NullPointer"},
        {"null pixel size",
         [&] { return mavokPosFrameMeshes(good, 1, kPixels, nullptr, 1e-3, kRot, 1, 0, pos); }, "NullPointer"},
        {"null rot", [&] { return mavokPosFillFrameFromRotOverMeshes(good, 1, kPixels, kPixelSize, 1e-3, nullptr, 1, pos); },
         "NullPointer"},
        {"null pos", [&] { return mavokPosFrameMeshes(good, 1, kPixels, kPixelSize, 1e-3, kRot, 1, 0, nullptr); },
         "NullPointer"},
        {"null target",
         [&] { return mavokPosFrameMeshesTarg(good, 1, nullptr, kPixels, kPixelSize, 1e-3, kRot, 1, 0, pos); },
         "NullPointer"},
        {"null out", [&] { return mavokRoiCentOverMeshes(good, 1, nullptr); }, "NullPointer"},
        {"fit mode 7", [&] { return mavokPosFrameMeshes(good, 1, kPixels, kPixelSize, 1e-3, kRot, 1, 7, pos); },
         "OptionUnsupported"},
        {"no meshes", [&] { return mavokPosFrameMeshes(nullptr, 0, kPixels, kPixelSize, 1e-3, kRot, 1, 0, pos); },
         "ZeroCoordinateCount"},
        {"only an empty mesh", [&] { return mavokRoiCentOverMeshes(&empty, 1, out); }, "ZeroCoordinateCount"},
        {"only an empty mesh, fill",
         [&] { return mavokPosFillFrameFromRotOverMeshes(&empty, 1, kPixels, kPixelSize, 1e-3, kRot, 1, pos); },
         "ZeroCoordinateCount"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.call(), 1) << r.what;
        EXPECT_EQ(lastError(), r.error) << r.what;
    }
    EXPECT_EQ(pos[0], 7.0);
    EXPECT_EQ(out[0], 7.0);

    // Framing about a target needs no point at all.
    ASSERT_EQ(mavokPosFrameMeshesTarg(nullptr, 0, target, kPixels, kPixelSize, 1e-3, kRot, 1, 0, pos), 0);
    // With no points at all the position is the target itself, (1, 2, 3).
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_EQ(pos[1], 2.0);
    EXPECT_EQ(pos[2], 3.0);
    // The successful call clears the ZeroCoordinateCount left by the last row.
    EXPECT_EQ(lastError(), "");
}

// Every framing export, over a point array or over meshes, fails by name on
// a camera without a field of view and on a distance that overflows, and
// leaves pos alone; NaN angles still propagate into the position.
TEST(FramingCamera, NoFieldOfViewOrAnOverflowingDistanceFailsInEveryFramingExport) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Camera adds the scale applied to the fixture square, so one row can change both the camera
    // and the size of the points it frames.
    struct Camera : camio_test::FramingArgs {
        double span = 1.0;  // the points span 0 .. span in x and y
    };
    // Each row edits one argument of a valid camera; the empty error string marks the single row
    // expected to succeed.
    const struct {
        const char* what;
        std::function<void(Camera&)> edit;
        const char* error;  // "" for success
    } rows[] = {
        {"as is", [](Camera&) {}, ""},
        {"0 pixels in x", [](Camera& c) { c.pixels.x = 0; }, "InvalidCameraPixels"},
        {"0 pixels in y", [](Camera& c) { c.pixels.y = 0; }, "InvalidCameraPixels"},
        {"pixel size 0", [](Camera& c) { c.pixel_size[0] = 0; }, "InvalidCameraPixelSize"},
        {"pixel size < 0", [](Camera& c) { c.pixel_size[1] = -1e-5; }, "InvalidCameraPixelSize"},
        {"pixel size NaN", [&](Camera& c) { c.pixel_size[1] = nan; }, "InvalidCameraPixelSize"},
        {"pixel size inf", [&](Camera& c) { c.pixel_size[0] = inf; }, "InvalidCameraPixelSize"},
        {"focal 0", [](Camera& c) { c.focal = 0; }, "InvalidCameraFocalLength"},
        {"focal < 0", [](Camera& c) { c.focal = -1e-3; }, "InvalidCameraFocalLength"},
        {"focal inf", [&](Camera& c) { c.focal = inf; }, "InvalidCameraFocalLength"},
        {"fov scale 0", [](Camera& c) { c.fov_scale = 0; }, "InvalidCameraRoi"},
        {"fov scale < 0", [](Camera& c) { c.fov_scale = -1; }, "InvalidCameraRoi"},
        {"fov scale NaN", [&](Camera& c) { c.fov_scale = nan; }, "InvalidCameraRoi"},
        {"fov scale inf", [&](Camera& c) { c.fov_scale = inf; }, "InvalidCameraRoi"},
        {"distance overflows", [](Camera& c) { c.pixel_size[0] = c.pixel_size[1] = 1e-300; c.span = 1e20; },
         "Overflow"},
        {"huge scale", [](Camera& c) { c.fov_scale = 1e308; c.span = 1e10; }, "Overflow"},
    };
    for (const auto& r : rows) {
        Camera c;
        r.edit(c);
        QuadScene scene;
        // For the overflow row the half extent 5e19 over tan 100 * 1e-300 / 2 / 1e-3 = 5e-296
        // gives about 1e315, past the largest double; the huge-scale row gives 5e9 / 0.5 * 1e308 =
        // 1e318.
        for (int n = 0; n < 4; ++n) {
            scene.coords[3 * n] *= c.span;
            scene.coords[3 * n + 1] *= c.span;
        }
        const MeshInput meshes[1] = {scene.nodal()};
        const CoordArray coords{scene.coords, 4, 3};
        const double target[3] = {0, 0, 0};
        // The same edited camera goes to all six exports, three over the coordinate array and
        // three over a mesh of the same scene, so each must apply the same camera checks.
        const std::function<int(double*)> exports[] = {
            [&](double* pos) {
                return mavokPosFrameCoords(&coords, c.pixels, c.pixel_size, c.focal, c.rot, c.fov_scale, 0, pos);
            },
            [&](double* pos) {
                return mavokPosFillFrameFromRot(&coords, c.pixels, c.pixel_size, c.focal, c.rot, c.fov_scale, pos);
            },
            [&](double* pos) {
                return mavokPosFrameCoordsTarg(&coords, target, c.pixels, c.pixel_size, c.focal, c.rot, c.fov_scale,
                                               0, pos);
            },
            [&](double* pos) {
                return mavokPosFrameMeshes(meshes, 1, c.pixels, c.pixel_size, c.focal, c.rot, c.fov_scale, 0, pos);
            },
            [&](double* pos) {
                return mavokPosFillFrameFromRotOverMeshes(meshes, 1, c.pixels, c.pixel_size, c.focal, c.rot,
                                                          c.fov_scale, pos);
            },
            [&](double* pos) {
                return mavokPosFrameMeshesTarg(meshes, 1, target, c.pixels, c.pixel_size, c.focal, c.rot,
                                               c.fov_scale, 0, pos);
            },
        };
        for (std::size_t k = 0; k < std::size(exports); ++k) {
            // Reset per export, so a value written by an earlier export cannot stand in for this
            // one leaving pos alone.
            double pos[3] = {7, 7, 7};
            const int result = exports[k](pos);
            // The error name is compared on success too, where it must read empty.
            EXPECT_EQ(lastError(), r.error) << r.what << ", export " << k;
            if (*r.error == 0) {
                EXPECT_EQ(result, 0) << r.what << ", export " << k;
                EXPECT_TRUE(std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2])) << r.what;
            } else {
                EXPECT_EQ(result, 1) << r.what << ", export " << k;
                EXPECT_EQ(pos[0], 7.0) << r.what << ", export " << k;
            }
        }
    }

    // Non-finite angles are the caller's and propagate as they stand.
    QuadScene scene;
    const CoordArray own{scene.coords, 4, 3};
    const double rot[3] = {nan, 0, 0};
    double pos[3];
    ASSERT_EQ(mavokPosFrameCoords(&own, kPixels, kPixelSize, 1e-3, rot, 1.0, 0, pos), 0) << lastError();
    EXPECT_TRUE(std::isnan(pos[0]));

    // Region-of-interest centres overflow too: points far out on one side.
    Square far(0, 0);
    // Every x is 1.7e308; a midpoint formed as min + max would be about 3.4e308, beyond the
    // largest double near 1.8e308, and both centre exports must fail rather than return it.
    for (int n = 0; n < 4; ++n) far.scene.coords[3 * n] = 1.7e308;
    const MeshInput far_mesh[1] = {far.mesh()};
    const CoordArray far_coords{far.scene.coords, 4, 3};
    double out[3] = {7, 7, 7};
    EXPECT_EQ(mavokRoiCentFromCoords(&far_coords, out), 1);
    EXPECT_EQ(lastError(), "Overflow");
    EXPECT_EQ(mavokRoiCentOverMeshes(far_mesh, 1, out), 1);
    EXPECT_EQ(lastError(), "Overflow");
    // Neither failing centre export wrote to out.
    EXPECT_EQ(out[0], 7.0);
}

}  // namespace
