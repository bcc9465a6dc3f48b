// The tile-local driver on hand-made work items: the item's life cycle,
// the sample-grid error by centre-map mode, degenerate triangles, element
// boxes reaching past the item, texture cases without batch shaders and the
// triangles' function-shader weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "driver_fixtures.h"
#include "raster/raster_item.h"

namespace mavok {
inline void PrintTo(Error e, std::ostream* os) { *os << (e == Error::None ? "None" : errorName(e)); }
}  // namespace mavok

namespace mavok::test {
namespace {

TEST(RasterDriverItem, SampleGridErrorEndsTheItemOnlyInCentreMapModeOne) {
    // A lens whose inversion always fails: polynomial model with radial
    // coefficients but no map.
    CameraRunRecord cam = plainCameraRecord(8, 6, 2);
    cam.distortion.model = DistortionModel::BrownConradyPolynomial;
    cam.distortion.bc_poly = {};
    cam.distortion.bc_poly.radial.k1 = 0.1;
    for (const int map_mode : {0, 1, 2})
        for (const ElementType type : {ElementType::Quad4, ElementType::Tri3Opt}) {
            SCOPED_TRACE("map mode " + std::to_string(map_mode) + (type == ElementType::Quad4 ? " Quad4" : " Tri3Opt"));
            cam.subpx_center_map_mode = static_cast<std::uint8_t>(map_mode);
            DriverHarness h(cam, 1, 16);
            const std::vector<double> rows =
                type == ElementType::Quad4 ? quad4Rows(cam, -1, -1, 9, 7, 1.0)
                                           : tri3Rows({-1.0, 30.0, -1.0}, {-1.0, -1.0, 30.0}, {1.0, 1.0, 1.0});
            HandMesh m(type, {rows}, 1, std::vector<double>(nodesPerElement(type), 0.75));
            h.meshes = {m.mesh};
            h.overlaps = {overlap(0, 0, 0, 8, 0, 6)};
            h.bind();
            const Error e = rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(0, 0, 8, 6, 0, 0, 1));
            // Tri3Opt draws at the sub-pixel centres and never builds the grid.
            const bool fails = map_mode == 1 && type == ElementType::Quad4;
            EXPECT_EQ(e, fails ? Error::MissingPolynomialMap : Error::None);
            // A failed item keeps the background; the others are drawn with
            // the grid as built (sub-pixel centres past the failure).
            EXPECT_EQ(h.at(0, 2, 3), fails ? h.background : 0.75);
        }
}

TEST(RasterDriverItem, TriangleWithNonFiniteInverseAreaIsSkipped) {
    // Three collinear nodes: the doubled area is exactly 0, yet the edge
    // values at the sample (5.5, 3.5) all round to positive numbers, so its
    // weights would be +inf, its depth +inf and its colour NaN. A proper
    // triangle drawn later behind it must still show.
    const CameraRunRecord cam = plainCameraRecord(12, 8, 1);
    const std::vector<double> sliver = tri3Rows({2.275042504224708, 9.235587836875066, 6.92669005959685},
                                                {1.53399323742788, 5.777298525360244, 4.369742410229045},
                                                {1.0, 1.0, 1.0});
    const std::vector<double> cover = tri3Rows({-1.0, 30.0, -1.0}, {-1.0, -1.0, 30.0}, {2.0, 2.0, 2.0});
    DriverHarness h(cam, 1, 12);
    HandMesh m(ElementType::Tri3, {sliver, cover}, 1, {1.0, 1.0, 1.0, 3.0, 3.0, 3.0});
    h.meshes = {m.mesh};
    h.overlaps = {overlap(0, 0, 2, 10, 1, 6), overlap(0, 1, 0, 12, 0, 8)};
    h.bind();
    ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(0, 0, 12, 8, 0, 0, 2)), Error::None);
    EXPECT_NEAR(h.at(0, 3, 5), 3.0, 1e-12);
}

