// The raster drivers of every processor level: the level picked, and the
// same images from every level that this processor has, in every report
// and buffer mode that draws into the caller's array. CTest also runs the
// recorded-image test (plate_identity_test.cpp) with MAVOK_CPU_LEVEL set to
// each level, after CpuDispatch.TheAskedLevelDraws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_level.h"
#include "optics/distortion_fixtures.h"
#include "raster/driver.h"
#include "raster_fixtures.h"

namespace mavok::test {
namespace {

std::vector<CpuLevel> levelsHere() {
    std::vector<CpuLevel> out;
    for (const CpuLevel l : kCpuLevels)
        if (rasterDriversForLevel(l) != nullptr) out.push_back(l);
    return out;
}

// MAVOK_CPU_LEVEL lowers the level, never raises it; the drivers are the
// asked level's.
TEST(CpuDispatch, TheAskedLevelDraws) {
    const CpuLevel detected = detectedCpuLevel();
    CpuLevel want = detected;
    if (parseCpuLevel(std::getenv("MAVOK_CPU_LEVEL"), want) && want > detected) {
        EXPECT_EQ(activeCpuLevel(), detected);
        GTEST_SKIP() << "this processor lacks level " << cpuLevelName(want);
    }
    EXPECT_EQ(activeCpuLevel(), want);
    const RasterDriverTable* table = nullptr;
    for (int l = static_cast<int>(want); table == nullptr && l >= 0; --l)
        table = rasterDriversForLevel(static_cast<CpuLevel>(l));
    EXPECT_EQ(&builtinRasterDrivers(), table);
}

// No level above the processor's is ever handed out, and each level built
// has its own instances.
TEST(CpuDispatch, LevelsAboveTheProcessorsAreNotHandedOut) {
    ASSERT_NE(rasterDriversForLevel(CpuLevel::Baseline), nullptr);
    for (const CpuLevel l : kCpuLevels) {
        if (l > detectedCpuLevel()) {
            EXPECT_EQ(rasterDriversForLevel(l), nullptr) << cpuLevelName(l);
        }
    }
    const std::vector<CpuLevel> levels = levelsHere();
    for (std::size_t i = 0; i < levels.size(); ++i)
        for (std::size_t j = i + 1; j < levels.size(); ++j)
            for (int s = 0; s < 3; ++s)
                for (int b = 0; b < 2; ++b) {
                    const auto level = static_cast<StatsLevel>(s);
                    const auto buffer = static_cast<BufferClass>(b);
                    EXPECT_NE(rasterDriversForLevel(levels[i])->find(level, buffer),
                              rasterDriversForLevel(levels[j])->find(level, buffer));
                }
}

// Each level's lens row kernels build the camera record the baseline's
// build: the same check outcome (map modes 0 and 2, a lens that fails at the
// view's edge among them) and the same shared grid bit for bit, for every
// lens model, at a sub-sampling that is a power of two and one that is not.
TEST(CpuDispatch, EveryLevelsLensKernelsBuildTheBaselineCameraRecord) {
    const std::vector<CpuLevel> levels = levelsHere();
    if (levels.size() < 2) GTEST_SKIP() << "this processor runs the baseline level only";
    std::vector<NamedDistortion> lenses = activeDistortions();
    DistortionParams fails{};  // x - 0.5 x^2 never passes 0.5
    fails.model = DistortionModel::Polynomial;
    fails.poly.poly_forward = polyMap(2, {0, 0, 0, -0.5, 0, 0}, {});
    fails.poly.poly_has_forward = 1;
    lenses.push_back({"failing", fails});
    for (const auto& [name, d] : lenses)
        for (const std::uint8_t mode : {0, 2})
            for (const std::uint32_t s : {2u, 3u}) {
                const Camera c = lensCamera(s, d, name == "failing" ? 1.5e-4 : 4e-4, mode);
                constexpr std::uint64_t kBudget = std::uint64_t{1} << 30;
                CameraRunRecord base{};
                const Error want = buildCameraRunRecord(c, base, serialRowSplitter(), 3, kBudget);
                for (const CpuLevel level : levels) {
                    SCOPED_TRACE(name + " mode " + std::to_string(mode) + " s=" + std::to_string(s) + " " +
                                 cpuLevelName(level));
                    CameraRunRecord rec{};
                    const Error got = buildCameraRunRecord(c, rec, serialRowSplitter(), 3, kBudget,
                                                           rasterDriversForLevel(level)->lens);
                    ASSERT_EQ(got, want);
                    if (failed(got)) continue;
                    ASSERT_EQ(rec.lens_grid.x != nullptr, base.lens_grid.x != nullptr);
                    if (rec.lens_grid.x != nullptr) {
                        ASSERT_EQ(rec.lens_grid.bytes(), base.lens_grid.bytes());
                        EXPECT_EQ(std::memcmp(rec.lens_grid.x, base.lens_grid.x, rec.lens_grid.bytes()), 0);
                    }
                    freeCameraRunRecord(rec);
                }
                if (!failed(want)) freeCameraRunRecord(base);
            }
}

// Plates of every element type on a 3 x 2 grid, tilted, three textured with
// a bicubic filter (f64, u8 and u16 texels; the integer ones large enough
// that most windows lie inside, their edges clamped), two more shaded by
// function builtins; a Brown-Conrady lens and a Gaussian blur.
struct LevelScene {
    std::vector<Plate> plates;
    std::vector<double> texels;
    std::vector<std::uint8_t> texels_u8;
    std::vector<std::uint16_t> texels_u16;
    std::vector<MeshInput> meshes;
    CameraInput camera = pinholeCamera(72, 52, 3);

