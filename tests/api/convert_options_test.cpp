/*
 * These tests cover convertRenderOptions, which turns the C-level RenderOptionsInput into a
 * RenderOptions and draws any storage it needs from the memory resource it is given. The first
 * test feeds an all-zero input and pins every default that zero selects. The second test checks
 * the order of the checks. Each invalid enumeration must win over every later one, a failed
 * allocation must fall between the enumeration checks and the image-format check, and no failure
 * may leave memory allocated. The last test sets fields to non-default values and checks how each
 * one is carried over, including the bit-depth and scale-bound rules of the save entry.
 */
#include "api/convert_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/fixtures.h"
#include "core/allocator.h"

namespace mavok {
namespace {

// Zero picks the first enumerator of every mode field. For counts and sizes, zero is replaced by a
// default, so the defaults can be pinned here in one place.
TEST(OptionsConversion, AllZeroGivesTheDefaults) {
    Arena arena;
    const RenderOptionsInput in = test::zeroOptions();
    RenderOptions o;
    // ASSERT rather than EXPECT, because every following check reads o and would be meaningless
    // after a failed conversion.
    ASSERT_EQ(convertRenderOptions(arena, &in, o), Error::None);
    EXPECT_EQ(o.render_mode, RenderMode::PerFrame);
    EXPECT_EQ(o.geometry_scheduling_mode, GeometrySchedulingMode::ViewsInFlight);
    EXPECT_EQ(o.save_strategy, SaveStrategy::Files);
    EXPECT_EQ(o.image_mode, ImageMode::OneChannel);
    EXPECT_EQ(o.hull_mode, HullMode::Nodes);
    EXPECT_EQ(o.validate_input_mode, ValidateInputMode::Off);
    EXPECT_EQ(o.report_mode, ReportMode::None);
    EXPECT_EQ(o.buffer_mode, BufferMode::TileLocal);
    // Each of the five thread and job counts is zero in the input and comes out as 1, so a zeroed
    // struct still gives one worker everywhere.
    for (std::uint16_t count : {o.total_threads, o.frame_batch_size, o.geom_jobs_in_flight,
                                o.geom_workers_per_job, o.raster_workers_per_job})
        EXPECT_EQ(count, 1);
    EXPECT_EQ(o.tile_size_min, 1);
    EXPECT_EQ(o.tile_size_max, 256);
    EXPECT_EQ(o.global_subpx_tile_size_min, 64);
    EXPECT_EQ(o.global_subpx_tile_size_max, 1024);
    EXPECT_EQ(o.global_subpx_stripe_size_min, 256);
    EXPECT_EQ(o.global_subpx_stripe_size_max, 4096);
    EXPECT_FALSE(o.tile_size_override);
    EXPECT_FALSE(o.global_subpx_tile_size_override);
    EXPECT_FALSE(o.global_subpx_stripe_size_override);
    EXPECT_FALSE(o.raster_halo_px_override);
    // A zero frame-buffer count becomes 3. Zero is never passed through.
    EXPECT_EQ(o.save_frame_buff_count, 3u);
    EXPECT_FALSE(o.async_save);
    EXPECT_EQ(o.background_value, 0.0);
    // Exactly one save entry is built from the single image_format, image_bits and scale fields of
    // the input.
    ASSERT_EQ(o.image_save_opts.size(), 1u);
    const ImageSaveOpts& s = o.image_save_opts[0];
    EXPECT_EQ(s.image_format, ImageFormat::Csv);
    EXPECT_EQ(s.scale_strategy, ScaleStrategy::Fixed);
    // A zero image_bits leaves the depth unset. ValuesAreTakenOver shows that 0x100 gives a depth
    // that is set to 0, so "unset" and "zero" stay distinct.
    EXPECT_FALSE(s.bits);
    EXPECT_EQ(s.channels_per_file, 1u);
    EXPECT_EQ(o.output_name_format, "cam{camera}_frame{frame}_field{field}");
    // The length is checked as well: the 37 characters of the pattern with nothing appended, which
    // also shows that the size counts no terminator.
    EXPECT_EQ(o.output_name_format.size(), 37u);
    for (bool f : o.diag_flags) EXPECT_FALSE(f);
    // The full-statistics formats are fixed and are not taken from the input: an 8-bit BMP scaled
    // to the data range, then a CSV with fixed scaling and no depth.
    ASSERT_EQ(o.full_stats_formats.size(), 2u);
    EXPECT_EQ(o.full_stats_formats[0].image_format, ImageFormat::Bmp);
    EXPECT_EQ(o.full_stats_formats[0].scale_strategy, ScaleStrategy::DataRange);
    EXPECT_EQ(o.full_stats_formats[0].bits, std::uint8_t{8});
    EXPECT_EQ(o.full_stats_formats[1].image_format, ImageFormat::Csv);
    EXPECT_EQ(o.full_stats_formats[1].scale_strategy, ScaleStrategy::Fixed);
    EXPECT_FALSE(o.full_stats_formats[1].bits);
}

// Establishes the order in which the converter runs its checks, and that a failure at any point
// releases everything allocated before it.
TEST(OptionsConversion, ChecksRunInOrder) {
    using Set = std::function<void(RenderOptionsInput&)>;
    struct Fault {
        Set apply;
        Error expected;
    };
    // The table lists the faults in the order the converter checks them. Reordering the entries
    // changes which error each row expects.
    const std::vector<Fault> faults = {
        // One past each field's last named value, or below its first.
        {[](auto& o) { o.render_mode = MAVOK_RENDER_ALL_VIEWS + 1; }, Error::InvalidRenderMode},
        {[](auto& o) { o.geometry_scheduling_mode = MAVOK_GEOM_AUTOMATIC + 1; }, Error::InvalidGeometrySchedulingMode},
        {[](auto& o) { o.save_strategy = MAVOK_SAVE_NONE + 1; }, Error::InvalidSaveStrategy},
        {[](auto& o) { o.image_mode = -1; }, Error::InvalidImageMode},
        {[](auto& o) { o.hull_mode = MAVOK_HULL_MODE_HULL_CONVEX + 1; }, Error::InvalidHullMode},
        {[](auto& o) { o.newton_seed_mode = MAVOK_NEWTON_SEED_OUTLINE + 1; }, Error::InvalidNewtonSeedMode},
        {[](auto& o) { o.newton_seed_reuse = MAVOK_NEWTON_SEED_REUSE_BEST_HIT + 1; }, Error::InvalidNewtonSeedReuse},
        {[](auto& o) { o.validate_input_mode = MAVOK_VALIDATE_RENDER_AND_DATA + 1; }, Error::InvalidValidateInputMode},
        {[](auto& o) { o.report_mode = -1; }, Error::InvalidReportMode},
        {[](auto& o) { o.buffer_mode = MAVOK_BUFFER_GLOBAL_SUBPX_STRIPE + 1; }, Error::InvalidBufferMode},
        {[](auto& o) { o.image_format = MAVOK_FORMAT_TIFF + 1; }, Error::InvalidImageFormat},
        {[](auto& o) { o.image_scale_strategy = MAVOK_SCALE_DATA_TO_BOUNDS + 1; }, Error::InvalidScaleStrategy},
    };
    // Round k breaks fields k through the end, so field k is the first bad one in check order. For
    // example, k = 2 leaves render and geometry modes valid and must report InvalidSaveStrategy
    // even though seven later fields are also bad.
    for (std::size_t k = 0; k < faults.size(); ++k) {
        RenderOptionsInput in = test::zeroOptions();
        for (std::size_t j = k; j < faults.size(); ++j) faults[j].apply(in);
        // A fresh counting resource per round, so live_blocks reflects only this conversion.
        test::CountingResource r;
        RenderOptions o;
        EXPECT_EQ(convertRenderOptions(r, &in, o), faults[k].expected) << k;
        // A zero block count means whatever was allocated before the failing check was handed back
        // to the resource.
        EXPECT_EQ(r.live_blocks, 0) << "a failed conversion keeps nothing";
    }
    // The save options are allocated between the enumerations and the image
    // format: a failed allocation comes after the former, before the latter.
    test::CountingResource failing;
    // With fail set, every allocation throws bad_alloc, and the converter must report that as
    // OutOfMemory instead of letting the exception escape.
    failing.fail = true;
    RenderOptions o;
    RenderOptionsInput in = test::zeroOptions();
    // The image format is left at 9. OutOfMemory is still expected, which shows the allocation
    // fails before the format is looked at.
    in.image_format = 9;
    EXPECT_EQ(convertRenderOptions(failing, &in, o), Error::OutOfMemory);
    // Breaking an earlier enumeration makes that check fail first, so the failing allocation is
    // never reached and InvalidBufferMode is reported.
    in.buffer_mode = 9;
    EXPECT_EQ(convertRenderOptions(failing, &in, o), Error::InvalidBufferMode);
    // A null input is reported as NullPointer before any check or allocation, even with the
    // failing resource.
    EXPECT_EQ(convertRenderOptions(failing, nullptr, o), Error::NullPointer);
}

// Sets many fields away from zero at once and checks that each is taken over, mapped to its
// enumerator, or reduced as the converter's rules say.
TEST(OptionsConversion, ValuesAreTakenOver) {
    Arena arena;
    RenderOptionsInput in = test::zeroOptions();
    in.render_mode = MAVOK_RENDER_ALL_VIEWS;
    in.report_mode = MAVOK_REPORT_FULL;
    in.total_threads = 8;
    in.tile_size_min = 300;  // the maximum stays at its default: validation refuses the pair
    in.tile_size_override = 40;
    in.global_subpx_stripe_size_override = 512;
    in.save_frame_buff_count = 5;
    in.background_value = 0.25;
    // Any non-zero value turns async saving on; 2 becomes true.
    in.async_save = 2;
    in.image_format = MAVOK_FORMAT_TIFF;
    // Only the low byte of a non-zero image_bits is the depth: 0x10C keeps 0x0C, which is 12, as
    // the check on s.bits confirms.
    in.image_bits = 0x10C;
    in.image_scale_strategy = MAVOK_SCALE_DATA_RANGE;
    in.image_scale_min = 5;
    in.image_scale_max = 7;
    in.diag_flags[0] = 1;
    // A flag byte counts as set when it is non-zero, whatever its value; 0x80 reads as true.
    in.diag_flags[12] = 0x80;
    in.output_name_format = "img_{frame:04d}";
    // The padding bytes are filled with ones to show that the conversion succeeds and reads no
    // meaning from them.
    std::memset(in._unused0, 0xff, sizeof in._unused0);
    RenderOptions o;
    ASSERT_EQ(convertRenderOptions(arena, &in, o), Error::None);
    EXPECT_EQ(o.render_mode, RenderMode::AllViews);
    EXPECT_EQ(o.report_mode, ReportMode::Full);
    EXPECT_EQ(o.total_threads, 8);
    EXPECT_EQ(o.tile_size_min, 300);
    EXPECT_EQ(o.tile_size_max, 256);
    EXPECT_EQ(o.tile_size_override, std::uint16_t{40});
    // The stripe override of 512 is returned by the accessor. The tile accessor, with no tile
    // override, gives 64, the default value of its minimum.
    EXPECT_EQ(o.globalSubpxStripeSize(), 512);
    EXPECT_EQ(o.globalSubpxTileSize(), 64);
    EXPECT_EQ(o.save_frame_buff_count, 5u);
    EXPECT_EQ(o.background_value, 0.25);
    EXPECT_TRUE(o.async_save);
    const ImageSaveOpts& s = o.image_save_opts[0];
    EXPECT_EQ(s.image_format, ImageFormat::Tiff);
    EXPECT_EQ(s.bits, std::uint8_t{12});
    EXPECT_EQ(s.scale_strategy, ScaleStrategy::DataRange);
    EXPECT_EQ(s.scale_min, 0.0);  // strategy 1 has no bounds
    EXPECT_EQ(s.scale_max, 0.0);
    EXPECT_TRUE(o.diag_flags[0]);
    EXPECT_FALSE(o.diag_flags[1]);
    EXPECT_TRUE(o.diag_flags[12]);
    EXPECT_FALSE(o.diag_flags[13]);
    EXPECT_EQ(o.output_name_format, "img_{frame:04d}");
    // The name pattern is not copied: the result points into the caller's string, so that string
    // must outlive o.
    EXPECT_EQ(o.output_name_format.data(), in.output_name_format);

    // Switching to given bounds on the same input makes the converter keep scale_min and
    // scale_max. Reusing o and the arena shows that a second conversion overwrites the first.
    in.image_scale_strategy = MAVOK_SCALE_GIVEN_BOUNDS;
    in.image_bits = 0x100;  // non-zero, low byte 0: a set depth of 0
    ASSERT_EQ(convertRenderOptions(arena, &in, o), Error::None);
    EXPECT_EQ(o.image_save_opts[0].scale_min, 5.0);
    EXPECT_EQ(o.image_save_opts[0].scale_max, 7.0);
    EXPECT_EQ(o.image_save_opts[0].bits, std::uint8_t{0});
}

}  // namespace
}  // namespace mavok
