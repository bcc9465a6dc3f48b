/*
 * Writes the full-statistics output of one camera view into the output directory. The output is a
 * text report that is also copied to the error console, an optional per-subpixel solver CSV, one
 * image per present diagnostic map, and per-tile maps spread out to pixel images. Maps are looked
 * up in report.maps by DiagMapId. An absent or too-short map reads as a fallback value, so a
 * missing map changes column values rather than stopping the output. Map files are named
 * diag_cam<camera>_frame<frame><suffix>.
 */
#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "output/image_writer.h"
#include "output/view_report.h"

namespace mavok {
namespace {

// NaN marks missing measurements in the CSV and pixels that no tile covers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const DiagMap& mapOf(const ViewReportRecord& report, DiagMapId id) noexcept {
    return report.maps[static_cast<std::size_t>(id)];
}

// A map's value at a flat index; fallback when the map is absent (or too
// short to hold the index).
double mapValue(const DiagMap& m, std::uint64_t i, double fallback) noexcept {
    return m.present != 0 && m.map.data != nullptr && i < m.map.len ? m.map.data[i] : fallback;
}

std::string_view solverStatusName(const DiagMap& status, std::uint64_t i) noexcept {
    static constexpr std::string_view kNames[9] = {
        "conv_resid",     "conv_step",          "conv_stagnated",     "conv_two_cycle",    "fail_dom",
        "fail_iter_lim",  "fail_near_singular", "fail_invalid_state", "fail_invalid_step",
    };
    const double v = mapValue(status, i, kNaN);
    // NaN or infinite codes read as "unknown". Otherwise the value is truncated and looked up, so
    // for example 5.0 names "fail_iter_lim", and codes outside 0..8 are "unknown".
    if (!std::isfinite(v)) return "unknown";
    const std::int64_t k = truncToI64(v);
    return k >= 0 && k < 9 ? kNames[k] : std::string_view("unknown");
}

// The columns of the solver CSV after subpx_x, subpx_y, iters, conv and
// solver_status, in file order, with the value of a missing map.
struct CsvColumn {
    DiagMapId map;
    double missing;
};
// The order must match kSolverCsvHeader from pre_dom_conv onward, 13 columns in all. The two flag
// columns default to 0 and the measurements to NaN.
constexpr CsvColumn kSolverCsvTail[] = {
    {DiagMapId::PreDomConv, 0},    {DiagMapId::HitIterLim, 0},      {DiagMapId::ResidX, kNaN},
    {DiagMapId::ResidY, kNaN},     {DiagMapId::W, kNaN},            {DiagMapId::ResidMag, kNaN},
    {DiagMapId::NormResidMag, kNaN}, {DiagMapId::Jdet, kNaN},       {DiagMapId::Xi, kNaN},
    {DiagMapId::Eta, kNaN},        {DiagMapId::DomViolation, kNaN}, {DiagMapId::Earlyout, kNaN},
    {DiagMapId::Depth, kNaN},
};

constexpr std::string_view kSolverCsvHeader =
    "subpx_x,subpx_y,iters,conv,solver_status,pre_dom_conv,hit_iter_lim,resid_x,resid_y,interp_w,resid_mag,"
    "norm_resid_mag,jac_det,xi,eta,dom_violation,earlyout,inv_z\n";

void writeSolverCsv(BufferedWriter& w, const ViewReportRecord& report, std::uint64_t cols,
                    std::uint64_t rows) noexcept {
    const DiagMap& iters = mapOf(report, DiagMapId::Iters);
    const DiagMap& conv = mapOf(report, DiagMapId::Conv);
    const DiagMap& earlyout = mapOf(report, DiagMapId::Earlyout);
    const DiagMap& status = mapOf(report, DiagMapId::SolverStatus);
    // The row stride comes from the iteration map's second-to-last axis, and every other map is
    // read at the same flat index, so they are taken to share its layout. When the map has fewer
    // than two dimensions, cols is used instead.
    const std::uint64_t stride = iters.map.ndim >= 2 ? iters.map.strides[iters.map.ndim - 2] : cols;
    w.write(kSolverCsvHeader);
    // Writing stops between rows once the writer reports an error.
    for (std::uint64_t y = 0; y < rows && w.error() == Error::None; ++y) {
        for (std::uint64_t x = 0; x < cols; ++x) {
            const std::uint64_t i = y * stride + x;
            const double it = mapValue(iters, i, kNaN);
            const double cv = mapValue(conv, i, kNaN);
            // A NaN in any of the three keeps the line.
            if (it <= 0 && mapValue(earlyout, i, kNaN) <= 0 && cv <= 0) continue;
            // x and y are subpixel coordinates, not pixel coordinates.
            writeUnsigned(w, x);
            w.write(',');
            writeUnsigned(w, y);
            w.write(',');
            writeShortest(w, it);
            w.write(',');
            writeShortest(w, cv);
            w.write(',');
            w.write(solverStatusName(status, i));
            for (const CsvColumn& c : kSolverCsvTail) {
                w.write(',');
                writeShortest(w, mapValue(mapOf(report, c.map), i, c.missing));
            }
            w.write('\n');
        }
    }
}

// The maps written as images, in order, with their name suffixes; the
// per-tile maps come last.
struct MapImage {
    DiagMapId map;
    std::string_view suffix;
};
// Each suffix is appended to the diag_cam<camera>_frame<frame> base to form the file name.
constexpr MapImage kMapImages[] = {
    {DiagMapId::Iters, "_iters"},
    {DiagMapId::Xi, "_xi"},
    {DiagMapId::Eta, "_eta"},
    {DiagMapId::Conv, "_conv"},
    {DiagMapId::PreDomConv, "_pre_dom_conv"},
    {DiagMapId::HitIterLim, "_hit_iter_lim"},
    {DiagMapId::Jdet, "_Jdet"},
    {DiagMapId::ResidMag, "_resid_mag"},
    {DiagMapId::W, "_W"},
    {DiagMapId::NormResidMag, "_norm_resid_mag"},
    {DiagMapId::DomViolation, "_dom_violation"},
    {DiagMapId::Occupancy, "_occupancy"},
    {DiagMapId::Depth, "_depth"},
    {DiagMapId::Normals, "_normals"},
    {DiagMapId::Earlyout, "_earlyout"},
};
constexpr MapImage kTileMapImages[] = {
    {DiagMapId::TileTiming, "_tile_timing"},
    {DiagMapId::TileDensity, "_tile_density"},
    {DiagMapId::TileOccupancy, "_tile_occupancy"},
};

// A map as a (channels, rows, columns) image: a plane map as one channel,
// the normals as their three.
NdArray asImage(const NdArray& map) noexcept {
    // A 3-D map is returned unchanged. A plane becomes one channel; the channel stride map.len is
    // never stepped, since there is only one channel.
    if (map.ndim == 3) return map;
    NdArray v = map;
    v.ndim = 3;
    if (map.ndim == 2) {
        v.shape = {1, map.shape[0], map.shape[1], 0};
        v.strides = {map.len, map.strides[0], map.strides[1], 0};
    } else {
        // A 1-D map becomes a single row of shape[0] columns, while any other dimension count gets
        // zero columns.
        v.shape = {1, 1, map.ndim == 1 ? map.shape[0] : 0, 0};
        v.strides = {map.len, map.len, 1, 0};
    }
    return v;
}

// Example: camera 2, frame 15 and suffix "_xi" give "diag_cam2_frame15_xi".
Error mapFileBase(std::uint64_t camera, std::uint64_t frame, std::string_view suffix, FileName& name) noexcept {
    MAVOK_TRY(name.append("diag_cam"));
    MAVOK_TRY(name.appendUnsigned(camera));
    MAVOK_TRY(name.append("_frame"));
    MAVOK_TRY(name.appendUnsigned(frame));
    return name.append(suffix);
}

}  // namespace

