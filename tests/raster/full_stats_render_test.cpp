// Report mode full through mavokRaster: the report, the solver CSV and the
// diagnostic maps a render writes, what the maps hold for the solves of a
// plate, and that recording them changes nothing of the image.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mavok.h"
#include "output/output_fixtures.h"
#include "full_stats_fixtures.h"
#include "raster_fixtures.h"
#include "texture_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;

// Every map file a view of camera 0, frame 0 can have, by name suffix.
const std::vector<std::string> kSubPixelMaps = {"iters", "xi", "eta", "conv", "pre_dom_conv", "hit_iter_lim",
                                                "Jdet",  "resid_mag", "W", "norm_resid_mag", "dom_violation",
                                                "depth", "normals", "earlyout"};
const std::vector<std::string> kPixelMaps = {"occupancy", "tile_timing", "tile_density", "tile_occupancy"};
// The maps every full report carries, whatever the flags.
const std::vector<std::string> kAlwaysMaps = {"pre_dom_conv", "hit_iter_lim", "resid_mag", "W", "norm_resid_mag",
                                              "dom_violation"};

// A one-element plate facing the camera: pixel columns [4, 28), rows
// [8, 24) of a 32 x 32 view, edges on pixel boundaries.
Plate plate32(int type) {
    Plate p;
    p.type = type;
    p.a0 = -1.2e-3;
    p.a1 = 1.2e-3;
    p.b0 = -0.8e-3;
    p.b1 = 0.8e-3;
    p.build();
    p.setField([](const double* x) { return 2.0 + 1000.0 * x[0] - 250.0 * x[1]; });
    return p;
}

bool insidePlate32(std::size_t row, std::size_t col, std::uint32_t s) {
    return col >= 4 * s && col < 28 * s && row >= 8 * s && row < 24 * s;
}

TEST(FullStatsRender, WritesTheReportTheSolverCsvAndTheMapsTheFlagsAskFor) {
    const Plate plate = plate32(MAVOK_ELEM_QUAD9);
    const CameraInput cam = pinholeCamera(32, 32, 2);
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "every flag" : "no flag");
        TempDir dir;
        Image img;
        ASSERT_EQ(renderInto({plate.mesh()}, cam, fullOptions(all), 1, img, dir), "");
        std::set<std::string> want = {"report_stats_cam0_frame0.txt"};
        const auto addMap = [&](const std::string& m) {
            want.insert(mapFile(m, ".bmp"));
            want.insert(mapFile(m));
        };
        if (all) {
            want.insert(mapFile("solver"));
            for (const std::string& m : kSubPixelMaps) addMap(m);
            for (const std::string& m : kPixelMaps) addMap(m);
        } else {
            for (const std::string& m : kAlwaysMaps) addMap(m);
        }
        const std::vector<std::string> files = dir.files();
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), want);
        if (!all) continue;
        for (const std::string& m : kSubPixelMaps) {
            const MapCsv map = parseMap(dir.read(mapFile(m)));
            EXPECT_EQ(map.rows(), 64u) << m;
            EXPECT_EQ(map.cols(), 64u) << m;
            EXPECT_EQ(map.cells[0][0].size(), m == "normals" ? 3u : 1u) << m;
        }
        for (const std::string& m : kPixelMaps) {
            const MapCsv map = parseMap(dir.read(mapFile(m)));
            EXPECT_EQ(map.rows(), 32u) << m;
            EXPECT_EQ(map.cols(), 32u) << m;
        }
    }
}

// The one-element Quad9 plate at s = 2 with every diagnostic switch on.
class FullStatsQuad9Plate : public testing::Test {
protected:
    void SetUp() override {
        const Plate plate = plate32(MAVOK_ELEM_QUAD9);
        ASSERT_EQ(renderInto({plate.mesh()}, pinholeCamera(32, 32, 2), fullOptions(true), 1, img, dir), "");
    }

    TempDir dir;
    Image img;
};

