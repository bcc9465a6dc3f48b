/*
 * Builds the run summary as one string, then writes it to standard output with a single write and
 * flush. formatRunSummary turns the nanosecond inputs into milliseconds and derives the per-view
 * average and the pixel throughput. appendLabel pads each label to 24 columns. printRunSummary
 * turns an allocation failure or a failed write into an Error.
 */
#include "run/run_summary.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace mavok {
namespace {

constexpr std::string_view kEqualsRule =
    "================================================================================";

void appendFixed3(std::string& out, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
}

void appendUnsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "Label" padded to 24 columns, then "= ".
void appendLabel(std::string& out, std::string_view label) {
    out += label;
    out.append(label.size() < 24 ? 24 - label.size() : 0, ' ');
    out += "= ";
}

void appendTimeLine(std::string& out, std::string_view label, double value, std::string_view unit) {
    appendLabel(out, label);
    appendFixed3(out, value);
    out += unit;
}

}  // namespace

std::string formatRunSummary(const RunSummaryInputs& in) {
    static constexpr std::string_view kModeNames[3] = {"tile_local", "global_subpx_full", "global_subpx_stripe"};
    // A buffer mode past 2 falls back to tile_local, so the index into kModeNames stays within its
    // three names.
    const std::uint8_t mode = in.buffer_mode <= 2 ? in.buffer_mode : 0;

    const double setup_ms = in.setup_ns / 1e6;
    const double dispatch_ms = in.dispatch_ns / 1e6;
    const double total_ms = in.total_ns / 1e6;
    const std::uint64_t views = in.n_frames * in.n_cameras;
    // Views count every camera of every frame: 3 frames with 2 cameras give 6 views, so a 120 ms
    // total averages 20 ms. With no views the average is 0.
    const double avg_frame_ms = views != 0 ? total_ms / static_cast<double>(views) : 0.0;
    const double total_s = total_ms / 1000;
    // Megapixels per second over all frames: 2,000,000 pixels per frame, 10 frames and 4 s give
    // 2e7 / 4e6 = 5 MPx/s. A zero or negative total time prints 0.
    const double throughput =
        total_s > 0 ? static_cast<double>(in.pixels_per_frame) * static_cast<double>(in.n_frames) / (total_s * 1e6)
                    : 0.0;

    std::string out;
    out += kEqualsRule;
    out += "\nMAVOK RASTER RENDER SUMMARY\n";
    out += kEqualsRule;
    out += '\n';
    appendLabel(out, "Buffer Mode");
    out += kModeNames[mode];
    out += '\n';
    if (mode != 0) {
        // The tile side the views use: whole pixels of camera 0, in sub-pixels.
        std::uint64_t tile = in.global_tile_subpx;
        // Rounds the tile down to a multiple of the sub-sampling, e.g. 37 at sub-sampling 4
        // becomes 36. A zero sub-sampling leaves the tile as set.
        if (in.first_sub_sample != 0) tile = tile / in.first_sub_sample * in.first_sub_sample;
        appendLabel(out, "Global Raster Tile");
        appendUnsigned(out, tile);
        out += " subpx\n";
    }
    if (mode == 2) {
        appendLabel(out, "Global Stripe Height");
        appendUnsigned(out, in.stripe_height_subpx);
        out += " subpx\n";
    }
    appendTimeLine(out, "Setup Time", setup_ms, " ms\n");
    appendTimeLine(out, "Dispatch Time", dispatch_ms, " ms\n");
    appendTimeLine(out, "Total Render Time", total_ms, " ms\n");
    appendTimeLine(out, "Avg. Frame Time", avg_frame_ms, " ms\n");
    appendTimeLine(out, "Avg. Frame Throughput", throughput, " MPx/s\n");
    out += kEqualsRule;
    out += '\n';
    return out;
}

Error printRunSummary(const RunSummaryInputs& in) noexcept {
    std::string text;
    try {
        text = formatRunSummary(in);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // Cleared so that a failed write or flush that leaves errno unset is reported as EIO rather
    // than a stale value.
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    return ok ? Error::None : errorFromErrno(errno != 0 ? errno : EIO);
}

}  // namespace mavok
