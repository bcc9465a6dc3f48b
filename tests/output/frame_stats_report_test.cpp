// The frame statistics text of report mode full and its iteration
// statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/output_fixtures.h"
#include "output/view_report.h"

namespace mavok {
namespace {

using test::CaptureSink;

// 80-character rules that frame the title and close sections of the expected report.
const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

// Only strictly positive values count; zeros, negatives and NaN are dropped. Q1 is the median of
// the lower floor(n/2) sorted values and Q3 the median of the upper ceil(n/2). For 1 2 3 the
// halves are {1} and {2, 3}, giving 1 and 2.5, and an empty lower half gives 0.
TEST(IterationStats, MediansQuartilesAndMadFollowTheHalvingRule) {
    struct Case {
        std::vector<double> values;
        IterationStats want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected fields are listed as min, max, median, Q1, Q3, MAD; an empty or fully dropped input
    // must give the default IterationStats.
    const Case cases[] = {
        {{}, {}},
        {{0, 0, -1, nan}, {}},                     // nothing positive
        {{7}, {7, 7, 7, 0, 7, 0}},                 // Q1 of a single value is 0
        {{4, 0, 2}, {2, 4, 3, 2, 4, 1}},           // zeros left out
        {{3, 1, 2}, {1, 3, 2, 1, 2.5, 1}},         // Q3 takes the middle value
        {{1, 2, 3, 4}, {1, 4, 2.5, 1.5, 3.5, 1}},  // MAD of 1.5 0.5 0.5 1.5
        {{1, 1, 1, 10, nan}, {1, 10, 1, 1, 5.5, 0}},
    };
    for (const Case& c : cases) {
        IterationStats s;
        ASSERT_EQ(computeIterationStats(c.values, s), Error::None);
        EXPECT_EQ(s.min, c.want.min);
        EXPECT_EQ(s.max, c.want.max);
        EXPECT_EQ(s.median, c.want.median);
        EXPECT_EQ(s.q1, c.want.q1);
        EXPECT_EQ(s.q3, c.want.q3);
        EXPECT_EQ(s.mad, c.want.mad) << c.values.size();
    }
}

// Counters are chosen so every printed ratio is round. The 100 x 50 camera with sub-sample 2 has
// 100 * 50 * 2 * 2 = 20000 sub-pixels, the denominator of the coverage percentages.
struct StatsView {
    ReportCamera camera{100, 50, 2, DistortionModel::None, 0, 0};
    ViewReportRecord report;
    // Only 2 and 4 pass the positive filter, giving the kStatsLines values: median 3, Q1 2, Q3 4,
    // and deviations 1 and 1, so MAD 1.
    std::vector<double> iters{0, 2, 4, std::numeric_limits<double>::quiet_NaN(), -1};

    StatsView() {
        ViewStats& st = report.stats;
        st.elem_total = 200;
        st.elem_visible = 150;
        RasterCounters& c = st.counters;
        c.solver_calls = 1000;
        c.solver_iters = 3500;
        c.solver_failed = 100;
        c.tess_checks = 4000;
        c.tess_passes = 3000;
        c.shaded_subpx = 8000;
        c.max_elems_in_tile = 12;
        c.depth_tests = 9000;
        c.depth_tests_failed = 900;
        ViewTimings& t = st.timings;
        // Times are in nanoseconds: 1e6 prints as 1.000000 ms and 62500 as 0.062500 ms.
        t.frame_buffer_setup_time = 1e6;
        t.frame_prep_time = 2e6;
        t.geometry_time = 4e6;
        t.coord_ops_time = 0.5e6;
        t.cull_ops_time = 0.25e6;
        t.hulls_shaders_time = 0.125e6;
        t.remap_time = 62500;
        t.overlap_time = 1e6;
        t.elem_loop_time = 3e6;
        t.scratch_resolve_time = 0.5e6;
        t.raster_loop_time = 10e6;
        t.save_time = 2e6;
        t.active_frame_time = 20e6;
        t.frame_latency = 25e6;
        // maps[0] is read as the iteration map. It points into iters as a 1-D array of five
        // samples with unit stride, so the vector must outlive any formatting of report.
        DiagMap& m = report.maps[0];
        m.present = 1;
        m.map.data = iters.data();
        m.map.len = iters.size();
        m.map.ndim = 1;
        m.map.shape[0] = iters.size();
        m.map.strides[0] = 1;
    }

    // The formatter writes through a BufferedWriter into a CaptureSink. The text collected so far
    // is returned even when formatting fails, and the error reaches the caller only through the
    // optional pointer.
    std::string text(Error* error = nullptr) const {
        CaptureSink sink;
        BufferedWriter w(sink);
        // The 4 becomes the frame number in the title line.
        const Error e = formatFrameStatsReport(report, w, 4, camera, 6.0);
        if (error != nullptr) *error = e;
        return sink.text;
    }
};

const char* const kStatsLines[] = {
    "Min Iterations          = 2",
    "Max Iterations          = 4",
    "Median Iterations       = 3.00",
    "Lower Quartile (Q1)     = 2.00",
    "Upper Quartile (Q3)     = 4.00",
    "Median Abs. Dev (MAD)   = 1.00",
};

std::string statsReport(bool with_iters) {
    // Expected values follow from StatsView: 50 of 200 elements cropped is 25%, 3500 iterations
    // over 1000 calls is 3.50, and 100 failures of 1000 leave 90% converged. In addition, 1000
    // calls over 20000 sub-pixels is 5%, 4000 checks is 20%, and 3000 passes of 4000 is 75%.
    std::vector<std::string> lines = {
        kEquals,
        "SOFTWARE RASTER REPORT - FRAME 4",
        kEquals,
        "",
        "--- GEOMETRY PIPELINE ---",
        "Total Elems in Mesh  = 200",
        "Elems after Crop     = 150",
        "Elems Cropped        = 50 (25.00%)",
        "",
        "--- SOLVER & TESSELLATION STATS ---",
        "Total Solver Calls      = 1000",
        "Avg Iters / Solver Call = 3.50",
        "Conv %             = 90.00%",
        "Diverged/Failed %       = 10.00%",
        "Solver Diverged/Failed  = 100",
        "Solver Coverage %       = 5.00%",
        "Tessellation Checks     = 4000",
        "Tessellation Coverage % = 20.00%",
        "Tessellation Pass %     = 75.00%",
        kDashes,
    };
    // With the map present, its six statistics lines sit between the dashed rule and the tiling
    // section; without it, one fixed line takes their place.
    if (with_iters) {
        lines.insert(lines.end(), std::begin(kStatsLines), std::end(kStatsLines));
    } else {
        lines.push_back("No iter map data available.");
    }
    // 900 of 9000 depth tests failed is 10%, 150 of 200 elements visible is 75%, and 8000 shaded
    // of 20000 sub-pixels is 40%.
    for (const char* l : {"",
                          "--- TILING & RASTERIZATION ---",
                          "Total Shaded Pixels     = 8000",
                          "Max Elems in a Tile  = 12",
                          "Total Depth Tests       = 9000",
                          "Depth Tests Failed      = 900 (10.00%)",
                          "-",
                          "Vis Elems               = 150",
                          "Total Elems             = 200",
                          "Vis %                   = 75.00%",
                          "Total SubPx             = 20000",
                          "Shaded SubPx            = 8000",
                          "Shaded %                = 40.00%",
                          "",
                          "--- PIPELINE TIMINGS (User Summary) ---",
                          "Setup Frame Buff      = 1.000000 ms",
                          "Prep Frame              = 2.000000 ms",
                          "Geometry Preparation    = 4.000000 ms",
                          "  Coord Ops             = 0.500000 ms",
                          "  Cull Ops              = 0.250000 ms",
                          "  Prep Hulls Shaders    = 0.125000 ms",
                          "  Remap Inds            = 0.062500 ms",
                          "Elem/Tile Overlap       = 1.000000 ms",
                          "Cam Invert Time         = 0.000000 ms",
                          "Elem Loop Time          = 3.000000 ms",
                          "Scratch Resolve Time    = 0.500000 ms",
                          "Raster loop time        = 10.000000 ms",
                          "Save Time               = 2.000000 ms",
                          "-",
                          "ACTIVE FRAME TIME       = 20.000 ms",
                          "FRAME LATENCY           = 25.000 ms",
                          "-",
                          "MElem/second            = 0.04",
                          "MPx/second              = 0.50",
                          "MsubPx/second           = 2.00",
                          "MOps/second             = 6.00",
                          "="}) {
        // The list entries "-" and "=" stand for a full 80-character rule of dashes or equals
        // signs.
        lines.push_back(std::string(l) == "-" ? kDashes : std::string(l) == "=" ? kEquals : l);
    }
    std::string s;
    // Every line, including the closing rule, ends with a newline.
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(FrameStatsReport, TextMatchesLineForLine) {
    StatsView v;
    // Starting from Unexpected shows that the formatter really stored None and did not leave the
    // value untouched.
    Error e = Error::Unexpected;
    EXPECT_EQ(v.text(&e), statsReport(true));
    EXPECT_EQ(e, Error::None);
}

TEST(FrameStatsReport, WithoutTheItersMapOneLineStandsInForTheStatistics) {
    StatsView v;
    // Clearing present alone must suppress the statistics, even though the map pointer is still
    // set.
    v.report.maps[0].present = 0;
    EXPECT_EQ(v.text(), statsReport(false));
}

TEST(FrameStatsReport, ZeroCountersAndTimesPrintGuardedZeros) {
    StatsView v;
    // All-zero counters and timings make every ratio's denominator zero, and each ratio must print
    // 0. The all-zero iteration map leaves no positive sample, so the statistics print zeros as
    // well.
    v.report.stats = ViewStats{};
    std::fill(v.iters.begin(), v.iters.end(), 0.0);
    const std::string t = v.text();
    for (const char* line : {"Elems Cropped        = 0 (0.00%)\n", "Avg Iters / Solver Call = 0.00\n",
                             "Conv %             = 0.00%\n", "Diverged/Failed %       = 0.00%\n",
                             "Min Iterations          = 0\n", "Median Iterations       = 0.00\n",
                             "Depth Tests Failed      = 0 (0.00%)\n", "MElem/second            = 0.00\n",
                             "MOps/second             = 0.00\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(t.find("nan"), std::string::npos);
}

TEST(FrameStatsReport, AWriteErrorIsReturned) {
    StatsView v;
    // The sink fails its writes with DiskQuota, and the formatter must return that error
    // unchanged.
    CaptureSink sink(Error::DiskQuota);
    BufferedWriter w(sink);
    EXPECT_EQ(formatFrameStatsReport(v.report, w, 0, v.camera, 1), Error::DiskQuota);
}

}  // namespace
}  // namespace mavok
