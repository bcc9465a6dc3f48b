// The files of report mode full: statistics report, solver CSV and the
// diagnostic map images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/allocator.h"
#include "output/image_decoders.h"
#include "output/output_fixtures.h"
#include "output/view_report.h"
#include "run/view_report_setup.h"

namespace mavok {
namespace {

using test::CaptureSink;
using test::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two built-in full-statistics formats: a stretched grey bitmap and the
// raw values as text.
const ImageSaveOpts kFormats[2] = {
    {.scale_strategy = ScaleStrategy::DataRange, .image_format = ImageFormat::Bmp, .bits = std::uint8_t{8}},
    {.scale_strategy = ScaleStrategy::Fixed, .image_format = ImageFormat::Csv, .bits = std::nullopt},
};

// Builds the 13 switches for prepareViewReport from a list of maps through a per-map table of
// switch indices; maps whose entry is -1 must not be listed.
std::array<bool, 13> flagsFor(std::initializer_list<DiagMapId> maps) {
    // The switch that asks for each optional map.
    static constexpr int kFlag[kDiagMapCount] = {1, 2, 3, 4, -1, -1, -1, 5, -1, -1, -1,
                                                 -1, -1, -1, 11, 9, 12, 10, 6, 7, 8};
    // Every switch starts off, so only the listed maps are requested.
    std::array<bool, 13> f{};
    for (DiagMapId m : maps) f[static_cast<std::size_t>(kFlag[static_cast<std::size_t>(m)])] = true;
    return f;
}

// A full-mode view of a 3 x 2 camera sub-sampled 2 x 2 (6 x 4 sub-pixels),
// its maps laid out by the run's own set-up.
struct FullView {
    // 3 x 2 pixels with sub-sample 2, so sub-pixel maps are 6 wide and 4 high.
    ReportCamera camera{3, 2, 2, DistortionModel::None, 0, 0};
    ViewReportRecord report;
    Arena arena;

    explicit FullView(std::initializer_list<DiagMapId> maps) {
        const std::array<bool, 13> flags = flagsFor(maps);
        const ViewReportShape shape{camera.pixels_x, camera.pixels_y, camera.sub_sample, 2};
        // prepareViewReport lays out the maps from the arena. A constructor cannot return its
        // error to the test, so a failure aborts.
        if (prepareViewReport(report, 2, flags, shape, arena) != Error::None) std::abort();
    }
    // Releases the map storage that the set-up acquired.
    ~FullView() { releaseDiagMaps(report); }

    NdArray& map(DiagMapId id) { return report.maps[static_cast<std::size_t>(id)].map; }
    // Maps are indexed row first, so at takes x, y and passes them as y, x.
    double& at(DiagMapId id, std::uint64_t x, std::uint64_t y) { return map(id).at(y, x); }
    // Clearing present hides a map from the writers without freeing it.
    void drop(DiagMapId id) { report.maps[static_cast<std::size_t>(id)].present = 0; }

