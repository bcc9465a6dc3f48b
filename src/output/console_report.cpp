/*
 * Prints the per-view console report and hands the full statistics to writeFullStats. reportView
 * reads the report mode from the options and fills the shared stats before it branches. The Basic
 * mode prints the tile-local block, which switches to the global sub-pixel block when the timings
 * carry a global plan. Both blocks write through one BufferedWriter, with each line laid out by
 * ReportLines, and return the flush result. Times are in nanoseconds and become seconds before the
 * rates are divided.
 */
#include "optics/camera_run_record.h"
#include "output/frame_output.h"
#include "output/view_report.h"

namespace mavok {
namespace {

// A value that matches no enumerator falls past the switch and prints as "none".
std::string_view distortionName(DistortionModel m) noexcept {
    switch (m) {
        case DistortionModel::None: return "none";
        case DistortionModel::BrownConrady: return "brown_conrady";
        case DistortionModel::BrownConradyExt: return "brown_conrady_ext";
        case DistortionModel::Polynomial: return "polynomial";
        case DistortionModel::BrownConradyPolynomial: return "brown_conrady_polynomial";
        case DistortionModel::BrownConradyExtPolynomial: return "brown_conrady_ext_polynomial";
    }
    return "none";
}

std::string_view psfName(std::uint8_t type) noexcept {
    // Only the low two bits are read, so both 2 and 3 print as anisotropic_gaussian.
    switch (type & 3) {
        case 0: return "pixel_box";
        case 1: return "gaussian";
        default: return "anisotropic_gaussian";
    }
}

std::string_view bufferModeName(std::uint8_t mode) noexcept {
    // Mode & 3 maps 0 to tile_local, 1 to global_subpx_full, and 2 and 3 to global_subpx_stripe.
    switch (mode & 3) {
        case 0: return "tile_local";
        case 1: return "global_subpx_full";
        default: return "global_subpx_stripe";
    }
}

// The block's opening rule and title: "... Frame F, Camera C".
void writeTitle(BufferedWriter& w, std::string_view title, std::uint64_t frame, std::uint64_t camera) noexcept {
    writeEqualsRule(w);
    w.write(title);
    writeUnsigned(w, frame);
    w.write(", Camera ");
    writeUnsigned(w, camera);
    w.write('\n');
    writeEqualsRule(w);
}

void writeSection(BufferedWriter& w, std::string_view title) noexcept {
    writeDashRule(w);
    w.write(title);
    w.write('\n');
}

void writeOutputPath(ReportLines& lines, std::string_view output_dir_path) noexcept {
    // A null data pointer, as in a default string_view, marks memory output. An empty path with a
    // non-null pointer prints empty.
    lines.text("Output Frame Path",
               output_dir_path.data() != nullptr ? output_dir_path : std::string_view("not written (memory output)"));
}

}  // namespace

// Copies only the camera fields the printers read. The PSF kind is kept as its byte value, and
// psfName later masks it to two bits.
ReportCamera reportCameraOf(const CameraRunRecord& record) noexcept {
    ReportCamera c;
    c.pixels_x = record.pixels_x;
    c.pixels_y = record.pixels_y;
    c.sub_sample = record.sub_sample;
    c.distortion = record.distortion.model;
    c.psf_type = static_cast<std::uint8_t>(record.psf.kind);
    c.psf_halo_px = record.psf_halo_px;
    return c;
}

Error printTileLocalReport(ByteSink& console, const ReportCamera& camera, std::uint16_t tile_size,
                           std::uint64_t frame, std::uint64_t camera_index, const ViewTimings& timings,
                           std::uint16_t halo_px, std::string_view output_dir_path, std::uint64_t elem_total,
                           std::uint64_t elem_visible, const ViewStats& stats) noexcept {
    // A view rendered in a global buffer mode carries its plan in the timings. Its block replaces
    // this one, and the tile size, halo and element counts go unused.
    if (timings.global_plan_present != 0) {
        return printGlobalSubpxReport(console, camera, frame, camera_index, timings, timings.global_plan,
                                      output_dir_path, stats);
    }
    const ViewTimings& t = timings;
    const double W = camera.pixels_x, H = camera.pixels_y, s = camera.sub_sample;
    // Geometry time is the geometry phase plus the overlap phase, converted from nanoseconds to
    // seconds.
    const double g = (t.geometry_time + t.overlap_time) / 1e9;
    const double r = t.raster_loop_time / 1e9;
    const double a = t.active_frame_time / 1e9;
    // Total sub-pixels: 1920 x 1080 pixels at s = 4 give 2,073,600 x 16 = 33,177,600.
    const double S = W * H * s * s;
    const double shaded = static_cast<double>(stats.counters.shaded_subpx);
    // tile_size is widened first, so the product is formed in 64 bits.
    const std::uint64_t tile_subpx = std::uint64_t{tile_size} * camera.sub_sample;

    BufferedWriter w(console);
    ReportLines lines(w, 27);
    writeTitle(w, "MAVOK TILE LOCAL RASTER: Frame ", frame, camera_index);
    lines.pair("Camera Pixels", camera.pixels_x, "x", camera.pixels_y);
    lines.text("Camera Distortion", distortionName(camera.distortion));
    lines.text("Camera PSF", psfName(camera.psf_type));
    lines.pair("Camera Subsamples", camera.sub_sample, "x", camera.sub_sample);
    lines.pair("Tile Size Pixels", tile_size, "x", tile_size);
    lines.pair("Tile Size Subpixels", tile_subpx, "x", tile_subpx);
    lines.integer("Tile Halo Pixels", halo_px);
    writeDashRule(w);
    lines.integer("Vis Elems", elem_visible);
    lines.integer("Total Elems", elem_total);
    // The visible share in percent: 250 visible out of 1000 elements prints 25.00 %.
    lines.real("Vis %", guardedRatio(100.0 * static_cast<double>(elem_visible), static_cast<double>(elem_total)), 2,
               "%");
    lines.real("Total SubPx", S, 0);
    lines.real("Shaded SubPx", shaded, 0);
    lines.real("Shaded %", guardedRatio(100.0 * shaded, S), 2, "%");
    writeDashRule(w);
    writePipelineTimings(lines, t, {27, "Raster Loop", "Save Frame"});
    writeDashRule(w);
    lines.millis("ACTIVE FRAME TIME", t.active_frame_time, 3);
    lines.millis("FRAME LATENCY", t.frame_latency, 3);
    writeDashRule(w);
    // Each throughput divides a count by 1e6 times seconds, so it reads in millions per second.
    lines.real("Geom. Node Throughput", guardedRatio(static_cast<double>(stats.node_count), 1e6 * g), 2,
               " MNodes/s");
    lines.real("Geom. Elem. Throughput", guardedRatio(static_cast<double>(elem_total), 1e6 * g), 2, " MElem/s");
    lines.real("Subpx Raster Throughput", guardedRatio(S, 1e6 * r), 2, " MSubPx/s");
    lines.real("Raster Throughput", guardedRatio(W * H, 1e6 * r), 2, " MPx/s");
    lines.real("Active Frame Throughput", guardedRatio(W * H, 1e6 * a), 2, " MPx/s");
    writeOutputPath(lines, output_dir_path);
    writeEqualsRule(w);
    return w.flush();
}

Error printGlobalSubpxReport(ByteSink& console, const ReportCamera& camera, std::uint64_t frame,
                             std::uint64_t camera_index, const ViewTimings& timings, const GlobalPlanStats& plan,
                             std::string_view output_dir_path, const ViewStats& stats) noexcept {
    const ViewTimings& t = timings;
    const std::uint64_t s = camera.sub_sample;
    // N counts the output samples. P turns them back into pixels: 7680 x 4320 sub-pixels at s = 4
    // give P = 33,177,600 / 16 = 2,073,600.
    const std::uint64_t N = plan.width_subpx * plan.height_subpx;
    const double P = static_cast<double>(N) / static_cast<double>(s * s);
    // The mean overlap references per active tile, or 0 when no tile is active.
    const double mean_refs = plan.active_tiles != 0 ? static_cast<double>(plan.overlap_refs) /
                                                          static_cast<double>(plan.active_tiles)
                                                    : 0.0;
    // Clamped at zero, so if active_tiles exceeds grid_tiles the report shows 0 instead of a
    // wrapped unsigned value.
    const std::uint64_t empty_tiles = plan.grid_tiles >= plan.active_tiles ? plan.grid_tiles - plan.active_tiles : 0;
    const double r = t.raster_time / 1e9;
    const double q = t.resolve_time / 1e9;
    const double a = t.active_frame_time / 1e9;
    // Stripe storage beyond the N core samples, also clamped at zero: storage of 40,000 with N =
    // 32,000 gives 8,000.
    const std::uint64_t repeated_halo = plan.stripe_storage_total >= N ? plan.stripe_storage_total - N : 0;

    BufferedWriter w(console);
    ReportLines lines(w, 29);
    writeTitle(w, "MAVOK GLOBAL SUBPIXEL RASTER: Frame ", frame, camera_index);
    lines.text("Mode", bufferModeName(plan.buffer_mode));
    // The label starts the line, and the following raw writes finish it, ending with an explicit
    // newline.
    writeUnsignedPair(lines.label("Output Core"), camera.pixels_x, " x ", camera.pixels_y);
    w.write(" px | ");
    writeUnsignedPair(w, plan.width_subpx, " x ", plan.height_subpx);
    w.write(" subpx\n");
    lines.pair("Subsample", s, " x ", s);
    lines.label("PSF / Support").write(psfName(camera.psf_type));
    w.write(" | ");
    writeUnsigned(w, camera.psf_halo_px);
    w.write(" px\n");

    writeSection(w, "TILE DOMAIN");
    lines.pair("Tile Core", plan.tile_subpx, " x ", plan.tile_subpx, " subpx");
    // Printed as fixed text, not read from the plan.
    lines.text("Interior Tile Halo", "0 x 0 px");
    lines.pair("Outer Frame Halo", plan.halo_subpx, " x ", plan.halo_subpx, " subpx");
    lines.pair("Scratch Capacity", plan.padded_tile_subpx, " x ", plan.padded_tile_subpx, " subpx");
    lines.pair("Raster Workers (Req / Used)", t.raster_workers_req, " / ", t.raster_workers_used);
    lines.pair("Resolve Workers (Req / Used)", t.resolve_workers_req, " / ", t.resolve_workers_used);
    writeUnsignedPair(lines.label("Tile Grid / Active / Empty"), plan.grid_tiles, " / ", plan.active_tiles);
    w.write(" / ");
    writeUnsigned(w, empty_tiles);
    w.write('\n');
    lines.label("Overlap Refs / Active Tile").write("mean ");
    writeFixed(w, mean_refs, 2);
    w.write(" | max ");
    writeUnsigned(w, plan.max_overlaps_per_tile);
    w.write('\n');

    // The stripe section appears only for mode 2. Mode 3 also prints the stripe name through
    // bufferModeName but skips this section.
    if ((plan.buffer_mode & 3) == 2) {
        writeSection(w, "STRIPE DOMAIN");
        lines.integer("Core Height", plan.stripe_height_subpx, " subpx");
        lines.pair("Stripe Count / Final Height", plan.stripe_count, " / ", plan.last_stripe_rows_subpx, " subpx");
        lines.label("Stripe Edge Halo").write("x: ");
        // Both halves print halo_subpx, because the plan holds a single halo for x and y.
        writeUnsignedPair(w, plan.halo_subpx, " | y: ", plan.halo_subpx);
        w.write(" subpx\n");
        lines.pair("Peak Stripe Storage", plan.stripe_padded_width, " x ", plan.stripe_padded_rows, " subpx");
        lines.integer("Repeated Halo Storage", repeated_halo, " samples");
    }

    writeSection(w, "WALL-CLOCK TIMINGS");
    // Overlap time and planning time are summed into one line.
    lines.millis("Global Buffer + Planning", t.overlap_time + t.plan_time, 3);
    lines.millis("Global Tile Raster", t.raster_time, 3);
    lines.millis("Global Resolve", t.resolve_time, 3);
    lines.millis("Save Frame", t.save_time, 3);
    lines.millis("Active Frame", t.active_frame_time, 3);
    lines.millis("Frame Latency", t.frame_latency, 3);

    writeSection(w, "RATES");
    // The shade rate counts the sub-pixels actually shaded, and the output sample rate counts all
    // N samples, both over the raster time. The resolve rate and the active frame rate use pixels
    // (P).
    lines.real("Executed Shade Rate", guardedRatio(static_cast<double>(stats.counters.shaded_subpx), 1e6 * r), 3,
               " Msubpx/s");
    lines.real("Output Sample Rate", guardedRatio(static_cast<double>(N), 1e6 * r), 3, " Msubpx/s");
    lines.real("Global Resolve Rate", guardedRatio(P, 1e6 * q), 3, " MPx/s");
    lines.real("Active Frame Rate", guardedRatio(P, 1e6 * a), 3, " MPx/s");
    writeDashRule(w);
    writeOutputPath(lines, output_dir_path);
    writeEqualsRule(w);
    return w.flush();
}

Error reportView(std::pmr::memory_resource& allocator, const ViewReportArgs& args, ViewReportRecord& report,
                 const ViewTimings& timings) noexcept {
    const RenderOptions& o = *args.options;
    // Only the low two bits select the mode. Any mode other than Basic or Full prints nothing and
    // returns None.
    const auto mode = static_cast<ReportMode>(static_cast<std::uint8_t>(o.report_mode) & 3);
    if (mode != ReportMode::Basic && mode != ReportMode::Full) return Error::None;
    // The stats are filled before the branch, so the basic print and writeFullStats see the same
    // timings and counts.
    ViewStats& stats = report.stats;
    stats.timings = timings;
    stats.node_count = args.node_count;
    stats.elem_total = args.elem_total;
    stats.elem_visible = args.elem_visible;
    const ReportCamera camera = reportCameraOf(*args.camera_record);
    if (mode == ReportMode::Basic) {
        // A halo override in the options takes precedence over the camera's PSF halo.
        const std::uint16_t halo = o.raster_halo_px_override.value_or(camera.psf_halo_px);
        // A null console falls back to standard output, and below, a null error console falls back
        // to standard error.
        return printTileLocalReport(args.console != nullptr ? *args.console : standardOutput(), camera,
                                    args.tile_size, args.frame, args.camera, timings, halo, args.output_dir_path,
                                    args.elem_total, args.elem_visible, stats);
    }
    // With no output directory, a default-constructed one is passed by reference; it lives until
    // writeFullStats returns.
    const OutputDir no_dir;
    return writeFullStats(report, args.error_console != nullptr ? *args.error_console : standardError(), allocator,
                          args.output_dir != nullptr ? *args.output_dir : no_dir, args.camera, args.frame, camera,
                          args.tile_size, {o.full_stats_formats, o.diag_flags[0]}, args.mean_nodes_per_element);
}

}  // namespace mavok
