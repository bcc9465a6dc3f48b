// The four drivers of report modes none and basic through mavokRaster: the
// same image in both report modes, for any thread count and stripe height,
// the buffer modes agreeing with each other, one-channel shaders in front
// of RGB ones, and the console reports and run summary of report mode basic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "raster_fixtures.h"

namespace mavok::test {
namespace {

constexpr double kBackground = -7.0;

struct Mode {
    int buffer;  // 0 tile_local, 1 global_subpx_full, 2 global_subpx_stripe
    int report;  // 0 none, 1 basic
};

const char* bufferName(int b) {
    return b == 0 ? "tile_local" : b == 1 ? "global_subpx_full" : "global_subpx_stripe";
}

// Renders `frames` frames of one camera into an array of `channels`
// channels with the buffer and report mode, thread count and stripe
// height given; the console output of report mode basic is kept in
// `console`.
std::string renderFrames(const std::vector<MeshInput>& meshes, const CameraInput& cam, Mode mode, int threads,
                         std::uint16_t stripe_subpx, std::uint64_t frames, std::uint64_t channels,
                         std::vector<double>& out, std::string* console = nullptr) {
    RenderOptionsInput o = arrayOptions(kBackground);
    o.buffer_mode = mode.buffer;
    o.report_mode = mode.report;
    o.total_threads = static_cast<std::uint16_t>(threads);
    o.raster_workers_per_job = static_cast<std::uint16_t>(threads);
    o.global_subpx_stripe_size_override = stripe_subpx;
    out.assign(frames * channels * cam.pixels_y * cam.pixels_x, std::nan(""));
    OutputBufferDesc desc{out.data(), {1, frames, channels, cam.pixels_y, cam.pixels_x}};
    testing::internal::CaptureStdout();
    const int rc = mavokRaster(meshes.data(), meshes.size(), &cam, 1, &o, nullptr, &desc);
    const std::string text = testing::internal::GetCapturedStdout();
    if (console != nullptr) *console = text;
    return rc == 0 ? std::string() : lastErrorText();
}

// Six plates, one per element type, on a 3 x 2 grid over a 64 x 48 view,
// the Quad4 and Quad9 plates overlapping (Quad4 nearer); two frames of a
// small stretch. Tri3, Tri3Opt and Tri6 carry nodal fields of 1, 2 and 3
// fields; Quad4 a one-channel function shader of builtin b, Quad8 and Quad9
// RGB ones of builtins b and b + 1.
struct MixedScene {
    std::vector<Plate> plates;
    std::vector<std::vector<double>> displacements;
    std::vector<MeshInput> meshes;