TEST(RasterDriverItem, ElementBoxesReachingPastTheItemStayInsideTheScratch) {
    // Items at the image's corners with a halo of 2 pixels outside the image,
    // elements whose boxes reach far past the outer box on every side, and a
    // one-pixel box in the outer box's last row and column, whose last batch
    // runs past the last scratch row. Every plane is a heap block of its own
    // (the sanitizer build catches any access past one).
    const CameraRunRecord cam = plainCameraRecord(10, 8, 2);
    const std::uint64_t padded = (6 + 2 * 2) * 2;
    struct Tile {
        int x0, y0, x1, y1;
    };
    for (const Tile t : {Tile{0, 0, 6, 6}, Tile{6, 6, 10, 8}}) {
        SCOPED_TRACE("core " + std::to_string(t.x0) + "," + std::to_string(t.y0));
        DriverHarness h(cam, 2, padded);
        HandMesh quad(ElementType::Quad4, {quad4Rows(cam, -40, -30, 60, 50, 1.0)}, 2, {0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1});
        HandMesh tri(ElementType::Tri3, {tri3Rows({-50.0, 90.0, -50.0}, {-50.0, -50.0, 90.0}, {0.5, 0.5, 0.5})}, 2,
                     {2.0, 2.0, 2.0, 3.0, 3.0, 3.0});
        h.meshes = {quad.mesh, tri.mesh};
        const RasterWorkItem item = tileItem(t.x0, t.y0, t.x1, t.y1, 2, 0, 4);
        h.overlaps = {overlap(0, 0, -50, 60, -40, 70), overlap(1, 0, item.outer_x1 - 1, item.outer_x1,
                                                                item.outer_y1 - 1, item.outer_y1),
                      overlap(1, 0, -1000000, 1000000, -1000000, 1000000), overlap(0, 0, 40, 90, 30, 95)};
        h.bind();
        ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, item), Error::None);
        // The nearer triangle (depth 0.5) covers the whole core; nothing
        // outside the core is written.
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                const bool core = int(x) >= t.x0 && int(x) < t.x1 && int(y) >= t.y0 && int(y) < t.y1;
                EXPECT_EQ(h.at(0, y, x), core ? 2.0 : h.background) << x << "," << y;
                EXPECT_EQ(h.at(1, y, x), core ? 3.0 : h.background) << x << "," << y;
            }
    }
}

TEST(RasterDriverItem, EveryItemStartsFromAFreshScratch) {
    // Item A fills its tile at depth 1 with 1.0; item B, drawn next by the
    // same worker, covers one sub-pixel of its first pixel at depth 2. Left
    // over depth would hide B's triangle, left over colour would mix into
    // the pixel's mean.
    const CameraRunRecord cam = plainCameraRecord(8, 4, 2);
    DriverHarness h(cam, 1, 8);
    HandMesh quad(ElementType::Quad4, {quad4Rows(cam, 0, 0, 4, 4, 1.0)}, 1, {1, 1, 1, 1});
    HandMesh tri(ElementType::Tri3, {tri3Rows({3.9, 4.7, 3.9}, {-0.1, -0.1, 0.7}, {2.0, 2.0, 2.0})}, 1, {2, 2, 2});
    h.meshes = {quad.mesh, tri.mesh};
    h.overlaps = {overlap(0, 0, 0, 4, 0, 4), overlap(1, 0, 4, 5, 0, 1)};
    h.bind();
    ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(0, 0, 4, 4, 0, 0, 1)), Error::None);
    ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(4, 0, 8, 4, 0, 1, 1)), Error::None);
    EXPECT_EQ(h.at(0, 0, 3), 1.0);
    EXPECT_EQ(h.at(0, 0, 4), (2.0 + 3 * h.background) / 4);
    EXPECT_EQ(h.at(0, 1, 4), h.background);
    EXPECT_EQ(h.at(0, 0, 5), h.background);
}

