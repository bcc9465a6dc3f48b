/*
 * Checks the frame output path. convertImageMode either hands back the frame's own memory or
 * builds a converted copy in the arena. buildOutputFileName expands a pattern with camera, frame
 * and field keys into a bounded name buffer. saveFrame combines both to write one file per channel
 * group for each save option. The SaveFrame cases also fix the order of checks: with no directory
 * or no options the call succeeds and writes nothing, the pattern is checked only when a file
 * would be produced, and the bit depth of every option is checked before the first write.
 */
#include "output/frame_output.h"

#include <gtest/gtest.h>

#include "core/allocator.h"
#include "output/image_decoders.h"
#include "output/output_fixtures.h"

namespace mavok {
namespace {

using test::TempDir;
using test::TestImage;

// ---------------------------------------------------------------------------
// Image mode conversion
// ---------------------------------------------------------------------------

TEST(ConvertImageMode, FramesAlreadyInTheModesLayoutAreReturnedAsThemselves) {
    // Each case pairs a mode with a field count whose layout that mode already accepts, so no
    // conversion is needed.
    struct Case {
        ImageMode mode;
        std::uint64_t fields;
    };
    // PerField accepts any field count, shown here with 1, 2 and 5; OneChannel is paired only with
    // 1 field and ThreeChannels only with 3.
    for (const Case c : {Case{ImageMode::OneChannel, 1}, Case{ImageMode::ThreeChannels, 3},
                         Case{ImageMode::PerField, 1}, Case{ImageMode::PerField, 2}, Case{ImageMode::PerField, 5}}) {
        TestImage frame(c.fields, 2, 2);
        Arena arena;
        NdArray out;
        ASSERT_EQ(convertImageMode(arena, c.mode, frame.view, out), Error::None);
        EXPECT_EQ(out.data, frame.view.data);  // the frame's own memory
        EXPECT_EQ(out.shape, frame.view.shape);
        // A frame that is passed through must not allocate, so the arena stays empty.
        EXPECT_EQ(arena.used(), 0u);
    }
}

// Each of the first three pixels has a single non-zero field, so its output equals one weight
// exactly.
TEST(ConvertImageMode, MonoFromThreeFieldsIsTheExactLuma) {
    // Pixels: pure red, green, blue, and a mix whose fused evaluation would
    // round differently.
    TestImage frame(3, 1, 4, {1, 0, 0, 0.3,  //
                              0, 1, 0, 0.7,  //
                              0, 0, 1, 0.9});
    Arena arena;
    NdArray out;
    ASSERT_EQ(convertImageMode(arena, ImageMode::OneChannel, frame.view, out), Error::None);
    ASSERT_EQ(out.shape[0], 1u);
    EXPECT_EQ(out.at(0, 0, 0), 0.299);
    EXPECT_EQ(out.at(0, 0, 1), 0.587);
    EXPECT_EQ(out.at(0, 0, 2), 0.114);
    volatile double r = 0.3, g = 0.7, b = 0.9;  // kept apart from constant folding
    // The expected value rounds 0.299 r + 0.587 g first and then adds 0.114 b, a plain
    // left-to-right evaluation with every step rounded; the converter must match it bit for bit.
    const double rg = 0.299 * r + 0.587 * g;
    EXPECT_EQ(out.at(0, 0, 3), rg + 0.114 * b);
}

TEST(ConvertImageMode, RgbFromOneFieldRepeatsItAndOtherCountsAreRefused) {
    // TestImage takes fields, height and width, so this is one field of 2 rows and 1 column
    // holding 4 and 5.
    TestImage one(1, 2, 1, {4, 5});
    Arena arena;
    NdArray out;
    ASSERT_EQ(convertImageMode(arena, ImageMode::ThreeChannels, one.view, out), Error::None);
    ASSERT_EQ(out.shape[0], 3u);
    // Repeating one field into three channels needs new storage, so the result lives in the arena
    // and does not alias the input.
    EXPECT_NE(out.data, one.view.data);
    for (std::uint64_t c = 0; c < 3; ++c) {
        EXPECT_EQ(out.at(c, 0, 0), 4);
        EXPECT_EQ(out.at(c, 1, 0), 5);
    }
    // Two and four fields fit neither the single-channel nor the three-channel conversion; each
    // refusal must leave its fresh arena empty.
    for (ImageMode mode : {ImageMode::OneChannel, ImageMode::ThreeChannels}) {
        for (std::uint64_t fields : {2u, 4u}) {
            TestImage frame(fields, 1, 1);
            Arena a;
            EXPECT_EQ(convertImageMode(a, mode, frame.view, out), Error::UnsuppedImageModeFieldCount);
            EXPECT_EQ(a.used(), 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Output names
// ---------------------------------------------------------------------------

TEST(OutputFileName, PatternsExpandToTheListedNames) {
    struct Case {
        const char* pattern;
        std::uint64_t camera, frame, field;
        const char* name;
    };
    // Width specs may omit the d (":02"), are never cut when the number is wider (123), accept up
    // to 32 digits, may be empty after the colon, and the largest 64-bit field value prints in
    // full.
    const Case cases[] = {
        {"cam{camera}_frame{frame}_field{field}", 0, 12, 0, "cam0_frame12_field0"},
        {"cam{camera:03d}_f{frame}", 7, 12, 0, "cam007_f12"},
        {"{frame:02}", 0, 123, 0, "123"},  // never cut
        {"{frame:032d}", 0, 5, 0, "00000000000000000000000000000005"},
        {"img_{frame:}", 0, 9, 0, "img_9"},
        {"out", 3, 4, 5, "out"},
        {"{field:04}-{camera}", 1, 2, 18446744073709551615u, "18446744073709551615-1"},
    };
    for (const Case& c : cases) {
        FileName name;
        ASSERT_EQ(buildOutputFileName(c.pattern, c.camera, c.frame, c.field, name), Error::None) << c.pattern;
        EXPECT_EQ(name.view(), c.name);
    }
    // The refused patterns are width 0 with or without d, width 33 (one past the accepted 32), an
    // unknown key, an empty pattern, a path separator and an unmatched closing brace.
    for (const char* bad : {"{frame:0}", "{frame:0d}", "{frame:033d}", "{time}", "", "a/{frame}", "x}"}) {
        FileName name;
        EXPECT_EQ(buildOutputFileName(bad, 0, 0, 0, name), Error::InvalidOutputNameFormat) << bad;
    }
}

TEST(OutputFileName, NamesLongerThanTheBufferAreNoSpaceLeft) {
    FileName name;
    // 1020 literal bytes plus the four digits of 1234 make exactly 1024 bytes, the longest name
    // that fits; 12345 makes 1025 and fails.
    const std::string literal(1020, 'a');
    EXPECT_EQ(buildOutputFileName(literal + "{frame}", 0, 1234, 0, name), Error::None);  // 1024 bytes
    EXPECT_EQ(name.view().size(), 1024u);
    EXPECT_EQ(buildOutputFileName(literal + "{frame}", 0, 12345, 0, name), Error::NoSpaceLeft);
    // A pure literal of 1025 bytes fails the same way, and 1000 bytes plus a 32-digit zero-padded
    // frame need 1032.
    EXPECT_EQ(buildOutputFileName(std::string(1025, 'a'), 0, 0, 0, name), Error::NoSpaceLeft);
    EXPECT_EQ(buildOutputFileName(std::string(1000, 'a') + "{frame:032}", 0, 0, 0, name), Error::NoSpaceLeft);
}

// ---------------------------------------------------------------------------
// Saving a frame
// ---------------------------------------------------------------------------

ImageSaveOpts csvOpts() {
    // Default options with only the format switched to CSV; most save cases share them.
    ImageSaveOpts o;
    o.image_format = ImageFormat::Csv;
    return o;
}

TEST(SaveFrame, EachModeWritesItsFiles) {
    TempDir tmp;
    TestImage four(4, 1, 1, {1, 2, 3, 4});
    const ImageSaveOpts csv = csvOpts();
    // Raw: one file per field.
    ASSERT_EQ(saveFrame(tmp.dir(), 2, 5, four.view, imageModeChannelGroup(ImageMode::PerField), {&csv, 1},
                        kDefaultOutputNameFormat),
              Error::None);
    // The default pattern gives cam, frame and field numbers in that order. The CSV holds one line
    // per image row, so the 1 x 1 field three reads "4\n".
    EXPECT_EQ(tmp.files(), (std::vector<std::string>{"cam2_frame5_field0.csv", "cam2_frame5_field1.csv",
                                                     "cam2_frame5_field2.csv", "cam2_frame5_field3.csv"}));
    EXPECT_EQ(tmp.read("cam2_frame5_field3.csv"), "4\n");

    // RGB: one three-channel file.
    TempDir rgb_dir;
    TestImage rgb(3, 1, 1, {10, 20, 30});
    ImageSaveOpts bmp;
    bmp.image_format = ImageFormat::Bmp;
    ASSERT_EQ(saveFrame(rgb_dir.dir(), 0, 12, rgb.view, imageModeChannelGroup(ImageMode::ThreeChannels), {&bmp, 1},
                        kDefaultOutputNameFormat),
              Error::None);
    // A three-channel group writes a single file, named after its first field, index 0.
    ASSERT_EQ(rgb_dir.files(), std::vector<std::string>{"cam0_frame12_field0.bmp"});
    const test::DecodedImage d = test::decodeBmp(rgb_dir.read("cam0_frame12_field0.bmp"));
    ASSERT_EQ(d.error, "");
    // The decoder returns R G B order, so reading back 10, 20, 30 shows the channel order survived
    // the B G R storage.
    EXPECT_EQ(d.samples, (std::vector<std::uint32_t>{10, 20, 30}));

    // A list of options writes every format; channels-per-file of the
    // option decides in raw mode.
    TempDir list_dir;
    ImageSaveOpts pairs = csvOpts();
    pairs.channels_per_file = 2;
    const ImageSaveOpts list[2] = {csvOpts(), pairs};
    // Passing 0 as the channel group leaves grouping to each option. The first option writes one
    // field per file; the second writes pairs named after their first field, f0 and f2.
    ASSERT_EQ(saveFrame(list_dir.dir(), 0, 0, four.view, 0, list, "f{field}"), Error::None);
    EXPECT_EQ(list_dir.files(), (std::vector<std::string>{"f0.csv", "f1.csv", "f2.csv", "f3.csv"}));
    // Channels in one CSV cell are joined by a colon, so fields 2 and 3 give "3:4".
    EXPECT_EQ(list_dir.read("f2.csv"), "3:4\n");  // the second option rewrote f0 and f2
}

TEST(SaveFrame, NothingIsWrittenWithoutADirectoryOrOptionsWhateverThePattern) {
    TestImage img(1, 1, 1);
    const ImageSaveOpts csv = csvOpts();
    // With an empty OutputDir saveFrame succeeds before the malformed pattern is ever parsed.
    EXPECT_EQ(saveFrame(OutputDir{}, 0, 0, img.view, 1, {&csv, 1}, "bad/{pattern"), Error::None);
    TempDir tmp;
    // An empty option list also writes nothing and accepts the empty pattern.
    EXPECT_EQ(saveFrame(tmp.dir(), 0, 0, img.view, 1, {}, ""), Error::None);
    // An empty pattern is refused only when a file would be written.
    TestImage two(2, 1, 1);
    // A two-field frame with a channel group of 3 produces no file, so the empty pattern is never
    // checked.
    EXPECT_EQ(saveFrame(tmp.dir(), 0, 0, two.view, 3, {&csv, 1}, ""), Error::None);
    EXPECT_EQ(saveFrame(tmp.dir(), 0, 0, img.view, 1, {&csv, 1}, ""), Error::InvalidOutputNameFormat);
    EXPECT_EQ(saveFrame(tmp.dir(), 0, 0, img.view, 1, {&csv, 1}, "{frame:0}"), Error::InvalidOutputNameFormat);
    // None of the calls above, including the refused ones, left a file behind.
    EXPECT_TRUE(tmp.files().empty());
}

TEST(SaveFrame, AnInvalidDepthInAnyOptionFailsBeforeTheFirstFile) {
    TempDir tmp;
    TestImage img(1, 1, 1);
    ImageSaveOpts bad;
    bad.image_format = ImageFormat::Tiff;
    bad.bits = 0;  // the low byte of a caller's 256
    const ImageSaveOpts list[2] = {csvOpts(), bad};
    // The valid CSV option comes first, yet nothing is written: every option's depth is checked
    // before any file is opened.
    EXPECT_EQ(saveFrame(tmp.dir(), 0, 0, img.view, 1, list, "x"), Error::InvalidBits);
    EXPECT_TRUE(tmp.files().empty());
}

TEST(SaveFrame, ViewsSharingANameLeaveTheLastOneWhole) {
    // A pattern without {camera} or {frame}: every view writes the same file.
    TempDir tmp;
    // a is 2 x 2 and b is 1 x 1, so a longer file is followed by a shorter one under the same
    // name.
    TestImage a(1, 2, 2, {1, 1, 1, 1}), b(1, 1, 1, {2});
    const ImageSaveOpts csv = csvOpts();
    ASSERT_EQ(saveFrame(tmp.dir(), 0, 0, a.view, 1, {&csv, 1}, "same"), Error::None);
    ASSERT_EQ(saveFrame(tmp.dir(), 1, 0, b.view, 1, {&csv, 1}, "same"), Error::None);
    EXPECT_EQ(tmp.files(), std::vector<std::string>{"same.csv"});
    // The second write replaces the whole file instead of overwriting only its first bytes, so
    // nothing of the 2 x 2 image remains.
    EXPECT_EQ(tmp.read("same.csv"), "2\n");
}

}  // namespace
}  // namespace mavok
