// What the run calls to turn a rastered frame into output: the conversion by
// image mode, the image-file saver with its output name pattern, and the
// per-view report.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "output/output_file.h"
#include "output/text_writer.h"
#include "core/view_stats.h"

namespace mavok {

struct CameraRunRecord;

// How a converted frame's channels are grouped into files: 1 for one-channel
// images, 3 for RGB images, absent (0) when every save option says.
std::uint64_t imageModeChannelGroup(ImageMode mode) noexcept;

// The frame (fields, rows, columns) in the channel layout of the image mode:
// one channel (one field as it is, or the luma (0.299 R + 0.587 G) + 0.114 B
// of three), three channels (one field repeated, or three as they are), or
// the fields as they are. Where that is the frame itself, out is the frame's
// view and nothing is allocated; otherwise out comes from allocator.
// Errors: UnsuppedImageModeFieldCount, OutOfMemory.
Error convertImageMode(std::pmr::memory_resource& allocator, ImageMode mode, const NdArray& frame,
                       NdArray& out) noexcept;

// Expands the output name pattern for one file: {camera}, {frame} and
// {field} become the indices, zero-padded to a width written as
// "{frame:04d}" or "{frame:04}"; every other byte is copied.
// Errors: InvalidOutputNameFormat (a pattern the check refuses, or an empty
// name), NoSpaceLeft (more than 1024 bytes).
Error buildOutputFileName(std::string_view pattern, std::uint64_t camera, std::uint64_t frame,
                          std::uint64_t field, FileName& out) noexcept;

// Writes a converted image (channels, rows, columns) as image files into the
// output directory: for every save option, one file per group of
// channel_group channels (or, when channel_group is 0, of the option's
// channels_per_file), named by the pattern with {field} the group's first
// channel. With no directory or no save options it writes nothing.
// Errors: InvalidBits (checked for every option before the first file),
// InvalidOutputNameFormat, NoSpaceLeft, and those of writeImageFile.
Error saveFrame(const OutputDir& dir, std::uint64_t camera, std::uint64_t frame, const NdArray& image,
                std::uint64_t channel_group, std::span<const ImageSaveOpts> save_opts,
                std::string_view name_format) noexcept;

// What a view reports besides its statistics record.
struct ViewReportArgs {
    const RenderOptions* options = nullptr;
    std::uint16_t tile_size = 1;
    const CameraRunRecord* camera_record = nullptr;
    std::uint64_t camera = 0;
    std::uint64_t frame = 0;
    std::uint64_t n_cameras = 0;
    const OutputDir* output_dir = nullptr;
    // The directory text as the caller gave it; a null data pointer when the
    // caller gave none.
    std::string_view output_dir_path;
    std::uint64_t node_count = 0;
    std::uint64_t elem_total = 0;
    std::uint64_t elem_visible = 0;
    double mean_nodes_per_element = 0;
    // Where the console block and the copy of the statistics report go;
    // null: the process's standard output and standard error.
    ByteSink* console = nullptr;
    ByteSink* error_console = nullptr;
};

// Copies the timings and geometry counts into the record's statistics, then
// reports the view as the report mode asks: nothing, a console block on
// standard output, or the full-statistics files (with the statistics text
// also on standard error). allocator serves the diagnostic map images.
// Errors: those of writing and of the full-statistics files.
Error reportView(std::pmr::memory_resource& allocator, const ViewReportArgs& args, ViewReportRecord& report,
                 const ViewTimings& timings) noexcept;

}  // namespace mavok