TEST(RasterDriverItem, ItemsOfEverySizeOnOneWorkerMatchFreshWorkers) {
    // A worker resets only what its previous item changed. Items of several
    // sizes, each with a few triangles and quadrilaterals at scattered
    // places and depths, drawn by one worker must give the frame that a
    // fresh worker per item gives, with and without a PSF (whose resolves
    // write beyond the drawn samples).
    constexpr std::uint64_t kRadius = 2;  // sub-pixels
    std::vector<double> kx = {0.1, 0.2, 0.4, 0.2, 0.1}, k2;
    for (const double a : kx)
        for (const double b : kx) k2.push_back(a * b);
    struct Box {
        int x0, y0, x1, y1;
    };
    const std::vector<Box> cores = {{2, 2, 18, 18}, {20, 2, 24, 6}, {2, 20, 10, 22}, {12, 4, 30, 22}, {3, 3, 7, 9},
                                    {24, 10, 30, 13}, {2, 2, 18, 18}, {5, 14, 9, 15}};
    for (const ElementType tri : {ElementType::Tri3, ElementType::Tri3Opt})
        for (const PsfResolveMode mode : {PsfResolveMode::BoxAverage, PsfResolveMode::Separable,
                                          PsfResolveMode::Kernel2d}) {
            SCOPED_TRACE("psf mode " + std::to_string(static_cast<int>(mode)) +
                         (tri == ElementType::Tri3 ? " Tri3" : " Tri3Opt"));
            CameraRunRecord cam = plainCameraRecord(32, 24, 2);
            cam.psf_resolve_mode = mode;
            if (mode != PsfResolveMode::BoxAverage) {
                cam.psf_radius_x_subpx = cam.psf_radius_y_subpx = kRadius;
                cam.psf_kernel_x = cam.psf_kernel_y = {kx.data(), kx.size()};
                cam.psf_kernel_2d = {k2.data(), k2.size()};
            }
            const int halo = mode == PsfResolveMode::BoxAverage ? 0 : 1;
            // Per item: a triangle and a quadrilateral inside its outer box,
            // at places and depths that vary from item to item.
            std::vector<std::vector<double>> tri_rows, quad_rows;
            std::vector<double> tri_values, quad_values;
            std::vector<TileOverlap> overlaps;
            std::vector<RasterWorkItem> items;
            for (std::size_t i = 0; i < cores.size(); ++i) {
                const Box& c = cores[i];
                const double w = c.x1 - c.x0 + 2.0 * halo, h = c.y1 - c.y0 + 2.0 * halo;
                const double ox = c.x0 - halo, oy = c.y0 - halo, f = 0.15 + 0.1 * static_cast<double>(i % 5);
                const double d = 1.0 + 0.25 * static_cast<double>(i % 3);
                tri_rows.push_back(tri3Rows({ox + f * w, ox + 0.9 * w, ox + 0.4 * w},
                                            {oy + 0.2 * h, oy + f * h, oy + 0.95 * h}, {d, d + 0.5, d}));
                quad_rows.push_back(quad4Rows(cam, ox + 0.5 * w, oy + f * h, ox + 0.5 * w + 1.5, oy + f * h + 2.0, 1.1));
                for (int k = 0; k < 3; ++k) tri_values.push_back(2.0 + static_cast<double>(i) + k);
                for (int k = 0; k < 4; ++k) quad_values.push_back(-3.0 - static_cast<double>(i));
                const std::uint64_t e = i;
                overlaps.push_back(overlap(0, e, c.x0 - halo, c.x1 + halo, c.y0 - halo, c.y1 + halo));
                overlaps.push_back(overlap(1, e, c.x0 - halo, c.x1 + halo, c.y0 - halo, c.y1 + halo));
                items.push_back(tileItem(c.x0, c.y0, c.x1, c.y1, halo, 2 * i, 2));
            }
            HandMesh tris(tri, tri_rows, 1, tri_values);
            HandMesh quads(ElementType::Quad4, quad_rows, 1, quad_values);
            const std::uint64_t extent = 2 * (18 + 2 * halo);
            const auto render = [&](bool fresh_worker_per_item) {
                auto h = std::make_unique<DriverHarness>(cam, 1, extent);
                h->meshes = {tris.mesh, quads.mesh};
                h->overlaps = overlaps;
                h->bind();
                for (const RasterWorkItem& item : items) {
                    if (fresh_worker_per_item) {
                        EXPECT_EQ(allocRasterScratch(h->memory, 1, extent, h->worker.scratch), Error::None);
                    }
                    EXPECT_EQ(rasterItemNoStatsTileLocal(h->pass, h->worker, item), Error::None);
                }
                return h;
            };
            const auto shared = render(false), fresh = render(true);
            std::uint64_t drawn = 0;
            for (std::uint64_t y = 0; y < 24; ++y)
                for (std::uint64_t x = 0; x < 32; ++x) {
                    ASSERT_EQ(shared->at(0, y, x), fresh->at(0, y, x)) << "pixel " << x << ", " << y;
                    drawn += fresh->at(0, y, x) != fresh->background ? 1 : 0;
                }
            EXPECT_GT(drawn, 100u);
        }
}

