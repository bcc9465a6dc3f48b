/*
 * Encodes a three-dimensional f64 array (channels, rows, columns) as a CSV, FIMG, PPM, BMP or TIFF
 * image. planImage checks the depth, the channel range and the BMP and TIFF size limits, then
 * fills a Plan with the sample mapping and each used channel's bounds. writePlanned hands that
 * Plan to one format writer, which only reads it and stops its row loop once the writer holds an
 * error. writeImageFile plans before the file is created, so a refused image leaves no file;
 * encodeImage plans the same way but writes into a caller's writer.
 */
#include "output/image_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace mavok {
namespace {

constexpr unsigned kDefaultDepth = 8;
constexpr unsigned kMaxDepth = 16;

// Not range-checked here: planImage runs checkImageBitDepth first, which keeps the shift in
// depthMax within 1 to 16.
unsigned effectiveDepth(const ImageSaveOpts& opts) noexcept { return opts.bits.value_or(kDefaultDepth); }

// The largest sample of a depth: 2^depth - 1 (depth 1 to 16).
double depthMax(unsigned depth) noexcept { return static_cast<double>((1u << depth) - 1u); }

// Where the values of one channel start and how wide they spread.
struct ChannelBounds {
    double lo = 0;
    // 1 rather than 0 so scaled() can divide without a zero check; channelBounds keeps it at 1
    // whenever the spread would not be positive.
    double range = 1;
};

// How one format turns a sample into what it writes: the scaling of the
// save option's strategy, a factor, and, for the integer formats, the
// quantisation to 0 ... max.
struct SampleMapping {
    ScaleStrategy strategy = ScaleStrategy::Fixed;
    double scale_min = 0;
    double scale_span = 0;  // scale_max - scale_min
    double factor = 1;
    double max = 255;
    bool quantise = false;

    // Fixed multiplies the raw value. Every other strategy first normalises to t = (v - lo) /
    // range, and DataToBounds then moves t into scale_min to scale_max. Example: lo 10, range 20,
    // v 20 gives t 0.5; with scale_min 0.2 and span 0.6 that is 0.5, and a factor of 255 makes it
    // 127.5.
    double scaled(double v, const ChannelBounds& b) const noexcept {
        if (strategy == ScaleStrategy::Fixed) return v * factor;
        const double t = (v - b.lo) / b.range;
        // Reached for GivenBounds and DataRange, which use t between 0 and 1 directly.
        if (strategy != ScaleStrategy::DataToBounds) return t * factor;
        return (t * scale_span + scale_min) * factor;
    }

    // min(x, max) with NaN giving max, then max(., 0), then rounded half
    // away from zero.
    std::uint32_t level(double v, const ChannelBounds& b) const noexcept {
        // Example with max 255: 127.5 rounds to 128, 300 becomes 255, -3 becomes 0 and NaN becomes
        // 255. The clamp keeps the rounded value within 0 to max, which fits 32 bits.
        const double x = scaled(v, b);
        const double clamped = std::isnan(x) ? max : std::max(std::min(x, max), 0.0);
        return static_cast<std::uint32_t>(truncToI64(std::round(clamped)));
    }

