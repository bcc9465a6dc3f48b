// Textured plates rendered through mavokRaster with every registered raster
// driver of report modes none and basic: constant and integer textures in
// every element type, texel layout, filter and weight mode, a linear ramp,
// nearest's texel choice, Quad4 against Quad9, perspective-correct
// triangles, the texture input errors, and the planes a texture does not
// produce (there with the drivers of report mode full too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "raster/driver.h"
#include "raster_fixtures.h"
#include "texture_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;

// The raster drivers of report modes 0 and 1 that the library registers, as
// the options that select them.
struct DriverCase {
    std::string name;
    int report_mode;
    int buffer_mode;
};

std::vector<DriverCase> registeredDrivers(int last_report = 1) {
    std::vector<DriverCase> out;
    const char* buffers[] = {"tile_local", "global_subpx_full", "global_subpx_stripe"};
    const char* reports[] = {"none ", "basic ", "full "};
    for (int report = 0; report <= last_report; ++report)
        for (int buffer = 0; buffer <= 2; ++buffer)
            if (builtinRasterDrivers().find(static_cast<StatsLevel>(report),
                                            buffer == 0 ? BufferClass::TileLocal : BufferClass::Global) != nullptr)
                out.push_back({std::string(reports[report]) + buffers[buffer], report, buffer});
    return out;
}

RenderOptionsInput driverOptions(const DriverCase& d) {
    RenderOptionsInput o = arrayOptions(kBackground);
    o.report_mode = d.report_mode;
    o.buffer_mode = d.buffer_mode;
    return o;
}

TEST(TextureRender, ConstantTextureShowsItsValueAtEveryCoveredPixel) {
    // The largest integer texel reads as itself with scale strategy 0.
    const double gray_value[3] = {255.0, 65535.0, 0.3712};
    const double rgb_value[3][3] = {{255.0, 7.0, 128.0}, {65535.0, 1.0, 40000.0}, {0.25, -3.5, 1e3}};
    const CameraInput cam = pinholeCamera(FilterGrid::kW, FilterGrid::kH, 1);
    for (const DriverCase& d : registeredDrivers())
        for (int type : kAllElementTypes) {
            const FilterGrid grid(type);
            for (const bool rgb : {false, true})
                for (int storage = 0; storage <= 2; ++storage) {
                    SCOPED_TRACE(d.name + " " + elementName(type) + (rgb ? " RGB " : " gray ") + storageName(storage));
                    const TestTexture tex(storage, rgb ? 3 : 1, 5, 7,
                                          [&](std::uint64_t p, std::uint64_t, std::uint64_t) {
                                              return rgb ? rgb_value[storage][p] : gray_value[storage];
                                          });
                    Image img;
                    ASSERT_EQ(renderQuiet(grid.meshes(tex), cam, driverOptions(d), rgb ? 3 : 1, img), "");
                    std::vector<int> wrong(grid.filters.size() + 1, 0), covered(grid.filters.size() + 1, 0);
                    for (std::uint64_t p = 0; p < img.channels; ++p) {
                        const double want = rgb ? rgb_value[storage][p] : gray_value[storage];
                        for (std::uint32_t y = 0; y < FilterGrid::kH; ++y)
                            for (std::uint32_t x = 0; x < FilterGrid::kW; ++x) {
                                const double got = img.at(p, y, x);
                                const int k = grid.plateAt(x, y);
                                if (k < 0) {
                                    wrong.back() += got != kBackground;
                                    continue;
                                }
                                const double tol_rel = grid.filters[k].filter >= 2 ? 1e-12 : 0.0;
                                wrong[k] += !(std::abs(got - want) <= tol_rel * std::abs(want));
                                ++covered[k];
                            }
                    }
                    for (std::size_t k = 0; k < grid.filters.size(); ++k) {
                        EXPECT_EQ(wrong[k], 0) << filterName(grid.filters[k]);
                        EXPECT_EQ(covered[k], 24 * 12 * static_cast<int>(img.channels));
                    }
                    EXPECT_EQ(wrong.back(), 0) << "background";
                }
        }
}

