/*
 * Formats the text statistics report of one rendered frame. The report covers geometry counts,
 * solver and tessellation rates, a summary of the iteration map, tiling and depth-test counts,
 * pipeline timings and throughput. formatFrameStatsReport writes its sections in a fixed order to
 * one BufferedWriter and flushes only at the end. writePipelineTimings supplies the timing rows,
 * and computeIterationStats supplies the iteration summary. computeIterationStats sorts copies of
 * the data in Scratch arrays taken from the general allocator and released on return.
 */
#include <algorithm>
#include <cmath>

#include "core/allocator.h"
#include "output/view_report.h"

namespace mavok {
namespace {

// The median of a sorted run: its middle value, or the mean of its two
// middle values.
double sortedMedian(const double* x, std::size_t k) noexcept {
    // An empty run yields 0. With one positive iteration value, h is 0, so q1 comes out as 0.
    if (k == 0) return 0;
    if (k % 2 == 1) return x[k / 2];
    // Example: {1,2,3,4} gives (2 + 3) * 0.5 = 2.5.
    return (x[k / 2 - 1] + x[k / 2]) * 0.5;
}

// An f64 scratch array of the call, given back on every path.
class Scratch {
public:
    // data_ is null if the allocation fails; the caller checks for this before use. The destructor
    // frees the array with the same count on every return path.
    explicit Scratch(std::size_t n) noexcept : n_(n), data_(allocArray<double>(generalAllocator(), n)) {}
    ~Scratch() { freeArray(generalAllocator(), data_, n_); }
    // Copies are deleted so that each array is freed exactly once.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    double* data() const noexcept { return data_; }

private:
    std::size_t n_;
    double* data_;
};

}  // namespace

void writePipelineTimings(ReportLines& lines, const ViewTimings& t, const PipelineTimingLabels& labels) noexcept {
    // This row takes its label width from labels.setup_width, unlike the other rows, and scales by
    // 1e-6 itself rather than going through lines.millis.
    writeFixed(lines.label("Setup Frame Buff", labels.setup_width), t.frame_buffer_setup_time * 1e-6, 6);
    lines.writer().write(" ms\n");
    lines.millis("Prep Frame", t.frame_prep_time, 6);
    lines.millis("Geometry Preparation", t.geometry_time, 6);
    lines.millis("  Coord Ops", t.coord_ops_time, 6);
    lines.millis("  Cull Ops", t.cull_ops_time, 6);
    lines.millis("  Prep Hulls Shaders", t.hulls_shaders_time, 6);
    lines.millis("  Remap Inds", t.remap_time, 6);
    lines.millis("Elem/Tile Overlap", t.overlap_time, 6);
    // The raster loop follows the three parts of the element loop.
    lines.millis("Cam Invert Time", t.cam_invert_time, 6);
    lines.millis("Elem Loop Time", t.elem_loop_time, 6);
    lines.millis("Scratch Resolve Time", t.scratch_resolve_time, 6);
    // The caller supplies the raster and save labels; this report passes "Raster loop time" and
    // "Save Time".
    lines.millis(labels.raster_loop, t.raster_loop_time, 6);
    lines.millis(labels.save, t.save_time, 6);
}

Error computeIterationStats(std::span<const double> iters, IterationStats& out) noexcept {
    out = {};
    // Only positive values count. Zeros, negatives and NaN (for which v > 0 is false) are dropped.
    const std::size_t n = static_cast<std::size_t>(std::count_if(iters.begin(), iters.end(), [](double v) {
        return v > 0;
    }));
    // With no positive value, every field stays at the zero it was reset to above.
    if (n == 0) return Error::None;
    Scratch values(n), deviations(n);
    if (values.data() == nullptr || deviations.data() == nullptr) return Error::OutOfMemory;
    double* x = values.data();
    std::copy_if(iters.begin(), iters.end(), x, [](double v) { return v > 0; });
    std::sort(x, x + n);
    // The lower half is x[0..h) and the upper half is x[h..n), so for odd n the median element
    // joins the upper half. Example: {1,2,3,4,5} gives h = 2, q1 = 1.5 and q3 = 4.
    const std::size_t h = n / 2;
    out.min = x[0];
    out.max = x[n - 1];
    out.median = sortedMedian(x, n);
    out.q1 = sortedMedian(x, h);
    out.q3 = sortedMedian(x + h, n - h);
    double* d = deviations.data();
    // MAD is the median of the absolute deviations from the median. For {1,2,3,4,5} the deviations
    // sort to {0,1,1,2,2}, giving a MAD of 1.
    for (std::size_t i = 0; i < n; ++i) d[i] = std::fabs(x[i] - out.median);
    std::sort(d, d + n);
    out.mad = sortedMedian(d, n);
    return Error::None;
}

Error formatFrameStatsReport(const ViewReportRecord& report, BufferedWriter& w, std::uint64_t frame,
                             const ReportCamera& camera, double mean_nodes_per_element) noexcept {
    const ViewStats& st = report.stats;
    const ViewTimings& t = st.timings;
    const RasterCounters& rc = st.counters;
    // s is the subsamples per axis, so S counts subpixels. Example: 1920 x 1080 with s = 2 gives
    // 8,294,400.
    const double W = camera.pixels_x, H = camera.pixels_y, s = camera.sub_sample;
    const double S = W * H * s * s;
    const double P = W * H;
    // Together with the division by 1e6 to milliseconds below, these divisions treat the timings
    // as nanoseconds; g, r and a are therefore in seconds.
    const double g = (t.geometry_time + t.overlap_time) / 1e9;
    const double r = t.raster_loop_time / 1e9;
    const double a = t.active_frame_time / 1e9;
    // The count is clamped to 0 when visible exceeds total, so the unsigned subtraction cannot
    // wrap.
    const std::uint64_t cropped = st.elem_total > st.elem_visible ? st.elem_total - st.elem_visible : 0;
    const double total = static_cast<double>(st.elem_total);
    const double calls = static_cast<double>(rc.solver_calls);
    const double failed = static_cast<double>(rc.solver_failed);
    const double checks = static_cast<double>(rc.tess_checks);

    // 24 is the default label width; some rows pass their own width, such as 21 or 19.
    ReportLines lines(w, 24);
    writeEqualsRule(w);
    w.write("SOFTWARE RASTER REPORT - FRAME ");
    writeUnsigned(w, frame);
    w.write('\n');
    writeEqualsRule(w);
    w.write("\n--- GEOMETRY PIPELINE ---\n");
    writeUnsigned(lines.label("Total Elems in Mesh", 21), st.elem_total);
    w.write('\n');
    writeUnsigned(lines.label("Elems after Crop", 21), st.elem_visible);
    w.write('\n');
    writeUnsigned(lines.label("Elems Cropped", 21), cropped);
    w.write(" (");
    writeFixed(w, guardedRatio(100.0 * static_cast<double>(cropped), total), 2);
    w.write("%)\n\n");

    w.write("--- SOLVER & TESSELLATION STATS ---\n");
    lines.integer("Total Solver Calls", rc.solver_calls);
    lines.real("Avg Iters / Solver Call", guardedRatio(static_cast<double>(rc.solver_iters), calls), 2);
    // Converged share is (calls - failed) / calls. Example: 200 calls with 10 failed gives 95.00.
    writeFixed(lines.label("Conv %", 19), guardedRatio(100.0 * (calls - failed), calls), 2);
    w.write("%\n");
    lines.real("Diverged/Failed %", guardedRatio(100.0 * failed, calls), 2, "%");
    lines.integer("Solver Diverged/Failed", rc.solver_failed);
    // Coverage compares solver calls, and below tessellation checks, with the subpixel count S.
    lines.real("Solver Coverage %", guardedRatio(100.0 * calls, S), 2, "%");
    lines.integer("Tessellation Checks", rc.tess_checks);
    lines.real("Tessellation Coverage %", guardedRatio(100.0 * checks, S), 2, "%");
    lines.real("Tessellation Pass %", guardedRatio(100.0 * static_cast<double>(rc.tess_passes), checks), 2, "%");
    writeDashRule(w);

    const DiagMap& iters = report.maps[static_cast<std::size_t>(DiagMapId::Iters)];
    // A map that is present but has null data reaches computeIterationStats as an empty span, so
    // every statistic prints as 0.
    if (iters.present == 0) {
        w.write("No iter map data available.\n\n");
    } else {
        IterationStats is;
        // An allocation failure returns before the flush, so the buffered lines are not flushed
        // here.
        MAVOK_TRY(computeIterationStats({iters.map.data, iters.map.data ? iters.map.len : 0}, is));
        writeShortest(lines.label("Min Iterations"), is.min);
        w.write('\n');
        writeShortest(lines.label("Max Iterations"), is.max);
        w.write('\n');
        lines.real("Median Iterations", is.median, 2);
        lines.real("Lower Quartile (Q1)", is.q1, 2);
        lines.real("Upper Quartile (Q3)", is.q3, 2);
        lines.real("Median Abs. Dev (MAD)", is.mad, 2, "\n");
    }

    w.write("--- TILING & RASTERIZATION ---\n");
    lines.integer("Total Shaded Pixels", rc.shaded_subpx);
    writeUnsigned(lines.label("Max Elems in a Tile", 21), rc.max_elems_in_tile);
    w.write('\n');
    lines.integer("Total Depth Tests", rc.depth_tests);
    writeUnsigned(lines.label("Depth Tests Failed"), rc.depth_tests_failed);
    w.write(" (");
    writeFixed(w,
               guardedRatio(100.0 * static_cast<double>(rc.depth_tests_failed), static_cast<double>(rc.depth_tests)),
               2);
    w.write("%)\n");
    writeDashRule(w);
    lines.integer("Vis Elems", st.elem_visible);
    lines.integer("Total Elems", st.elem_total);
    lines.real("Vis %", guardedRatio(100.0 * static_cast<double>(st.elem_visible), total), 2, "%");
    lines.real("Total SubPx", S, 0);
    lines.real("Shaded SubPx", static_cast<double>(rc.shaded_subpx), 0);
    lines.real("Shaded %", guardedRatio(100.0 * static_cast<double>(rc.shaded_subpx), S), 2, "%\n");

    w.write("--- PIPELINE TIMINGS (User Summary) ---\n");
    // 22 is the label width used for the setup row.
    writePipelineTimings(lines, t, {22, "Raster loop time", "Save Time"});
    writeDashRule(w);
    // The two frame times are divided, not multiplied, down to milliseconds.
    lines.real("ACTIVE FRAME TIME", t.active_frame_time / 1e6, 3, " ms");
    lines.real("FRAME LATENCY", t.frame_latency / 1e6, 3, " ms");
    writeDashRule(w);
    // Example: 2,000,000 elements over g = 0.5 s gives 4.00 MElem/second. Pixel and subpixel rates
    // use the raster loop time, and MOps uses the active frame time.
    lines.real("MElem/second", guardedRatio(total, 1e6 * g), 2);
    lines.real("MPx/second", guardedRatio(P, 1e6 * r), 2);
    lines.real("MsubPx/second", guardedRatio(S, 1e6 * r), 2);
    lines.real("MOps/second", guardedRatio(mean_nodes_per_element * S, 1e6 * a), 2);
    writeEqualsRule(w);
    // Returns the writer's error state after flushing everything buffered.
    return w.flush();
}

}  // namespace mavok
