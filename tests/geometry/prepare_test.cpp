/*
 * Tests the geometry preparation. Each test builds a Scene from the geometry fixtures, runs
 * prepareGeometry through the Prepared helper, and checks several parts of the result: the kept
 * element list and boxes, the projected node rows, outlines, shader arrays, errors and timings.
 * The camera-stage tests instead call transformNodesToCamera and projectNodesToPixels directly on
 * a RowMatrix, which they rewrite in place. The whole-preparation tests compare byte snapshots
 * across worker counts, cover empty and fully culled meshes, and check that bad input is refused
 * before any allocation. A final test feeds a CameraRunRecord built from a Camera instead of a
 * GeometryCamera.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/allocator.h"
#include "geometry/prepare.h"
#include "geometry_fixtures.h"

namespace mavok {
namespace {

using geometry_test::Scene;

// Bundles the arena, the result and the timing accumulators of one prepareGeometry call, so a test
// can keep several independent runs side by side and compare them; err keeps the returned code.
struct Prepared {
    Arena arena;
    MeshGeometryResult r;
    GeometryTimingAccumulators t;
    Error err = Error::None;

    // The defaults are one worker, hull mode 0, frame 0, empty field bounds and no halo; note that
    // prepareGeometry itself takes halo before hull_mode.
    Prepared(const MeshView& mesh, const GeometryCamera& cam, std::uint64_t workers = 1, std::uint8_t hull_mode = 0,
             std::uint64_t frame = 0, FieldBoundsRecord bounds = {}, std::uint16_t halo = 0) {
        err = prepareGeometry(r, arena, geometry_test::workers(workers), cam, halo, hull_mode, mesh, frame, bounds, t);
    }
};

// --- camera stage --------------------------------------------------------

TEST(CameraStage, AxisNodeProjectsToTheImageCentreAndWorldMapsByFocalLength) {
    // From the expectations below: image centre (320, 240), 1000 px focal length, depth 4, so a
    // world point (X, Y, 0) lands at (320 + 250 X, 240 - 250 Y); (0.5, 0.25) gives (445, 177.5).
    const GeometryCamera cam = geometry_test::axisCamera(640, 480, 1000, 4);
    // Rows: a node on the axis, and world points (X, Y, 0).
    const double pts[3][3] = {{0, 0, 0}, {0.5, 0.25, 0}, {-1, 0.75, 0}};
    // Kind 0 checks camera-frame rows, which become pixels only after division by depth plus the
    // centre; kind 1 checks pixel rows directly. Both keep the depth 4 in column 2.
    for (int kind = 0; kind < 2; ++kind) {
        // Fresh rows each pass, because both transforms overwrite the matrix in place.
        std::vector<double> rows(&pts[0][0], &pts[0][0] + 9);
        RowMatrix m{rows.data(), 9, 3, 3};
        if (kind == 0)
            transformNodesToCamera(cam.projection, m, 0, 3);
        else
            projectNodesToPixels(cam.projection, m, 0, 3);
        for (int i = 0; i < 3; ++i) {
            const double* r = m.row(i);
            // Camera rows carry x scaled by the focal length: the node (0.5, 0.25) has r[0] = 500,
            // and 500 / 4 + 320 = 445.
            const double x = kind == 0 ? r[0] / r[2] + 320 : r[0];
            const double y = kind == 0 ? r[1] / r[2] + 240 : r[1];
            EXPECT_DOUBLE_EQ(x, 320 + 1000 * pts[i][0] / 4) << kind << " " << i;
            // Y is negated because image rows grow downward while world Y grows upward: 240 - 1000
            // * 0.25 / 4 = 177.5.
            EXPECT_DOUBLE_EQ(y, 240 - 1000 * pts[i][1] / 4) << kind << " " << i;
            EXPECT_DOUBLE_EQ(r[2], 4);
        }
        // The axis node exactly.
        EXPECT_EQ(rows[0], kind == 0 ? 0 : 320);
        EXPECT_EQ(rows[1], kind == 0 ? 0 : 240);
    }
}

TEST(CameraStage, FramesBeyondTheLastDisplacementFrameUseTheLast) {
    Scene s = Scene::grid<Quad4Element>(1, 1, 0.1);
    // Three displacement frames, indexed 0 to 2, so frame 2 is the last one and frame 9 is beyond
    // it.
    s.withDisplacements(3);
    s.mesh.func_coord_mode = FuncCoordMode::Deformed;  // keeps the displaced world rows
    const GeometryCamera cam = geometry_test::axisCamera(100, 100, 100, 2);
    // Both runs must produce identical deformed rows, because frame 9 is clamped to frame 2.
    Prepared at2(s.mesh, cam, 1, 0, 2), at9(s.mesh, cam, 1, 0, 9);
    ASSERT_EQ(at2.err, Error::None);
    ASSERT_EQ(at9.err, Error::None);
    const RowMatrix& a = at2.r.arrays.deformed_world;
    const RowMatrix& b = at9.r.arrays.deformed_world;
    for (std::uint64_t i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.data[i], b.data[i]);
        // Frame f's displacements start at f * coords.size() in s.disp, so frame 2 adds the block
        // at 2 * coords.size() to each coordinate.
        EXPECT_EQ(a.data[i], s.coords[i] + s.disp[2 * s.coords.size() + i]);
    }
    // Without displacements every frame sees the undeformed nodes.
    s.mesh.has_displacements = false;
    Prepared none(s.mesh, cam, 1, 0, 5);
    for (std::uint64_t i = 0; i < none.r.arrays.deformed_world.count; ++i)
        EXPECT_EQ(none.r.arrays.deformed_world.data[i], s.coords[i]);
}

// --- the whole preparation --------------------------------------------------

template <class E>
class PrepareEveryType : public ::testing::Test {};
using AllTypes = ::testing::Types<Tri3Element, Tri6Element, Quad4Element, Quad8Element, Quad9Element>;
// Every typed test below runs once for each of the five element types.
TYPED_TEST_SUITE(PrepareEveryType, AllTypes);

// Every array of the result, as bytes, for comparing runs.
std::vector<std::vector<unsigned char>> snapshot(const MeshGeometryResult& r) {
    // One byte vector per array, in a fixed order, so two results compare equal only when every
    // array matches bit for bit, including signed zeros.
    std::vector<std::vector<unsigned char>> out;
    const auto add = [&](const void* p, std::size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.emplace_back(b, b + bytes);
    };
    // len counts doubles, so the byte length is len * sizeof(double).
    const auto addArray = [&](const NdArray& a) { add(a.data, a.len * sizeof(double)); };
    const PreparedMesh& pm = r.prepared;
    // Both per-kept arrays are sized by kept_count, not by the mesh's element count.
    add(r.arrays.kept_indices, r.kept_count * sizeof(std::uint64_t));
    add(r.kept_boxes, r.kept_count * sizeof(ElementBox));
    addArray(pm.node_coords);
    addArray(r.hulls.outline);
    addArray(pm.nodal.values);
    addArray(pm.tex.element_uvs);
    addArray(pm.func.uv_coords.array);
    addArray(pm.func.reference_coords.array);
    addArray(pm.func.deformed_coords.array);
    addArray(pm.normals().normals);
    return out;
}

// A grid larger than the image (some elements outside), with every fifth
// element facing away and a bent surface, in three shader set-ups.
TYPED_TEST(PrepareEveryType, KeptListsAndArraysDoNotDependOnTheWorkerCount) {
    const GeometryCamera cam = geometry_test::axisCamera(64, 48, 60, 3);
    for (int setup = 0; setup < 3; ++setup) {
        Scene s = Scene::grid<TypeParam>(9, 7, 0.2, 0.3, 5);
        s.withDisplacements(2);
        std::uint8_t hull_mode = 0;
        FieldBoundsRecord bounds;
        if (setup == 0) {
            s.withNodalField(3, 2);
            s.mesh.normal_type = NormalType::SmoothNodal;
            hull_mode = 2;
            bounds = {1, 10, 1};
        } else if (setup == 1) {
            s.withTexture({0.1, 0.7, 0.4});
            s.mesh.normal_type = NormalType::PerElement;
            hull_mode = 1;
        } else {
            s.mesh.func_coord_mode = FuncCoordMode::Deformed;
            s.mesh.normal_type = NormalType::SmoothNodal;
        }
        // The one-worker run, at frame 1 with halo 2, is the reference that every multi-worker run
        // must reproduce.
        Prepared one(s.mesh, cam, 1, hull_mode, 1, bounds, 2);
        ASSERT_EQ(one.err, Error::None);
        ASSERT_GT(one.r.kept_count, 0u);
        // Strictly between zero and the element count, so that culling really removed some
        // elements but not all of them.
        ASSERT_LT(one.r.kept_count, s.mesh.element_count);
        for (std::uint64_t k = 0; k < one.r.kept_count; ++k) {
            // Box k names position k in the kept list, not the mesh element index; kept_indices
            // must rise strictly, so kept elements stay in mesh order.
            EXPECT_EQ(one.r.kept_boxes[k].element, k);
            if (k > 0) {
                EXPECT_LT(one.r.arrays.kept_indices[k - 1], one.r.arrays.kept_indices[k]);
            }
        }
        const auto want = snapshot(one.r);
        // Workers 2 through 8 must give the same count and the same bytes in every array.
        for (std::uint64_t w = 2; w <= 8; ++w) {
            Prepared many(s.mesh, cam, w, hull_mode, 1, bounds, 2);
            ASSERT_EQ(many.err, Error::None);
            EXPECT_EQ(many.r.kept_count, one.r.kept_count) << "setup " << setup << ", " << w << " workers";
            EXPECT_TRUE(snapshot(many.r) == want) << "setup " << setup << ", " << w << " workers";
        }
    }
}

TYPED_TEST(PrepareEveryType, MeshWithoutElementsGivesACompleteEmptyResult) {
    Scene s = Scene::grid<TypeParam>(1, 1, 0.1);
    // Clearing the connectivity and calling finish leaves a mesh with nodes but no elements.
    s.conn.clear();
    s.finish<TypeParam>();
    s.mesh.normal_type = NormalType::SmoothNodal;
    Prepared p(s.mesh, geometry_test::axisCamera(10, 10, 10, 1), 4, 1);
    ASSERT_EQ(p.err, Error::None);
    EXPECT_EQ(p.r.kept_count, 0u);
    EXPECT_EQ(p.r.element_total, 0u);
    // With no elements, no worker slots are set up.
    EXPECT_EQ(p.r.arrays.worker_slots, 0u);
    // The node rows keep their rank and their per-node extent even with zero elements, so readers
    // of the shape need no special case.
    EXPECT_EQ(p.r.prepared.node_coords.ndim, 3u);
    EXPECT_EQ(p.r.prepared.node_coords.shape[0], 0u);
    EXPECT_EQ(p.r.prepared.node_coords.shape[2], TypeParam::kNodes);
    // Normals are still reported present, because the mesh asks for smooth nodal normals.
    EXPECT_EQ(p.r.prepared.normals().present, 1);
}

TYPED_TEST(PrepareEveryType, AllCulledStillBuildsOutlinesAndNormals) {
    Scene s = Scene::grid<TypeParam>(2, 2, 0.1);
    // Moving every coordinate by +100 puts the whole mesh far outside the 10 x 10 image, so every
    // element is culled.
    for (double& c : s.coords) c += 100;  // far outside the image
    s.mesh.normal_type = NormalType::PerElement;
    Prepared p(s.mesh, geometry_test::axisCamera(10, 10, 10, 1), 3, 1);
    ASSERT_EQ(p.err, Error::None);
    EXPECT_EQ(p.r.kept_count, 0u);
    // element_total still counts every element, kept or not.
    EXPECT_EQ(p.r.element_total, s.mesh.element_count);
    EXPECT_EQ(p.r.prepared.normals().present, 1);
    // Only types with outline points get an outline array, and here it is empty but keeps the
    // shape [0, 2, kOutlinePoints].
    const bool outlines = TypeParam::kOutlinePoints > 0;
    EXPECT_EQ(p.r.hulls.present, outlines ? 1 : 0);
    if (outlines) {
        EXPECT_EQ(p.r.hulls.outline.shape[0], 0u);
        EXPECT_EQ(p.r.hulls.outline.shape[1], 2u);
        EXPECT_EQ(p.r.hulls.outline.shape[2], TypeParam::kOutlinePoints);
    }
}

TEST(Prepare, RowsAndOutlinesOfAKeptQuad8) {
    // One Quad8 with a bulging edge in front of the camera.
    Scene s = Scene::grid<Quad8Element>(1, 1, 0.25);
    // conn[4] is the mid-side node of edge 0-1; lowering its world y makes that edge bulge out of
    // the square.
    s.coords[3 * s.conn[4] + 1] -= 0.1;  // node 4 pushed outwards (down in the world)
    // Centre 50 and 100 / 2 = 50 px per world unit, which matches the 50 + 50 c terms below.
    const GeometryCamera cam = geometry_test::axisCamera(100, 100, 100, 2);
    for (std::uint8_t mode : {0, 1, 2}) {
        Prepared p(s.mesh, cam, 2, mode);
        ASSERT_EQ(p.err, Error::None);
        ASSERT_EQ(p.r.kept_count, 1u);
        // Each kept Quad8 stores 24 doubles: x at 0..7, y at 8..15, depth at 16..23.
        const double* rows = p.r.prepared.node_coords.data;
        for (unsigned j = 0; j < 8; ++j) {
            const double* c = &s.coords[3 * s.conn[j]];
            EXPECT_DOUBLE_EQ(rows[j] / rows[16 + j] + 50, 50 + 50 * c[0]) << j;
            EXPECT_DOUBLE_EQ(rows[8 + j] / rows[16 + j] + 50, 50 - 50 * c[1]) << j;
        }
        // Hull mode 0 builds no outlines; modes 1 and 2 both do.
        EXPECT_EQ(p.r.hulls.present, mode == 0 ? 0 : 1);
        if (mode == 0) continue;
        // Point 1 is the control point of edge 0-1: 2M - (A + B) / 2.
        const double* o = p.r.hulls.outline.data;
        const double my = 50 - 50 * s.coords[3 * s.conn[4] + 1], ay = 50 - 50 * s.coords[3 * s.conn[0] + 1];
        // Nodes 0 and 1 share the same y, so (A + B) / 2 reduces to ay and the control point's y
        // is 2 my - ay.
        EXPECT_DOUBLE_EQ(o[8 + 1], 2 * my - ay);
        // The box holds the outline, which reaches further than the nodes.
        EXPECT_EQ(p.r.kept_boxes[0].y1, static_cast<std::int32_t>(std::ceil(2 * my - ay)));
    }
}

TEST(Prepare, TriangleTypesDifferOnlyInTheirElementType) {
    Scene s = Scene::grid<Tri3Element>(4, 3, 0.2, 0.2, 3);
    s.mesh.normal_type = NormalType::SmoothNodal;
    const GeometryCamera cam = geometry_test::axisCamera(32, 32, 40, 2);
    Prepared tri3(s.mesh, cam, 3, 0);
    // Only the element type changes, along with the hull mode (0 to 2); triangles build no outline
    // in any mode, so the two snapshots must match.
    s.mesh.element_type = ElementType::Tri3Opt;
    Prepared opt(s.mesh, cam, 3, 2);
    ASSERT_EQ(tri3.err, Error::None);
    ASSERT_EQ(opt.err, Error::None);
    EXPECT_EQ(tri3.r.prepared.element_type, ElementType::Tri3);
    EXPECT_EQ(opt.r.prepared.element_type, ElementType::Tri3Opt);
    EXPECT_EQ(opt.r.hulls.present, 0);  // triangles have no outlines in any hull mode
    EXPECT_TRUE(snapshot(tri3.r) == snapshot(opt.r));
    // Kept triangles satisfy what the raster stage relies on.
    const double* r = tri3.r.prepared.node_coords.data;
    // A kept Tri3 row holds 9 doubles: x0..x2, y0..y2, depth0..depth2.
    for (std::uint64_t k = 0; k < tri3.r.kept_count; ++k, r += 9) {
        // Each depth must be positive, away from zero.
        for (int j = 0; j < 3; ++j) EXPECT_GT(r[6 + j], 1e-12);
        // (x2 - x0)(y1 - y0) - (x1 - x0)(y2 - y0) must exceed 1e-6: a kept triangle has this
        // signed area positive and not degenerate.
        EXPECT_GT((r[2] - r[0]) * (r[4] - r[3]) - (r[1] - r[0]) * (r[5] - r[3]), 1e-6);
    }
}

TEST(Prepare, FunctionShaderCoordinateModes) {
    Scene s = Scene::grid<Quad4Element>(2, 1, 0.2);
    const GeometryCamera cam = geometry_test::axisCamera(50, 50, 50, 2);
    s.mesh.shader_type = ShaderType::FuncRgb;

    // Deformed coordinates without displacements: the undeformed positions,
    // and no error.
    s.mesh.func_coord_mode = FuncCoordMode::Deformed;
    // Deformed coordinates are asked for, but the mesh has no displacements.
    Prepared deformed(s.mesh, cam, 2);
    ASSERT_EQ(deformed.err, Error::None);
    s.mesh.func_coord_mode = FuncCoordMode::Undeformed;
    Prepared reference(s.mesh, cam, 2);
    ASSERT_EQ(reference.err, Error::None);
    const FuncShader& fd = deformed.r.prepared.func;
    const FuncShader& fr = reference.r.prepared.func;
    EXPECT_EQ(fd.deformed_coords.present, 1);
    // Only the array for the chosen mode is built.
    EXPECT_EQ(fd.reference_coords.present | fd.uv_coords.present, 0);
    EXPECT_EQ(fr.reference_coords.present, 1);
    ASSERT_EQ(fd.deformed_coords.array.len, fr.reference_coords.array.len);
    // With no displacements, the deformed coordinates equal the undeformed run's reference
    // coordinates byte for byte.
    EXPECT_EQ(std::memcmp(fd.deformed_coords.array.data, fr.reference_coords.array.data,
                          fd.deformed_coords.array.len * sizeof(double)),
              0);
    // at(element, component, node): element 1's third node is conn[4 + 2], and component 0 is its
    // world x.
    EXPECT_EQ(fr.reference_coords.array.at(1, 0, 2), s.coords[3 * s.conn[6]]);

    // Natural coordinates need none of the three arrays.
    s.mesh.func_coord_mode = FuncCoordMode::Natural;
    Prepared natural(s.mesh, cam, 2);
    const FuncShader& fn = natural.r.prepared.func;
    EXPECT_EQ(fn.uv_coords.present | fn.reference_coords.present | fn.deformed_coords.present, 0);

    // UV mode without UVs fails before anything is allocated.
    s.mesh.func_coord_mode = FuncCoordMode::Uv;
    // A counting allocator: zero allocations afterwards proves that the UV check comes before any
    // allocation.
    geometry_test::AllocationCounter counting;
    MeshGeometryResult r;
    GeometryTimingAccumulators t;
    EXPECT_EQ(prepareGeometry(r, counting, geometry_test::workers(2), cam, 0, 0, s.mesh, 0, {}, t),
              Error::MissingUVsForFuncShader);
    // The error is also recorded in the result, not only returned.
    EXPECT_EQ(r.error, Error::MissingUVsForFuncShader);
    EXPECT_EQ(counting.allocations, 0);
    s.withUvs();
    s.mesh.shader_type = ShaderType::FuncRgb;
    Prepared uv(s.mesh, cam, 2);
    ASSERT_EQ(uv.err, Error::None);
    EXPECT_EQ(uv.r.prepared.func.uv_coords.present, 1);
    // The UVs hold 2 * 4 values per element, u row then v row, so element 1's v of node 0 sits at
    // 8 + 4 + 0.
    EXPECT_EQ(uv.r.prepared.func.uv_coords.array.at(1, 1, 0), s.uvs[2 * 4 + 4 + 0]);
}

TEST(Prepare, NodalFieldValuesOfTheClampedFrame) {
    Scene s = Scene::grid<Quad4Element>(2, 1, 0.2);
    // From the indexing below: three frames with two components per node.
    s.withNodalField(3, 2);
    const GeometryCamera cam = geometry_test::axisCamera(50, 50, 50, 2);
    for (std::uint64_t frame : {1, 2, 5}) {
        Prepared p(s.mesh, cam, 3, 0, frame, {0, 1, 1});
        ASSERT_EQ(p.err, Error::None);
        ASSERT_EQ(p.r.kept_count, 2u);
        const NdArray& v = p.r.prepared.nodal.values;
        // Frames 1 and 2 are read as given, and frame 5 is clamped to the last frame, 2.
        const std::uint64_t f = frame < 3 ? frame : 2;
        for (std::uint64_t k = 0; k < 2; ++k)
            for (std::uint64_t c = 0; c < 2; ++c)
                for (std::uint64_t j = 0; j < 4; ++j)
                    EXPECT_EQ(v.at(k, c, j), s.field[(f * s.mesh.node_count + s.conn[k * 4 + j]) * 2 + c]);
    }
}

TEST(Prepare, BrokenShaderArraysAreRefusedBeforeAnyAllocation) {
    Scene s = Scene::grid<Quad4Element>(2, 1, 0.2);
    s.withTexture({1, 2});
    // The view's first extent is 1, but the mesh has two elements.
    s.mesh.uvs = geometry_test::view(s.uvs, {1, 2, 4});  // fewer rows than elements
    geometry_test::AllocationCounter counting;
    MeshGeometryResult r;
    GeometryTimingAccumulators t;
    const GeometryCamera cam = geometry_test::axisCamera(50, 50, 50, 2);
    EXPECT_EQ(prepareGeometry(r, counting, geometry_test::workers(1), cam, 0, 0, s.mesh, 0, {}, t), Error::InvalidUvDimensions);
    s.withNodalField(2, 1);
    // The view's 3 nodes are fewer than the mesh's node count.
    s.mesh.nodal_field = geometry_test::view(s.field, {2, 3, 1});  // fewer nodes than the mesh
    EXPECT_EQ(prepareGeometry(r, counting, geometry_test::workers(1), cam, 0, 0, s.mesh, 0, {}, t),
              Error::InvalidNodalFieldDimensions);
    // Neither broken array led to any allocation.
    EXPECT_EQ(counting.allocations, 0);
}

TEST(Prepare, TimingsAccumulateOverMeshes) {
    Scene s = Scene::grid<Quad9Element>(6, 6, 0.1);
    const GeometryCamera cam = geometry_test::axisCamera(50, 50, 50, 2);
    Arena arena;
    MeshGeometryResult r;
    GeometryTimingAccumulators t;
    // The same result and arena are reused for the second call.
    ASSERT_EQ(prepareGeometry(r, arena, geometry_test::workers(1), cam, 0, 1, s.mesh, 0, {}, t), Error::None);
    const GeometryTimingAccumulators once = t;
    ASSERT_EQ(prepareGeometry(r, arena, geometry_test::workers(1), cam, 0, 1, s.mesh, 0, {}, t), Error::None);
    // The first run recorded some work.
    EXPECT_GT(once.coord_ops + once.cull_ops + once.hulls_shaders, 0u);
    // The second call adds to the accumulators rather than resetting them, so no counter may drop.
    EXPECT_GE(t.coord_ops, once.coord_ops);
    EXPECT_GE(t.cull_ops, once.cull_ops);
    EXPECT_GE(t.hulls_shaders, once.hulls_shaders);
    EXPECT_GE(t.remap, once.remap);
}

}  // namespace
}  // namespace mavok

namespace mavok {
namespace {

// 0.01 m focal length over 1e-5 m pixels gives 1000 px; the camera sits at (0, 0, d) with identity
// rotation, and the 200 x 100 image has its centre at (100, 50).
Camera axisRecordCamera(double d) {
    Camera c{};
    c.pixel_size_x = c.pixel_size_y = 1e-5;
    c.pos = {0, 0, d};
    c.rot = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.roi_cent = {0, 0, 0};
    c.focal_length = 0.01;  // 1000 pixels
    c.distortion.model = DistortionModel::None;
    c.psf.kind = PsfType::PixelBox;
    c.psf.box.half_width = 0.5;
    c.pixels_x = 200;
    c.pixels_y = 100;
    c.sub_sample = 1;
    c.subpx_center_map = 1;
    return c;
}

TEST(PrepareFromRunRecord, ProjectsThroughTheRecordAndDistortsBoxes) {
    const double d = 5;
    CameraRunRecord rec{};
    // Preparation below takes the built record in place of a GeometryCamera.
    ASSERT_EQ(buildCameraRunRecord(axisRecordCamera(d), rec), Error::None);
    // One Tri3 and one Quad4 at world z = 0 around (X, Y) = (0.1, -0.05).
    Scene tri = Scene::grid<Tri3Element>(1, 1, 0.01);
    Scene quad = Scene::grid<Quad4Element>(1, 1, 0.01);
    // Every node moves by (+0.1, -0.05), so at d = 5 the mesh lands near pixel (120, 60).
    for (Scene* s : {&tri, &quad})
        for (std::size_t i = 0; i < s->coords.size(); i += 3) s->coords[i] += 0.1, s->coords[i + 1] -= 0.05;
    Arena arena;
    GeometryTimingAccumulators t;
    MeshGeometryResult rt, rq;
    // Hull mode 0 for the triangles and 1 for the quad, so only the quad gets an outline.
    ASSERT_EQ(prepareGeometry(rt, arena, geometry_test::workers(2), rec, 0, 0, tri.mesh, 0, {}, t), Error::None);
    ASSERT_EQ(prepareGeometry(rq, arena, geometry_test::workers(2), rec, 0, 1, quad.mesh, 0, {}, t), Error::None);
    ASSERT_EQ(rt.kept_count, 2u);  // two triangles per cell
    ASSERT_EQ(rq.kept_count, 1u);
    for (unsigned j = 0; j < 3; ++j) {
        const double* c = &tri.coords[3 * tri.conn[j]];
        // Triangle rows hold pixels directly: 100 + 1000 * 0.1 / 5 = 120 for the shifted origin
        // node.
        EXPECT_NEAR(rt.prepared.node_coords.at(0, 0, j), 100 + 1000 * c[0] / d, 1e-9);
        EXPECT_NEAR(rt.prepared.node_coords.at(0, 1, j), 50 - 1000 * c[1] / d, 1e-9);
        EXPECT_DOUBLE_EQ(rt.prepared.node_coords.at(0, 2, j), d);
    }
    for (unsigned j = 0; j < 4; ++j) {
        const double* c = &quad.coords[3 * quad.conn[j]];
        const NdArray& n = rq.prepared.node_coords;
        // Quad rows hold camera-frame values, which become pixels only after division by depth
        // plus the image centre.
        EXPECT_NEAR(n.at(0, 0, j) / n.at(0, 2, j) + 100, 100 + 1000 * c[0] / d, 1e-9);
        EXPECT_NEAR(n.at(0, 1, j) / n.at(0, 2, j) + 50, 50 - 1000 * c[1] / d, 1e-9);
        // The stored outline is the undistorted projection.
        EXPECT_NEAR(rq.hulls.outline.at(0, 0, j), 100 + 1000 * c[0] / d, 1e-9);
    }
    // Kept for comparison with the distorted run.
    const ElementBox plain = rq.kept_boxes[0];
    // Each built record is freed before the variable is rebuilt for the lensed camera.
    freeCameraRunRecord(rec);

    // The same quad through a barrel lens: its box moves outwards.
    Camera lensed = axisRecordCamera(d);
    lensed.distortion.model = DistortionModel::BrownConrady;
    // Only k1 is set; positive k1 pushes points away from the axis, and the quad lies right of and
    // below the centre, so both x1 and y1 grow.
    lensed.distortion.bc = {20, 0, 0, 0, 0};
    ASSERT_EQ(buildCameraRunRecord(lensed, rec), Error::None);
    MeshGeometryResult rl;
    ASSERT_EQ(prepareGeometry(rl, arena, geometry_test::workers(2), rec, 0, 1, quad.mesh, 0, {}, t), Error::None);
    ASSERT_EQ(rl.kept_count, 1u);
    EXPECT_GT(rl.kept_boxes[0].x1, plain.x1);
    EXPECT_GT(rl.kept_boxes[0].y1, plain.y1);
    // Distortion widens only the box; the stored outline stays the pinhole projection.
    EXPECT_EQ(rl.hulls.outline.at(0, 0, 0), rq.hulls.outline.at(0, 0, 0));
    freeCameraRunRecord(rec);
}

}  // namespace
}  // namespace mavok