TEST(TextureRender, SameIntegerTexelsAsU8U16AndF64GiveBitIdenticalImages) {
    // Tilted plates, so that texture coordinates fall anywhere between
    // texels.
    const CameraInput cam = pinholeCamera(FilterGrid::kW, FilterGrid::kH, 1);
    for (int type : kAllElementTypes) {
        const FilterGrid grid(type, true);
        for (const bool rgb : {false, true}) {
            SCOPED_TRACE(std::string(elementName(type)) + (rgb ? " RGB" : " gray"));
            const auto value = [](std::uint64_t p, std::uint64_t r, std::uint64_t c) {
                return static_cast<double>((p * 71 + r * 37 + c * 101 + r * c * 13) % 256);
            };
            const TestTexture t8(0, rgb ? 3 : 1, 9, 13, value), t16(1, rgb ? 3 : 1, 9, 13, value),
                t64(2, rgb ? 3 : 1, 9, 13, value);
            Image a, b, c;
            const RenderOptionsInput o = arrayOptions(kBackground);
            ASSERT_EQ(render(grid.meshes(t8), cam, o, rgb ? 3 : 1, a), "");
            ASSERT_EQ(render(grid.meshes(t16), cam, o, rgb ? 3 : 1, b), "");
            ASSERT_EQ(render(grid.meshes(t64), cam, o, rgb ? 3 : 1, c), "");
            EXPECT_EQ(0, std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(double)));
            EXPECT_EQ(0, std::memcmp(a.data.data(), c.data.data(), a.data.size() * sizeof(double)));
            std::vector<int> drawn(grid.filters.size(), 0);
            for (std::uint32_t y = 0; y < FilterGrid::kH; ++y)
                for (std::uint32_t x = 0; x < FilterGrid::kW; ++x) {
                    const int k = grid.plateAt(x, y);
                    if (k >= 0) drawn[k] += a.at(0, y, x) != kBackground;
                }
            for (std::size_t k = 0; k < grid.filters.size(); ++k) EXPECT_GT(drawn[k], 150) << k;
        }
    }
}

// World point on the facing plate -> texel coordinates (x, y) of a W x H
// texture under uvPlate's UVs.
struct TexelPoint {
    double x, y;
};
TexelPoint texelOf(const Plate& p, const double* w, std::uint64_t cols, std::uint64_t rows, double du = 0,
                   double dv = 0) {
    const double u = (w[0] - p.a0) / (p.a1 - p.a0) + du, v = (w[1] - p.b0) / (p.b1 - p.b0) + dv;
    return {u * static_cast<double>(cols - 1), v * static_cast<double>(rows - 1)};
}

TEST(TextureRender, LinearRampIsReproducedAwayFromTheBorder) {
    // T(c, r) = 3 + 2 c - 0.5 r (planes of an RGB texture add 100 p); the
    // interpolating and B-spline kernels reproduce linear functions, so the
    // image is the ramp at the world point behind each sub-pixel.
    constexpr std::uint64_t kCols = 49, kRows = 25;  // 2 texels per pixel
    constexpr double kFacing[3] = {0, 0, 1};
    const CameraInput cam = pinholeCamera(40, 30, 2);
    const FilterCase filters[] = {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}};
    for (int type : kAllElementTypes)
        for (const bool rgb : {false, true}) {
            const TestTexture tex(2, rgb ? 3 : 1, kRows, kCols, [](std::uint64_t p, std::uint64_t r, std::uint64_t c) {
                return 3.0 + 2.0 * c - 0.5 * r + 100.0 * p;
            });
            const Plate plate = uvPlate(type);
            for (const FilterCase& f : filters) {
                SCOPED_TRACE(std::string(elementName(type)) + (rgb ? " RGB " : " gray ") + filterName(f));
                Image img;
                ASSERT_EQ(render({tex.on(plate, f.filter, f.mode)}, cam, arrayOptions(kBackground), rgb ? 3 : 1, img),
                          "");
                int checked = 0, wrong = 0;
                double worst = 0;
                // Three texels (1.5 pixels) from every texture edge.
                for (std::uint32_t y = 13; y < 21; ++y)
                    for (std::uint32_t x = 10; x < 30; ++x)
                        for (std::uint64_t p = 0; p < img.channels; ++p) {
                            const auto ramp = [&](const double* w) {
                                const TexelPoint t = texelOf(plate, w, kCols, kRows);
                                return 3.0 + 2.0 * t.x - 0.5 * t.y + 100.0 * p;
                            };
                            const std::optional<double> want = pixelMean(
                                x, y, 2, cam, kFacing, [](const double*) { return true; }, ramp);
                            const double err = std::abs(img.at(p, y, x) - *want);
                            worst = std::max(worst, err);
                            wrong += !(err <= 1e-9);
                            ++checked;
                        }
                EXPECT_EQ(checked, 8 * 20 * static_cast<int>(img.channels));
                EXPECT_EQ(wrong, 0) << "worst " << worst;
            }
        }
}

