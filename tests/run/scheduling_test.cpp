// Geometry scheduling and the run's per-mesh set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/allocator.h"
#include "run/geometry_jobs.h"
#include "run/run_driver.h"

namespace mavok {
namespace {

// dealGeometryWorkers hands the group's G workers to the views, never more than P to a view.
// Workers beyond views × P stay idle, and when the workers do not split evenly the earlier views
// get the extra one. For example, 8 workers over 3 views give 3 + 3 + 2, and 4 workers over 4
// views give one each however high P is.
TEST(GeometryScheduling, SpareWorkersAreDealtOutUpToThePerViewLimit) {
    struct Case {
        std::size_t views;
        std::uint64_t group_workers, per_view;
        std::vector<std::uint16_t> counts;
    };
    const Case cases[] = {
        {3, 8, 4, {3, 3, 2}},  // G = 8, J = 3, P = 4: the first set of five views
        {2, 8, 4, {4, 4}},     // and the second
        {2, 8, 2, {2, 2}},     // four workers stay idle
        {1, 8, 3, {3}},        // one view gets up to P
        {4, 4, 9, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> counts(c.views, 0);
        dealGeometryWorkers(counts, c.group_workers, c.per_view);
        EXPECT_EQ(counts, c.counts) << c.views << " views, G " << c.group_workers << ", P " << c.per_view;
    }
}

// Automatic switches to one view at a time at 100000 elements inclusive, while the two explicit
// modes ignore the element count.
TEST(GeometryScheduling, AutomaticModeTakesOneViewAtATimeFromOneHundredThousandElements) {
    EXPECT_TRUE(geometryOneViewAtATime(GeometrySchedulingMode::Automatic, 100000));
    EXPECT_FALSE(geometryOneViewAtATime(GeometrySchedulingMode::Automatic, 99999));
    EXPECT_TRUE(geometryOneViewAtATime(GeometrySchedulingMode::OneViewManyWorkers, 0));
    EXPECT_FALSE(geometryOneViewAtATime(GeometrySchedulingMode::ViewsInFlight, 1u << 30));
}

// Test mesh holding a single nodal field: values owns the numbers frame by frame, and the view's
// nodal_field points into that buffer.
struct FieldMesh {
    std::vector<double> values;  // frames x nodes x 1 field
    MeshView view;

    FieldMesh(std::vector<double> v, std::uint64_t frames, ScaleStrategy strategy, bool scale_over = false)
        : values(std::move(v)) {
        view.shader_type = ShaderType::NodalField;
        view.scale_strategy = strategy;
        view.scale_over = scale_over;
        view.nodal_field.data = values.data();
        // Nodes per frame is values.size() / frames, so six values over two frames give three
        // nodes. ndSetShape fills in ndim, strides and len from the shape.
        const std::uint64_t shape[3] = {frames, values.size() / frames, 1};
        ndSetShape(shape, view.nodal_field.ndim, view.nodal_field.shape, view.nodal_field.strides,
                   view.nodal_field.len);
    }
};

TEST(FieldBounds, ViewAndRunBoundsByScaleStrategy) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two frames of three nodes.
    FieldMesh equal({2, 2, 2, 5, 6, 7}, 2, ScaleStrategy::DataRange);
    // Frame 0 holds 2, 2, 2, so the range would be zero, and a span of 1 is reported instead.
    FieldBoundsRecord b = viewFieldBounds(equal.view, {}, 0);
    EXPECT_EQ(b.min, 2);
    EXPECT_EQ(b.range, 1);  // all equal at the frame
    EXPECT_EQ(b.valid, 1);
    // A frame index past the end reads the last frame, 5, 6, 7: min 5, range 7 − 5 = 2.
    b = viewFieldBounds(equal.view, {}, 9);  // beyond the last frame: the last
    EXPECT_EQ(b.min, 5);
    EXPECT_EQ(b.range, 2);

    // NaN values are skipped: frame 1 holds 1, NaN, 3, which gives min 1 and range 2.
    FieldMesh holes({nan, 4, nan, 1, nan, 3}, 2, ScaleStrategy::DataToBounds);
    b = viewFieldBounds(holes.view, {}, 1);
    EXPECT_EQ(b.min, 1);
    EXPECT_EQ(b.range, 2);

    // GivenBounds takes scale_min and scale_max instead of the data. Equal bounds give range 1,
    // just as equal data does.
    FieldMesh given({0, 0, 0}, 1, ScaleStrategy::GivenBounds);
    given.view.scale_min = 3;
    given.view.scale_max = 3;
    EXPECT_EQ(viewFieldBounds(given.view, {}, 0).range, 1);
    given.view.scale_max = 8;
    EXPECT_EQ(viewFieldBounds(given.view, {}, 0).range, 5);

    // Scale-over: the run takes every frame, the views take the run's record.
    FieldMesh over({2, 2, 2, 5, 6, 7}, 2, ScaleStrategy::DataRange, true);
    // runFieldBounds scans every frame, values 2 to 7, so the range is 5.
    const FieldBoundsRecord run = runFieldBounds(over.view);
    EXPECT_EQ(run.min, 2);
    EXPECT_EQ(run.range, 5);
    EXPECT_EQ(run.valid, 1);
    // With scale_over, the view's bounds are the run record passed in, taken as is rather than
    // recomputed from frame 0.
    b = viewFieldBounds(over.view, {1.5, 9, 1}, 0);
    EXPECT_EQ(b.min, 1.5);
    EXPECT_EQ(b.range, 9);
    EXPECT_EQ(runFieldBounds(equal.view).valid, 0);  // no scale-over

    // A textured shader has no nodal field, so its bounds are marked invalid.
    MeshView textured;
    textured.shader_type = ShaderType::Tex1ChF64;
    EXPECT_EQ(viewFieldBounds(textured, {}, 0).valid, 0);
}

// copyRunMesh gives the run its own copy of the coordinates. It also turns per-node UVs, shaped
// nodes × 2, into per-element UVs shaped elements × 2 × nodes per element.
TEST(RunMeshes, TextureUvsAreGatheredPerElementAndCoordinatesCopied) {
    // Two triangles over four nodes; UV of node n is (n, 10 n).
    const double coords[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::uint64_t conn[6] = {0, 1, 2, 0, 2, 3};
    const double uvs[8] = {0, 0, 1, 10, 2, 20, 3, 30};
    MeshView in;
    in.node_count = 4;
    in.element_count = 2;
    in.nodes_per_element = 3;
    in.shader_type = ShaderType::Tex1ChF64;
    in.element_type = ElementType::Tri3;
    const std::uint64_t cshape[2] = {4, 3}, kshape[2] = {2, 3}, ushape[2] = {4, 2};
    in.coords.data = coords;
    ndSetShape(cshape, in.coords.ndim, in.coords.shape, in.coords.strides, in.coords.len);
    in.connectivity.data = conn;
    ndSetShape(kshape, in.connectivity.ndim, in.connectivity.shape, in.connectivity.strides, in.connectivity.len);
    in.uvs.data = uvs;
    in.has_uvs = true;
    ndSetShape(ushape, in.uvs.ndim, in.uvs.shape, in.uvs.strides, in.uvs.len);

    Arena arena;
    MeshView out;
    ASSERT_EQ(copyRunMesh(arena, in, out), Error::None);
    EXPECT_NE(out.coords.data, coords);
    EXPECT_EQ(out.coords.at(2, 1), 1.0);
    ASSERT_EQ(out.uvs.ndim, 3u);
    EXPECT_EQ(out.uvs.shape[0], 2u);
    EXPECT_EQ(out.uvs.shape[1], 2u);
    EXPECT_EQ(out.uvs.shape[2], 3u);
    for (std::uint64_t e = 0; e < 2; ++e)
        for (std::uint64_t k = 0; k < 3; ++k) {
            const double n = static_cast<double>(conn[e * 3 + k]);
            EXPECT_EQ(out.uvs.at(e, 0, k), n);
            EXPECT_EQ(out.uvs.at(e, 1, k), 10 * n);
        }
}

}  // namespace
}  // namespace mavok