    LevelScene() {
        for (std::size_t i = 0; i < std::size(kAllElementTypes); ++i) {
            const double cx = -2.0e-3 + 2.0e-3 * (i % 3), cy = i < 3 ? 1.1e-3 : -1.1e-3;
            plates.push_back(Plate::over(kAllElementTypes[i], cx - 0.9e-3, cx + 0.9e-3, cy - 0.9e-3, cy + 0.9e-3, 3, 2,
                                         [](double a, double b, double (&p)[3]) {
                                             p[0] = a;
                                             p[1] = b;
                                             p[2] = 0.3 * a - 0.2 * b + 40.0 * a * b;
                                         }));
            Plate& p = plates.back();
            p.unitUvs();
            p.setField([](const double* w) { return 0.5 + 300.0 * w[0] - 200.0 * w[1] + 1e5 * w[0] * w[1]; });
        }
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) texels.push_back(((r * 7 + c * 13) % 17) / 16.0);
        for (int r = 0; r < 61; ++r)
            for (int c = 0; c < 67; ++c) {
                texels_u8.push_back(static_cast<std::uint8_t>((r * 37 + c * 101 + r * c) % 256));
                texels_u16.push_back(static_cast<std::uint16_t>((r * 4099 + c * 257 + 7 * r * c) % 65536));
            }
        for (std::size_t i = 0; i < plates.size(); ++i) {
            MeshInput m = plates[i].mesh();
            if (kAllElementTypes[i] == MAVOK_ELEM_QUAD8) {
                m.shader_tag = MAVOK_SHADER_TEXTURE_1CH;
                m.nodal_field = {};
                m.texture_storage = 2;
                m.texture_f64 = {texels.data(), 1, 16, 16};
                m.tex_sample = 2;  // bicubic
                m.tex_sample_mode = 0;
            } else if (kAllElementTypes[i] == MAVOK_ELEM_QUAD4 || kAllElementTypes[i] == MAVOK_ELEM_TRI3) {
                m.shader_tag = MAVOK_SHADER_TEXTURE_1CH;
                m.nodal_field = {};
                if (kAllElementTypes[i] == MAVOK_ELEM_QUAD4) {
                    m.texture_storage = 0;
                    m.texture_u8 = {texels_u8.data(), 1, 61, 67};
                } else {
                    m.texture_storage = 1;
                    m.texture_u16 = {texels_u16.data(), 1, 61, 67};
                }
                m.tex_sample = 2;  // bicubic
                m.tex_sample_mode = 0;
            } else if (kAllElementTypes[i] == MAVOK_ELEM_QUAD9 || kAllElementTypes[i] == MAVOK_ELEM_TRI6) {
                m.shader_tag = MAVOK_SHADER_FUNC_1CH;
                m.nodal_field = {};
                m.func_builtin = kAllElementTypes[i] == MAVOK_ELEM_TRI6 ? 3 : 7;
                m.func_coord_mode = 1;
                setBuiltinParams(m.func_params);
            }
            meshes.push_back(m);
        }
        camera.distortion_model = 1;
        camera.k1 = 0.6;
        camera.p1 = 0.01;
        camera.psf_type = 1;
        camera.psf_sigma_x = 0.7;
        camera.psf_radius = 1.5;
    }
};

TEST(CpuDispatch, EveryLevelDrawsTheBaselineImagesBitForBit) {
    const std::vector<CpuLevel> levels = levelsHere();
    if (levels.size() < 2) GTEST_SKIP() << "this processor runs the baseline level only";
    const LevelScene scene;
    for (int report = 0; report <= 1; ++report)
        for (int buffer = 0; buffer <= 2; ++buffer) {
            RenderOptionsInput o = arrayOptions(-7.0);
            o.report_mode = report;
            o.buffer_mode = buffer;
            o.total_threads = o.raster_workers_per_job = 2;
            Image baseline;
            for (const CpuLevel level : levels) {
                SCOPED_TRACE(std::string(cpuLevelName(level)) + " report " + std::to_string(report) + " buffer " +
                             std::to_string(buffer));
                const ScopedRasterDrivers drivers(*rasterDriversForLevel(level));
                Image img;
                testing::internal::CaptureStdout();
                const std::string err = render(scene.meshes, scene.camera, o, 1, img);
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(err, "");
                if (level == CpuLevel::Baseline) {
                    std::size_t drawn = 0;
                    for (const double v : img.data) drawn += v != -7.0;
                    EXPECT_GT(drawn, img.data.size() / 3);
                    baseline = img;
                    continue;
                }
                ASSERT_EQ(img.data.size(), baseline.data.size());
                EXPECT_EQ(std::memcmp(img.data.data(), baseline.data.data(), img.data.size() * sizeof(double)), 0);
            }
        }
}

}  // namespace
}  // namespace mavok::test