TEST_F(FullStatsQuad9Plate, SolverCsvHasOneConvergedRowPerSolve) {
    std::string header;
    const auto rows = csvRows(dir.read(mapFile("solver")), &header);
    EXPECT_EQ(header,
              "subpx_x,subpx_y,iters,conv,solver_status,pre_dom_conv,hit_iter_lim,resid_x,resid_y,interp_w,resid_mag,"
              "norm_resid_mag,jac_det,xi,eta,dom_violation,earlyout,inv_z");
    const std::string report = dir.read("report_stats_cam0_frame0.txt");
    EXPECT_EQ(static_cast<long long>(rows.size()), reportValue(report, "Total Solver Calls"));
    EXPECT_EQ(rows.size(), 48u * 32u);  // every sub-pixel of the plate, once
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 18u);
        EXPECT_TRUE(r[2] == "1" || r[2] == "2") << r[2];
        EXPECT_EQ(r[3], "1");
        EXPECT_EQ(r[4], "conv_resid");
        EXPECT_EQ(r[6], "0");  // hit_iter_lim
        EXPECT_TRUE(insidePlate32(std::stoul(r[1]), std::stoul(r[0]), 2)) << r[0] << "," << r[1];
    }
}

TEST_F(FullStatsQuad9Plate, NaturalCoordinatesAreAffineInsideTheElementAndUndefinedOutside) {
    const MapCsv xi = parseMap(dir.read(mapFile("xi"))), eta = parseMap(dir.read(mapFile("eta")));
    const MapCsv jdet = parseMap(dir.read(mapFile("Jdet"))), dom = parseMap(dir.read(mapFile("dom_violation")));
    const MapCsv conv = parseMap(dir.read(mapFile("conv"))), iters = parseMap(dir.read(mapFile("iters")));
    ASSERT_EQ(xi.rows(), 64u);
    const double j0 = jdet.at(16, 8);
    EXPECT_NE(j0, 0.0);
    int inside = 0;
    for (std::size_t r = 0; r < 64; ++r)
        for (std::size_t c = 0; c < 64; ++c) {
            if (!insidePlate32(r, c, 2)) {
                EXPECT_TRUE(std::isnan(xi.at(r, c)) && std::isnan(eta.at(r, c))) << r << "," << c;
                EXPECT_EQ(conv.at(r, c), 0.0);
                EXPECT_EQ(iters.at(r, c), 0.0);
                continue;
            }
            ++inside;
            for (const MapCsv* m : {&xi, &eta}) {
                EXPECT_GE(m->at(r, c), -1 - 1e-7);
                EXPECT_LE(m->at(r, c), 1 + 1e-7);
                if (insidePlate32(r, c + 2, 2)) {
                    EXPECT_LT(std::abs(m->at(r, c) - 2 * m->at(r, c + 1) + m->at(r, c + 2)), 1e-12) << r << "," << c;
                }
                if (insidePlate32(r + 2, c, 2)) {
                    EXPECT_LT(std::abs(m->at(r, c) - 2 * m->at(r + 1, c) + m->at(r + 2, c)), 1e-12) << r << "," << c;
                }
            }
            EXPECT_NEAR(jdet.at(r, c), j0, 1e-9 * std::abs(j0));
            EXPECT_EQ(dom.at(r, c), 0.0);
            EXPECT_EQ(conv.at(r, c), 1.0);
        }
    EXPECT_EQ(inside, 48 * 32);
    // xi runs along the columns, eta along the rows (the plate's b axis
    // points up the image).
    EXPECT_LT(xi.at(20, 9), xi.at(20, 54));
    EXPECT_GT(eta.at(17, 30), eta.at(46, 30));
}

// Shader set-ups of the image comparisons.
enum class Shading { Nodal, Func1Ch, FuncRgb };

MeshInput shaded(const Plate& plate, Shading shading) {
    MeshInput m = plate.mesh();
    if (shading == Shading::Nodal) return m;
    m.shader_tag = shading == Shading::FuncRgb ? MAVOK_SHADER_FUNC_RGB : MAVOK_SHADER_FUNC_1CH;
    m.func_builtin = 2;     // quadratic
    m.func_coord_mode = 1;  // element-local coordinates
    MavokFuncParams& p = m.func_params;
    p.scale_u = 1.3;
    p.scale_v = 0.7;
    p.offset_u = 0.2;
    p.gain = 1.0;
    p.quadratic = {{0.2, 0.1, -0.3, 0.05, 0.07, -0.02},
                   {0.1, 0.2, 0.1, -0.04, 0.03, 0.06},
                   {-0.2, 0.05, 0.2, 0.08, -0.05, 0.01},
                   {0.3, -0.1, 0.15, 0.02, 0.04, -0.03}};
    return m;
}

