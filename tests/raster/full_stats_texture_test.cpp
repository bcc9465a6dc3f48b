// Textured meshes in report mode full through mavokRaster: every element
// type, texel layout, filter and weight mode gives the image of report mode
// none in every buffer mode; the normals map holds the interpolated nodal
// normals (shape-function weights on the Newton types, screen-space weights
// on triangles); Quad8 RGB textures saturate huge texel coordinates; a
// textured plate past every edge of the view under a Gaussian blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "full_stats_fixtures.h"
#include "raster_fixtures.h"
#include "texture_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;
constexpr int kNormalsFlag = 12;  // diag_flags entry that asks for the normals map

// Report mode full with the normals map and no other optional map.
RenderOptionsInput normalsOptions(int buffer) {
    RenderOptionsInput o = withBufferMode(fullOptions(false, kBackground), buffer);
    o.diag_flags[kNormalsFlag] = 1;
    return o;
}

RenderOptionsInput plainOptions(int buffer = 0) {
    RenderOptionsInput o = arrayOptions(kBackground);
    o.hull_mode = 1;
    return withBufferMode(o, buffer);
}

// Samples of two images that differ by more than tol.
int differing(const Image& a, const Image& b, double tol) {
    int wrong = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) wrong += !(std::abs(a.data[i] - b.data[i]) <= tol);
    return wrong;
}

double varied(std::uint64_t p, std::uint64_t r, std::uint64_t c) {
    return static_cast<double>((p * 53 + r * 37 + c * 101) % 256);
}

TEST(FullStatsTexture, EveryTextureCaseGivesTheImageOfReportModeNone) {
    // Twenty tilted plates, one per filter and weight mode, in one view;
    // the meshes carry smooth normals, so every batch also writes the map.
    const CameraInput cam = pinholeCamera(FilterGrid::kW, FilterGrid::kH, 1);
    for (int type : kAllElementTypes) {
        const FilterGrid grid(type, true);
        for (const bool rgb : {false, true})
            for (int storage = 0; storage <= 2; ++storage) {
                SCOPED_TRACE(std::string(elementName(type)) + (rgb ? " RGB " : " gray ") + storageName(storage));
                const TestTexture tex(storage, rgb ? 3 : 1, 9, 11, varied);
                std::vector<MeshInput> meshes = grid.meshes(tex);
                for (MeshInput& m : meshes) m.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
                const std::uint64_t channels = rgb ? 3 : 1;
                Image plain;
                ASSERT_EQ(renderQuiet(meshes, cam, plainOptions(), channels, plain), "");
                std::vector<int> covered(grid.filters.size(), 0);
                for (std::uint32_t y = 0; y < FilterGrid::kH; ++y)
                    for (std::uint32_t x = 0; x < FilterGrid::kW; ++x) {
                        const int k = grid.plateAt(x, y);
                        if (k >= 0) covered[k] += plain.at(0, y, x) != kBackground;
                    }
                for (std::size_t k = 0; k < covered.size(); ++k)
                    EXPECT_GE(covered[k], 200) << filterName(grid.filters[k]);
                for (int buffer : {0, 1, 2}) {
                    SCOPED_TRACE("buffer mode " + std::to_string(buffer));
                    Image full;
                    ASSERT_EQ(renderQuiet(meshes, cam, normalsOptions(buffer), channels, full), "");
                    EXPECT_EQ(differing(full, plain, 1e-12), 0);
                }
            }
    }
}

// Least squares: the k coefficients x that fit b by the columns of a
// (rows of k values each) through a modified Gram-Schmidt QR, and the
// largest residual |b - a x|.
struct Fit {
    std::vector<double> x;
    double max_residual = 0;
};