Error writeDiagnosticMap(std::pmr::memory_resource& allocator, const OutputDir& dir, std::uint32_t width,
                         std::uint32_t height, std::uint16_t tile_size, std::span<const double> tiles,
                         std::string_view name, std::span<const ImageSaveOpts> formats) noexcept {
    if (tile_size == 0) return Error::DivisionByZero;
    // This is ceiling division: a width of 100 with 16-pixel tiles gives 7 tiles per row. The
    // width == 0 check keeps width - 1 from wrapping.
    const std::uint64_t per_row = width == 0 ? 0 : (width - 1) / tile_size + 1;
    const std::uint64_t shape[3] = {1, height, width};
    NdArray pixels;
    MAVOK_TRY(ndArrayAlloc(allocator, shape, pixels));
    for (std::uint64_t j = 0; j < height; ++j) {
        for (std::uint64_t i = 0; i < width; ++i) {
            // Tiles are numbered row-major. Example: pixel (j = 20, i = 40) with 16-pixel tiles
            // and 7 per row falls in tile 1 * 7 + 2 = 9.
            const std::uint64_t t = j / tile_size * per_row + i / tile_size;
            pixels.at(0, j, i) = t < tiles.size() ? tiles[t] : kNaN;
        }
    }
    // Writing stops at the first format that fails, and the pixels are freed before that error is
    // returned.
    Error e = Error::None;
    for (const ImageSaveOpts& f : formats) {
        e = writeImageFile(dir, name, pixels, 0, f);
        if (e != Error::None) break;
    }
    ndArrayFree(allocator, pixels);
    return e;
}