TEST(RasterDriverItem, FixedPointWalkInF64MatchesTheI64Walk) {
    // Where every edge value of a Tri3Opt box stays below 2^52 the walk
    // steps them in f64; it must hand the shading step the very lanes,
    // weights and depths of the wrapping i64 walk. Triangles of either
    // winding, flat and in perspective, thin and wide, partly off the item.
    struct Batch {
        std::uint64_t row, col;
        std::uint8_t lanes;
        std::array<double, 3 * kLanes> lambda;
        LaneF64 z, c;
        // Bit for bit, so that signed zeros count.
        bool operator==(const Batch& o) const {
            return row == o.row && col == o.col && lanes == o.lanes &&
                   std::memcmp(lambda.data(), o.lambda.data(), sizeof lambda) == 0 &&
                   std::memcmp(z.data(), o.z.data(), sizeof z) == 0 && std::memcmp(c.data(), o.c.data(), sizeof c) == 0;
        }
    };
    struct Recorder {
        std::vector<Batch>* out;
        void shade(const ItemContext&, const ShadeBatch& b, const TriangleInputs& in) const {
            out->push_back({b.row, b.col, b.lanes, in.lambda, in.z, in.c});
        }
    };
    struct Tri {
        double x[3], y[3], w[3];
    };
    const std::vector<Tri> tris = {{{1.3, 30.7, 5.1}, {2.2, 9.9, 27.4}, {1.0, 1.0, 1.0}},
                                   {{1.3, 5.1, 30.7}, {2.2, 27.4, 9.9}, {1.0, 2.0, 4.0}},
                                   {{-6.5, 40.25, 3.0}, {0.5, 1.0, 1.75}, {0.5, 0.7, 0.9}},
                                   {{10.0, 10.1, -30.0}, {-12.0, 40.0, 50.0}, {3.0, 1.0, 2.0}}};
    const CameraRunRecord cam = plainCameraRecord(32, 24, 4);
    for (std::size_t t = 0; t < tris.size(); ++t) {
        SCOPED_TRACE("triangle " + std::to_string(t));
        DriverHarness h(cam, 1, 4 * 32);
        const RasterWorkItem item = tileItem(0, 0, 32, 24, 0, 0, 1);
        ItemContext ctx;
        ASSERT_EQ(TileLocalBuffer::begin(h.pass, h.worker, item, ctx), Error::None);
        const Tri& tri = tris[t];
        const SubpxBox box = elementBox(ctx, overlap(0, 0, -8, 40, -12, 50));
        const std::uint64_t last_col = ((box.c1 - box.c0 - 1) & ~std::uint64_t{7}) + 7;
        const std::uint64_t last_row = box.r1 - box.r0 - 1;
        Tri3FixedEdges fe;
        setupTri3FixedEdges(fe, tri.x, tri.y, 4, static_cast<std::int64_t>(box.c0),
                            static_cast<std::int64_t>(box.r0), last_col, last_row);
        ASSERT_NE(fe.valid, 0);
        ASSERT_TRUE(triangle_detail::edgesExactInF64(fe, last_col, last_row));
        std::vector<Batch> walked[2];
        for (int path = 0; path < 2; ++path) {
            // Each walk on a freshly reset item.
            ASSERT_EQ(TileLocalBuffer::begin(h.pass, h.worker, item, ctx), Error::None);
            TriangleInputs in;
            for (int i = 0; i < 3; ++i) std::fill_n(in.inv_w.begin() + i * kLanes, kLanes, 1.0 / tri.w[i]);
            in.flat = tri.w[0] == tri.w[1] && tri.w[1] == tri.w[2];
            in.fused = true;
            NoStats stats(h.pass, h.worker);
            LaneTally depth;
            const Recorder rec{&walked[path]};
            if (path == 0)
                triangle_detail::walkFixedEdges<double>(ctx, stats, box, fe, in, 1.0, depth, rec);
            else
                triangle_detail::walkFixedEdges<std::int64_t>(ctx, stats, box, fe, in, 1.0, depth, rec);
        }
        EXPECT_GT(walked[0].size(), 10u);
        EXPECT_TRUE(walked[0] == walked[1]);
    }
}