Fit leastSquares(const std::vector<std::vector<double>>& a, const std::vector<double>& b) {
    const std::size_t m = a.size(), k = a.empty() ? 0 : a[0].size();
    std::vector<std::vector<double>> q(k, std::vector<double>(m));
    std::vector<std::vector<double>> r(k, std::vector<double>(k, 0.0));
    for (std::size_t j = 0; j < k; ++j) {
        for (std::size_t i = 0; i < m; ++i) q[j][i] = a[i][j];
        for (std::size_t p = 0; p < j; ++p) {
            double d = 0;
            for (std::size_t i = 0; i < m; ++i) d += q[p][i] * q[j][i];
            r[p][j] = d;
            for (std::size_t i = 0; i < m; ++i) q[j][i] -= d * q[p][i];
        }
        double n = 0;
        for (std::size_t i = 0; i < m; ++i) n += q[j][i] * q[j][i];
        r[j][j] = std::sqrt(n);
        for (std::size_t i = 0; i < m; ++i) q[j][i] /= r[j][j];
    }
    std::vector<double> qb(k, 0.0);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < m; ++i) qb[j] += q[j][i] * b[i];
    Fit f;
    f.x.assign(k, 0.0);
    for (std::size_t j = k; j-- > 0;) {
        double s = qb[j];
        for (std::size_t p = j + 1; p < k; ++p) s -= r[j][p] * f.x[p];
        f.x[j] = s / r[j][j];
    }
    for (std::size_t i = 0; i < m; ++i) {
        double v = 0;
        for (std::size_t j = 0; j < k; ++j) v += a[i][j] * f.x[j];
        f.max_residual = std::max(f.max_residual, std::abs(b[i] - v));
    }
    return f;
}

// Nodal normals recovered from the map: node i's normal 2 a_i - 1 from the
// fitted nodal values a_i of the three components. Each must be a unit
// vector (the library normalises nodal normals).
using Normal = std::array<double, 3>;

std::vector<Normal> nodalNormals(const std::array<Fit, 3>& fits) {
    std::vector<Normal> out(fits[0].x.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = 2.0 * fits[c].x[i] - 1.0;
    return out;
}

double length(const Normal& n) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }

// The biquadratic Lagrange values of the nine Quad9 nodes (corners, mid-sides
// from edge 0-1 on, centre).
std::vector<double> quad9Values(double xi, double eta) {
    const auto l = [](int k, double t) { return k < 0 ? 0.5 * t * (t - 1) : k == 0 ? 1 - t * t : 0.5 * t * (t + 1); };
    const int na[9] = {-1, 1, 1, -1, 0, 1, 0, -1, 0}, nb[9] = {-1, -1, 1, 1, -1, 0, 1, 0, 0};
    std::vector<double> v(9);
    for (int i = 0; i < 9; ++i) v[i] = l(na[i], xi) * l(nb[i], eta);
    return v;
}

// Cells of the normals map that hold the fill value (0, 0, 0).
bool isFill(const std::vector<double>& cell) { return cell == std::vector<double>{0.0, 0.0, 0.0}; }

TEST(FullStatsTexture, CurvedQuad9NormalsAreShapeFunctionSumsOfUnitNodalNormals) {
    // A single Quad9 on the surface z = 4000 a^2 + 2000 a b: its nodal
    // normals differ. Every shaded sample's cell must be sum N_i(xi, eta)
    // (0.5 n_i + 0.5) at the sample's own (xi, eta) (the xi and eta maps),
    // with unit n_i; the centre node, where the surface is level, has
    // n = (0, 0, +-1). Every other cell keeps the fill value.
    Plate plate = Plate::over(MAVOK_ELEM_QUAD9, -1.2e-3, 1.2e-3, -0.8e-3, 0.8e-3, 1, 1,
                              [](double a, double b, double (&p)[3]) {
                                  p[0] = a;
                                  p[1] = b;
                                  p[2] = 4000.0 * a * a + 2000.0 * a * b;
                              });
    plate.unitUvs();
    const TestTexture tex(2, 3, 4, 5, varied);
    for (int buffer : {0, 1, 2}) {
        SCOPED_TRACE("buffer mode " + std::to_string(buffer));
        MeshInput m = tex.on(plate, 1, 0);
        m.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
        RenderOptionsInput o = normalsOptions(buffer);
        o.diag_flags[2] = o.diag_flags[3] = o.diag_flags[4] = 1;  // xi, eta, conv
        TempDir dir;
        Image img;
        ASSERT_EQ(renderInto({m}, pinholeCamera(32, 32, 2), o, 3, img, dir), "");
        const MapCsv normals = parseMap(dir.read(mapFile("normals")));
        const MapCsv xi = parseMap(dir.read(mapFile("xi"))), eta = parseMap(dir.read(mapFile("eta")));
        const MapCsv conv = parseMap(dir.read(mapFile("conv")));
        ASSERT_EQ(normals.rows(), 64u);
        std::vector<std::vector<double>> weights;
        std::array<std::vector<double>, 3> values;
        int unshaded_wrong = 0;
        for (std::size_t r = 0; r < 64; ++r)
            for (std::size_t c = 0; c < 64; ++c) {
                if (conv.at(r, c) != 1.0) {
                    unshaded_wrong += !isFill(normals.cells[r][c]);
                    continue;
                }
                weights.push_back(quad9Values(xi.at(r, c), eta.at(r, c)));
                for (int k = 0; k < 3; ++k) values[k].push_back(normals.at(r, c, k));
            }
        EXPECT_EQ(unshaded_wrong, 0);
        ASSERT_GT(weights.size(), 1000u);
        std::array<Fit, 3> fits;
        for (int k = 0; k < 3; ++k) {
            fits[k] = leastSquares(weights, values[k]);
            EXPECT_LE(fits[k].max_residual, 1e-12) << "component " << k;
        }
        const std::vector<Normal> n = nodalNormals(fits);
        double spread = 0;
        for (const Normal& v : n) {
            EXPECT_NEAR(length(v), 1.0, 1e-9);
            spread = std::max(spread, std::abs(v[0] - n[0][0]));
        }
        EXPECT_GT(spread, 1e-4);  // the corners lean apart
        EXPECT_NEAR(n[8][0], 0.0, 1e-9);
        EXPECT_NEAR(n[8][1], 0.0, 1e-9);
        EXPECT_NEAR(std::abs(n[8][2]), 1.0, 1e-9);
    }
}

