// A reduced raster benchmark scene (a tilted plate filling most of the view,
// shaded by a nodal field, two frames) rendered through mavokRaster for every
// element type, with and without a lens and a blur, on one and on eight
// threads. The output must stay bit for bit what it is: each render's FNV-1a
// hash over the doubles' bits is compared with a recorded value. A changed
// hash means a changed image; only a deliberate change of the rendered result
// may re-record it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mavok.h"
#include "mesh_input.h"
#include "plate_grid.h"

namespace mavok::test {
namespace {

constexpr std::uint32_t kWidth = 153, kHeight = 128, kSubSample = 2;
constexpr std::uint64_t kFrames = 2;

// The benchmark's plate (0.22 m x 0.18 m, turned 15 degrees about y, 1 m in
// front of the camera) over fewer cells, with a second frame that moves and
// bends it a little.
struct IdentityPlate : PlateGrid {
    std::vector<double> disp;

    IdentityPlate(int element_type, int nx, int ny) : PlateGrid(element_type, nx, ny) {
        const std::size_t nodes = field.size();
        disp.assign(kFrames * nodes * 3, 0.0);
        for (std::size_t n = 0; n < nodes; ++n) {
            const double a = coords[3 * n], b = coords[3 * n + 1];
            double* d = &disp[(nodes + n) * 3];
            // One rounding each, spelled out: the recorded images were made
            // from these fused values. Written as a multiply and an add, GCC
            // 12's vectoriser still fuses this add/subtract pair into one
            // vfmsubadd despite -ffp-contract=off, but not in sanitised
            // builds, so the scene itself differed between builds.
            d[0] = std::fma(0.01, b, 0.004);
            d[1] = std::fma(0.02 * a, a, -0.003);
            d[2] = 0.01 * std::sin(20.0 * a);
        }
        for (std::size_t n = 0; n < nodes; ++n) field.push_back(1.1 * field[n] + 0.5);
    }

    MeshInput mesh() const {
        const std::uint64_t nodes = this->nodes();
        MeshInput m = meshGeometry(type, coords.data(), nodes, connectivity.data(), elements, npe);
        m.displacements = disp.data();
        m.disp_frames = kFrames;
        m.disp_nodes = nodes;
        m.disp_comps = 3;
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field.data(), kFrames, nodes, 1};
        return m;
    }
};

CameraInput benchCamera(bool lens, bool blur) {
    CameraInput cam;
    std::memset(&cam, 0, sizeof cam);
    cam.pixels_x = kWidth;
    cam.pixels_y = kHeight;
    cam.pixel_size_x_m = cam.pixel_size_y_m = 3.45e-6 * 16;
    cam.focal_length_m = 0.0345;
    cam.pos_z_m = 1.0;
    cam.sub_sample = kSubSample;
    if (lens) {
        cam.distortion_model = 1;  // Brown-Conrady
        cam.k1 = -0.08;
        cam.k2 = 0.015;
        cam.p1 = 2e-4;
        cam.p2 = -1e-4;
    }
    if (blur) {
        cam.psf_type = 1;  // Gaussian
        cam.psf_sigma_x = 0.6;
        cam.psf_radius = 1.5;
        cam.psf_separable = 1;
    }
    return cam;
}

std::uint64_t fnv1a(const std::vector<double>& values) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 64; b += 8) {
            h ^= (bits >> b) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Renders the scene on `threads` threads and compares its hash with the
// recorded one, which the failure message prints as found.
void expectHash(const MeshInput& mesh, const CameraInput& cam, std::uint16_t threads, std::uint64_t recorded) {
    RenderOptionsInput o;
    std::memset(&o, 0, sizeof o);
    o.save_strategy = 1;
    o.image_mode = 2;
    o.background_value = -1.0;
    o.total_threads = threads;
    o.raster_workers_per_job = threads;
    o.geom_workers_per_job = threads;
    std::vector<double> out(kFrames * kWidth * kHeight, 12345.0);
    const OutputBufferDesc desc{out.data(), {1, kFrames, 1, kHeight, kWidth}};
    ASSERT_EQ(mavokRaster(&mesh, 1, &cam, 1, &o, nullptr, &desc), 0);
    const std::uint64_t got = fnv1a(out);
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(got));
    EXPECT_EQ(got, recorded) << text;
}

struct Case {
    int type;
    const char* name;
    int cells;  // per side; triangles use two per cell
    // Hashes without and with lens, each without and with blur.
    std::uint64_t hash[2][2];
};