TEST(TextureRender, NearestPicksTheRoundedTexelWithoutHalfTexelOffsetOrFlip) {
    // 25 x 13 texels over 24 x 12 pixels: a pixel centre lies half a texel
    // past a texel centre; UVs shifted by -1/4 or +1/4 texel make it a
    // quarter before or after the halfway point, so round picks the texel
    // below or above. Texel (c, r) holds 100 r + c; v grows upwards in the
    // image, so the plate's bottom row reads texel row 0.
    constexpr std::uint64_t kCols = 25, kRows = 13;
    const CameraInput cam = pinholeCamera(40, 30, 1);
    const TestTexture tex(2, 1, kRows, kCols,
                          [](std::uint64_t, std::uint64_t r, std::uint64_t c) { return 100.0 * r + c; });
    for (int type : kAllElementTypes)
        for (const double quarter : {-0.25, 0.25}) {
            SCOPED_TRACE(std::string(elementName(type)) + " shift " + std::to_string(quarter));
            const Plate plate = uvPlate(type, 3, 2, quarter / (kCols - 1), quarter / (kRows - 1));
            Image img;
            ASSERT_EQ(render({tex.on(plate, 0, 0)}, cam, arrayOptions(kBackground), 1, img), "");
            int wrong = 0;
            for (std::uint32_t y = 11; y < 23; ++y)
                for (std::uint32_t x = 8; x < 32; ++x) {
                    // Pixel centre: x - 8 + 0.5 texels from column 0, and
                    // 23 - y - 0.5 texels from row 0.
                    const std::uint64_t col = (x - 8) + (quarter > 0 ? 1 : 0);
                    const std::uint64_t row = (22 - y) + (quarter > 0 ? 1 : 0);
                    wrong += img.at(0, y, x) != 100.0 * row + col;
                }
            EXPECT_EQ(wrong, 0);
            // The bottom-left pixel shows texel row 0, column 0 (or 1, 1).
            EXPECT_EQ(img.at(0, 22, 8), quarter > 0 ? 101.0 : 0.0);
        }
}

TEST(TextureRender, SameSquareAsQuad4AndQuad9GivesTheSameImage) {
    const CameraInput cam = pinholeCamera(40, 30, 3);
    const TestTexture tex(0, 3, 31, 37, [](std::uint64_t p, std::uint64_t r, std::uint64_t c) {
        return static_cast<double>((p * 29 + r * r * 7 + c * 53) % 256);
    });
    for (const FilterCase& f :
         {FilterCase{0, 0}, FilterCase{1, 0}, FilterCase{2, 0}, FilterCase{4, 2}, FilterCase{6, 1}}) {
        SCOPED_TRACE(filterName(f));
        Image q4, q9;
        ASSERT_EQ(
            render({tex.on(uvPlate(MAVOK_ELEM_QUAD4, 2, 2), f.filter, f.mode)}, cam, arrayOptions(kBackground), 3, q4),
            "");
        ASSERT_EQ(
            render({tex.on(uvPlate(MAVOK_ELEM_QUAD9, 2, 2), f.filter, f.mode)}, cam, arrayOptions(kBackground), 3, q9),
            "");
        int differ = 0;
        for (std::size_t i = 0; i < q4.data.size(); ++i) differ += !(std::abs(q4.data[i] - q9.data[i]) <= 1e-9);
        EXPECT_EQ(differ, 0);
    }
}

