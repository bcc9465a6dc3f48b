// Plates of every element type rendered through mavokRaster with default
// raster options: values against the exact field at the world point behind
// every sub-pixel, coverage, depth order, and agreement of the hull modes and
// Newton seed settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;

// Compares every pixel with the mean of f over its sub-pixels' world points
// on the plate plane (normal nrm). Pixels the plate covers only in part are
// skipped and counted.
struct Comparison {
    int wrong = 0;
    int mixed = 0;
    int covered = 0;
    double worst = 0;
};

Comparison compare(const Image& img, const CameraInput& cam, const double (&nrm)[3],
                   const std::function<bool(const double*)>& inside, const std::function<double(const double*)>& f,
                   double tol) {
    Comparison c;
    for (std::uint32_t y = 0; y < cam.pixels_y; ++y)
        for (std::uint32_t x = 0; x < cam.pixels_x; ++x) {
            const std::optional<double> want = pixelMean(x, y, cam.sub_sample, cam, nrm, inside, f);
            const double got = img.at(0, y, x);
            if (!want) {
                ++c.mixed;
                continue;
            }
            if (std::isnan(*want)) {
                c.wrong += got != kBackground;
                continue;
            }
            ++c.covered;
            const double err = std::abs(got - *want);
            c.worst = std::max(c.worst, err);
            c.wrong += !(err <= tol);
        }
    return c;
}

// A plate facing the camera over 24 x 12 pixels whose edges lie on pixel
// boundaries, so every pixel is covered wholly or not at all.
Plate flatPlate(int type, int nx, int ny) {
    return Plate::over(type, -1.2e-3, 1.2e-3, -0.8e-3, 0.4e-3, nx, ny);
}

double linearField(const double* x) { return 2.0 + 1000.0 * x[0] - 250.0 * x[1]; }

TEST(RasterPlate, FlatPlateShowsTheLinearFieldOfEveryElementTypeAndSubSampling) {
    constexpr double kFacing[3] = {0, 0, 1};
    for (int type : kAllElementTypes)
        for (const auto& [nx, ny] : {std::pair{1, 1}, std::pair{3, 2}})
            for (std::uint32_t s = 1; s <= 4; ++s) {
                SCOPED_TRACE(std::string(elementName(type)) + " " + std::to_string(nx) + "x" + std::to_string(ny) +
                             " cells, sub-sampling " + std::to_string(s));
                Plate p = flatPlate(type, nx, ny);
                p.setField(linearField);
                const CameraInput cam = pinholeCamera(40, 30, s);
                Image img;
                ASSERT_EQ(render({p.mesh()}, cam, arrayOptions(kBackground), 1, img), "");
                const Comparison c = compare(
                    img, cam, kFacing,
                    [&](const double* w) { return w[0] > p.a0 && w[0] < p.a1 && w[1] > p.b0 && w[1] < p.b1; },
                    linearField, 1e-9);
                EXPECT_EQ(c.mixed, 0);
                EXPECT_EQ(c.covered, 24 * 12);
                EXPECT_EQ(c.wrong, 0) << "worst error " << c.worst;
            }
}

TEST(RasterPlate, TiltedPlateIsPerspectiveCorrect) {
    // Turned 30 degrees about the world y axis: depth changes across the
    // plate, so screen-space interpolation would be visibly wrong.
    const double t = std::numbers::pi / 6;
    const double nrm[3] = {-std::sin(t), 0.0, std::cos(t)};
    for (int type : kAllElementTypes)
        for (std::uint32_t s : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(elementName(type)) + " sub-sampling " + std::to_string(s));
            const auto turned = [t](double a, double b, double (&w)[3]) {
                w[0] = a * std::cos(t);
                w[1] = b;
                w[2] = a * std::sin(t);
            };
            Plate p = Plate::over(type, -1.5e-3, 1.3e-3, -0.9e-3, 0.7e-3, 4, 3, turned);
            p.setField(linearField);
            const CameraInput cam = pinholeCamera(40, 30, s, 0.05);
            // At 5 cm a plate millimetre spans 200 pixels: zoom the plate
            // into view by scaling it down.
            for (double& v : p.coords) v *= 0.05;
            p.setField(linearField);
            const double a0 = p.a0 * 0.05, a1 = p.a1 * 0.05, b0 = p.b0 * 0.05, b1 = p.b1 * 0.05;
            Image img;
            ASSERT_EQ(render({p.mesh()}, cam, arrayOptions(kBackground), 1, img), "");
            const Comparison c = compare(
                img, cam, nrm,
                [&](const double* w) {
                    const double a = w[0] * std::cos(t) + w[2] * std::sin(t);
                    return a > a0 && a < a1 && w[1] > b0 && w[1] < b1;
                },
                linearField, 1e-7);
            EXPECT_GT(c.covered, 300);
            EXPECT_LT(c.mixed, 120);
            EXPECT_EQ(c.wrong, 0) << "worst error " << c.worst;
        }
}

