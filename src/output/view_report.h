// The pieces of a view's report: the console blocks of report mode basic
// (tile_local and global sub-pixel views), and in report mode full the frame
// statistics text, the solver CSV and the diagnostic map images.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

#include "core/camera.h"
#include "core/error.h"
#include "core/types.h"
#include "output/output_file.h"
#include "output/text_writer.h"
#include "core/view_stats.h"

namespace mavok {

struct CameraRunRecord;

// What the reports print of a view's camera.
struct ReportCamera {
    std::uint32_t pixels_x = 0;
    std::uint32_t pixels_y = 0;
    std::uint32_t sub_sample = 1;
    DistortionModel distortion = DistortionModel::None;
    std::uint8_t psf_type = 0;  // PsfType; the low two bits are read
    std::uint16_t psf_halo_px = 0;
};

ReportCamera reportCameraOf(const CameraRunRecord& record) noexcept;

// ---------------------------------------------------------------------------
// Console blocks (report mode basic)
// ---------------------------------------------------------------------------

// The block of a view: the tile_local block, or the global sub-pixel block
// when the timings carry a global plan. The output directory text is printed
// as given; a null data pointer prints "not written (memory output)".
// Errors: the console's first write error.
Error printTileLocalReport(ByteSink& console, const ReportCamera& camera, std::uint16_t tile_size,
                           std::uint64_t frame, std::uint64_t camera_index, const ViewTimings& timings,
                           std::uint16_t halo_px, std::string_view output_dir_path, std::uint64_t elem_total,
                           std::uint64_t elem_visible, const ViewStats& stats) noexcept;

Error printGlobalSubpxReport(ByteSink& console, const ReportCamera& camera, std::uint64_t frame,
                             std::uint64_t camera_index, const ViewTimings& timings, const GlobalPlanStats& plan,
                             std::string_view output_dir_path, const ViewStats& stats) noexcept;

// The pipeline timing lines that the tile_local block and the statistics
// text share, from the frame buffer set-up to the save, in milliseconds with
// 6 decimals; the reports differ in the set-up label's width and two labels.
struct PipelineTimingLabels {
    std::size_t setup_width;
    std::string_view raster_loop;
    std::string_view save;
};
void writePipelineTimings(ReportLines& lines, const ViewTimings& t, const PipelineTimingLabels& labels) noexcept;

// ---------------------------------------------------------------------------
// Frame statistics text (report mode full)
// ---------------------------------------------------------------------------

// Statistics of the positive values of an iteration-count map (zeros,
// negative values and NaN left out); all 0 when there is none. Quartiles are
// the medians of the lower n / 2 and the upper n - n / 2 sorted values (the
// lower one 0 for a single value); mad is the median absolute deviation from
// the median.
struct IterationStats {
    double min = 0, max = 0, median = 0, q1 = 0, q3 = 0, mad = 0;
};
// Errors: OutOfMemory (scratch of the call).
Error computeIterationStats(std::span<const double> iters, IterationStats& out) noexcept;

// Writes the statistics report text of a view and flushes the writer.
// Errors: OutOfMemory (iteration statistics), the writer's first error.
Error formatFrameStatsReport(const ViewReportRecord& report, BufferedWriter& w, std::uint64_t frame,
                             const ReportCamera& camera, double mean_nodes_per_element) noexcept;

// ---------------------------------------------------------------------------
// Full-statistics files (report mode full)
// ---------------------------------------------------------------------------

struct FullStatsOptions {
    std::span<const ImageSaveOpts> formats;  // every map image is written in each
    bool solver_csv = false;                 // diagnostic switch 0
};

// With an output directory: the statistics report file (its text also to
// error_console), the solver CSV when asked for and the iters, conv and
// earlyout maps exist, and an image per present map in every format.
// Errors: NoSpaceLeft, DivisionByZero (per-tile maps with tile size 0),
// OutOfMemory, and those of writing files and error_console.
Error writeFullStats(const ViewReportRecord& report, ByteSink& error_console, std::pmr::memory_resource& allocator,
                     const OutputDir& dir, std::uint64_t camera_index, std::uint64_t frame,
                     const ReportCamera& camera, std::uint16_t tile_size, const FullStatsOptions& options,
                     double mean_nodes_per_element) noexcept;

// Writes a per-tile map (row-major over a grid of ceil(width / tile) tiles
// per row) expanded to one value per pixel, in every format. The pixel array
// comes from allocator and is given back before the call returns.
// Errors: DivisionByZero (tile size 0), OutOfMemory, those of writeImageFile.
Error writeDiagnosticMap(std::pmr::memory_resource& allocator, const OutputDir& dir, std::uint32_t width,
                         std::uint32_t height, std::uint16_t tile_size, std::span<const double> tiles,
                         std::string_view name, std::span<const ImageSaveOpts> formats) noexcept;

}  // namespace mavok