TEST(TextureRender, TiltedTrianglesArePerspectiveCorrect) {
    // Turned 30 degrees about the world y axis, 5 cm from the camera; the
    // texture is linear along the plate (T(c, r) = c), so each pixel is the
    // mean of u (W - 1) over its sub-pixels' points on the plate. Tri3Opt
    // walks vertices snapped to 1/65536 pixel (at sub-sampling 1 and 2; 3
    // takes its floating-point fallback): its error in texels is that snap
    // times the texels per pixel, so it is held to 1e-6 texel on a texture of
    // 0.07 texels per pixel (affine interpolation would be 1e-3 texel off).
    const double t = std::numbers::pi / 6;
    const double nrm[3] = {-std::sin(t), 0.0, std::cos(t)};
    struct Case {
        int type;
        std::uint64_t cols;
    };
    for (const Case& k : {Case{MAVOK_ELEM_TRI3, 301}, Case{MAVOK_ELEM_TRI3, 3}, Case{MAVOK_ELEM_TRI3_OPT, 3}})
        for (std::uint32_t s : {1u, 2u, 3u}) {
            const int type = k.type;
            const std::uint64_t kCols = k.cols;
            const TestTexture tex(2, 1, 3, kCols,
                                  [](std::uint64_t, std::uint64_t, std::uint64_t c) { return double(c); });
            SCOPED_TRACE(std::string(elementName(type)) + " " + std::to_string(kCols) + " columns, sub-sampling " +
                         std::to_string(s));
            Plate p = Plate::over(type, -1.5e-3 * 0.05, 1.3e-3 * 0.05, -0.9e-3 * 0.05, 0.7e-3 * 0.05, 4, 3,
                                  [t](double a, double b, double(&w)[3]) {
                                      w[0] = a * std::cos(t);
                                      w[1] = b;
                                      w[2] = a * std::sin(t);
                                  });
            p.setField([](const double*) { return 0.0; });
            for (std::uint64_t i = 0; i < p.nodeCount(); ++i)
                p.uvs.insert(p.uvs.end(), {(p.local[2 * i] - p.a0) / (p.a1 - p.a0), 0.5});
            const CameraInput cam = pinholeCamera(40, 30, s, 0.05);
            Image img;
            ASSERT_EQ(render({tex.on(p, 1, 0)}, cam, arrayOptions(kBackground), 1, img), "");
            int covered = 0, wrong = 0;
            double worst = 0;
            for (std::uint32_t y = 0; y < 30; ++y)
                for (std::uint32_t x = 0; x < 40; ++x) {
                    const std::optional<double> want = pixelMean(
                        x, y, s, cam, nrm,
                        [&](const double* w) {
                            const double a = w[0] * std::cos(t) + w[2] * std::sin(t);
                            return a > p.a0 && a < p.a1 && w[1] > p.b0 && w[1] < p.b1;
                        },
                        [&](const double* w) {
                            const double a = w[0] * std::cos(t) + w[2] * std::sin(t);
                            return (a - p.a0) / (p.a1 - p.a0) * (kCols - 1);
                        });
                    if (!want || std::isnan(*want)) continue;
                    ++covered;
                    const double err = std::abs(img.at(0, y, x) - *want);
                    worst = std::max(worst, err);
                    wrong += !(err <= 1e-6);
                }
            EXPECT_GT(covered, 300);
            EXPECT_EQ(wrong, 0) << "worst " << worst << " texel";
        }
}