// Two overlapping plates, near (field 1) at depth 1 - dz and far (field 2) at
// depth 1, drawn in both mesh orders.
TEST(RasterPlate, NearerPlateWinsInBothOrdersAndEqualDepthGoesToTheLaterMesh) {
    for (int type : kAllElementTypes)
        for (const double dz : {1e-4, 0.0}) {
            SCOPED_TRACE(std::string(elementName(type)) + (dz == 0 ? " equal depth" : " near and far"));
            Plate near_plate = flatPlate(type, 2, 2), far_plate = flatPlate(type, 3, 1);
            for (std::uint64_t i = 0; i < near_plate.nodeCount(); ++i) {
                near_plate.coords[3 * i] += 0.4e-3;  // shifted right by 4 pixels
                near_plate.coords[3 * i + 2] = dz;
            }
            near_plate.setField([](const double*) { return 1.0; });
            far_plate.setField([](const double*) { return 2.0; });
            const CameraInput cam = pinholeCamera(40, 30, 2);
            for (const bool near_first : {true, false}) {
                Image img;
                const std::vector<MeshInput> meshes = near_first
                                                          ? std::vector{near_plate.mesh(), far_plate.mesh()}
                                                          : std::vector{far_plate.mesh(), near_plate.mesh()};
                ASSERT_EQ(render(meshes, cam, arrayOptions(kBackground), 1, img), "");
                // Columns 12 to 31 are covered by both (the near plate is a
                // little larger on screen when dz > 0); 8 to 11 by the far one.
                const double overlap_want = dz > 0 ? 1.0 : (near_first ? 2.0 : 1.0);
                EXPECT_NEAR(img.at(0, 18, 20), overlap_want, 1e-12) << "near first: " << near_first;
                EXPECT_NEAR(img.at(0, 12, 13), overlap_want, 1e-12) << "near first: " << near_first;
                EXPECT_NEAR(img.at(0, 18, 9), 2.0, 1e-12);
                EXPECT_NEAR(img.at(0, 18, 34), 1.0, 1e-12);
                EXPECT_EQ(img.at(0, 18, 38), kBackground);
            }
        }
}

TEST(RasterPlate, MeshesWriteOnlyTheirOwnChannelsOfAWiderView) {
    // Three channels from an RGB function mesh; a one-field nodal mesh
    // writes 0 * scale + offset (= 0) into the channels past its field, a
    // one-channel function mesh the background.
    const CameraInput cam = pinholeCamera(40, 30, 2);
    Plate nodal = flatPlate(MAVOK_ELEM_QUAD9, 1, 1), gray = flatPlate(MAVOK_ELEM_TRI3, 1, 1),
          rgb = flatPlate(MAVOK_ELEM_TRI6, 1, 1);
    const auto shift = [](Plate& p, double dx, double dy) {
        for (std::uint64_t i = 0; i < p.nodeCount(); ++i) {
            p.coords[3 * i] += dx;
            p.coords[3 * i + 1] += dy;
        }
    };
    shift(nodal, -1.0e-3, 0.0);  // pixels 0..23
    shift(gray, 1.0e-3, 0.0);    // pixels 16..39, in front of the RGB plate
    shift(rgb, 0.0, 1.4e-3);     // rows 0..8, cut by the image top
    for (std::uint64_t i = 0; i < gray.nodeCount(); ++i) gray.coords[3 * i + 2] = 1e-4;
    nodal.setField([](const double*) { return 0.5; });
    gray.setField([](const double*) { return 0.0; });
    rgb.setField([](const double*) { return 0.0; });
    MeshInput g = gray.mesh(), c = rgb.mesh();
    g.shader_tag = MAVOK_SHADER_FUNC_1CH;
    g.func_builtin = c.func_builtin = 0;
    g.func_coord_mode = c.func_coord_mode = 1;
    g.func_params.scale_u = g.func_params.scale_v = c.func_params.scale_u = c.func_params.scale_v = 1;
    g.func_params.gain = c.func_params.gain = 1;
    g.func_params.constant = {0.25, 0, 0, 0};
    c.shader_tag = MAVOK_SHADER_FUNC_RGB;
    c.func_params.constant = {0, 0.125, 0.375, 0.625};
    Image img;
    ASSERT_EQ(render({c, nodal.mesh(), g}, cam, arrayOptions(kBackground), 3, img), "");
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return std::vector{img.at(0, y, x), img.at(1, y, x), img.at(2, y, x)};
    };
    EXPECT_EQ(pixel(5, 12), (std::vector{0.5, 0.0, 0.0}));                  // nodal only
    EXPECT_EQ(pixel(30, 12), (std::vector{0.25, kBackground, kBackground}));  // gray only
    EXPECT_EQ(pixel(20, 12), (std::vector{0.25, kBackground, kBackground}));  // gray over nodal
    EXPECT_EQ(pixel(20, 2), (std::vector{0.125, 0.375, 0.625}));             // RGB only
}