    double text(double v, const ChannelBounds& b) const noexcept {
        // Only CSV can leave quantise off, and it then writes the unrounded scaled value.
        return quantise ? static_cast<double>(level(v, b)) : scaled(v, b);
    }
};

SampleMapping mappingFor(const ImageSaveOpts& opts) noexcept {
    SampleMapping m;
    m.strategy = opts.scale_strategy;
    m.scale_min = opts.scale_min;
    m.scale_span = opts.scale_max - opts.scale_min;
    m.max = depthMax(effectiveDepth(opts));
    const bool fixed = opts.scale_strategy == ScaleStrategy::Fixed;
    switch (opts.image_format) {
        case ImageFormat::Csv:
            // Values as they are, or with a depth: rounded levels for fixed
            // values, scaled (not rounded) levels for the other strategies.
            m.quantise = fixed && opts.bits.has_value();
            // Example: CSV, DataRange, depth 8 gives factor 255 without quantising, so t 0.5 is
            // written as 127.5. With no depth the text is the raw value (Fixed) or t itself.
            m.factor = fixed || !opts.bits ? 1.0 : m.max;
            break;
        case ImageFormat::Ppm:
            // Without a depth even fixed values are taken as 0 to 1.
            m.quantise = true;
            // Example: a fixed value of 0.5 with no depth gets factor 255 and becomes level 128.
            // With a depth set, fixed values are taken as levels already.
            m.factor = fixed && opts.bits ? 1.0 : m.max;
            break;
        case ImageFormat::Bmp:
        case ImageFormat::Tiff:
            m.quantise = true;
            // Fixed values count as levels here even without a depth.
            m.factor = fixed ? 1.0 : m.max;
            break;
        // Keeps the default mapping, which writeFimg never reads because it writes raw values.
        case ImageFormat::Fimg: break;
    }
    return m;
}

// The bounds of one channel plane by the save option's strategy: the data's
// minimum and range (NaN ignored; a range of 1 when it would not be
// positive) or the given bounds.
ChannelBounds channelBounds(const NdArray& image, std::uint64_t channel, const ImageSaveOpts& opts) noexcept {
    ChannelBounds b;
    switch (opts.scale_strategy) {
        case ScaleStrategy::Fixed: break;
        case ScaleStrategy::GivenBounds:
            b.lo = opts.scale_min;
            // When scale_min is not below scale_max, the range stays 1.
            if (opts.scale_min < opts.scale_max) b.range = opts.scale_max - opts.scale_min;
            break;
        case ScaleStrategy::DataRange:
        case ScaleStrategy::DataToBounds: {
            // Both start as NaN so that the first non-NaN sample sets them through the negated
            // comparisons.
            double lo = std::numeric_limits<double>::quiet_NaN();
            double hi = lo;
            for (std::uint64_t r = 0; r < image.shape[1]; ++r) {
                for (std::uint64_t c = 0; c < image.shape[2]; ++c) {
                    const double v = image.at(channel, r, c);
                    if (std::isnan(v)) continue;
                    if (!(v >= lo)) lo = v;  // also replaces the NaN start
                    if (!(v <= hi)) hi = v;
                }
            }
            // A channel that is all NaN or empty leaves lo NaN. Every non-Fixed sample then scales
            // to NaN: it becomes level max, or "nan" in unquantised CSV.
            b.lo = lo;
            // A constant channel keeps range 1, so each of its samples gives t = 0.
            if (lo < hi) b.range = hi - lo;
            break;
        }
    }
    return b;
}

// The channel that component j of a pixel takes when the file has n
// channels: its own while it has one, else the first (grey).
std::uint64_t componentChannel(std::uint64_t first, std::uint64_t j, std::uint64_t n) noexcept {
    return j < n ? first + j : first;
}

// Channels a format reads of the file's n.
std::uint64_t channelsUsed(ImageFormat format, std::uint64_t n) noexcept {
    switch (format) {
        case ImageFormat::Csv:
        case ImageFormat::Fimg: return std::min<std::uint64_t>(n, 8);
        case ImageFormat::Ppm:
        case ImageFormat::Bmp: return std::min<std::uint64_t>(n, 3);
        case ImageFormat::Tiff: return 1;
    }
    // Reached only for a value outside the enumeration.
    return 1;
}

// The decisions about one image, made by planImage and read by every format writer.
struct Plan {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t first = 0;
    std::uint64_t n = 1;  // the file's channels_per_file
    // At most 8 (channelsUsed), so it always indexes inside bounds.
    std::uint64_t used = 1;
    SampleMapping mapping;
    ChannelBounds bounds[8];  // of channels first ... first + used - 1
    unsigned sample_bytes = 1;  // BMP and TIFF
};

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

void writeCsv(BufferedWriter& w, const NdArray& img, const Plan& p) noexcept {
    // One text line per row, pixels separated by commas and a pixel's channels by colons, for
    // example "0.5:1,0:0.25". Errors are tested once per row; appends after an error do nothing.
    for (std::uint64_t r = 0; r < p.rows && w.error() == Error::None; ++r) {
        for (std::uint64_t c = 0; c < p.cols; ++c) {
            if (c != 0) w.write(',');
            for (std::uint64_t k = 0; k < p.used; ++k) {
                if (k != 0) w.write(':');
                writeShortest(w, p.mapping.text(img.at(p.first + k, r, c), p.bounds[k]));
            }
        }
        w.write('\n');
    }
}

// Header "FIMG", then "cols rows channels", then each channel plane in turn, row by row, as raw
// little-endian f64 with no scaling.
void writeFimg(BufferedWriter& w, const NdArray& img, const Plan& p) noexcept {
    w.write("FIMG\n");
    writeUnsignedPair(w, p.cols, " ", p.rows);
    w.write(' ');
    writeUnsigned(w, p.used);
    w.write('\n');
    for (std::uint64_t k = 0; k < p.used; ++k) {
        for (std::uint64_t r = 0; r < p.rows && w.error() == Error::None; ++r) {
            for (std::uint64_t c = 0; c < p.cols; ++c) w.writeF64Le(img.at(p.first + k, r, c));
        }
    }
}

void writePpm(BufferedWriter& w, const NdArray& img, const Plan& p) noexcept {
    w.write("P3\n");
    writeUnsignedPair(w, p.cols, " ", p.rows);
    w.write('\n');
    // The depth's largest level, e.g. 255, or 65535 at depth 16.
    writeUnsigned(w, static_cast<std::uint64_t>(p.mapping.max));
    w.write('\n');
    for (std::uint64_t r = 0; r < p.rows && w.error() == Error::None; ++r) {
        for (std::uint64_t c = 0; c < p.cols; ++c) {
            for (std::uint64_t j = 0; j < 3; ++j) {
                // k selects the bounds of the channel that componentChannel reads. With one used
                // channel, all three components read the first channel, which gives grey.
                const std::uint64_t k = j < p.used ? j : 0;
                writeUnsigned(w, p.mapping.level(img.at(componentChannel(p.first, j, p.used), r, c), p.bounds[k]));
                w.write(' ');
            }
        }
        w.write('\n');
    }
}

void writeSample(BufferedWriter& w, std::uint32_t level, unsigned bytes) noexcept {
    // bytes comes from planImage. Levels above 255 occur only at depths above 8, and those depths
    // also choose 2 bytes, so the one-byte path loses nothing.
    if (bytes == 2) {
        w.writeU16Le(static_cast<std::uint16_t>(level));
    } else {
        w.write(static_cast<char>(static_cast<unsigned char>(level)));
    }
}

// A 14-byte file header followed by a 40-byte info header, which is where the pixel data starts.
constexpr std::uint32_t kBmpHeaderBytes = 54;

// Sizes of a bitmap: its rows padded to 4 bytes; FileTooBig when they do not
// fit the 32-bit fields (the dimensions are signed).
Error bmpSizes(const Plan& p, std::uint32_t& row_size, std::uint32_t& image_size) noexcept {
    constexpr std::uint64_t kI32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
    if (p.cols > kI32Max || p.rows > kI32Max) return Error::FileTooBig;
    // Example: 5 columns of 1-byte samples take 15 bytes, padded to 16. With cols at most 2^31 -
    // 1, the sum stays below 2^35.
    const std::uint64_t row = (3 * p.sample_bytes * p.cols + 3) / 4 * 4;  // < 2^35
    std::uint64_t image = 0;
    // The pixel data plus the headers must fit the 32-bit file-size field.
    if (mulOverflows(row, p.rows, image) || image > kU32Max - kBmpHeaderBytes) return Error::FileTooBig;
    row_size = static_cast<std::uint32_t>(row);
    image_size = static_cast<std::uint32_t>(image);
    return Error::None;
}

void writeBmp(BufferedWriter& w, const NdArray& img, const Plan& p) noexcept {
    std::uint32_t row_size = 0, image_size = 0;
    (void)bmpSizes(p, row_size, image_size);  // checked before the file was made
    const std::uint32_t padding = row_size - static_cast<std::uint32_t>(3 * p.sample_bytes * p.cols);
    w.write("BM");
    // File size, two reserved zeros, pixel-data offset, info header size, width, height, planes,
    // bits per pixel, no compression, image size, the two resolution fields in pixels per metre,
    // and zero palette counts.
    w.writeU32Le(image_size + kBmpHeaderBytes);
    w.writeU16Le(0);
    w.writeU16Le(0);
    w.writeU32Le(kBmpHeaderBytes);
    w.writeU32Le(40);
    w.writeU32Le(static_cast<std::uint32_t>(p.cols));
    w.writeU32Le(static_cast<std::uint32_t>(p.rows));  // positive: bottom-up rows
    w.writeU16Le(1);
    w.writeU16Le(static_cast<std::uint16_t>(24 * p.sample_bytes));
    w.writeU32Le(0);
    w.writeU32Le(image_size);
    w.writeU32Le(2835);
    w.writeU32Le(2835);
    w.writeU32Le(0);
    w.writeU32Le(0);
    // Last row first, to match the bottom-up order of the positive height.
    for (std::uint64_t r = p.rows; r-- > 0 && w.error() == Error::None;) {
        for (std::uint64_t c = 0; c < p.cols; ++c) {
            for (std::uint64_t j = 3; j-- > 0;) {  // B, G, R
                const std::uint64_t k = j < p.used ? j : 0;
                // With three channels, first + 2 is written first (blue) and first itself last
                // (red).
                writeSample(w, p.mapping.level(img.at(componentChannel(p.first, j, p.used), r, c), p.bounds[k]),
                            p.sample_bytes);
            }
        }
        // Pads each row to its 4-byte row_size.
        w.writeRepeated('\0', padding);
    }
}

// "II", the value 42 and the 4-byte offset of the directory.
constexpr std::uint32_t kTiffHeaderBytes = 8;
// The entry count, ten 12-byte entries and the 4-byte offset of the next directory.
constexpr std::uint32_t kTiffIfdBytes = 2 + 10 * 12 + 4;

Error tiffDataBytes(const Plan& p, std::uint32_t& data_bytes) noexcept {
    std::uint64_t n = 0;
    // The strip, header and directory must all fit within 32-bit offsets.
    if (mulOverflows(p.rows, p.cols, n) || mulOverflows(n, p.sample_bytes, n) ||
        n > std::numeric_limits<std::uint32_t>::max() - kTiffHeaderBytes - kTiffIfdBytes) {
        return Error::FileTooBig;
    }
    data_bytes = static_cast<std::uint32_t>(n);
    return Error::None;
}

// TIFF field types SHORT and LONG.
enum : std::uint16_t { kTiffShort = 3, kTiffLong = 4 };

// A count entry: SHORT while the value fits 16 bits, LONG beyond.
TiffIfdEntry tiffCount(std::uint16_t tag, std::uint64_t value) noexcept {
    // A SHORT value sits in the low bytes of the value field, which is where writeU32Le puts it,
    // because the high bytes are zero.
    return {1, static_cast<std::uint32_t>(value), tag, value > 0xFFFF ? kTiffLong : kTiffShort};
}

void writeTiff(BufferedWriter& w, const NdArray& img, const Plan& p) noexcept {
    std::uint32_t data_bytes = 0;
    (void)tiffDataBytes(p, data_bytes);  // checked before the file was made
    w.write("II");
    w.writeU16Le(42);
    // The strip follows the header directly, so the directory starts right after its data_bytes.
    w.writeU32Le(kTiffHeaderBytes + data_bytes);
    // Only channel first is stored, as one grey strip.
    for (std::uint64_t r = 0; r < p.rows && w.error() == Error::None; ++r) {
        for (std::uint64_t c = 0; c < p.cols; ++c) {
            writeSample(w, p.mapping.level(img.at(p.first, r, c), p.bounds[0]), p.sample_bytes);
        }
    }
    // Tags are in ascending order, as TIFF directories require.
    const TiffIfdEntry entries[10] = {
        tiffCount(256, p.cols),                 // ImageWidth
        tiffCount(257, p.rows),                 // ImageLength
        {1, 8 * p.sample_bytes, 258, kTiffShort},  // BitsPerSample: as stored
        {1, 1, 259, kTiffShort},                // Compression: none
        {1, 1, 262, kTiffShort},                // PhotometricInterpretation: BlackIsZero
        {1, kTiffHeaderBytes, 273, kTiffLong},  // StripOffsets
        {1, 1, 277, kTiffShort},                // SamplesPerPixel
        tiffCount(278, p.rows),                 // RowsPerStrip
        {1, data_bytes, 279, kTiffLong},        // StripByteCounts
        {1, 2, 296, kTiffShort},                // ResolutionUnit: inch
    };
    w.writeU16Le(10);
    // Each call returns the writer's kept error, so ignoring it loses nothing: encodeImage and
    // writeWholeFile read it afterwards.
    for (const TiffIfdEntry& e : entries) (void)writeTiffIfdEntry(e, w);
    // A zero next-directory offset ends the chain after this one image.
    w.writeU32Le(0);
}

// Everything that can refuse an image before a byte is written.
Error planImage(const NdArray& image, std::uint64_t first_channel, const ImageSaveOpts& opts, Plan& p) noexcept {
    // Must come first: depthMax's shift needs a depth from 1 to 16.
    MAVOK_TRY(checkImageBitDepth(opts));
    p.n = opts.channels_per_file;
    p.used = channelsUsed(opts.image_format, p.n);
    // The channel check subtracts only after first_channel < shape[0] is known, so it cannot wrap.
    // Example: 4 channels, first 2, PPM with channels_per_file 3 gives used 3 > 2, which is
    // refused.
    if (image.ndim != 3 || (image.data == nullptr && image.len != 0) || p.used == 0 ||
        first_channel >= image.shape[0] || p.used > image.shape[0] - first_channel) {
        return Error::InvalidImageSaveOpts;
    }
    p.rows = image.shape[1];
    p.cols = image.shape[2];
    p.first = first_channel;
    p.mapping = mappingFor(opts);
    // Depths 9 to 16 store two bytes per sample.
    p.sample_bytes = effectiveDepth(opts) > 8 ? 2 : 1;
    std::uint32_t a = 0, b = 0;
    // The sizes are checked here, before the file exists, so writeBmp and writeTiff can ignore the
    // result.
    if (opts.image_format == ImageFormat::Bmp) MAVOK_TRY(bmpSizes(p, a, b));
    if (opts.image_format == ImageFormat::Tiff) MAVOK_TRY(tiffDataBytes(p, a));
    // FIMG writes raw values, so it skips the bounds and their scan of the data.
    if (opts.image_format != ImageFormat::Fimg) {
        for (std::uint64_t k = 0; k < p.used; ++k) p.bounds[k] = channelBounds(image, first_channel + k, opts);
    }
    return Error::None;
}

void writePlanned(BufferedWriter& w, const NdArray& image, const Plan& p, ImageFormat format) noexcept {
    // A value outside the enumeration writes nothing.
    switch (format) {
        case ImageFormat::Csv: writeCsv(w, image, p); break;
        case ImageFormat::Fimg: writeFimg(w, image, p); break;
        case ImageFormat::Ppm: writePpm(w, image, p); break;
        case ImageFormat::Bmp: writeBmp(w, image, p); break;
        case ImageFormat::Tiff: writeTiff(w, image, p); break;
    }
}

}  // namespace

