// Image files and reports of whole render calls, drawn by the engine's test
// paint driver (every pixel of channel c of a view of width W and frame f
// holds 100 W + f + 0.25 c).
#include <gtest/gtest.h>

#include <cstring>

#include "mavok.h"
#include "output/image_decoders.h"
#include "output/output_fixtures.h"
#include "run/engine_fixtures.h"

namespace mavok {
namespace {

using test::TempDir;

// Copies the library's last error text into a 512-byte buffer for use in failure messages.
std::string lastError() {
    char text[512];
    mavokGetLastError(text, sizeof text);
    return text;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    // Restarting the search at at + 1 counts overlapping occurrences as well.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct Scene {
    test::PlateScene plate;
    MeshInput mesh;
    // The two cameras have different sizes, so counting a size line tells one camera's views apart
    // from the other's.
    CameraInput cameras[2] = {test::plateCamera(20, 12), test::plateCamera(24, 10)};
    RenderOptionsInput options = test::plainOptions();

    Scene() : mesh(plate.mesh(2)) {}

    int render(const TempDir& tmp) {
        // The paint drivers stay installed only while this render runs.
        const ScopedRasterDrivers drivers(test::paintDrivers());
        return mavokRaster(&mesh, 1, cameras, 2, &options, tmp.path().c_str(), nullptr);
    }
};

TEST(RunOutput, EveryViewIsSavedUnderThePatternWithItsValues) {
    TempDir tmp;
    Scene s;
    s.options.image_format = 1;  // ".fimg": the values as they are
    s.options.output_name_format = "c{camera}_f{frame:03}";
    ASSERT_EQ(s.render(tmp), 0) << lastError();
    // Two cameras × two frames, with the camera number and a three-digit frame number filled in
    // from the pattern.
    EXPECT_EQ(tmp.files(), (std::vector<std::string>{"c0_f000.fimg", "c0_f001.fimg", "c1_f000.fimg", "c1_f001.fimg"}));
    const std::string file = tmp.read("c1_f001.fimg");
    ASSERT_EQ(file.substr(0, 13), "FIMG\n24 10 1\n");
    double v;
    // Camera 1 is 24 wide and this is frame 1, so every value is 100 × 24 + 1 = 2401. The read
    // takes row 5, column 7 after the 13-byte header.
    std::memcpy(&v, file.data() + 13 + 8 * (5 * 24 + 7), 8);
    EXPECT_EQ(v, 2401.0);
}

TEST(RunOutput, ReportModeBasicPrintsABlockPerView) {
    TempDir tmp;
    Scene s;
    s.options.report_mode = 1;
    s.options.save_strategy = 3;  // nothing saved
    testing::internal::CaptureStdout();
    const int result = s.render(tmp);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0) << lastError();
    for (const char* title : {"MAVOK TILE LOCAL RASTER: Frame 0, Camera 0\n", "MAVOK TILE LOCAL RASTER: Frame 0, Camera 1\n",
                              "MAVOK TILE LOCAL RASTER: Frame 1, Camera 0\n", "MAVOK TILE LOCAL RASTER: Frame 1, Camera 1\n"}) {
        EXPECT_EQ(count(out, title), 1u) << title;
    }
    // Only camera 1 is 24 × 10, and it appears once per frame.
    EXPECT_EQ(count(out, "Camera Pixels              = 24x10\n"), 2u);
    EXPECT_EQ(count(out, "Output Frame Path          = " + tmp.path() + "\n"), 4u);
    EXPECT_EQ(count(out, "MAVOK RASTER RENDER SUMMARY"), 1u);
    EXPECT_TRUE(tmp.files().empty());
}

TEST(RunOutput, ReportModeFullWritesTheStatisticsFilesOfEveryView) {
    TempDir tmp;
    Scene s;
    s.options.report_mode = 2;
    s.options.save_strategy = 3;
    s.cameras[1].sub_sample = 2;
    for (int flag : {0, 1, 4, 10}) s.options.diag_flags[flag] = 1;  // solver CSV, iters, conv, earlyout
    testing::internal::CaptureStderr();
    const int result = s.render(tmp);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0) << lastError();
    // One report per view: 2 cameras × 2 frames.
    EXPECT_EQ(count(err, "SOFTWARE RASTER REPORT - FRAME "), 4u);
    for (const char* name : {"report_stats_cam0_frame0.txt", "report_stats_cam1_frame1.txt",
                             "diag_cam1_frame0_solver.csv", "diag_cam0_frame1_iters.bmp", "diag_cam0_frame1_iters.csv",
                             "diag_cam1_frame1_conv.bmp", "diag_cam1_frame1_earlyout.csv",
                             "diag_cam0_frame0_solver_status.bmp"}) {
        // Every listed file must exist except the solver_status image, which must be absent.
        EXPECT_EQ(tmp.exists(name), std::string_view(name).find("solver_status") == std::string_view::npos) << name;
    }
    // The paint driver solves nothing: the CSV holds its header only.
    EXPECT_EQ(count(tmp.read("diag_cam1_frame0_solver.csv"), "\n"), 1u);
    const test::DecodedImage iters = test::decodeBmp(tmp.read("diag_cam1_frame1_iters.bmp"));
    EXPECT_EQ(iters.width, 48u);  // sub-pixels of the 24 x 10 camera
    EXPECT_EQ(iters.height, 20u);
}

}  // namespace
}  // namespace mavok