TEST(RasterPlate, PsfResolveKeepsALinearFieldInsideThePlate) {
    // A normalised symmetric kernel leaves a linear field as it is away from
    // the plate's edges; near them the background blends in; the separable
    // and the two-dimensional kernel give the same image.
    Plate p = flatPlate(MAVOK_ELEM_QUAD4, 3, 2);
    p.setField(linearField);
    constexpr double kFacing[3] = {0, 0, 1};
    std::vector<Image> images;
    for (const int separable : {0, 1}) {
        CameraInput cam = pinholeCamera(40, 30, 2);
        cam.psf_type = 1;
        cam.psf_sigma_x = cam.psf_sigma_y = 0.6;
        cam.psf_radius = 2.0;
        cam.psf_separable = separable;
        Image img;
        ASSERT_EQ(render({p.mesh()}, cam, arrayOptions(kBackground), 1, img), "");
        int inner = 0, edge = 0;
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) {
                const double got = img.at(0, y, x);
                if (x >= 11 && x < 29 && y >= 14 && y < 20) {
                    const std::optional<double> want = pixelMean(
                        x, y, 2, cam, kFacing, [](const double*) { return true; }, linearField);
                    EXPECT_NEAR(got, *want, 1e-12) << x << "," << y;
                    ++inner;
                } else if (x < 5 || x >= 35 || y < 8 || y >= 26) {
                    EXPECT_EQ(got, kBackground) << x << "," << y;
                } else if ((x == 8 || x == 31) && y >= 14 && y < 20) {
                    // The plate's first and last columns take in background.
                    const std::optional<double> field = pixelMean(
                        x, y, 2, cam, kFacing, [](const double*) { return true; }, linearField);
                    edge += got > kBackground + 0.5 && got < *field - 0.5;
                }
            }
        EXPECT_EQ(inner, 18 * 6);
        EXPECT_EQ(edge, 12);
        images.push_back(img);
    }
    for (std::size_t i = 0; i < images[0].data.size(); ++i)
        EXPECT_NEAR(images[0].data[i], images[1].data[i], 1e-12) << i;
}

// A curved, tilted mesh: mid-side and centre nodes moved inside the plate
// plane, so the elements' edges bend.
Plate curvedPlate(int type) {
    Plate p = Plate::over(type, -1.6e-3, 1.6e-3, -1.1e-3, 1.0e-3, 4, 3, [](double a, double b, double (&w)[3]) {
        const double bend = 0.06e-3 * std::sin(a * 2.1e3) * std::cos(b * 1.7e3);
        w[0] = a + bend;
        w[1] = b - 0.7 * bend;
        w[2] = 0.25 * a;
    });
    p.setField([](const double* x) { return 3.0 + 900.0 * x[0] + 400.0 * x[1]; });
    return p;
}

TEST(RasterPlate, HullModesAndNewtonSeedSettingsGiveTheSameImage) {
    for (int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI6}) {
        SCOPED_TRACE(elementName(type));
        const Plate p = curvedPlate(type);
        const CameraInput cam = pinholeCamera(48, 36, 2);
        Image first;
        bool have_first = false;
        for (int hull = 0; hull <= 2; ++hull)
            for (int seed_mode = 0; seed_mode <= 1; ++seed_mode)
                for (int reuse = 0; reuse <= 1; ++reuse) {
                    SCOPED_TRACE("hull " + std::to_string(hull) + " seed " + std::to_string(seed_mode) + " reuse " +
                                 std::to_string(reuse));
                    RenderOptionsInput o = arrayOptions(kBackground);
                    o.hull_mode = hull;
                    o.newton_seed_mode = seed_mode;
                    o.newton_seed_reuse = reuse;
                    Image img;
                    ASSERT_EQ(render({p.mesh()}, cam, o, 1, img), "");
                    if (!have_first) {
                        first = img;
                        have_first = true;
                        int drawn = 0;
                        for (double v : img.data) drawn += v != kBackground;
                        EXPECT_GT(drawn, 600);
                        continue;
                    }
                    int differ = 0;
                    for (std::size_t i = 0; i < img.data.size(); ++i)
                        differ += !(std::abs(img.data[i] - first.data[i]) <= 1e-9);
                    EXPECT_EQ(differ, 0);
                }
    }
}

}  // namespace
}  // namespace mavok::test