TEST(FullStatsTexture, TriangleFanNormalsAreScreenSpaceSumsOfSharedNodalNormals) {
    // Six triangles around an apex 5 cm nearer the camera than their rim:
    // depth varies across each triangle, so perspective-correct weights
    // would bend what screen-space weights keep affine. Each shaded cell
    // must be sum lambda_i (0.5 n_i + 0.5) with lambda_i the sample's
    // barycentric weights in the image, and a node's recovered normal must
    // be the same unit vector in every triangle that shares it. The texture
    // coordinates stay perspective-correct: the image equals report mode
    // none's.
    constexpr double kRim = 1.1e-3, kApex = 0.05;
    constexpr std::uint32_t kS = 2, kW = 32;
    std::vector<double> coords = {0.0, 0.0, kApex};
    std::vector<double> uvs = {0.5, 0.5};
    for (int k = 0; k < 6; ++k) {
        const double t = k * std::numbers::pi / 3 + 0.2;
        coords.insert(coords.end(), {kRim * std::cos(t), 0.8 * kRim * std::sin(t), 0.0});
        uvs.insert(uvs.end(), {0.5 + 0.5 * std::cos(t), 0.5 + 0.5 * std::sin(t)});
    }
    std::vector<std::uint64_t> conn;
    for (std::uint64_t k = 0; k < 6; ++k) conn.insert(conn.end(), {0, 1 + k, 1 + (k + 1) % 6});
    // Pixel positions of the nodes, in sub-pixels.
    std::vector<std::array<double, 2>> px;
    for (std::size_t i = 0; i < coords.size() / 3; ++i) {
        const double d = 1.0 - coords[3 * i + 2];
        px.push_back({(kW / 2.0 + coords[3 * i] * kFocalPx / d) * kS,
                      (kW / 2.0 - coords[3 * i + 1] * kFocalPx / d) * kS});
    }
    const TestTexture tex(0, 1, 6, 7, varied);
    for (int type : {MAVOK_ELEM_TRI3, MAVOK_ELEM_TRI3_OPT})
        for (int buffer : {0, 1, 2}) {
            SCOPED_TRACE(std::string(elementName(type)) + " buffer mode " + std::to_string(buffer));
            MeshInput m = meshGeometry(type, coords.data(), coords.size() / 3, conn.data(), 6, 3);
            m.shader_tag = MAVOK_SHADER_TEXTURE_1CH;
            m.uvs = uvs.data();
            m.uv_rows = uvs.size() / 2;
            m.uv_cols = 2;
            m.texture_storage = 0;
            m.texture_u8 = {tex.u8.data(), 1, tex.rows, tex.cols};
            m.tex_sample = 1;
            m.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
            TempDir dir;
            Image img, plain;
            ASSERT_EQ(renderInto({m}, pinholeCamera(kW, kW, kS), normalsOptions(buffer), 1, img, dir), "");
            ASSERT_EQ(renderQuiet({m}, pinholeCamera(kW, kW, kS), plainOptions(buffer), 1, plain), "");
            EXPECT_EQ(differing(img, plain, 0.0), 0);
            const MapCsv normals = parseMap(dir.read(mapFile("normals")));
            ASSERT_EQ(normals.rows(), 64u);
            // Per triangle: the weights and values of the cells well inside it.
            std::vector<std::vector<std::vector<double>>> weights(6);
            std::vector<std::array<std::vector<double>, 3>> values(6);
            int fill_inside = 0, shaded_outside = 0;
            for (std::size_t r = 0; r < 64; ++r)
                for (std::size_t c = 0; c < 64; ++c) {
                    const double x = c + 0.5, y = r + 0.5;
                    int in = -1;
                    bool near_edge = false;
                    for (int t = 0; t < 6; ++t) {
                        const auto& a = px[conn[3 * t]];
                        const auto& b = px[conn[3 * t + 1]];
                        const auto& d = px[conn[3 * t + 2]];
                        const double area = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
                        const double l1 = ((x - a[0]) * (d[1] - a[1]) - (y - a[1]) * (d[0] - a[0])) / area;
                        const double l2 = ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / area;
                        const double l0 = 1.0 - l1 - l2;
                        const double lo = std::min({l0, l1, l2});
                        if (lo > 1e-6) {
                            in = t;
                            weights[t].push_back({l0, l1, l2});
                        } else if (lo > -1e-6) {
                            near_edge = true;
                        }
                    }
                    const std::vector<double>& cell = normals.cells[r][c];
                    if (in >= 0) {
                        fill_inside += isFill(cell);
                        for (int k = 0; k < 3; ++k) values[in][k].push_back(cell[k]);
                    } else if (!near_edge) {
                        shaded_outside += !isFill(cell);
                    }
                }
            EXPECT_EQ(fill_inside, 0);
            EXPECT_EQ(shaded_outside, 0);
            std::map<std::uint64_t, std::vector<Normal>> by_node;
            for (int t = 0; t < 6; ++t) {
                ASSERT_GT(weights[t].size(), 30u) << "triangle " << t;
                std::array<Fit, 3> fits;
                for (int k = 0; k < 3; ++k) {
                    fits[k] = leastSquares(weights[t], values[t][k]);
                    EXPECT_LE(fits[k].max_residual, 1e-12) << "triangle " << t << " component " << k;
                }
                const std::vector<Normal> n = nodalNormals(fits);
                for (int j = 0; j < 3; ++j) by_node[conn[3 * t + j]].push_back(n[j]);
            }
            for (const auto& [node, seen] : by_node) {
                for (const Normal& v : seen) {
                    EXPECT_NEAR(length(v), 1.0, 1e-9) << "node " << node;
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], seen[0][k], 1e-9) << "node " << node;
                }
            }
            // The rim nodes lean outwards, each its own way.
            EXPECT_GT(std::abs(by_node[1][0][0] - by_node[4][0][0]), 1e-3);
        }
}