TEST(TextureRender, TextureInputErrorsAreReturnedByName) {
    const CameraInput cam = pinholeCamera(40, 30, 1);
    const Plate plate = uvPlate(MAVOK_ELEM_QUAD4);
    const TestTexture gray(0, 1, 4, 5, [](auto...) { return 1.0; }), rgb(0, 3, 4, 5, [](auto...) { return 1.0; });
    struct Case {
        const char* name;
        std::function<void(MeshInput&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"filter 8", [](MeshInput& m) { m.tex_sample = 8; }, "InvalidTexSample"},
        {"filter -1", [](MeshInput& m) { m.tex_sample = -1; }, "InvalidTexSample"},
        {"mode 3", [](MeshInput& m) { m.tex_sample_mode = 3; }, "InvalidTexSampleMode"},
        {"mode -1", [](MeshInput& m) { m.tex_sample_mode = -1; }, "InvalidTexSampleMode"},
        {"nearest in mode 1", [](MeshInput& m) { m.tex_sample = 0, m.tex_sample_mode = 1; }, "InvalidTexSampleConfig"},
        {"bilinear in mode 2", [](MeshInput& m) { m.tex_sample = 1, m.tex_sample_mode = 2; }, "InvalidTexSampleConfig"},
        {"three planes for one channel",
         [](MeshInput& m) { m.texture_u8.channels = m.texture_u16.channels = m.texture_f64.channels = 3; },
         "InvalidTexShape"},
        {"no rows", [](MeshInput& m) { m.texture_u8.height = m.texture_u16.height = m.texture_f64.height = 0; },
         "InvalidTexShape"},
        {"no columns", [](MeshInput& m) { m.texture_u8.width = m.texture_u16.width = m.texture_f64.width = 0; },
         "InvalidTexShape"},
        {"null texels",
         [](MeshInput& m) { m.texture_u8.data = nullptr, m.texture_u16.data = nullptr, m.texture_f64.data = nullptr; },
         "NullPointer"},
    };
    for (int storage = 0; storage <= 2; ++storage)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(storageName(storage)) + " " + c.name);
            MeshInput m = gray.on(plate, 2, 0);
            m.texture_storage = storage;
            c.change(m);
            Image img;
            EXPECT_EQ(render({m}, cam, arrayOptions(kBackground), 1, img), c.error);
        }
    // An RGB texture of one plane.
    MeshInput m = rgb.on(plate, 1, 0);
    m.texture_u8.channels = 1;
    Image img;
    EXPECT_EQ(render({m}, cam, arrayOptions(kBackground), 3, img), "InvalidTexShape");
}

// A gray texture in front of an RGB texture and a nodal field, in a
// three-plane view.
struct LayeredScene {
    TestTexture gray{0, 1, 16, 16, [](std::uint64_t, std::uint64_t r, std::uint64_t c) { return 7.0 * r + 3.0 * c; }};
    TestTexture rgb{1, 3, 20, 24, [](std::uint64_t p, std::uint64_t r, std::uint64_t c) {
                        return 1000.0 * (p + 1) + 50.0 * r + 9.0 * c;
                    }};
    Plate front = uvPlate(MAVOK_ELEM_TRI3, 2, 2), back = uvPlate(MAVOK_ELEM_QUAD9, 2, 1),
          field = uvPlate(MAVOK_ELEM_QUAD4, 1, 1);

    LayeredScene() {
        for (std::uint64_t i = 0; i < front.nodeCount(); ++i) {
            front.coords[3 * i] += 0.6e-3;  // 6 pixels right, nearer
            front.coords[3 * i + 2] = 1e-4;
        }
        for (std::uint64_t i = 0; i < field.nodeCount(); ++i) {
            field.coords[3 * i + 1] += 0.5e-3;  // 5 pixels up, behind the others
            field.coords[3 * i + 2] = -1e-4;
        }
        field.fields = 3;
        field.field.assign(field.nodeCount() * 3, 0.5);
    }
    std::vector<MeshInput> meshes(int filter, int mode) const {
        return {rgb.on(back, filter, mode), gray.on(front, filter, mode), field.mesh()};
    }
};