TEST(FullStatsRender, ImageIsTheImageOfReportModeNone) {
    const CameraInput cam = pinholeCamera(32, 32, 2);
    for (int type : kAllElementTypes)
        for (const Shading shading : {Shading::Nodal, Shading::Func1Ch, Shading::FuncRgb}) {
            SCOPED_TRACE(std::string(elementName(type)) + " shading " + std::to_string(static_cast<int>(shading)));
            Plate plate = plate32(type);
            plate.nx = 2;
            plate.ny = 2;
            plate.build();
            plate.setField([](const double* x) { return 2.0 + 1000.0 * x[0] - 250.0 * x[1]; });
            const MeshInput mesh = shaded(plate, shading);
            const std::uint64_t channels = shading == Shading::FuncRgb ? 3 : 1;
            Image plain;
            RenderOptionsInput none = arrayOptions(kBackground);
            none.hull_mode = 1;
            ASSERT_EQ(render({mesh}, cam, none, channels, plain), "");
            for (int buffer : {0, 1, 2}) {
                SCOPED_TRACE("buffer mode " + std::to_string(buffer));
                TempDir dir;
                Image full;
                RenderOptionsInput o = withBufferMode(fullOptions(true), buffer);
                ASSERT_EQ(renderInto({mesh}, cam, o, channels, full, dir), "");
                int covered = 0, wrong = 0;
                for (std::size_t i = 0; i < plain.data.size(); ++i) {
                    wrong += !(std::abs(full.data[i] - plain.data[i]) <= 1e-12);
                    covered += plain.data[i] != kBackground;
                }
                EXPECT_EQ(wrong, 0);
                EXPECT_GE(covered, static_cast<int>(channels) * 24 * 16);
            }
        }
}

TEST(FullStatsRender, TriangleSamplesCoveredByOneTriangleKeepItsRecord) {
    // Two triangles split along the plate's diagonal: each one's box holds
    // the other's samples, which it must leave as they are.
    const CameraInput cam = pinholeCamera(32, 32, 2);
    std::map<int, double> jacobian;
    for (int type : {MAVOK_ELEM_TRI3, MAVOK_ELEM_TRI3_OPT}) {
        SCOPED_TRACE(elementName(type));
        const Plate plate = plate32(type);
        TempDir dir;
        Image img;
        ASSERT_EQ(renderInto({plate.mesh()}, cam, fullOptions(true), 1, img, dir), "");
        const MapCsv conv = parseMap(dir.read(mapFile("conv"))), xi = parseMap(dir.read(mapFile("xi")));
        const MapCsv jdet = parseMap(dir.read(mapFile("Jdet")));
        int wrong = 0;
        std::set<double> jdets;
        for (std::size_t r = 0; r < 64; ++r)
            for (std::size_t c = 0; c < 64; ++c) {
                const bool in = insidePlate32(r, c, 2);
                wrong += conv.at(r, c) != (in ? 1.0 : 0.0);
                wrong += std::isnan(xi.at(r, c)) == in;
                if (in) jdets.insert(jdet.at(r, c));
            }
        EXPECT_EQ(wrong, 0);
        // Both triangles have the same doubled area, of opposite sign in the
        // two paths.
        ASSERT_EQ(jdets.size(), 1u);
        jacobian[type] = *jdets.begin();
        const auto rows = csvRows(dir.read(mapFile("solver")));
        EXPECT_EQ(rows.size(), 48u * 32u);
        int converged = 0;
        for (const auto& r : rows) converged += r[4] == "conv_resid";
        EXPECT_EQ(converged, 48 * 32);
        // Eight solver calls per batch of each triangle's box.
        EXPECT_EQ(reportValue(dir.read("report_stats_cam0_frame0.txt"), "Total Solver Calls") % 8, 0);
    }
    EXPECT_NE(jacobian[MAVOK_ELEM_TRI3], 0.0);
    EXPECT_EQ(jacobian[MAVOK_ELEM_TRI3], -jacobian[MAVOK_ELEM_TRI3_OPT]);
}

