/*
 * Turns a caller's RenderOptionsInput into RenderOptions. Each enumeration is range-checked and
 * narrowed by narrowEnum. A zero count or size becomes its default through orDefault, and a zero
 * override becomes an empty optional through optionalOverride. The single image-save record is
 * allocated from r. The result is assembled in a local and copied to out only once every check has
 * passed, so a failure leaves out as it was.
 */
#include "api/convert_options.h"

#include <cstring>
#include <new>

#include "core/allocator.h"

namespace mavok {
namespace {

// Static storage, so the span handed out by fullStatsFormats and stored in every RenderOptions
// stays valid for the whole program. The Csv entry carries no bit depth.
constexpr ImageSaveOpts kFullStatsFormats[2] = {
    {.scale_strategy = ScaleStrategy::DataRange, .image_format = ImageFormat::Bmp, .bits = std::uint8_t{8}},
    {.scale_strategy = ScaleStrategy::Fixed, .image_format = ImageFormat::Csv, .bits = std::nullopt},
};

// An enumeration field in [0, max], narrowed; else the field's error.
template <class E>
Error narrowEnum(std::int32_t v, std::int32_t max, Error e, E& out) noexcept {
    // For example, max 2 accepts 0, 1 and 2. Both -1 and 3 return e and leave out untouched.
    if (v < 0 || v > max) return e;
    out = static_cast<E>(v);
    return Error::None;
}

// Zero means unset, so a caller can never ask for 0. For example, orDefault(0, 256) gives 256 and
// orDefault(16, 256) gives 16.
constexpr std::uint16_t orDefault(std::uint16_t v, std::uint16_t def) noexcept { return v == 0 ? def : v; }

// Any non-zero value is kept exactly as given. No range check happens here.
constexpr std::optional<std::uint16_t> optionalOverride(std::uint16_t v) noexcept {
    if (v == 0) return std::nullopt;
    return v;
}

}  // namespace

std::span<const ImageSaveOpts> fullStatsFormats() noexcept { return kFullStatsFormats; }

Error convertRenderOptions(std::pmr::memory_resource& r, const RenderOptionsInput* in_ptr,
                           RenderOptions& out) noexcept {
    if (in_ptr == nullptr) return Error::NullPointer;
    const RenderOptionsInput& in = *in_ptr;
    // Filled locally and assigned to out only at the end, so every early return leaves out
    // unchanged.
    RenderOptions o;
    // The order of these checks fixes which error is reported: the first field out of range wins.
    MAVOK_TRY(narrowEnum(in.render_mode, 1, Error::InvalidRenderMode, o.render_mode));
    MAVOK_TRY(narrowEnum(in.geometry_scheduling_mode, 2, Error::InvalidGeometrySchedulingMode,
                         o.geometry_scheduling_mode));
    MAVOK_TRY(narrowEnum(in.save_strategy, 3, Error::InvalidSaveStrategy, o.save_strategy));
    MAVOK_TRY(narrowEnum(in.image_mode, 2, Error::InvalidImageMode, o.image_mode));
    MAVOK_TRY(narrowEnum(in.hull_mode, 2, Error::InvalidHullMode, o.hull_mode));
    MAVOK_TRY(narrowEnum(in.newton_seed_mode, 1, Error::InvalidNewtonSeedMode, o.newton_seed_mode));
    MAVOK_TRY(narrowEnum(in.newton_seed_reuse, 1, Error::InvalidNewtonSeedReuse, o.newton_seed_reuse));
    MAVOK_TRY(narrowEnum(in.validate_input_mode, 2, Error::InvalidValidateInputMode, o.validate_input_mode));
    MAVOK_TRY(narrowEnum(in.report_mode, 2, Error::InvalidReportMode, o.report_mode));
    MAVOK_TRY(narrowEnum(in.buffer_mode, 2, Error::InvalidBufferMode, o.buffer_mode));

    // The min and max pairs are defaulted independently. Whether a min exceeds its max is not
    // checked here.
    o.total_threads = orDefault(in.total_threads, 1);
    o.frame_batch_size = orDefault(in.frame_batch_size, 1);
    o.geom_jobs_in_flight = orDefault(in.geom_jobs_in_flight, 1);
    o.geom_workers_per_job = orDefault(in.geom_workers_per_job, 1);
    o.raster_workers_per_job = orDefault(in.raster_workers_per_job, 1);
    o.tile_size_min = orDefault(in.tile_size_min, 1);
    o.tile_size_max = orDefault(in.tile_size_max, 256);
    o.global_subpx_tile_size_min = orDefault(in.global_subpx_tile_size_min, 64);
    o.global_subpx_tile_size_max = orDefault(in.global_subpx_tile_size_max, 1024);
    o.global_subpx_stripe_size_min = orDefault(in.global_subpx_stripe_size_min, 256);
    o.global_subpx_stripe_size_max = orDefault(in.global_subpx_stripe_size_max, 4096);
    // The same zero-means-default rule, with 3 buffers.
    o.save_frame_buff_count = in.save_frame_buff_count == 0 ? 3 : in.save_frame_buff_count;
    o.tile_size_override = optionalOverride(in.tile_size_override);
    o.global_subpx_tile_size_override = optionalOverride(in.global_subpx_tile_size_override);
    o.global_subpx_stripe_size_override = optionalOverride(in.global_subpx_stripe_size_override);

    o.background_value = in.background_value;
    o.async_save = in.async_save != 0;

    // Allocated before the image checks. Each failing check below must free it before returning,
    // because nothing else owns it yet.
    ImageSaveOpts* save = allocArray<ImageSaveOpts>(r, 1);
    if (save == nullptr) return Error::OutOfMemory;
    ImageSaveOpts s;
    if (const Error e = narrowEnum(in.image_format, 4, Error::InvalidImageFormat, s.image_format); failed(e)) {
        freeArray(r, save, 1);
        return e;
    }
    // Left empty when zero. Otherwise only the low byte is kept, so 16 stays 16.
    if (in.image_bits != 0) s.bits = static_cast<std::uint8_t>(in.image_bits & 0xff);
    if (const Error e = narrowEnum(in.image_scale_strategy, 3, Error::InvalidScaleStrategy, s.scale_strategy);
        failed(e)) {
        freeArray(r, save, 1);
        return e;
    }
    // The bounds are copied only for the two strategies that use them. Other strategies keep the
    // record's default bounds.
    if (s.scale_strategy == ScaleStrategy::GivenBounds || s.scale_strategy == ScaleStrategy::DataToBounds) {
        s.scale_min = in.image_scale_min;
        s.scale_max = in.image_scale_max;
    }
    s.channels_per_file = 1;
    ::new (save) ImageSaveOpts(s);
    // A span of one record that lives in r, not in the options.
    o.image_save_opts = {save, 1};

    // The caller's string is viewed, not copied, so it must be zero-terminated and outlive the
    // options. The pattern is not checked here.
    if (in.output_name_format != nullptr)
        o.output_name_format = {in.output_name_format, std::strlen(in.output_name_format)};
    else
        o.output_name_format = kDefaultOutputNameFormat;

    // Any non-zero byte becomes true.
    for (std::size_t i = 0; i < kDiagFlagCount; ++i) o.diag_flags[i] = in.diag_flags[i] != 0;
    o.full_stats_formats = kFullStatsFormats;
    o.raster_halo_px_override = std::nullopt;
    // The only write to out.
    out = o;
    return Error::None;
}

}  // namespace mavok