TEST(TextureRender, TexturesSetThePlanesTheyDoNotProduceToTheBackground) {
    // The nodal plate behind has three fields, then five: the frame has as
    // many planes, and where a texture wins, the planes past its own show
    // the background (every driver, report mode full included).
    LayeredScene scene;
    const CameraInput cam = pinholeCamera(40, 30, 2);
    for (const std::uint64_t fields : {3u, 5u}) {
        scene.field.fields = fields;
        scene.field.field.assign(scene.field.nodeCount() * fields, 0.5);
        for (const DriverCase& d : registeredDrivers(2)) {
            SCOPED_TRACE(d.name + ", " + std::to_string(fields) + " fields");
            // The nodal plate first: the textures drawn over it must not
            // keep its fields in their other planes.
            std::vector<MeshInput> meshes = scene.meshes(2, 1);
            std::rotate(meshes.begin(), meshes.end() - 1, meshes.end());
            Image img;
            ASSERT_EQ(renderQuiet(meshes, cam, driverOptions(d), fields, img), "");
            // Pixel (35, 18): the gray plate alone; (20, 18): gray over RGB;
            // (10, 18): RGB alone; (10, 14): RGB over the nodal field; (20, 8):
            // the nodal field alone.
            for (const auto& [x, y] : {std::pair{35u, 18u}, std::pair{20u, 18u}}) {
                EXPECT_NE(img.at(0, y, x), kBackground);
                for (std::uint64_t p = 1; p < fields; ++p) EXPECT_EQ(img.at(p, y, x), kBackground) << "plane " << p;
            }
            EXPECT_GT(img.at(2, 18, 10), 3000.0);
            EXPECT_GT(img.at(2, 14, 10), 3000.0);
            for (std::uint64_t p = 3; p < fields; ++p) {
                EXPECT_EQ(img.at(p, 14, 10), kBackground) << "plane " << p;
                EXPECT_EQ(img.at(p, 8, 20), 0.5) << "plane " << p;
            }
            EXPECT_EQ(img.at(1, 8, 20), 0.5);
        }
    }
}

TEST(TextureRender, DriversOfOneBufferClassAreBitIdenticalAndBufferModesAgree) {
    // Report modes 0 and 1 of one buffer mode give the same bits; the three
    // buffer modes agree within 1e-12 (their resolves sum in other orders).
    const LayeredScene scene;
    CameraInput cam = pinholeCamera(40, 30, 2);
    cam.psf_type = 1;
    cam.psf_sigma_x = cam.psf_sigma_y = 0.7;
    cam.psf_radius = 2.0;
    const std::vector<DriverCase> drivers = registeredDrivers();
    std::vector<Image> images(drivers.size());
    for (std::size_t i = 0; i < drivers.size(); ++i)
        ASSERT_EQ(renderQuiet(scene.meshes(3, 0), cam, driverOptions(drivers[i]), 3, images[i]), "") << drivers[i].name;
    for (std::size_t i = 1; i < drivers.size(); ++i) {
        SCOPED_TRACE(drivers[0].name + " against " + drivers[i].name);
        if (drivers[i].buffer_mode == drivers[0].buffer_mode) {
            EXPECT_EQ(0, std::memcmp(images[0].data.data(), images[i].data.data(), images[0].data.size() * 8));
            continue;
        }
        int differ = 0;
        for (std::size_t k = 0; k < images[0].data.size(); ++k)
            differ += !(std::abs(images[0].data[k] - images[i].data[k]) <=
                        1e-12 * std::max(1.0, std::abs(images[0].data[k])));
        EXPECT_EQ(differ, 0);
    }
}

// ---------------------------------------------------------------------------
// Motion of a speckle pattern, measured from the images alone
// ---------------------------------------------------------------------------

