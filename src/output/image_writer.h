// The image file writers: ".csv" (text values), ".fimg" (raw f64 behind a
// text header), ".ppm" (ASCII pixmap), ".bmp" (24- or 48-bit bitmap) and
// ".tiff" (little-endian, one grey channel, one strip).
//
// An image is an f64 NdArray (channels, rows, columns). A file takes the
// channels first_channel ... first_channel + channels_per_file - 1, of which
// CSV and FIMG use at most 8, PPM and BMP at most 3 and TIFF only the first.
//
// Bit depth: unset means 8; a set depth must be 1 to 16 (InvalidBits
// otherwise). Samples are quantised to 0 ... 2^depth - 1; BMP and TIFF store
// them in 8-bit components for depths up to 8 and 16-bit ones above, and the
// TIFF header gives the stored sample size, so any reader sees the values.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "output/output_file.h"
#include "output/text_writer.h"

namespace mavok {

std::string_view imageFormatExtension(ImageFormat format) noexcept;

// InvalidBits for a set depth outside 1 to 16.
Error checkImageBitDepth(const ImageSaveOpts& opts) noexcept;

// Writes one image file named name + the format's extension into dir.
// Errors, all before anything is written: NoSpaceLeft (the name with its
// extension exceeds 1024 bytes), NameTooLong (it exceeds 255 bytes),
// InvalidBits, InvalidImageSaveOpts (an image that is not three-dimensional
// or lacks the file's channels), FileTooBig (a BMP or TIFF whose sizes do not
// fit the format's 32-bit fields); then those of creating and writing the
// file, which is not created when one occurs.
Error writeImageFile(const OutputDir& dir, std::string_view name, const NdArray& image,
                     std::uint64_t first_channel, const ImageSaveOpts& opts) noexcept;

// The file's bytes, written to w. The same checks as writeImageFile (but the
// name's) come first; then the writer's first error.
Error encodeImage(BufferedWriter& w, const NdArray& image, std::uint64_t first_channel,
                  const ImageSaveOpts& opts) noexcept;

// One entry of a TIFF image file directory: written as tag, type (u16),
// count, value (u32), little-endian, 12 bytes.
struct TiffIfdEntry {
    std::uint32_t count = 0;
    std::uint32_t value = 0;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
};
Error writeTiffIfdEntry(const TiffIfdEntry& entry, BufferedWriter& w) noexcept;

}  // namespace mavok
