// The basic-statistics drivers on hand-made work items, in both buffer
// classes: counters against hand counts, and the same samples as the
// drivers without statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixtures.h"
#include "raster/raster_item.h"

namespace mavok::test {
namespace {

// One view of W x H pixels drawn as one item without halo, either through
// the worker's scratch and the tile resolve (tile-local) or into a shared
// sub-pixel buffer over the whole image (global).
struct View {
    CameraRunRecord camera;
    DriverHarness h;
    std::vector<double> buffer;  // global: the shared sub-pixel buffer
    std::unique_ptr<OwnedArray> outline;
    ElementHullArray hull{};

    View(std::uint32_t w, std::uint32_t ht, std::uint32_t s)
        : camera(plainCameraRecord(w, ht, s)), h(camera, 1, std::uint64_t{std::max(w, ht)} * s) {}

    // The quads' pixel corners as the mesh's element outlines.
    void outlineQuads(const std::vector<std::vector<double>>& boxes) {
        outline = std::make_unique<OwnedArray>(std::initializer_list<std::uint64_t>{boxes.size(), 2, 4});
        for (std::size_t e = 0; e < boxes.size(); ++e) {
            const std::vector<double>& b = boxes[e];
            const double xs[4] = {b[0], b[2], b[2], b[0]}, ys[4] = {b[3], b[3], b[1], b[1]};
            for (int i = 0; i < 4; ++i) {
                outline->data[e * 8 + i] = xs[i];
                outline->data[e * 8 + 4 + i] = ys[i];
            }
        }
        hull.outline = outline->view;
        hull.present = 1;
        h.hulls = {hull};
    }