TEST(FullStatsRender, SinePolyBuiltinGivesItsBitsOnEveryElementPath) {
    // u' = 0.25 and v' = 0.5 at every sample: the coordinates vanish under
    // a tiny scale.
    const CameraInput cam = pinholeCamera(32, 32, 1);
    const std::uint64_t want[3] = {0x3FE7ABBA1D12C17Cu, 0x3FE090DEAA7E2FCDu, 0x3FEFF5BD4D9636C6u};
    for (int type : {MAVOK_ELEM_QUAD9, MAVOK_ELEM_QUAD8, MAVOK_ELEM_TRI3, MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI6})
        for (int report : {0, 2})
            for (int buffer : {0, 1}) {
                SCOPED_TRACE(std::string(elementName(type)) + " report mode " + std::to_string(report) + " buffer mode " +
                             std::to_string(buffer));
                const Plate plate = plate32(type);
                MeshInput m = plate.mesh();
                m.shader_tag = MAVOK_SHADER_FUNC_RGB;
                m.func_builtin = 4;
                m.func_coord_mode = 1;
                MavokFuncParams& p = m.func_params;
                p.scale_u = p.scale_v = 1e-300;
                p.offset_u = 0.25;
                p.offset_v = 0.5;
                p.gain = 1.0;
                p.sine.freq_r = 2;
                p.sine.freq_g = 3;
                p.sine.freq_b = 2;
                p.sine.amp_r = 0.5;
                p.sine.amp_g = 0.25;
                p.sine.amp_b = 0.5;
                p.sine.offset_r = p.sine.offset_g = p.sine.offset_b = 0.5;
                RenderOptionsInput o = withBufferMode(fullOptions(true), buffer);
                o.report_mode = report;
                TempDir dir;
                Image img;
                ASSERT_EQ(renderInto({m}, cam, o, 3, img, dir), "");
                int wrong = 0;
                for (std::uint64_t c = 0; c < 3; ++c)
                    for (std::uint64_t y = 8; y < 24; ++y)
                        for (std::uint64_t x = 4; x < 28; ++x) wrong += std::bit_cast<std::uint64_t>(img.at(c, y, x)) != want[c];
                EXPECT_EQ(wrong, 0);
            }
}

// Normals cells of the sub-pixels of pixel rows [y0, y1) and columns
// [x0, x1) (s = 2) farther than 1e-12 from want (the interpolated normal
// of nodes with one normal is that normal up to rounding).
int normalsDiffering(const MapCsv& normals, int x0, int x1, int y0, int y1, const std::vector<double>& want) {
    int wrong = 0;
    for (int r = 2 * y0; r < 2 * y1; ++r)
        for (int c = 2 * x0; c < 2 * x1; ++c) {
            const std::vector<double>& cell = normals.cells[r][c];
            bool same = cell.size() == want.size();
            for (std::size_t k = 0; same && k < want.size(); ++k) same = std::abs(cell[k] - want[k]) <= 1e-12;
            wrong += !same;
        }
    return wrong;
}