// Interpolating cubic B-spline of an image (mirror boundaries): the
// coefficients from the image by the recursive prefilter, then values and
// gradients anywhere inside.
class SplineImage {
public:
    SplineImage(const std::vector<double>& img, int w, int h) : w_(w), h_(h), c_(img) {
        std::vector<double> line;
        for (int y = 0; y < h; ++y) {
            line.assign(c_.begin() + y * w, c_.begin() + (y + 1) * w);
            prefilter(line);
            std::copy(line.begin(), line.end(), c_.begin() + y * w);
        }
        for (int x = 0; x < w; ++x) {
            line.resize(static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y) line[static_cast<std::size_t>(y)] = c_[static_cast<std::size_t>(y * w + x)];
            prefilter(line);
            for (int y = 0; y < h; ++y) c_[static_cast<std::size_t>(y * w + x)] = line[static_cast<std::size_t>(y)];
        }
    }

    // Value and gradient at (x, y), pixel centres on integers; (x, y) at
    // least 2 pixels inside.
    void eval(double x, double y, double& v, double& gx, double& gy) const {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        double wx[4], wy[4], dx[4], dy[4];
        weights(x - ix, wx, dx);
        weights(y - iy, wy, dy);
        v = gx = gy = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const double c = c_[static_cast<std::size_t>((iy - 1 + j) * w_ + ix - 1 + i)];
                v += c * wx[i] * wy[j];
                gx += c * dx[i] * wy[j];
                gy += c * wx[i] * dy[j];
            }
    }

private:
    static void prefilter(std::vector<double>& s) {
        const double z = std::sqrt(3.0) - 2.0;
        const std::size_t n = s.size();
        for (double& v : s) v *= 6.0;
        double sum = s[0], zk = z;  // causal start, mirror boundary
        for (std::size_t k = 1; k < std::min<std::size_t>(n, 60); ++k, zk *= z) sum += zk * s[k];
        s[0] = sum;
        for (std::size_t k = 1; k < n; ++k) s[k] += z * s[k - 1];
        s[n - 1] = (z / (z * z - 1.0)) * (s[n - 1] + z * s[n - 2]);
        for (std::size_t k = n - 1; k-- > 0;) s[k] = z * (s[k + 1] - s[k]);
    }
    // Cubic B-spline weights of the taps -1, 0, 1, 2 at fraction t, and
    // their derivatives.
    static void weights(double t, double* w, double* d) {
        const double u = 1.0 - t;
        w[0] = u * u * u / 6.0;
        w[1] = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
        w[2] = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
        w[3] = t * t * t / 6.0;
        d[0] = -u * u / 2.0;
        d[1] = (9.0 * t * t - 12.0 * t) / 6.0;
        d[2] = (-9.0 * t * t + 6.0 * t + 3.0) / 6.0;
        d[3] = t * t / 2.0;
    }

    int w_, h_;
    std::vector<double> c_;
};

// The shift d with moved(p) = ref(p - d) over the region, by Gauss-Newton on
// the spline of ref.
void measureShift(const SplineImage& ref, const std::vector<double>& moved, int w, int x0, int x1, int y0, int y1,
                  double& dx, double& dy) {
    dx = dy = 0;
    for (int it = 0; it < 20; ++it) {
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                double v, gx, gy;
                ref.eval(x - dx, y - dy, v, gx, gy);
                const double r = moved[static_cast<std::size_t>(y * w + x)] - v;
                // The residual's derivative in d is grad: the step solves
                // (J^T J) s = -J^T r with J = grad.
                a11 += gx * gx;
                a12 += gx * gy;
                a22 += gy * gy;
                b1 -= gx * r;
                b2 -= gy * r;
            }
        const double det = a11 * a22 - a12 * a12;
        const double sx = (a22 * b1 - a12 * b2) / det, sy = (a11 * b2 - a12 * b1) / det;
        dx += sx;
        dy += sy;
        if (std::abs(sx) + std::abs(sy) < 1e-9) break;
    }
}