    // Draws the item with `driver`; returns the image samples (the frame for
    // the tile-local class, the buffer for the global one).
    std::vector<double> draw(RasterItemFn driver, bool global) {
        h.bind();
        h.worker.stats = {};
        const std::uint64_t s = camera.sub_sample;
        const RasterWorkItem item = tileItem(0, 0, static_cast<int>(camera.pixels_x),
                                             static_cast<int>(camera.pixels_y), 0, 0, h.overlaps.size());
        if (global) {
            const std::uint64_t w = camera.pixels_x * s, rows = camera.pixels_y * s;
            buffer.assign(w * rows, h.background);
            h.worker.scratch.colour = {buffer.data(), 1, w * rows};
            h.worker.target = {w, 0, 0, 0, 0};
        }
        EXPECT_EQ(driver(h.pass, h.worker, item), Error::None);
        return global ? buffer : h.frame->data;
    }
};

struct Counts {
    std::uint64_t solver_calls, solver_iters, solver_failed, tess_checks, tess_passes, shaded, depth_tests,
        depth_failed, max_elems;
};

void expectCounts(const RasterCounters& c, const Counts& want) {
    EXPECT_EQ(c.solver_calls, want.solver_calls);
    EXPECT_EQ(c.solver_iters, want.solver_iters);
    EXPECT_EQ(c.solver_failed, want.solver_failed);
    EXPECT_EQ(c.tess_checks, want.tess_checks);
    EXPECT_EQ(c.tess_passes, want.tess_passes);
    EXPECT_EQ(c.shaded_subpx, want.shaded);
    EXPECT_EQ(c.depth_tests, want.depth_tests);
    EXPECT_EQ(c.depth_tests_failed, want.depth_failed);
    EXPECT_EQ(c.max_elems_in_tile, want.max_elems);
}

// Draws the view with both statistics levels of one buffer class: the same
// samples, the basic counters as wanted, and nothing counted without
// statistics.
void drawAndCount(View& v, bool global, const Counts& want) {
    SCOPED_TRACE(global ? "global" : "tile-local");
    const std::vector<double> plain = v.draw(global ? &rasterItemNoStatsGlobal : &rasterItemNoStatsTileLocal, global);
    EXPECT_EQ(v.h.worker.stats.counters.solver_calls + v.h.worker.stats.counters.shaded_subpx, 0u);
    const std::vector<double> counted = v.draw(global ? &rasterItemBasicGlobal : &rasterItemBasicTileLocal, global);
    EXPECT_EQ(std::memcmp(plain.data(), counted.data(), plain.size() * sizeof(double)), 0);
    expectCounts(v.h.worker.stats.counters, want);
}

TEST(RasterDriverCounters, OneTriangleCountsEightSolverCallsPerBatchAndItsSamples) {
    // Vertices (0, 0), (0, 4), (4, 0) at w = 1 over 4 x 4 pixels, s = 1:
    // one batch per row, ten sample centres with c + r <= 3 (four of them on
    // the long edge). Tri3 reads them from the sample grid, Tri3Opt walks
    // the fixed-point lattice; both find the same ten.
    for (const ElementType type : {ElementType::Tri3, ElementType::Tri3Opt})
        for (const bool global : {false, true}) {
            SCOPED_TRACE(type == ElementType::Tri3 ? "Tri3" : "Tri3Opt");
            View v(4, 4, 1);
            HandMesh m(type, {{0, 0, 4, 0, 4, 0, 1, 1, 1}}, 1, {0.5, 0.5, 0.5});
            v.h.meshes = {m.mesh};
            v.h.overlaps = {overlap(0, 0, 0, 4, 0, 4)};
            drawAndCount(v, global, {32, 0, 0, 0, 0, 10, 10, 0, 1});
            // Only Tri3 builds the sample grid.
            if (type == ElementType::Tri3Opt) {
                EXPECT_EQ(v.h.worker.stats.counters.cam_invert_time, 0.0);
            }
        }
}

TEST(RasterDriverCounters, OverlappingQuadsCountSolvesTessellationAndDepthTests) {
    // 8 x 6 pixels, s = 2. A near quad (w = 1) over pixels [3, 7) x [2, 5)
    // is drawn first, a far one (w = 2) over [1, 5) x [1, 4) second, each
    // 48 samples; the far quad's 16 samples under the near one fail the
    // depth test. The far quad's box reaches one pixel past it on every
    // side: 12 x 10 samples. Newton needs two evaluations on these affine
    // quads (no sample centre is an element centre).
    const std::vector<std::vector<double>> quads{{3, 2, 7, 5}, {1, 1, 5, 4}};
    for (const bool outlines : {false, true})
        for (const bool global : {false, true}) {
            SCOPED_TRACE(outlines ? "with outlines" : "without outlines");
            View v(8, 6, 2);
            HandMesh m(ElementType::Quad4,
                       {quad4Rows(v.camera, 3, 2, 7, 5, 1.0), quad4Rows(v.camera, 1, 1, 5, 4, 2.0)}, 1,
                       std::vector<double>(8, 0.5));
            v.h.meshes = {m.mesh};
            v.h.overlaps = {overlap(0, 0, 3, 7, 2, 5), overlap(0, 1, 0, 6, 0, 5)};
            if (outlines) v.outlineQuads(quads);
            // The sample bound leaves the far quad's 72 box samples outside
            // it unsolved (and, with outlines, unchecked): 48 + 48 solves,
            // every one a hit, after 48 + 48 tessellation checks.
            const Counts want = outlines ? Counts{96, 192, 0, 96, 96, 80, 96, 16, 2}
                                         : Counts{96, 192, 0, 0, 0, 80, 96, 16, 2};
            drawAndCount(v, global, want);
        }
}

TEST(RasterDriverCounters, LargestOverlapCountIsAMaximumOverItems) {
    View v(8, 6, 1);
    HandMesh m(ElementType::Tri3Opt, {{0, 0, 8, 0, 6, 0, 1, 1, 1}, {0, 0, 8, 0, 6, 0, 1, 1, 1}}, 1,
               std::vector<double>(6, 0.5));
    v.h.meshes = {m.mesh};
    v.h.overlaps = {overlap(0, 0, 0, 8, 0, 6), overlap(0, 1, 0, 8, 0, 6)};
    v.h.bind();
    for (std::uint64_t count : {2u, 1u, 0u})
        ASSERT_EQ(rasterItemBasicTileLocal(v.h.pass, v.h.worker, tileItem(0, 0, 8, 6, 0, 0, count)), Error::None);
    EXPECT_EQ(v.h.worker.stats.counters.max_elems_in_tile, 2u);
    // Items of 2 + 1 + 0 elements: three batches over six rows per element.
    EXPECT_EQ(v.h.worker.stats.counters.solver_calls, 3u * 6u * 8u);
}

}  // namespace
}  // namespace mavok::test