TEST(FullStatsRender, NormalsMapShowsTheNormalOfTheSurfaceInFront) {
    // The plate of pixels [4, 28) x [8, 24) faces the camera: its nodal
    // normals are (0, 0, -1) in the frame the normals are given in. Both
    // plates shaded by their nodal field, or both by a constant texture.
    const CameraInput cam = pinholeCamera(32, 32, 2);
    const std::vector<double> facing{0.5, 0.5, 0.0}, none{0.0, 0.0, 0.0};
    const TestTexture far_texture(2, 1, 2, 3, [](auto...) { return 0.25; });
    const TestTexture near_texture(1, 1, 2, 3, [](auto...) { return 1.0; });
    for (const bool textured : {false, true})
        for (int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_TRI3, MAVOK_ELEM_QUAD9}) {
            // A second, smaller plate nearer the camera over about pixels
            // [12, 20) x [14, 18), tilted by 30 degrees about the x axis.
            Plate far = plate32(type);
            Plate near = plate32(type);
            near.a0 = -0.38e-3;
            near.a1 = 0.38e-3;
            near.b0 = -0.22e-3;
            near.b1 = 0.22e-3;
            near.place = [](double u, double v, double (&p)[3]) {
                p[0] = u;
                p[1] = v * std::cos(0.5235987755982988);
                p[2] = 0.05 + v * std::sin(0.5235987755982988);
            };
            near.build();
            near.setField([](const double*) { return 1.0; });
            far.unitUvs();
            near.unitUvs();
            MeshInput mf = textured ? far_texture.on(far, 1, 0) : far.mesh();
            MeshInput mn = textured ? near_texture.on(near, 0, 0) : near.mesh();
            mf.normal_type = 2;
            for (int near_normals : {0, 2})
                for (bool near_first : {false, true}) {
                    SCOPED_TRACE(std::string(textured ? "textured " : "nodal ") + elementName(type) +
                                 " near plate normals " + std::to_string(near_normals) +
                                 (near_first ? ", drawn first" : ", drawn last"));
                    mn.normal_type = near_normals;
                    TempDir dir;
                    Image img;
                    const std::vector<MeshInput> meshes = near_first ? std::vector{mn, mf} : std::vector{mf, mn};
                    ASSERT_EQ(renderInto(meshes, cam, fullOptions(true), 1, img, dir), "");
                    EXPECT_EQ(img.at(0, 16, 16), 1.0);  // the near plate shows
                    const MapCsv n = parseMap(dir.read(mapFile("normals")));
                    ASSERT_EQ(n.rows(), 64u);
                    // Away from the near plate, the far plate's normal.
                    EXPECT_EQ(normalsDiffering(n, 4, 28, 8, 12, facing), 0);
                    EXPECT_EQ(normalsDiffering(n, 4, 28, 20, 24, facing), 0);
                    EXPECT_EQ(normalsDiffering(n, 4, 10, 12, 20, facing), 0);
                    EXPECT_EQ(normalsDiffering(n, 22, 28, 12, 20, facing), 0);
                    // Inside the near plate, its tilted normal, or the fill value
                    // when it has none.
                    const std::vector<double> centre = n.cells[32][32];
                    if (near_normals == 0) {
                        EXPECT_EQ(centre, none);
                    } else {
                        // The tilt turns the normal about the x axis (the camera
                        // frame scales it down, but not away).
                        ASSERT_EQ(centre.size(), 3u);
                        EXPECT_EQ(centre[0], 0.5);
                        EXPECT_GT(std::abs(centre[1] - 0.5), 1e-6);
                    }
                    EXPECT_EQ(normalsDiffering(n, 13, 19, 15, 17, centre), 0);
                    // Outside both plates the map keeps its fill value.
                    EXPECT_EQ(normalsDiffering(n, 0, 32, 0, 8, none), 0);
                    EXPECT_EQ(normalsDiffering(n, 0, 4, 8, 24, none), 0);
                }
            // Without any normals the map stays at its fill value.
            mf.normal_type = 0;
            TempDir dir;
            Image img;
            ASSERT_EQ(renderInto({mf}, cam, fullOptions(true), 1, img, dir), "");
            EXPECT_EQ(normalsDiffering(parseMap(dir.read(mapFile("normals"))), 0, 32, 0, 32, none), 0);
        }
}

// The per-sub-pixel maps a view records from its solves.
const std::vector<std::string> kSolveMaps = {"iters", "xi", "eta", "conv", "pre_dom_conv", "hit_iter_lim", "Jdet",
                                             "resid_mag", "W", "norm_resid_mag", "dom_violation"};

