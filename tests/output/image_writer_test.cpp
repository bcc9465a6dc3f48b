/*
 * Checks the image encoders and the file writer byte by byte. Small in-memory images go through
 * encodeImage into a BufferedWriter over a CaptureSink, and the captured bytes are compared with
 * hand-computed headers, levels and text, or read back through the test decoders. Each encode
 * starts from a fresh sink, so the cases share no state; a flush after a successful encode is what
 * puts the last buffered bytes into the sink. The file cases go through writeImageFile into a
 * TempDir, whose listing shows that refusals create no file and that replacement leaves no
 * temporary behind.
 */
#include "output/image_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "output/image_decoders.h"
#include "output/output_fixtures.h"

namespace mavok {
namespace {

using test::CaptureSink;
using test::TempDir;
using test::TestImage;
using test::u16At;
using test::u32At;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds save options from a format and a strategy. Leaving bits unset means no explicit depth,
// which changes how PPM reads fixed values; lo and hi matter only to the bounded strategies.
ImageSaveOpts opts(ImageFormat f, ScaleStrategy s = ScaleStrategy::Fixed, std::optional<std::uint8_t> bits = {},
                   double lo = 0, double hi = 0) {
    ImageSaveOpts o;
    o.image_format = f;
    o.scale_strategy = s;
    o.bits = bits;
    o.scale_min = lo;
    o.scale_max = hi;
    return o;
}

// The bytes a format gives for an image, or the error.
struct Encoded {
    Error error;
    std::string bytes;
};
// Flushes only when the encode succeeded, so a failing encode reports its own error together with
// whatever bytes reached the sink. first is the first image channel the file takes.
Encoded encode(const NdArray& image, const ImageSaveOpts& o, std::uint64_t first = 0) {
    CaptureSink sink;
    BufferedWriter w(sink);
    Error e = encodeImage(w, image, first, o);
    if (e == Error::None) e = w.flush();
    return {e, sink.text};
}

// Values above 127 wrap to negative chars but keep their byte pattern, so binary output compares
// directly against this string.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// ---------------------------------------------------------------------------
// The 2 x 3 image of values 0 ... 5, scaled by its data range
// ---------------------------------------------------------------------------

struct SixValues : ::testing::Test {
    // One channel, two rows, three columns. Under DataRange the range is 5, so value v becomes v /
    // 5 of full scale, e.g. 1 → 0.2 × 255 = 51.
    TestImage img{1, 2, 3, {0, 1, 2, 3, 4, 5}};
};

TEST_F(SixValues, PpmStretchesToTheByteRangeAndRepeatsGreyThreeTimes) {
    const Encoded e = encode(img.view, opts(ImageFormat::Ppm, ScaleStrategy::DataRange));
    ASSERT_EQ(e.error, Error::None);
    EXPECT_EQ(e.bytes,
              "P3\n3 2\n255\n"
              "0 0 0 51 51 51 102 102 102 \n"
              "153 153 153 204 204 204 255 255 255 \n");
}

TEST_F(SixValues, BmpHasItsHeaderBottomRowFirstAndPaddedRows) {
    const Encoded e = encode(img.view, opts(ImageFormat::Bmp, ScaleStrategy::DataRange));
    ASSERT_EQ(e.error, Error::None);
    // Each 24-bit row is 3 × 3 = 9 bytes padded to 12, so two rows take 24 bytes and the file is
    // 54 + 24 = 78. The row 3, 4, 5 comes first, with each grey level repeated in three bytes.
    ASSERT_EQ(e.bytes.size(), 78u);
    const std::string& b = e.bytes;
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32At(b, 2), 78u);  // file size
    EXPECT_EQ(u32At(b, 6), 0u);
    EXPECT_EQ(u32At(b, 10), 54u);  // pixel data offset
    EXPECT_EQ(u32At(b, 14), 40u);
    EXPECT_EQ(u32At(b, 18), 3u);  // width
    EXPECT_EQ(u32At(b, 22), 2u);  // height, positive: bottom-up
    EXPECT_EQ(u16At(b, 26), 1u);
    EXPECT_EQ(u16At(b, 28), 24u);
    EXPECT_EQ(u32At(b, 30), 0u);
    EXPECT_EQ(u32At(b, 34), 24u);  // image size: 2 rows of 12
    EXPECT_EQ(u32At(b, 38), 2835u);
    EXPECT_EQ(u32At(b, 42), 2835u);
    EXPECT_EQ(u32At(b, 46), 0u);
    EXPECT_EQ(u32At(b, 50), 0u);
    EXPECT_EQ(b.substr(54), bytes({153, 153, 153, 204, 204, 204, 255, 255, 255, 0, 0, 0,  //
                                   0, 0, 0, 51, 51, 51, 102, 102, 102, 0, 0, 0}));
}

TEST_F(SixValues, TiffPutsTheDirectoryRightAfterTheSamples) {
    struct Case {
        std::optional<std::uint8_t> bits;
        std::uint32_t ifd, strip_bytes, length, bits_per_sample;
    };
    // Eight-bit samples take 6 bytes after the 8-byte header, so the directory starts at 14. It
    // holds a 2-byte count, ten 12-byte entries and a 4-byte next offset, 126 bytes in all, giving
    // 140. Sixteen-bit samples double to 12 bytes, giving 20 and 146.
    for (const Case c : {Case{{}, 14, 6, 140, 8}, Case{16, 20, 12, 146, 16}}) {
        const Encoded e = encode(img.view, opts(ImageFormat::Tiff, ScaleStrategy::DataRange, c.bits));
        ASSERT_EQ(e.error, Error::None);
        const std::string& b = e.bytes;
        ASSERT_EQ(b.size(), c.length);
        EXPECT_EQ(b.substr(0, 4), bytes({'I', 'I', 42, 0}));
        EXPECT_EQ(u32At(b, 4), c.ifd);
        if (c.bits_per_sample == 8) {
            EXPECT_EQ(b.substr(8, 6), bytes({0, 51, 102, 153, 204, 255}));
        } else {
            // 65535 / 5 = 13107 per step of one value.
            const std::uint16_t want[6] = {0, 13107, 26214, 39321, 52428, 65535};
            for (int i = 0; i < 6; ++i) EXPECT_EQ(u16At(b, 8 + 2 * i), want[i]);
        }
        EXPECT_EQ(u16At(b, c.ifd), 10u);
        // tag, type, count, value of the ten entries, in order.
        const std::uint32_t want[10][4] = {{256, 3, 1, 3},    {257, 3, 1, 2},   {258, 3, 1, c.bits_per_sample},
                                           {259, 3, 1, 1},    {262, 3, 1, 1},   {273, 4, 1, 8},
                                           {277, 3, 1, 1},    {278, 3, 1, 2},   {279, 4, 1, c.strip_bytes},
                                           {296, 3, 1, 2}};
        for (int i = 0; i < 10; ++i) {
            const std::size_t at = c.ifd + 2 + 12 * i;
            EXPECT_EQ(u16At(b, at), want[i][0]) << i;
            EXPECT_EQ(u16At(b, at + 2), want[i][1]) << i;
            EXPECT_EQ(u32At(b, at + 4), want[i][2]) << i;
            EXPECT_EQ(u32At(b, at + 8), want[i][3]) << i;
        }
        // 2 + 10 × 12 = 122 bytes past the directory start is the next-directory offset.
        EXPECT_EQ(u32At(b, c.ifd + 122), 0u);  // no next directory
    }
}

TEST_F(SixValues, CsvAndFimgKeepTheValues) {
    // Fixed CSV writes the values as given, while DataRange divides by the range 5, so 1 → 0.2.
    EXPECT_EQ(encode(img.view, opts(ImageFormat::Csv)).bytes, "0,1,2\n3,4,5\n");
    EXPECT_EQ(encode(img.view, opts(ImageFormat::Csv, ScaleStrategy::DataRange)).bytes, "0,0.2,0.4\n0.6,0.8,1\n");
    // The header is FIMG, then width, height and channel count, 11 bytes here, followed by one
    // 8-byte double per sample.
    const Encoded f = encode(img.view, opts(ImageFormat::Fimg, ScaleStrategy::DataRange, 8));
    ASSERT_EQ(f.bytes.size(), 11u + 6 * 8);
    EXPECT_EQ(f.bytes.substr(0, 11), "FIMG\n3 2 1\n");
    for (int i = 0; i < 6; ++i) {
        double v;
        std::memcpy(&v, f.bytes.data() + 11 + 8 * i, 8);
        EXPECT_EQ(v, i);  // the scale options are ignored
    }
}

// ---------------------------------------------------------------------------
// Scaling, rounding and NaN in every format
// ---------------------------------------------------------------------------

// The levels a one-row image gives in the integer formats.
std::vector<std::uint32_t> levels(const NdArray& image, const ImageSaveOpts& o) {
    // Uses the decoder of the format, treating anything other than PPM and BMP as TIFF, and
    // returns the row-0 levels that d.at gives, so depth and scaling show up as plain integers.
    const Encoded e = encode(image, o);
    EXPECT_EQ(e.error, Error::None);
    test::DecodedImage d;
    switch (o.image_format) {
        case ImageFormat::Ppm: d = test::decodePpm(e.bytes); break;
        case ImageFormat::Bmp: d = test::decodeBmp(e.bytes); break;
        default: d = test::decodeTiff(e.bytes); break;
    }
    EXPECT_EQ(d.error, "");
    std::vector<std::uint32_t> out;
    for (std::uint32_t x = 0; x < d.width; ++x) out.push_back(d.at(x, 0));
    return out;
}

TEST(ImageScaling, IntegerFormatsRoundHalvesAwayFromZeroAndClamp) {
    // Fixed values: PPM without a depth takes them as 0 to 1, BMP and TIFF
    // as levels. 0.5 x 255 = 127.5 and 0.5 both round up.
    TestImage img(1, 1, 4, {0.5, 300, -2, 254.5});
    using V = std::vector<std::uint32_t>;
    // Without a depth: 0.5 × 255 = 127.5 → 128, 300 × 255 and 254.5 × 255 clamp to 255, and −2
    // clamps to 0.
    EXPECT_EQ(levels(img.view, opts(ImageFormat::Ppm)), (V{128, 255, 0, 255}));
    // As levels: 0.5 → 1 and 254.5 → 255, 300 clamps down to 255 and −2 up to 0.
    EXPECT_EQ(levels(img.view, opts(ImageFormat::Bmp)), (V{1, 255, 0, 255}));
    EXPECT_EQ(levels(img.view, opts(ImageFormat::Tiff)), (V{1, 255, 0, 255}));
    // With a depth, PPM too takes fixed values as levels.
    EXPECT_EQ(levels(img.view, opts(ImageFormat::Ppm, ScaleStrategy::Fixed, 8)), (V{1, 255, 0, 255}));
}

TEST(ImageScaling, NanIsWhiteInPixelsNanInTextAndRawInFimg) {
    // A NaN sign bit and payload that only a raw copy keeps.
    const double odd_nan = -std::numeric_limits<double>::quiet_NaN();
    TestImage img(1, 1, 2, {odd_nan, 0.25});
    using V = std::vector<std::uint32_t>;
    for (ImageFormat f : {ImageFormat::Ppm, ImageFormat::Bmp, ImageFormat::Tiff}) {
        // NaN becomes full white. 0.25 is the only other sample and, like a constant plane, maps
        // to 0.
        EXPECT_EQ(levels(img.view, opts(f, ScaleStrategy::DataRange)), (V{255, 0})) << int(f);
        // At 16 bits, white is 65535.
        EXPECT_EQ(levels(img.view, opts(f, ScaleStrategy::Fixed, 16))[0], 65535u) << int(f);
    }
    struct Csv {
        ScaleStrategy s;
        std::optional<std::uint8_t> bits;
        const char* text;
    };
    // In CSV, NaN stays nan without a depth or under DataRange, and becomes the top level 255 only
    // with Fixed and a depth.
    for (const Csv c : {Csv{ScaleStrategy::Fixed, {}, "nan,0.25\n"}, Csv{ScaleStrategy::DataRange, {}, "nan,0\n"},
                        Csv{ScaleStrategy::Fixed, 8, "255,0\n"}, Csv{ScaleStrategy::DataRange, 8, "nan,0\n"}}) {
        EXPECT_EQ(encode(img.view, opts(ImageFormat::Csv, c.s, c.bits)).bytes, c.text);
    }
    const Encoded f = encode(img.view, opts(ImageFormat::Fimg));
    // The header FIMG\n2 1 1\n is 11 bytes, and the first double must equal the negated NaN bit
    // for bit.
    EXPECT_EQ(0, std::memcmp(f.bytes.data() + 11, &odd_nan, 8));
}

TEST(ImageScaling, StrategiesMapBoundsAsDocumented) {
    using V = std::vector<std::uint32_t>;
    // A constant plane has range 1: every sample maps to 0.
    TestImage flat(1, 1, 2, {7, 7});
    // (7 − 7) / 1 = 0 for both samples.
    EXPECT_EQ(encode(flat.view, opts(ImageFormat::Csv, ScaleStrategy::DataRange)).bytes, "0,0\n");
    // Given bounds with min not below max use range 1: 0.75 - 0.25 = 0.5.
    TestImage one(1, 1, 1, {0.75});
    // Both bound pairs give (0.75 − 0.25) / 1 = 0.5, and 0.5 × 255 = 127.5 rounds to 128.
    EXPECT_EQ(levels(one.view, opts(ImageFormat::Bmp, ScaleStrategy::GivenBounds, {}, 0.25, 0.25)), (V{128}));
    EXPECT_EQ(levels(one.view, opts(ImageFormat::Bmp, ScaleStrategy::GivenBounds, {}, 0.25, 1.25)), (V{128}));
    // Strategy 3 maps the data range onto the given bounds.
    TestImage two(1, 1, 2, {0, 10});
    const ImageSaveOpts onto = opts(ImageFormat::Csv, ScaleStrategy::DataToBounds, {}, 0.25, 0.75);
    // 0 and 10 are the ends of the data range and land on 0.25 and 0.75.
    EXPECT_EQ(encode(two.view, onto).bytes, "0.25,0.75\n");
    // 0.25 × 255 = 63.75 → 64 and 0.75 × 255 = 191.25 → 191.
    EXPECT_EQ(levels(two.view, opts(ImageFormat::Tiff, ScaleStrategy::DataToBounds, {}, 0.25, 0.75)), (V{64, 191}));
    // With a depth, CSV scales to the levels without rounding.
    EXPECT_EQ(encode(two.view, opts(ImageFormat::Csv, ScaleStrategy::DataToBounds, 2, 0.25, 0.75)).bytes,
              "0.75,2.25\n");
}

TEST(ImageText, CsvWritesShortestPositionalNumbersAndChannelCells) {
    TestImage img(2, 1, 3, {0.0001, 1e20, -0.5, std::numeric_limits<double>::infinity(), -0.0, 0.1});
    ImageSaveOpts o = opts(ImageFormat::Csv);
    o.channels_per_file = 2;
    // With two channels per file, each cell joins channel 0 and channel 1 of one pixel with a
    // colon. 1e20 is written out in full, and −0 keeps its sign.
    EXPECT_EQ(encode(img.view, o).bytes, "0.0001:inf,100000000000000000000:-0,-0.5:0.1\n");
    // The smallest subnormal still has no exponent.
    TestImage tiny(1, 1, 1, {std::numeric_limits<double>::denorm_min()});
    const std::string t = encode(tiny.view, opts(ImageFormat::Csv)).bytes;
    EXPECT_EQ(t.substr(0, 2), "0.");
    EXPECT_EQ(t.substr(t.size() - 3), "05\n");
    // The shortest form of denorm_min is 5e-324, so 323 zeros and then 5 follow the point: 2 + 324
    // digits + newline.
    EXPECT_EQ(t.size(), 2 + 324 + 1u);
}

// ---------------------------------------------------------------------------
// Channels of a file
// ---------------------------------------------------------------------------

TEST(ImageChannels, EachFormatTakesItsShareOfTheFilesChannels) {
    TestImage rgb(3, 1, 1, {10, 20, 30});
    ImageSaveOpts o;
    o.channels_per_file = 3;
    o.image_format = ImageFormat::Tiff;
    const Encoded tiff = encode(rgb.view, o);
    // TIFF keeps one channel, so the first sample after the 8-byte header is channel 0's 10.
    EXPECT_EQ(tiff.bytes[8], 10);  // the first channel only
    o.image_format = ImageFormat::Fimg;
    EXPECT_EQ(encode(rgb.view, o).bytes.substr(0, 11), "FIMG\n1 1 3\n");
    o.image_format = ImageFormat::Bmp;
    // BMP stores blue first, so channel 2 leads.
    EXPECT_EQ(encode(rgb.view, o).bytes.substr(54, 3), bytes({30, 20, 10}));  // B G R
    o.image_format = ImageFormat::Ppm;
    EXPECT_EQ(encode(rgb.view, o).bytes, "P3\n1 1\n255\n255 255 255 \n");  // fixed x 255, clamped
    // Two channels: the missing third component falls back to the first.
    TestImage two(2, 1, 1, {10, 20});
    o.channels_per_file = 2;
    o.image_format = ImageFormat::Bmp;
    // B takes the fallback first channel (10), G the second (20) and R the first (10).
    EXPECT_EQ(encode(two.view, o).bytes.substr(54, 3), bytes({10, 20, 10}));
    // From a later first channel.
    o.channels_per_file = 1;
    o.image_format = ImageFormat::Csv;
    // Starting at channel 2 of three, with one channel per file, selects 30.
    EXPECT_EQ(encode(rgb.view, o, 2).bytes, "30\n");
    // Channels the image does not have are refused.
    o.channels_per_file = 2;
    // Two channels from channel 2 would need channels 2 and 3, but 2 + 2 > 3.
    EXPECT_EQ(encode(rgb.view, o, 2).error, Error::InvalidImageSaveOpts);
}

TEST(ImageChannels, FimgHeaderAndSizeForAVgaFrame) {
    TestImage img(1, 480, 640);
    const Encoded e = encode(img.view, opts(ImageFormat::Fimg));
    // FIMG, width 640, height 480 and one channel make a 15-byte header, followed by 640 × 480
    // doubles of 8 bytes each.
    EXPECT_EQ(e.bytes.substr(0, 15), "FIMG\n640 480 1\n");
    EXPECT_EQ(e.bytes.size(), 15u + 640 * 480 * 8);
}

// ---------------------------------------------------------------------------
// Bit depths and sizes
// ---------------------------------------------------------------------------

TEST(ImageDepth, DepthsOutsideOneToSixteenAreRefusedBeforeAFileExists) {
    TempDir tmp;
    TestImage img(1, 1, 1, {1});
    // Tries every out-of-range depth with every format; the empty listing after the loop shows
    // that the check runs before any file is created.
    for (std::uint8_t bits : {0, 17, 32, 255}) {
        for (ImageFormat f : {ImageFormat::Csv, ImageFormat::Fimg, ImageFormat::Ppm, ImageFormat::Bmp,
                              ImageFormat::Tiff}) {
            EXPECT_EQ(writeImageFile(tmp.dir(), "x", img.view, 0, opts(f, ScaleStrategy::Fixed, bits)),
                      Error::InvalidBits)
                << int(bits) << " " << int(f);
        }
    }
    EXPECT_TRUE(tmp.files().empty());
}

TEST(ImageDepth, DepthsAboveEightStoreSixteenBitSamplesThatReadersSee) {
    // 12 bits: levels up to 4095, in 16-bit samples (48-bit BMP, 16-bit TIFF).
    TestImage img(1, 1, 3, {0, 1, 0.5});
    using V = std::vector<std::uint32_t>;
    for (ImageFormat f : {ImageFormat::Ppm, ImageFormat::Bmp, ImageFormat::Tiff}) {
        // 1 maps to 4095, and 0.5 × 4095 = 2047.5 rounds to 2048.
        EXPECT_EQ(levels(img.view, opts(f, ScaleStrategy::DataRange, 12)), (V{0, 4095, 2048})) << int(f);
    }
    EXPECT_EQ(encode(img.view, opts(ImageFormat::Ppm, ScaleStrategy::DataRange, 12)).bytes.substr(0, 12),
              "P3\n3 1\n4095\n");
    const std::string bmp = encode(img.view, opts(ImageFormat::Bmp, ScaleStrategy::DataRange, 12)).bytes;
    EXPECT_EQ(u16At(bmp, 28), 48u);
    const std::string tiff = encode(img.view, opts(ImageFormat::Tiff, ScaleStrategy::DataRange, 12)).bytes;
    EXPECT_EQ(u32At(tiff, 4), 8u + 6);  // two bytes per sample
    // Depths up to 8 keep one byte: 1 bit is 0 or 1.
    EXPECT_EQ(levels(img.view, opts(ImageFormat::Tiff, ScaleStrategy::DataRange, 1)), (V{0, 1, 1}));
    // At 1 bit, 0.5 rounds up to 1. The 8-byte header, 3 one-byte samples and the 126-byte
    // directory make 137 bytes.
    EXPECT_EQ(encode(img.view, opts(ImageFormat::Tiff, ScaleStrategy::DataRange, 1)).bytes.size(), 3u + 134);
}

TEST(ImageSize, SizesBeyondTheThirtyTwoBitFieldsAreFileTooBig) {
    // Shapes only: the refusal comes before any sample is read.
    double one = 0;
    NdArray huge;
    const std::uint64_t tiff_shape[3] = {1, 70000, 70000};  // 4.9e9 one-byte samples
    ndSetShape(tiff_shape, huge.ndim, huge.shape, huge.strides, huge.len);
    huge.data = &one;
    TempDir tmp;
    // 70000 × 70000 = 4.9e9 one-byte samples exceeds 2^32, even though only one double backs the
    // array.
    EXPECT_EQ(writeImageFile(tmp.dir(), "t", huge, 0, opts(ImageFormat::Tiff)), Error::FileTooBig);
    const std::uint64_t bmp_shape[3] = {1, 40000, 40000};  // 4.8e9 bytes of pixels
    ndSetShape(bmp_shape, huge.ndim, huge.shape, huge.strides, huge.len);
    EXPECT_EQ(writeImageFile(tmp.dir(), "b", huge, 0, opts(ImageFormat::Bmp)), Error::FileTooBig);
    const std::uint64_t wide[3] = {1, 1, std::uint64_t{1} << 31};  // width beyond the signed field
    ndSetShape(wide, huge.ndim, huge.shape, huge.strides, huge.len);
    EXPECT_EQ(writeImageFile(tmp.dir(), "w", huge, 0, opts(ImageFormat::Bmp)), Error::FileTooBig);
    // None of the three refusals leaves a file behind.
    EXPECT_TRUE(tmp.files().empty());
}

TEST(ImageSize, TiffWidthAbove65535IsALongEntry) {
    TestImage img(1, 2, 70000);
    // Filling with i % 251 gives each position a value that exposes offset errors. The probed
    // pixel at row 1, column 69999 has index 70000 + 69999.
    for (std::size_t i = 0; i < img.values.size(); ++i) img.values[i] = static_cast<double>(i % 251);
    const Encoded e = encode(img.view, opts(ImageFormat::Tiff));
    ASSERT_EQ(e.error, Error::None);
    const std::uint32_t ifd = u32At(e.bytes, 4);
    // The first entry, at ifd + 2, is width tag 256, and its type follows.
    EXPECT_EQ(u16At(e.bytes, ifd + 2), 256u);
    EXPECT_EQ(u16At(e.bytes, ifd + 4), 4u);  // LONG
    EXPECT_EQ(u16At(e.bytes, ifd + 2 + 12 + 2), 3u);  // the length still fits a SHORT
    const test::DecodedImage d = test::decodeTiff(e.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, 70000u);
    EXPECT_EQ(d.at(69999, 1), (70000u + 69999u) % 251);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(ImageFiles, ReadBackByIndependentDecoders) {
    // Fixed levels so that every sample is known: 8 and 16 bits.
    TestImage img(3, 5, 7);
    // Each sample, (x · 37 + y · 11 + c · 71) mod 256, is a level below 256, so the decoders can
    // check it exactly.
    for (std::uint64_t c = 0; c < 3; ++c)
        for (std::uint64_t y = 0; y < 5; ++y)
            for (std::uint64_t x = 0; x < 7; ++x) img.view.at(c, y, x) = static_cast<double>((x * 37 + y * 11 + c * 71) % 256);
    TempDir tmp;
    for (std::optional<std::uint8_t> bits : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{16}}) {
        const std::uint32_t scale = bits ? 257 : 1;  // 16 bits: the same levels times 257
        ImageSaveOpts o = opts(ImageFormat::Bmp, ScaleStrategy::Fixed, bits);
        if (bits) {
            // Scales the values in place for the 16-bit pass, so that 255 × 257 = 65535 is the top
            // level; the 8-bit pass has already run on the unscaled values.
            for (double& v : img.values) v *= 257;
        }
        o.channels_per_file = 3;
        for (ImageFormat f : {ImageFormat::Ppm, ImageFormat::Bmp, ImageFormat::Tiff}) {
            o.image_format = f;
            // PPM without a depth takes fixed values as 0 to 1: give it levels.
            if (f == ImageFormat::Ppm) o.bits = bits ? bits : std::optional<std::uint8_t>{8};
            ASSERT_EQ(writeImageFile(tmp.dir(), "img", img.view, 0, o), Error::None);
            const std::string file = tmp.read(std::string("img") + std::string(imageFormatExtension(f)));
            const test::DecodedImage d = f == ImageFormat::Ppm   ? test::decodePpm(file)
                                         : f == ImageFormat::Bmp ? test::decodeBmp(file)
                                                                 : test::decodeTiff(file);
            ASSERT_EQ(d.error, "") << int(f);
            ASSERT_EQ(d.width, 7u);
            ASSERT_EQ(d.height, 5u);
            EXPECT_EQ(d.max, bits ? 65535u : 255u);
            for (std::uint32_t y = 0; y < 5; ++y)
                for (std::uint32_t x = 0; x < 7; ++x)
                    for (std::uint32_t c = 0; c < d.channels; ++c)
                        ASSERT_EQ(d.at(x, y, c), (x * 37 + y * 11 + c * 71) % 256 * scale) << int(f) << x << y << c;
            // Restores the pass's own depth after the PPM branch may have overridden it, so BMP
            // and TIFF see the intended bits.
            o.bits = bits;
        }
    }
    // Each format writes once per pass under the same base name, so the second pass replaced the
    // first.
    EXPECT_EQ(tmp.files(), (std::vector<std::string>{"img.bmp", "img.ppm", "img.tiff"}));
}

TEST(ImageFiles, NamesAreLimitedByTheBufferThenByTheFileSystem) {
    TempDir tmp;
    TestImage img(1, 1, 1);
    const ImageSaveOpts o = opts(ImageFormat::Fimg);
    // The name plus .fimg is 255 bytes; one more byte, 256, is refused by the file system.
    EXPECT_EQ(writeImageFile(tmp.dir(), std::string(250, 'a'), img.view, 0, o), Error::None);  // 255 bytes
    EXPECT_EQ(writeImageFile(tmp.dir(), std::string(251, 'b'), img.view, 0, o), Error::NameTooLong);
    // A 1019-byte name makes 1024 bytes with the extension and still reaches the file system. At
    // 1025 the name no longer fits the buffer, and the call fails with NoSpaceLeft.
    EXPECT_EQ(writeImageFile(tmp.dir(), std::string(1019, 'c'), img.view, 0, o), Error::NameTooLong);  // 1024
    EXPECT_EQ(writeImageFile(tmp.dir(), std::string(1020, 'd'), img.view, 0, o), Error::NoSpaceLeft);
    EXPECT_EQ(tmp.files(), std::vector<std::string>{std::string(250, 'a') + ".fimg"});
}

TEST(ImageFiles, AnExistingFileIsReplacedWhole) {
    TempDir tmp;
    TestImage big(1, 4, 4), small(1, 1, 1, {9});
    ASSERT_EQ(writeImageFile(tmp.dir(), "f", big.view, 0, opts(ImageFormat::Csv)), Error::None);
    ASSERT_EQ(writeImageFile(tmp.dir(), "f", small.view, 0, opts(ImageFormat::Csv)), Error::None);
    // Only the single cell of the small image remains, so none of the older 16-cell contents
    // survives past its end.
    EXPECT_EQ(tmp.read("f.csv"), "9\n");
}

TEST(ImageFiles, WritersOfOneNameNeverMixTheirBytes) {
    // Each thread writes its own constant image, many times, to one name:
    // whatever the file holds at the end is one writer's image whole.
    TempDir tmp;
    // Six threads write 20 times each to same.tiff. Image k holds 10 (k + 1), so a whole file has
    // every sample equal to one of 10 … 60.
    constexpr int kThreads = 6;
    std::vector<std::unique_ptr<TestImage>> images;
    for (int k = 0; k < kThreads; ++k) {
        images.push_back(std::make_unique<TestImage>(1, 64, 64, std::vector<double>(64 * 64, 10.0 * (k + 1))));
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 20; ++i) {
                if (writeImageFile(tmp.dir(), "same", images[k]->view, 0, opts(ImageFormat::Tiff)) != Error::None)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tmp.files(), std::vector<std::string>{"same.tiff"});  // no temporary file left
    const test::DecodedImage d = test::decodeTiff(tmp.read("same.tiff"));
    ASSERT_EQ(d.error, "");
    const std::uint32_t first = d.samples[0];
    // The first sample names the writer that won; any sample that differs from it would mean two
    // writers' bytes were mixed.
    EXPECT_TRUE(first % 10 == 0 && first >= 10 && first <= 10 * kThreads) << first;
    for (std::uint32_t s : d.samples) ASSERT_EQ(s, first);
}

TEST(ImageFiles, AFileNotCommittedLeavesNothing) {
    TempDir tmp;
    {
        // Creates and writes the file but never commits it; destruction at the end of the scope
        // must remove the partial file.
        ReplacingFile f;
        ASSERT_EQ(f.create(tmp.dir(), "half.csv"), Error::None);
        ASSERT_EQ(f.write(std::span<const char>("abc", 3)), Error::None);
    }
    EXPECT_TRUE(tmp.files().empty());
}

TEST(ImageFiles, TiffDirectoryEntryIsTwelveLittleEndianBytes) {
    CaptureSink sink;
    BufferedWriter w(sink);
    // The fields are given as count, value, tag, type. The bytes show tag 0x0100 first, then type
    // 0x0004, count 0x01020304 and value 0x0A0B0C0D, each little-endian.
    EXPECT_EQ(writeTiffIfdEntry({0x01020304, 0x0A0B0C0D, 0x0100, 0x0004}, w), Error::None);
    ASSERT_EQ(w.flush(), Error::None);
    EXPECT_EQ(sink.text, bytes({0x00, 0x01, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));
}

}  // namespace
}  // namespace mavok
