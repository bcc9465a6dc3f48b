#include "output/frame_output.h"

#include "api/output_name.h"

namespace mavok {

std::uint64_t imageModeChannelGroup(ImageMode mode) noexcept {
    switch (mode) {
        case ImageMode::OneChannel: return 1;
        case ImageMode::ThreeChannels: return 3;
        case ImageMode::PerField: return 0;
    }
    return 0;
}

Error convertImageMode(std::pmr::memory_resource& allocator, ImageMode mode, const NdArray& frame,
                       NdArray& out) noexcept {
    const std::uint64_t planes = frame.ndim == 3 ? frame.shape[0] : 0;
    const bool identity = mode == ImageMode::PerField || (mode == ImageMode::ThreeChannels && planes == 3) ||
                          (mode == ImageMode::OneChannel && planes == 1);
    if (identity) {
        out = frame;
        return Error::None;
    }
    if (planes != 1 && planes != 3) return Error::UnsuppedImageModeFieldCount;
    const std::uint64_t rows = frame.shape[1], cols = frame.shape[2];
    const std::uint64_t out_planes = planes == 1 ? 3 : 1;
    const std::uint64_t shape[3] = {out_planes, rows, cols};
    MAVOK_TRY(ndArrayAlloc(allocator, shape, out));
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t x = 0; x < cols; ++x) {
            if (planes == 1) {
                const double v = frame.at(0, r, x);
                for (std::uint64_t c = 0; c < 3; ++c) out.at(c, r, x) = v;
            } else {
                out.at(0, r, x) = 0.299 * frame.at(0, r, x) + 0.587 * frame.at(1, r, x) + 0.114 * frame.at(2, r, x);
            }
        }
    }
    return Error::None;
}

Error saveFrame(const OutputDir& dir, std::uint64_t, std::uint64_t, const NdArray&, std::uint64_t,
                std::span<const ImageSaveOpts> save_opts, std::string_view name_format) noexcept {
    if (!dir.present || save_opts.empty()) return Error::None;
    return validateOutputNameFormat(name_format);
}

Error reportView(std::pmr::memory_resource&, const ViewReportArgs& args, ViewReportRecord& report,
                 const ViewTimings& timings) noexcept {
    report.stats.timings = timings;
    report.stats.node_count = args.node_count;
    report.stats.elem_total = args.elem_total;
    report.stats.elem_visible = args.elem_visible;
    return Error::None;
}

}  // namespace mavok