std::string_view imageFormatExtension(ImageFormat format) noexcept {
    switch (format) {
        case ImageFormat::Csv: return ".csv";
        case ImageFormat::Fimg: return ".fimg";
        case ImageFormat::Ppm: return ".ppm";
        case ImageFormat::Bmp: return ".bmp";
        case ImageFormat::Tiff: return ".tiff";
    }
    // Reached only for a value outside the enumeration.
    return ".csv";
}

Error checkImageBitDepth(const ImageSaveOpts& opts) noexcept {
    if (opts.bits && (*opts.bits == 0 || *opts.bits > kMaxDepth)) return Error::InvalidBits;
    return Error::None;
}

Error writeTiffIfdEntry(const TiffIfdEntry& entry, BufferedWriter& w) noexcept {
    w.writeU16Le(entry.tag);
    w.writeU16Le(entry.type);
    w.writeU32Le(entry.count);
    w.writeU32Le(entry.value);
    // The writer's first error, which may come from an earlier append.
    return w.error();
}

Error encodeImage(BufferedWriter& w, const NdArray& image, std::uint64_t first_channel,
                  const ImageSaveOpts& opts) noexcept {
    Plan p;
    // A refused image leaves w untouched.
    MAVOK_TRY(planImage(image, first_channel, opts, p));
    writePlanned(w, image, p, opts.image_format);
    return w.error();
}

Error writeImageFile(const OutputDir& dir, std::string_view name, const NdArray& image,
                     std::uint64_t first_channel, const ImageSaveOpts& opts) noexcept {
    FileName file_name;
    // The name is built in a 1024-byte buffer (NoSpaceLeft beyond it), and only then checked
    // against the 255-byte limit.
    MAVOK_TRY(file_name.append(name));
    MAVOK_TRY(file_name.append(imageFormatExtension(opts.image_format)));
    if (file_name.view().size() > kMaxFileNameBytes) return Error::NameTooLong;
    Plan p;
    // Planned before writeWholeFile, so a refusal creates no file.
    MAVOK_TRY(planImage(image, first_channel, opts, p));
    // The body's error comes first; writeWholeFile then flushes and commits. p lives until this
    // call returns.
    return writeWholeFile(dir, file_name.view(), [&](BufferedWriter& w) noexcept {
        writePlanned(w, image, p, opts.image_format);
        return w.error();
    });
}

}  // namespace mavok