TEST(FullStatsTexture, Quad8RgbSaturatesHugeTexelCoordinatesOntoTheFarEdge) {
    // Nodal UVs of 1e300 put every texel coordinate far past 2^63. The
    // Quad8 RGB shading of report mode full saturates it onto the last
    // column and row; every other element type, the one-channel layout and
    // report mode none truncate it onto column and row 0.
    const CameraInput cam = pinholeCamera(32, 32, 1);
    const TestTexture rgb(2, 3, 4, 5, [](std::uint64_t p, std::uint64_t r, std::uint64_t c) {
        return 100.0 * p + 10.0 * r + c;
    });
    const TestTexture gray(2, 1, 4, 5, [](std::uint64_t, std::uint64_t r, std::uint64_t c) { return 10.0 * r + c; });
    struct Case {
        int type;
        bool rgb;
        int report;
        bool far_edge;
    };
    const Case cases[] = {{MAVOK_ELEM_QUAD8, true, 2, true},   {MAVOK_ELEM_QUAD8, true, 0, false},
                          {MAVOK_ELEM_QUAD8, false, 2, false}, {MAVOK_ELEM_QUAD4, true, 2, false},
                          {MAVOK_ELEM_QUAD9, true, 2, false},  {MAVOK_ELEM_TRI6, true, 2, false},
                          {MAVOK_ELEM_TRI3, true, 2, false}};
    for (const Case& k : cases)
        for (int filter : {0, 1}) {
            SCOPED_TRACE(std::string(elementName(k.type)) + (k.rgb ? " RGB" : " gray") + " report mode " +
                         std::to_string(k.report) + " filter " + std::to_string(filter));
            Plate plate = Plate::over(k.type, -1.2e-3, 1.2e-3, -0.8e-3, 0.8e-3, 1, 1);
            plate.uvs.assign(2 * plate.nodeCount(), 1e300);
            const MeshInput m = (k.rgb ? rgb : gray).on(plate, filter, 0);
            RenderOptionsInput o = k.report == 2 ? normalsOptions(0) : plainOptions();
            Image img;
            ASSERT_EQ(renderQuiet({m}, cam, o, k.rgb ? 3 : 1, img), "");
            const double texel = k.far_edge ? 34.0 : 0.0;  // row 3, column 4
            for (std::uint64_t p = 0; p < img.channels; ++p) EXPECT_EQ(img.at(p, 16, 16), 100.0 * p + texel);
        }
}