    explicit MixedScene(int builtin) {
        const int types[6] = {MAVOK_ELEM_TRI3, MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6,
                              MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9};
        plates.resize(6);
        displacements.resize(6);
        for (int i = 0; i < 6; ++i) {
            Plate& p = plates[i];
            p.type = types[i];
            const double cx = -1.9e-3 + 1.9e-3 * (i % 3), cy = i < 3 ? 1.0e-3 : -1.0e-3;
            p.a0 = cx - 0.85e-3;
            p.a1 = cx + 0.85e-3;
            p.b0 = cy - 0.9e-3;
            p.b1 = cy + 0.8e-3;
            p.nx = 2;
            p.ny = 2;
            const double z = i == 3 ? 1e-4 : 0.0;
            p.place = [z](double a, double b, double (&w)[3]) {
                w[0] = a;
                w[1] = b;
                w[2] = z;
            };
            if (i == 5) {  // under the Quad4 plate's right half
                p.a0 -= 1.2e-3;
                p.a1 -= 1.2e-3;
            }
            p.build();
            p.fields = i < 3 ? static_cast<std::uint64_t>(i + 1) : 1;
            p.field.resize(p.nodeCount() * p.fields);
            for (std::uint64_t n = 0; n < p.nodeCount(); ++n)
                for (std::uint64_t f = 0; f < p.fields; ++f)
                    p.field[n * p.fields + f] = 0.5 + 300.0 * p.coords[3 * n] * (f + 1) - 200.0 * p.coords[3 * n + 1];
            std::vector<double>& d = displacements[i];
            d.assign(2 * p.nodeCount() * 3, 0.0);
            for (std::uint64_t n = 0; n < p.nodeCount(); ++n) d[(p.nodeCount() + n) * 3] = 0.02 * p.coords[3 * n];
        }
        for (int i = 0; i < 6; ++i) {
            MeshInput m = plates[i].mesh();
            m.displacements = displacements[i].data();
            m.disp_frames = 2;
            m.disp_nodes = plates[i].nodeCount();
            m.disp_comps = 3;
            if (i >= 3) {
                m.shader_tag = i == 3 ? MAVOK_SHADER_FUNC_1CH : MAVOK_SHADER_FUNC_RGB;
                m.func_builtin = i == 5 ? (builtin + 1) % 9 : builtin;
                m.func_coord_mode = i == 4 ? 2 : 1;  // undeformed world coordinates, element-local
                setBuiltinParams(m.func_params);
                m.func_params.scale_u = m.func_params.scale_v = 1.5;
                m.func_params.offset_u = 0.25;
                m.func_params.offset_v = -0.5;
            }
            meshes.push_back(m);
        }
    }
};

// Brown-Conrady lens and a Gaussian point-spread function.
CameraInput mixedCamera() {
    CameraInput c = pinholeCamera(64, 48, 2);
    c.distortion_model = 1;
    c.k1 = 0.8;
    c.p1 = 0.01;
    c.psf_type = 1;
    c.psf_sigma_x = 0.6;
    c.psf_radius = 1.5;
    return c;
}

double maxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(RasterDriverModes, MixedSceneIsTheSameInEveryReportModeThreadCountAndStripeHeight) {
    const CameraInput cam = mixedCamera();
    for (int builtin = 0; builtin < 9; ++builtin) {
        SCOPED_TRACE("builtin " + std::to_string(builtin));
        const MixedScene scene(builtin);
        std::vector<double> per_buffer[3];
        for (int buffer = 0; buffer < 3; ++buffer) {
            std::vector<double>& ref = per_buffer[buffer];
            ASSERT_EQ(renderFrames(scene.meshes, cam, {buffer, 0}, 1, 0, 2, 3, ref), "");
            for (const auto& [report, threads, stripe] :
                 {std::tuple{1, 1, 0}, {0, 8, 0}, {1, 8, 0}, {0, 8, 12}, {1, 1, 12}}) {
                if (stripe != 0 && buffer != 2) continue;
                SCOPED_TRACE(std::string(bufferName(buffer)) + " report " + std::to_string(report) + ", " +
                             std::to_string(threads) + " threads, stripes of " + std::to_string(stripe));
                std::vector<double> img;
                ASSERT_EQ(renderFrames(scene.meshes, cam, {buffer, report}, threads, stripe, 2, 3, img), "");
                EXPECT_EQ(std::memcmp(img.data(), ref.data(), img.size() * sizeof(double)), 0)
                    << "largest difference " << maxDifference(img, ref);
            }
        }
        // Something of every mesh is seen in both frames, and the frames differ.
        const std::size_t frame = per_buffer[0].size() / 2;
        EXPECT_GT(std::count_if(per_buffer[0].begin(), per_buffer[0].begin() + frame,
                                [](double v) { return v != kBackground; }),
                  2000);
        EXPECT_FALSE(std::equal(per_buffer[0].begin(), per_buffer[0].begin() + frame, per_buffer[0].begin() + frame));
        EXPECT_LE(maxDifference(per_buffer[0], per_buffer[1]), 1e-12);
        EXPECT_LE(maxDifference(per_buffer[0], per_buffer[2]), 1e-12);
    }
}

// The "Shaded SubPx" lines of every view's tile_local block, in order.
std::vector<std::string> shadedLines(const std::string& console) {
    std::vector<std::string> lines;
    const std::regex line("\nShaded SubPx += [0-9]+\n");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

TEST(RasterDriverModes, ShadedCountsDoNotDependOnTheThreadCount) {
    const MixedScene scene(6);
    const CameraInput cam = mixedCamera();
    std::vector<double> img;
    std::string one, eight;
    ASSERT_EQ(renderFrames(scene.meshes, cam, {0, 1}, 1, 0, 2, 3, img, &one), "");
    ASSERT_EQ(renderFrames(scene.meshes, cam, {0, 1}, 8, 0, 2, 3, img, &eight), "");
    EXPECT_EQ(shadedLines(one).size(), 2u);
    EXPECT_EQ(shadedLines(one), shadedLines(eight));
}

TEST(RasterDriverModes, OneChannelShaderInFrontOfRgbShowsTheBackgroundInTheOtherPlanes) {
    // A gray plate (pixels 16..39) in front of an RGB plate (pixels 8..31):
    // where the gray plate wins, planes 1 and 2 hold the background.
    const CameraInput cam = pinholeCamera(40, 30, 2);
    Plate gray, rgb;
    for (Plate* p : {&gray, &rgb}) {
        p->a0 = -1.2e-3;
        p->a1 = 1.2e-3;
        p->b0 = -0.8e-3;
        p->b1 = 0.4e-3;
        p->type = MAVOK_ELEM_QUAD4;
    }
    gray.place = [](double a, double b, double (&w)[3]) {
        w[0] = a + 0.8e-3;
        w[1] = b;
        w[2] = 1e-4;
    };
    rgb.place = [](double a, double b, double (&w)[3]) {
        w[0] = a;
        w[1] = b;
        w[2] = 0.0;
    };
    for (Plate* p : {&gray, &rgb}) {
        p->build();
        p->setField([](const double*) { return 0.0; });
    }
    MeshInput g = gray.mesh(), c = rgb.mesh();
    g.shader_tag = MAVOK_SHADER_FUNC_1CH;
    c.shader_tag = MAVOK_SHADER_FUNC_RGB;
    g.func_coord_mode = c.func_coord_mode = 1;
    g.func_params.scale_u = g.func_params.scale_v = c.func_params.scale_u = c.func_params.scale_v = 1;
    g.func_params.gain = c.func_params.gain = 1;
    g.func_params.constant = {0.25, 0, 0, 0};
    c.func_params.constant = {0, 0.125, 0.375, 0.625};
    for (int buffer = 0; buffer < 3; ++buffer)
        for (int report = 0; report < 2; ++report) {
            SCOPED_TRACE(std::string(bufferName(buffer)) + " report " + std::to_string(report));
            // The RGB mesh drawn first and last: the gray one wins either way.
            for (const bool rgb_first : {true, false}) {
                std::vector<double> img;
                const std::vector<MeshInput> meshes = rgb_first ? std::vector{c, g} : std::vector{g, c};
                ASSERT_EQ(renderFrames(meshes, cam, {buffer, report}, 2, 0, 1, 3, img), "");
                const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
                    return std::vector{img[(0 * 30 + y) * 40 + x], img[(1 * 30 + y) * 40 + x],
                                       img[(2 * 30 + y) * 40 + x]};
                };
                EXPECT_EQ(pixel(24, 15), (std::vector{0.25, kBackground, kBackground}));  // gray over RGB
                EXPECT_EQ(pixel(36, 15), (std::vector{0.25, kBackground, kBackground}));  // gray only
                EXPECT_EQ(pixel(10, 15), (std::vector{0.125, 0.375, 0.625}));             // RGB only
                EXPECT_EQ(pixel(2, 2), (std::vector{kBackground, kBackground, kBackground}));
            }
        }
}

// A plate far larger than the view: every sub-pixel is shaded.
struct CoveringPlate {
    double coords[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::uint64_t connectivity[4] = {0, 1, 2, 3};
    double field[4] = {0.5, 0.5, 0.5, 0.5};

    MeshInput mesh() const {
        MeshInput m = meshGeometry(MAVOK_ELEM_QUAD4, coords, 4, connectivity, 1, 4);
        m.shader_tag = MAVOK_SHADER_NODAL_FIELD;
        m.nodal_field = {field, 1, 4, 1};
        return m;
    }
};

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(RasterDriverModes, BasicReportsPrintEveryViewsBlockAndTheSummary) {
    const CoveringPlate plate;
    const CameraInput cam = pinholeCamera(30, 20, 3);
    for (int buffer = 0; buffer < 3; ++buffer) {
        SCOPED_TRACE(bufferName(buffer));
        std::vector<double> img;
        std::string console;
        ASSERT_EQ(renderFrames({plate.mesh()}, cam, {buffer, 1}, 2, 12, 1, 1, img, &console), "");
        EXPECT_EQ(count(console, "MAVOK RASTER RENDER SUMMARY"), 1u);
        EXPECT_NE(console.find(std::string("Buffer Mode             = ") + bufferName(buffer)), std::string::npos);
        if (buffer == 0) {
            EXPECT_EQ(count(console, "MAVOK TILE LOCAL RASTER: Frame 0, Camera 0"), 1u);
            // W H s^2 = 30 * 20 * 9 shaded sub-pixels, all of them.
            EXPECT_TRUE(std::regex_search(console, std::regex("\nShaded SubPx += 5400\n")));
            EXPECT_TRUE(std::regex_search(console, std::regex("\nShaded % += 100\\.00%\n")));
        } else {
            EXPECT_EQ(count(console, "MAVOK GLOBAL SUBPIXEL RASTER: Frame 0, Camera 0"), 1u);
            EXPECT_NE(console.find(std::string("Mode                         = ") + bufferName(buffer)), std::string::npos);
            EXPECT_TRUE(std::regex_search(console, std::regex("\nTile Grid / Active / Empty += [0-9]+ / [1-9][0-9]* / ")));
            EXPECT_EQ(count(console, "STRIPE DOMAIN"), buffer == 2 ? 1u : 0u);
            if (buffer == 2) {
                // 60 sub-pixel rows in stripes of 12.
                EXPECT_TRUE(std::regex_search(console, std::regex("\nStripe Count / Final Height += 5 / 12 subpx\n")));
            }
            EXPECT_FALSE(std::regex_search(console, std::regex("Executed Shade Rate += 0\\.000 ")));
        }
    }
}

TEST(RasterDriverModes, SummaryFollowsAFailedRender) {
    // A name pattern with a slash passes without validation and fails the
    // first save; the summary is printed all the same.
    const CoveringPlate plate;
    const MeshInput mesh = plate.mesh();
    const CameraInput cam = pinholeCamera(16, 12, 1);
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "mavok_failed_summary";
    std::filesystem::remove_all(dir);
    RenderOptionsInput o = arrayOptions(kBackground);
    o.save_strategy = 0;
    o.report_mode = 1;
    o.output_name_format = "frames/{frame}";
    testing::internal::CaptureStdout();
    const int rc = mavokRaster(&mesh, 1, &cam, 1, &o, dir.c_str(), nullptr);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(lastErrorText(), "InvalidOutputNameFormat");
    EXPECT_EQ(count(console, "MAVOK RASTER RENDER SUMMARY"), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mavok::test
