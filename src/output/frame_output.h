// What the run calls to turn a rastered frame into output: the conversion by
// image mode, the image-file saver and the per-view report.
//
// The saver and the reports are placeholders until the image writers exist:
// saveFrame checks the name pattern where it would name files but writes
// nothing, and reportView fills the view's statistics but prints nothing.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "run/view_stats.h"

namespace mavok {

struct CameraRunRecord;

// The run's opened output directory; absent when the caller gave none.
struct OutputDir {
    int fd = -1;
    bool present = false;
};

// How a converted frame's channels are grouped into files: 1 for one-channel
// images, 3 for RGB images, absent (0) when every field is its own image.
std::uint64_t imageModeChannelGroup(ImageMode mode) noexcept;

// The frame (planes, rows, columns) in the channel layout of the image mode.
// Where that is the frame itself, out is the frame's view and nothing is
// allocated; otherwise out comes from allocator.
// Errors: UnsuppedImageModeFieldCount, OutOfMemory.
Error convertImageMode(std::pmr::memory_resource& allocator, ImageMode mode, const NdArray& frame,
                       NdArray& out) noexcept;

// Writes a converted frame as image files into the output directory. With no
// directory or no save options it writes nothing.
// Errors: InvalidOutputNameFormat, and those of writing files.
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
    std::string_view output_dir_path;
    std::uint64_t node_count = 0;
    std::uint64_t elem_total = 0;
    std::uint64_t elem_visible = 0;
    double mean_nodes_per_element = 0;
};

// Copies the timings and geometry counts into the record's statistics, then
// reports the view as the report mode asks.
// Errors: those of writing.
Error reportView(std::pmr::memory_resource& allocator, const ViewReportArgs& args, ViewReportRecord& report,
                 const ViewTimings& timings) noexcept;

}  // namespace mavok