TEST(FullStatsTexture, PlatePastEveryEdgeUnderAGaussianBlur) {
    // A curved textured plate larger than the view on every side, its UVs
    // running past [0, 1], under a Gaussian point-spread function: the
    // items' halos shade samples beyond every edge of the view. The image
    // is that of report mode none, and the normals map (its normals differ
    // from sample to sample) is the same in every buffer mode and without
    // blur: no halo sample lands on the map's first row or columns. The
    // sanitizers see every read and write.
    for (int type : {MAVOK_ELEM_QUAD8, MAVOK_ELEM_TRI3}) {
        // 4 pixels past every edge.
        Plate plate = Plate::over(type, -1.6e-3, 1.6e-3, -1.6e-3, 1.6e-3, 3, 3, [](double a, double b, double (&p)[3]) {
            p[0] = a;
            p[1] = b;
            p[2] = 3000.0 * a * a - 2000.0 * b * b;
        });
        plate.unitUvs();
        for (double& uv : plate.uvs) uv = 1.6 * uv - 0.3;
        const TestTexture tex(1, 3, 7, 9, varied);
        MeshInput m = tex.on(plate, 4, 1);  // Lanczos-3, one table row: taps reach past the texture
        m.normal_type = MAVOK_NORMALS_SMOOTH_NODAL;
        std::string first_map;
        for (int psf : {0, 1})
            for (int buffer : {0, 1, 2}) {
                SCOPED_TRACE(std::string(elementName(type)) + " psf " + std::to_string(psf) + " buffer mode " +
                             std::to_string(buffer));
                CameraInput cam = pinholeCamera(24, 24, 2);
                cam.psf_type = psf;
                cam.psf_sigma_x = cam.psf_sigma_y = 0.8;
                cam.psf_radius = 2.5;
                RenderOptionsInput o = normalsOptions(buffer);
                o.tile_size_override = 8;
                o.global_subpx_tile_size_override = 8;
                RenderOptionsInput none = plainOptions(buffer);
                none.tile_size_override = 8;
                none.global_subpx_tile_size_override = 8;
                TempDir dir;
                Image full, plain;
                ASSERT_EQ(renderInto({m}, cam, o, 3, full, dir), "");
                ASSERT_EQ(renderQuiet({m}, cam, none, 3, plain), "");
                EXPECT_EQ(differing(full, plain, 1e-12), 0);
                const std::string map = dir.read(mapFile("normals"));
                const MapCsv cells = parseMap(map);
                ASSERT_EQ(cells.rows(), 48u);
                int fill = 0;
                for (const auto& row : cells.cells)
                    for (const auto& cell : row) fill += isFill(cell);
                EXPECT_EQ(fill, 0);  // the plate covers every sub-pixel
                if (first_map.empty()) first_map = map;
                EXPECT_TRUE(map == first_map);
            }
    }
}

}  // namespace
}  // namespace mavok::test
