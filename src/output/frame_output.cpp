/*
 * Turns a rastered frame of shape (fields, rows, columns) into image files on disk.
 * convertImageMode lays the channels out for an image mode, and imageModeChannelGroup gives the
 * matching channel-group size that saveFrame expects. saveFrame then writes, for each save option,
 * one file per group of channels. Each file is named by expanding the output name pattern through
 * buildOutputFileName, with {field} set to the group's first channel.
 */
#include "output/frame_output.h"

#include <algorithm>

#include "output/output_name.h"
#include "output/image_writer.h"

namespace mavok {

// PerField gives 0 so that each save option's channels_per_file decides the grouping. The trailing
// return is reached only for a value outside the enumeration.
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
    // A frame that is not 3-D counts as zero fields, so it passes as is only under PerField and
    // otherwise gets the field-count error below.
    const std::uint64_t fields = frame.ndim == 3 ? frame.shape[0] : 0;
    const bool as_is = mode == ImageMode::PerField || (mode == ImageMode::ThreeChannels && fields == 3) ||
                       (mode == ImageMode::OneChannel && fields == 1);
    if (as_is) {
        out = frame;
        return Error::None;
    }
    // For example, a two-field frame asked for as OneChannel lands here.
    if (fields != 1 && fields != 3) return Error::UnsuppedImageModeFieldCount;
    // Reading shape[1] and shape[2] is reached only with 1 or 3 fields, which implies ndim is 3.
    const std::uint64_t rows = frame.shape[1], cols = frame.shape[2];
    const std::uint64_t shape[3] = {mode == ImageMode::OneChannel ? 1u : 3u, rows, cols};
    NdArray img;
    MAVOK_TRY(ndArrayAlloc(allocator, shape, img));
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            // Here mode is OneChannel only with three fields, since the one-field case went as is;
            // otherwise it is ThreeChannels with one field.
            if (mode == ImageMode::OneChannel) {
                // Each product and each sum rounded on its own: no fma.
                const double rg = 0.299 * frame.at(0, r, c) + 0.587 * frame.at(1, r, c);
                img.at(0, r, c) = rg + 0.114 * frame.at(2, r, c);
            } else {
                const double v = frame.at(0, r, c);
                // Field 0 is copied into all three channels, giving a grey RGB image.
                for (std::uint64_t k = 0; k < 3; ++k) img.at(k, r, c) = v;
            }
        }
    }
    out = img;
    return Error::None;
}

Error buildOutputFileName(std::string_view pattern, std::uint64_t camera, std::uint64_t frame,
                          std::uint64_t field, FileName& out) noexcept {
    MAVOK_TRY(validateOutputNameFormat(pattern));
    out = FileName{};
    std::size_t i = 0;
    while (i < pattern.size()) {
        // min turns npos into size, so the substr below takes the whole remaining literal tail.
        const std::size_t open = std::min(pattern.find('{', i), pattern.size());
        MAVOK_TRY(out.append(pattern.substr(i, open - i)));
        if (open == pattern.size()) break;
        const std::size_t close = pattern.find('}', open);
        if (close == std::string_view::npos) return Error::InvalidOutputNameFormat;
        // The text between the braces, such as "frame:04", goes to the placeholder parser.
        const auto p = parseOutputNamePlaceholder(pattern.substr(open + 1, close - open - 1));
        if (!p) return Error::InvalidOutputNameFormat;
        // Any index that is neither camera nor frame takes the field value.
        const std::uint64_t value = p->index == OutputNameIndex::Camera  ? camera
                                    : p->index == OutputNameIndex::Frame ? frame
                                                                         : field;
        // Example: pattern "f{frame:04}.png" with frame 7 expands to "f0007.png".
        MAVOK_TRY(out.appendUnsigned(value, p->width));
        i = close + 1;
    }
    if (out.empty()) return Error::InvalidOutputNameFormat;
    return Error::None;
}

namespace {

// Channels per file of one save option.
std::uint64_t fileChannels(std::uint64_t channel_group, const ImageSaveOpts& opts) noexcept {
    // The floor of 1 keeps the loop step in saveFrame from being zero.
    return channel_group != 0 ? channel_group : std::max<std::uint64_t>(opts.channels_per_file, 1);
}

}  // namespace

Error saveFrame(const OutputDir& dir, std::uint64_t camera, std::uint64_t frame, const NdArray& image,
                std::uint64_t channel_group, std::span<const ImageSaveOpts> save_opts,
                std::string_view name_format) noexcept {
    if (!dir.present || save_opts.empty()) return Error::None;
    const std::uint64_t channels = image.ndim == 3 ? image.shape[0] : 0;
    for (const ImageSaveOpts& opts : save_opts) {
        // Bit depths are checked before any file is written, so a bad option leaves no partial
        // output. Options whose group is wider than the image write nothing and are not checked.
        if (fileChannels(channel_group, opts) <= channels) MAVOK_TRY(checkImageBitDepth(opts));
    }
    for (const ImageSaveOpts& opts : save_opts) {
        const std::uint64_t n = fileChannels(channel_group, opts);
        ImageSaveOpts file_opts = opts;
        // The writer receives the resolved group size rather than the option's own value.
        file_opts.channels_per_file = n;
        // The guard n <= channels stops channels - n from wrapping. Example: 7 channels with n = 3
        // write groups starting at 0 and 3, and channel 6 gets no file.
        for (std::uint64_t first = 0; n <= channels && first <= channels - n; first += n) {
            FileName name;
            MAVOK_TRY(buildOutputFileName(name_format, camera, frame, first, name));
            MAVOK_TRY(writeImageFile(dir, name.view(), image, first, file_opts));
        }
    }
    return Error::None;
}

}  // namespace mavok