    Error write(const TempDir& tmp, CaptureSink& err, bool solver_csv = true) {
        const OutputDir dir = tmp.dir();
        // Camera 1 and frame 2 give the names diag_cam1_frame2_* and the FRAME 2 title; kFormats
        // makes each map a stretched 8-bit bitmap plus a raw CSV.
        return writeFullStats(report, err, arena, dir, 1, 2, camera, 2, {kFormats, solver_csv}, 4.0);
    }
};

// Header of the solver CSV, one column per sub-pixel field, in the order each row is written.
constexpr std::string_view kHeader =
    "subpx_x,subpx_y,iters,conv,solver_status,pre_dom_conv,hit_iter_lim,resid_x,resid_y,interp_w,resid_mag,"
    "norm_resid_mag,jac_det,xi,eta,dom_violation,earlyout,inv_z\n";

TEST(FullStats, WritesTheReportTheSolverCsvAndTwoImagesPerMap) {
    TempDir tmp;
    FullView v({DiagMapId::Iters, DiagMapId::Conv, DiagMapId::Earlyout, DiagMapId::Xi});
    // (1, 0): solved in 3 iterations, converged, status 2.9 -> 2.
    v.at(DiagMapId::Iters, 1, 0) = 3;
    v.at(DiagMapId::Conv, 1, 0) = 1;
    v.at(DiagMapId::SolverStatus, 1, 0) = 2.9;
    v.at(DiagMapId::Xi, 1, 0) = 0.25;
    v.at(DiagMapId::W, 1, 0) = 2;
    // (5, 3): an early-out sample, status left at its initial 5.
    v.at(DiagMapId::Earlyout, 5, 3) = 1;
    v.at(DiagMapId::HitIterLim, 5, 3) = 1;
    // (0, 1): NaN iterations keep the line.
    v.at(DiagMapId::Iters, 0, 1) = kNaN;
    v.at(DiagMapId::SolverStatus, 0, 1) = kNaN;

    CaptureSink err;
    ASSERT_EQ(v.write(tmp, err), Error::None);
    const std::string csv = tmp.read("diag_cam1_frame2_solver.csv");
    // Only sub-pixels with non-zero or NaN iterations, or an early-out, get a row, ordered by y
    // then x. A status of 2.9 truncates to 2 and prints conv_stagnated, a NaN status prints
    // unknown, and the untouched status at the early-out sample prints fail_iter_lim.
    EXPECT_EQ(csv, std::string(kHeader) +
                       "1,0,3,1,conv_stagnated,0,0,nan,nan,2,nan,nan,nan,0.25,nan,nan,0,nan\n"
                       "0,1,nan,0,unknown,0,0,nan,nan,nan,nan,nan,nan,nan,nan,nan,0,nan\n"
                       "5,3,0,0,fail_iter_lim,0,1,nan,nan,nan,nan,nan,nan,nan,nan,nan,1,nan\n");

    std::vector<std::string> want = {"diag_cam1_frame2_solver.csv", "report_stats_cam1_frame2.txt"};
    // Maps 4, 9 and 10 feed only the CSV.
    for (const char* m : {"iters", "xi", "conv", "pre_dom_conv", "hit_iter_lim", "resid_mag", "W", "norm_resid_mag",
                          "dom_violation", "earlyout"}) {
        want.push_back(std::string("diag_cam1_frame2_") + m + ".bmp");
        want.push_back(std::string("diag_cam1_frame2_") + m + ".csv");
    }
    // The test expects TempDir to list its files sorted, so the expected list is sorted too.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tmp.files(), want);

    // The report text goes to the file and, the same, to the error console.
    const std::string report = tmp.read("report_stats_cam1_frame2.txt");
    // The title starts at byte 81, right after the 80-character rule and its newline.
    EXPECT_EQ(report.rfind("SOFTWARE RASTER REPORT - FRAME 2\n", 81), 81u);
    // The error console receives exactly the bytes written to the file.
    EXPECT_EQ(err.text, report);
    // Sub-pixel maps are W s x H s images; the CSV keeps the raw values.
    const test::DecodedImage iters = test::decodeBmp(tmp.read("diag_cam1_frame2_iters.bmp"));
    ASSERT_EQ(iters.error, "");
    EXPECT_EQ(iters.width, 6u);
    EXPECT_EQ(iters.height, 4u);
    // 3 is the largest finite iteration count, so the data-range stretch maps it to 255 and 0 to
    // 0.
    EXPECT_EQ(iters.at(1, 0), 255u);  // the maximum, stretched
    EXPECT_EQ(iters.at(0, 1), 255u);  // NaN is white
    EXPECT_EQ(iters.at(2, 0), 0u);
    // Unset xi samples read nan, so the first CSV row starts with nan and then the 0.25 at x 1.
    EXPECT_EQ(tmp.read("diag_cam1_frame2_xi.csv").substr(0, 18), "nan,0.25,nan,nan,n");
}

TEST(FullStats, SolverCsvNeedsItsSwitchAndTheThreeMaps) {
    // Without the conv map no solver CSV is written, even with its switch on, while the map images
    // still are.
    for (const bool switch_on : {false, true}) {
        TempDir tmp;
        FullView v({DiagMapId::Iters, DiagMapId::Earlyout});  // no conv map
        CaptureSink err;
        ASSERT_EQ(v.write(tmp, err, switch_on), Error::None);
        EXPECT_FALSE(tmp.exists("diag_cam1_frame2_solver.csv"));
        EXPECT_TRUE(tmp.exists("diag_cam1_frame2_iters.bmp"));
    }
    TempDir tmp;
    FullView v({DiagMapId::Iters, DiagMapId::Conv, DiagMapId::Earlyout});
    CaptureSink err;
    // With all three maps present but the switch off, the CSV is skipped as well.
    ASSERT_EQ(v.write(tmp, err, false), Error::None);
    EXPECT_FALSE(tmp.exists("diag_cam1_frame2_solver.csv"));
}

TEST(FullStats, MissingOptionalMapsGiveZerosNanAndUnknown) {
    TempDir tmp;
    FullView v({DiagMapId::Iters, DiagMapId::Conv, DiagMapId::Earlyout});
    v.at(DiagMapId::Iters, 0, 0) = 1;
    // Dropping these optional maps must not stop the CSV; their columns fall back to 0 or unknown.
    for (DiagMapId id : {DiagMapId::SolverStatus, DiagMapId::PreDomConv, DiagMapId::HitIterLim}) v.drop(id);
    CaptureSink err;
    ASSERT_EQ(v.write(tmp, err), Error::None);
    EXPECT_EQ(tmp.read("diag_cam1_frame2_solver.csv"),
              std::string(kHeader) + "0,0,1,0,unknown,0,0,nan,nan,nan,nan,nan,nan,nan,nan,nan,0,nan\n");
}

TEST(FullStats, OccupancyIsPixelSizedAndNormalsAreColour) {
    TempDir tmp;
    FullView v({DiagMapId::Occupancy, DiagMapId::Normals});
    NdArray& normals = v.map(DiagMapId::Normals);
    for (std::uint64_t c = 0; c < 3; ++c)
        for (std::uint64_t y = 0; y < 4; ++y)
            for (std::uint64_t x = 0; x < 6; ++x) normals.at(c, y, x) = static_cast<double>(c == 0 ? x : c == 1 ? y : 1);
    CaptureSink err;
    ASSERT_EQ(v.write(tmp, err), Error::None);
    const test::DecodedImage occ = test::decodeBmp(tmp.read("diag_cam1_frame2_occupancy.bmp"));
    // Occupancy has one value per camera pixel, 3 x 2, not one per sub-pixel.
    EXPECT_EQ(occ.width, 3u);
    EXPECT_EQ(occ.height, 2u);
    const test::DecodedImage n = test::decodeBmp(tmp.read("diag_cam1_frame2_normals.bmp"));
    ASSERT_EQ(n.error, "");
    EXPECT_EQ(n.width, 6u);
    EXPECT_EQ(n.at(5, 0, 0), 255u);  // x stretched over 0 ... 5
    EXPECT_EQ(n.at(5, 3, 1), 255u);  // y over 0 ... 3
    EXPECT_EQ(n.at(0, 3, 2), 0u);    // a constant plane maps to 0
    // A colour CSV cell joins its three channels with colons: x 0, y 0 gives 0:0:1 and x 1 gives
    // 1:0:1.
    EXPECT_EQ(tmp.read("diag_cam1_frame2_normals.csv").substr(0, 12), "0:0:1,1:0:1,");
}

TEST(FullStats, NothingWithoutADirectory) {
    FullView v({DiagMapId::Iters});
    CaptureSink err;
    EXPECT_EQ(writeFullStats(v.report, err, v.arena, OutputDir{}, 0, 0, v.camera, 2, {kFormats, true}, 1),
              Error::None);
    // With an empty OutputDir nothing is written, not even the report text on the error console.
    EXPECT_EQ(err.writes, 0);
}

TEST(DiagnosticMap, TilesExpandToThePixelsTheyCover) {
    TempDir tmp;
    const double tiles[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // 4 tiles per row of 100 pixels, 2 rows
    Arena arena;
    // Tile size 32 over 100 x 50 pixels gives ceil(100/32) = 4 tile columns and ceil(50/32) = 2
    // tile rows, 8 tiles, matching the array.
    ASSERT_EQ(writeDiagnosticMap(arena, tmp.dir(), 100, 50, 32, tiles, "m", kFormats), Error::None);
    const std::string csv = tmp.read("m.csv");
    std::vector<std::vector<std::string>> cells;
    // Splits the CSV text into rows of comma-separated cells.
    std::size_t at = 0;
    while (at < csv.size()) {
        const std::size_t end = csv.find('\n', at);
        std::vector<std::string> row;
        std::string line = csv.substr(at, end - at);
        for (std::size_t p = 0;;) {
            const std::size_t q = line.find(',', p);
            row.push_back(line.substr(p, q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        cells.push_back(row);
        at = end + 1;
    }
    ASSERT_EQ(cells.size(), 50u);
    ASSERT_EQ(cells[0].size(), 100u);
    EXPECT_EQ(cells[49][99], "7");
    // Cells are indexed row first: (31, 31) is the last pixel of tile 0, column 32 of row 0 starts
    // tile 1, and row 32 starts the second tile row at tile 4.
    EXPECT_EQ(cells[31][31], "0");
    EXPECT_EQ(cells[0][32], "1");
    EXPECT_EQ(cells[32][0], "4");
    const test::DecodedImage bmp = test::decodeBmp(tmp.read("m.bmp"));
    EXPECT_EQ(bmp.width, 100u);
    EXPECT_EQ(bmp.height, 50u);
    // The bottom-right pixel belongs to tile 7, the largest value, so it stretches to 255.
    EXPECT_EQ(bmp.at(99, 49), 255u);
}

TEST(DiagnosticMap, TileSizeZeroIsDivisionByZeroEvenForAnEmptyImage) {
    TempDir tmp;
    Arena arena;
    // The tile size is checked before the image size, so even a 0 x 0 image fails, and no file is
    // created either way.
    EXPECT_EQ(writeDiagnosticMap(arena, tmp.dir(), 0, 0, 0, {}, "m", kFormats), Error::DivisionByZero);
    EXPECT_EQ(writeDiagnosticMap(arena, tmp.dir(), 10, 10, 0, {}, "m", kFormats), Error::DivisionByZero);
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace
}  // namespace mavok