TEST(FullStatsRender, HaloSamplesOutsideTheViewLeaveNoRecord) {
    // A plate that fills the view exactly, and after it four strips of two
    // pixels just outside each edge. With a Gaussian point-spread function
    // the items' halos take in the strips and the plate's own samples past
    // the view; nothing they record may land in the maps, so the maps equal
    // those of a render without halo (which draws no strip), in every buffer
    // mode (the striped one with several stripes). Every sample is solved
    // from the same seed.
    const auto strip = [](int type, double a0, double a1, double b0, double b1) {
        Plate p = plate32(type);
        p.a0 = a0;
        p.a1 = a1;
        p.b0 = b0;
        p.b1 = b1;
        p.build();
        p.setField([](const double*) { return 5.0; });
        return p;
    };
    for (int type : {MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3}) {
        SCOPED_TRACE(elementName(type));
        Plate plate = strip(type, -1.6e-3, 1.6e-3, -1.6e-3, 1.6e-3);
        plate.nx = plate.ny = 3;
        plate.build();
        plate.setField([](const double* x) { return 1.0 + 300.0 * x[0]; });
        const Plate strips[4] = {strip(type, -1.8e-3, -1.6e-3, -1.6e-3, 1.6e-3),
                                 strip(type, 1.6e-3, 1.8e-3, -1.6e-3, 1.6e-3),
                                 strip(type, -1.6e-3, 1.6e-3, -1.8e-3, -1.6e-3),
                                 strip(type, -1.6e-3, 1.6e-3, 1.6e-3, 1.8e-3)};
        std::vector<MeshInput> meshes{plate.mesh()};
        for (const Plate& p : strips) meshes.push_back(p.mesh());
        // [point-spread function][buffer mode]: map name -> file.
        std::map<std::string, std::string> maps[2][3];
        for (int psf : {0, 1})
            for (int buffer : {0, 1, 2}) {
                CameraInput cam = pinholeCamera(32, 32, 2);
                cam.psf_type = psf;
                cam.psf_sigma_x = cam.psf_sigma_y = 0.8;
                cam.psf_radius = 2.5;
                RenderOptionsInput o = withBufferMode(fullOptions(true), buffer);
                o.tile_size_override = 8;
                o.global_subpx_tile_size_override = 8;
                TempDir dir;
                Image img;
                ASSERT_EQ(renderInto(meshes, cam, o, 1, img, dir), "");
                for (const std::string& m : kSolveMaps) maps[psf][buffer][m] = dir.read(mapFile(m));
                maps[psf][buffer]["solver"] = dir.read(mapFile("solver"));
            }
        for (int psf : {0, 1})
            for (int buffer : {0, 1, 2})
                for (const auto& [name, text] : maps[0][0]) {
                    EXPECT_FALSE(text.empty()) << name;
                    EXPECT_TRUE(text == maps[psf][buffer][name])
                        << name << " differs with psf " << psf << ", buffer mode " << buffer;
                }
    }
}

TEST(FullStatsRender, PerTileMapsSumTheItemsOfEveryTile) {
    // 260 x 260 tiles of one pixel: tiles of the bottom rows lie past index
    // 65535, which a 16-bit tile index would fold onto the top rows.
    const CameraInput cam = pinholeCamera(260, 260, 1);
    Plate plate;
    plate.type = MAVOK_ELEM_QUAD4;
    plate.a0 = -1.2e-2;  // pixel columns [10, 250)
    plate.a1 = 1.2e-2;
    plate.b0 = -1.28e-2;  // pixel rows [250, 258)
    plate.b1 = -1.2e-2;
    plate.nx = 4;
    plate.build();
    plate.setField([](const double*) { return 1.0; });
    RenderOptionsInput o = fullOptions(true);
    o.tile_size_override = 1;
    TempDir dir;
    Image img;
    ASSERT_EQ(renderInto({plate.mesh()}, cam, o, 1, img, dir), "");
    const MapCsv density = parseMap(dir.read(mapFile("tile_density")));
    const MapCsv occupancy = parseMap(dir.read(mapFile("tile_occupancy")));
    ASSERT_EQ(density.rows(), 260u);
    double occupied = 0;
    int wrong = 0;
    for (std::size_t r = 0; r < 260; ++r)
        for (std::size_t c = 0; c < 260; ++c) {
            const bool on_plate = r >= 250 && r < 258 && c >= 10 && c < 250;
            wrong += on_plate ? density.at(r, c) < 1.0 : density.at(r, c) != 0.0;
            wrong += occupancy.at(r, c) != (on_plate ? 1.0 : 0.0);
            occupied += occupancy.at(r, c);
        }
    EXPECT_EQ(wrong, 0);
    const std::string report = dir.read("report_stats_cam0_frame0.txt");
    EXPECT_EQ(reportValue(report, "Total Shaded Pixels"), static_cast<long long>(occupied));
    EXPECT_EQ(reportValue(report, "Max Elems in a Tile"), 2);  // tiles on an element edge
}

}  // namespace
}  // namespace mavok::test