// A speckle of soft dots as u8 texels: the darker background raised by
// Gaussian dots of radius (sigma) `sigma` texels at random places.
std::vector<double> speckle(std::uint64_t cols, std::uint64_t rows, double sigma, std::uint32_t seed) {
    std::vector<double> t(cols * rows, 30.0);
    std::mt19937 rng(seed);
    const int dots = static_cast<int>(0.6 * cols * rows / (sigma * sigma * 3.14159));
    for (int i = 0; i < dots; ++i) {
        const double cx = std::uniform_real_distribution<double>(-3 * sigma, cols + 3 * sigma)(rng);
        const double cy = std::uniform_real_distribution<double>(-3 * sigma, rows + 3 * sigma)(rng);
        const int r = static_cast<int>(3 * sigma) + 1;
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
                if (x < 0 || y < 0 || x >= static_cast<int>(cols) || y >= static_cast<int>(rows)) continue;
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                double& v = t[static_cast<std::size_t>(y) * cols + static_cast<std::size_t>(x)];
                v = std::min(225.0, v + 160.0 * std::exp(-d2 / (2 * sigma * sigma)));
            }
    }
    for (double& v : t) v = std::round(v);
    return t;
}

TEST(TextureRender, SpeckleMovedBySubPixelDisplacementMovesTheImageByIt) {
    // A 160 x 120 pixel plate facing the camera, a 200 x 150 u8 speckle of
    // dots of 3 pixels (texel content well below the pixel grid's limit, so
    // the spline of frame 0 stands for the continuous image), sampled with
    // Catmull-Rom; frame 1 displaces every node by (dx, dy)
    // world metres = (dx 1e4, -dy 1e4) pixels. The shift measured between the
    // two frames equals it within 0.002 pixel.
    constexpr std::uint32_t kW = 200, kH = 160;
    constexpr std::uint64_t kCols = 200, kRows = 150;
    const std::vector<double> values = speckle(kCols, kRows, 4.0, 20261217);
    const TestTexture tex(0, 1, kRows, kCols,
                          [&](std::uint64_t, std::uint64_t r, std::uint64_t c) { return values[r * kCols + c]; });
    Plate p = Plate::over(MAVOK_ELEM_QUAD4, -8e-3, 8e-3, -6e-3, 6e-3, 4, 3);
    p.setField([](const double*) { return 0.0; });
    for (std::uint64_t i = 0; i < p.nodeCount(); ++i)
        p.uvs.insert(p.uvs.end(),
                     {(p.local[2 * i] - p.a0) / (p.a1 - p.a0), (p.b1 - p.local[2 * i + 1]) / (p.b1 - p.b0)});
    struct Motion {
        double dx_px, dy_px;
    };
    for (const Motion& m : {Motion{0.37, -0.21}, Motion{-0.125, 0.45}}) {
        SCOPED_TRACE(std::to_string(m.dx_px) + ", " + std::to_string(m.dy_px) + " px");
        std::vector<double> disp(2 * p.nodeCount() * 3, 0.0);
        for (std::uint64_t i = 0; i < p.nodeCount(); ++i) {
            disp[(p.nodeCount() + i) * 3] = m.dx_px * 1e-4;
            disp[(p.nodeCount() + i) * 3 + 1] = -m.dy_px * 1e-4;
        }
        MeshInput mesh = tex.on(p, 2, 0);
        mesh.displacements = disp.data();
        mesh.disp_frames = 2;
        mesh.disp_nodes = p.nodeCount();
        mesh.disp_comps = 3;
        const CameraInput cam = pinholeCamera(kW, kH, 2);
        std::vector<double> out(2 * kW * kH);
        OutputBufferDesc desc{out.data(), {1, 2, 1, kH, kW}};
        const RenderOptionsInput o = arrayOptions(kBackground);
        ASSERT_EQ(mavokRaster(&mesh, 1, &cam, 1, &o, nullptr, &desc), 0) << lastErrorText();
        const std::vector<double> f0(out.begin(), out.begin() + kW * kH), f1(out.begin() + kW * kH, out.end());
        const SplineImage ref(f0, kW, kH);
        double dx, dy;
        measureShift(ref, f1, kW, 40, 160, 40, 120, dx, dy);
        EXPECT_NEAR(dx, m.dx_px, 0.002);
        EXPECT_NEAR(dy, m.dy_px, 0.002);
    }
}

}  // namespace
}  // namespace mavok::test