Error writeFullStats(const ViewReportRecord& report, ByteSink& error_console, std::pmr::memory_resource& allocator,
                     const OutputDir& dir, std::uint64_t camera_index, std::uint64_t frame,
                     const ReportCamera& camera, std::uint16_t tile_size, const FullStatsOptions& options,
                     double mean_nodes_per_element) noexcept {
    // With no directory, nothing is written, including the console copy.
    if (!dir.present) return Error::None;

    FileName report_name;
    MAVOK_TRY(report_name.append("report_stats_cam"));
    MAVOK_TRY(report_name.appendUnsigned(camera_index));
    MAVOK_TRY(report_name.append("_frame"));
    MAVOK_TRY(report_name.appendUnsigned(frame));
    MAVOK_TRY(report_name.append(".txt"));
    // The file is written first; if it fails, the console copy is skipped.
    MAVOK_TRY(writeWholeFile(dir, report_name.view(), [&](BufferedWriter& w) noexcept {
        return formatFrameStatsReport(report, w, frame, camera, mean_nodes_per_element);
    }));
    {
        BufferedWriter w(error_console);
        MAVOK_TRY(formatFrameStatsReport(report, w, frame, camera, mean_nodes_per_element));
    }

    // Widening to 64 bits before multiplying keeps the subpixel product from overflowing 32 bits.
    const std::uint64_t cols = std::uint64_t{camera.pixels_x} * camera.sub_sample;
    const std::uint64_t rows = std::uint64_t{camera.pixels_y} * camera.sub_sample;
    // The CSV needs the three maps its row filter reads, while the other columns fall back to
    // their defaults.
    if (options.solver_csv && mapOf(report, DiagMapId::Iters).present != 0 &&
        mapOf(report, DiagMapId::Conv).present != 0 && mapOf(report, DiagMapId::Earlyout).present != 0) {
        FileName name;
        MAVOK_TRY(mapFileBase(camera_index, frame, "_solver.csv", name));
        MAVOK_TRY(writeWholeFile(dir, name.view(), [&](BufferedWriter& w) noexcept {
            writeSolverCsv(w, report, cols, rows);
            // writeSolverCsv returns nothing, so the writer's recorded error becomes the result.
            return w.error();
        }));
    }

    for (const MapImage& m : kMapImages) {
        const DiagMap& map = mapOf(report, m.map);
        if (map.present == 0) continue;
        FileName name;
        MAVOK_TRY(mapFileBase(camera_index, frame, m.suffix, name));
        const NdArray image = asImage(map.map);
        // f is a per-format copy, so the channel override does not change options. Normals are
        // written as three channels and every other map as one.
        for (ImageSaveOpts f : options.formats) {
            f.channels_per_file = m.map == DiagMapId::Normals ? 3 : 1;
            MAVOK_TRY(writeImageFile(dir, name.view(), image, 0, f));
        }
    }
    for (const MapImage& m : kTileMapImages) {
        const DiagMap& map = mapOf(report, m.map);
        if (map.present == 0) continue;
        FileName name;
        MAVOK_TRY(mapFileBase(camera_index, frame, m.suffix, name));
        // Tile maps are drawn at pixel resolution, not subpixel resolution, and each pixel takes
        // its tile's value.
        MAVOK_TRY(writeDiagnosticMap(allocator, dir, camera.pixels_x, camera.pixels_y, tile_size,
                                     {map.map.data, map.map.data != nullptr ? map.map.len : 0}, name.view(),
                                     options.formats));
    }
    return Error::None;
}

}  // namespace mavok