// Recorded from the renderer before its throughput work.
constexpr Case kCases[] = {
    {MAVOK_ELEM_QUAD4, "Quad4", 24,
     {{0xcbc6ce77e2357ec1ull, 0xb6733136b627815eull}, {0xc0ee9406893475bcull, 0xadd7f3663dcddb18ull}}},
    {MAVOK_ELEM_QUAD8, "Quad8", 24,
     {{0x69498e935165961aull, 0xd740080d43861c59ull}, {0x7092822f5d81b4f6ull, 0xc66c7b79bb5da97aull}}},
    {MAVOK_ELEM_QUAD9, "Quad9", 24,
     {{0x53b4f8dace62e635ull, 0x79f055045c6c2573ull}, {0x7035847f00bf7a13ull, 0x91c108a46f499dc6ull}}},
    {MAVOK_ELEM_TRI3, "Tri3", 17,
     {{0xf7b5b4a903152d59ull, 0xc2bad7a43847623eull}, {0x397a3f8603f849abull, 0xfef64b0dd57c499aull}}},
    {MAVOK_ELEM_TRI3_OPT, "Tri3Opt", 17,
     {{0x7175dbabb0516462ull, 0xbd20709e1e512486ull}, {0, 0}}},
    {MAVOK_ELEM_TRI6, "Tri6", 17,
     {{0xabafb3ee8afd645bull, 0xd3f7e09346bb921aull}, {0x814ac9f3865ca8b9ull, 0x8690baab99418461ull}}},
};

TEST(RasterIdentity, BenchmarkSceneHashesMatchTheRecordedImagesOnOneAndEightThreads) {
    for (const Case& c : kCases) {
        const IdentityPlate plate(c.type, c.cells, c.cells);
        const MeshInput mesh = plate.mesh();
        for (const bool lens : {false, true})
            for (const bool blur : {false, true}) {
                if (lens && c.type == MAVOK_ELEM_TRI3_OPT) continue;  // the fixed-point path takes no lens
                for (const std::uint16_t threads : {std::uint16_t{1}, std::uint16_t{8}}) {
                    SCOPED_TRACE(std::string(c.name) + (lens ? " lens" : " no lens") + (blur ? " blur" : " no blur") +
                                 " threads " + std::to_string(threads));
                    expectHash(mesh, benchCamera(lens, blur), threads, c.hash[lens][blur]);
                }
            }
    }
}

// The polynomial lens models through the same scene (Quad4, whose samples
// come from the lens grid): a cubic forward map inverted by Newton's
// method, a quadratic inverse map evaluated, and Brown-Conrady after a
// linear forward map. Recorded before the polynomial inverse was unrolled.
struct PolyLens {
    const char* name;
    int model, order;
    bool forward;
    std::uint64_t hash;
};

constexpr PolyLens kPolyLenses[] = {
    {"cubic forward map", MAVOK_DIST_POLYNOMIAL, 3, true, 0x1fea65821d727e10ull},
    {"quadratic inverse map", MAVOK_DIST_POLYNOMIAL, 2, false, 0xcea180375e16e06aull},
    {"Brown-Conrady after a linear forward map", MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL, 1, true, 0xbe2bc72368931e82ull},
};

TEST(RasterIdentity, PolynomialLensHashesMatchTheRecordedImages) {
    constexpr double u[10] = {2e-4, 3e-3, -2e-3, 0.02, -0.01, 0.015, -0.6, 0.04, -0.58, 0.03};
    constexpr double v[10] = {-1e-4, -2e-3, 4e-3, -0.01, 0.02, 0.01, 0.03, -0.59, 0.02, -0.61};
    const IdentityPlate plate(MAVOK_ELEM_QUAD4, 24, 24);
    const MeshInput mesh = plate.mesh();
    for (const PolyLens& lens : kPolyLenses) {
        SCOPED_TRACE(lens.name);
        CameraInput cam = benchCamera(lens.model == MAVOK_DIST_BROWN_CONRADY_POLYNOMIAL, false);
        cam.distortion_model = lens.model;
        cam.poly_order = lens.order;
        double* mu = lens.forward ? cam.poly_forward_u : cam.poly_inv_u;
        double* mv = lens.forward ? cam.poly_forward_v : cam.poly_inv_v;
        std::copy(u, u + 10, mu);
        std::copy(v, v + 10, mv);
        (lens.forward ? cam.poly_has_forward : cam.poly_has_inv) = 1;
        expectHash(mesh, cam, 2, lens.hash);
    }
}

}  // namespace
}  // namespace mavok::test