TEST(RasterDriverItem, TexturedRecordsWithoutTheirTexelPlanesReadNothing) {
    // A shader record whose texture lacks the planes its layout reads (no
    // texels, or one plane for RGB) draws depth but no colour.
    const CameraRunRecord cam = plainCameraRecord(8, 4, 1);
    const std::vector<double> texel(1, 9.0);
    for (const ElementType type : {ElementType::Tri3, ElementType::Quad4})
        for (const ShaderType shader : {ShaderType::Tex1ChF64, ShaderType::TexRgbF64}) {
            DriverHarness h(cam, 3, 8);
            const std::vector<double> rows =
                type == ElementType::Quad4 ? quad4Rows(cam, 0, 0, 8, 4, 1.0)
                                           : tri3Rows({0.0, 8.0, 0.0}, {0.0, 0.0, 4.0}, {1.0, 1.0, 1.0});
            HandMesh m(type, {rows}, 1, std::vector<double>(nodesPerElement(type), 0.0));
            m.mesh.shader_type = shader;
            if (shader == ShaderType::TexRgbF64) {
                m.mesh.tex.tex_f64.texels.data = texel.data();
                m.mesh.tex.tex_f64.texels.len = 1;
                m.mesh.tex.tex_f64.texels.ndim = 3;
                m.mesh.tex.tex_f64.texels.shape = {1, 1, 1, 0};
                m.mesh.tex.tex_f64.texels.strides = {1, 1, 1, 0};
            }
            h.meshes = {m.mesh};
            h.overlaps = {overlap(0, 0, 0, 8, 0, 4)};
            h.bind();
            ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(0, 0, 8, 4, 0, 0, 1)), Error::None);
            for (std::uint64_t c = 0; c < 3; ++c) EXPECT_EQ(h.at(c, 1, 1), h.background);
        }
}

TEST(RasterDriverItem, TriangleFunctionCoordinatesArePerspectiveAndTheNormalWeightIsScreenSpace) {
    // Depths 1, 2 and 4: the perspective weight of node 1 differs from its
    // screen-space weight everywhere inside. Function coordinate u is 1 at
    // node 1 (so u = its perspective weight), the normal z is 1 at node 1
    // (so w = its screen weight).
    const CameraRunRecord cam = plainCameraRecord(16, 16, 1);
    const double x[3] = {0.0, 16.0, 0.0}, y[3] = {0.0, 0.0, 16.0}, depth[3] = {1.0, 2.0, 4.0};
    OwnedArray uv({1, 2, 3}), normals({1, 3, 3});
    uv.data = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    normals.data = {0, 0, 0, 0, 0, 0, 0.0, 1.0, 0.0};
    std::uint64_t normal_row = 0;
    for (const int builtin : {1, 7}) {
        SCOPED_TRACE(builtin == 1 ? "u" : "normal weight");
        DriverHarness h(cam, 1, 16);
        HandMesh m(ElementType::Tri3, {tri3Rows(x, y, depth)}, 1, {0, 0, 0});
        PreparedMesh& pm = m.mesh;
        pm.shader_type = ShaderType::Func1Ch;
        pm.func.func_builtin = static_cast<std::uint8_t>(builtin);
        pm.func.func_coord_mode = FuncCoordMode::Uv;
        pm.func.params.set.linear.gray = {0.0, 1.0, 0.0};        // raw = u'
        pm.func.params.set.normal_ramp.gray = {0.0, 1.0};        // raw = w
        pm.func.uv_coords = {uv.view, 1};
        pm.func.normals_block.normals = normals.view;
        pm.func.normals_block.element_index = &normal_row;
        pm.func.normals_block.element_index_len = 1;
        pm.func.normals_block.present = 1;
        h.meshes = {pm};
        h.overlaps = {overlap(0, 0, 0, 16, 0, 16)};
        h.bind();
        ASSERT_EQ(rasterItemNoStatsTileLocal(h.pass, h.worker, tileItem(0, 0, 16, 16, 0, 0, 1)), Error::None);
        int checked = 0;
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px + py < 15; ++px) {
                const double l1 = (px + 0.5) / 16, l2 = (py + 0.5) / 16, l0 = 1 - l1 - l2;
                const double z = l0 / depth[0] + l1 / depth[1] + l2 / depth[2];
                const double want = builtin == 1 ? (l1 / depth[1]) / z : l1;
                EXPECT_NEAR(h.at(0, py, px), want, 1e-12) << px << "," << py;
                ++checked;
            }
        EXPECT_EQ(checked, 120);
    }
}

}  // namespace
}  // namespace mavok::test
