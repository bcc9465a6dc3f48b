/*
 * Checks resolveGlobalSubpxBuffer, which turns a padded buffer of sub-pixel samples covering a
 * stripe of frame rows into frame pixels. It weights the samples with the record's PSF kernel and
 * averages the s by s samples of each pixel. A brute-force reference recomputes every pixel,
 * reading the background wherever the kernel leaves the buffer. Further tests pin the worker count
 * it reports and how its splitter passes run and fail. They also pin its refusal of a kernel too
 * large to count in 64 bits and the layout allocSubpxBuffer gives a buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory_resource>
#include <new>
#include <random>
#include <vector>

#include "core/allocator.h"
#include "optics/resolve_fixtures.h"
#include "optics/resolve_global.h"

namespace mavok {
namespace {

using test::OwnedRecord;

struct Frame {
    std::vector<double> data;
    NdArray view;
    // Contiguous channel, row, column layout with strides h*w, w, 1; the fourth shape and stride
    // slots are zero because ndim is 3.
    Frame(std::uint64_t c, std::uint64_t h, std::uint64_t w, double fill) : data(c * h * w, fill) {
        view.data = data.data();
        view.len = data.size();
        view.ndim = 3;
        view.shape = {c, h, w, 0};
        view.strides = {h * w, w, 1, 0};
    }
    double at(std::uint64_t c, std::uint64_t r, std::uint64_t k) const { return view.at(c, r, k); }
};

// Every output pixel computed straight from the definition, reading the
// background outside the buffer.
double reference(const SubpxBuffer& b, const CameraRunRecord& rec, const std::vector<double>& kernel, double bg,
                 std::uint64_t c, std::int64_t R, std::int64_t k) {
    const std::int64_t s = rec.sub_sample, rx = rec.psf_radius_x_subpx, ry = rec.psf_radius_y_subpx;
    // Maps absolute sub-pixel coordinates to buffer ones by subtracting the origin, which sits at
    // minus the halo; anything outside the padded buffer reads bg.
    const auto sample = [&](std::int64_t y, std::int64_t x) {
        const std::int64_t by = y - b.origin_y, bx = x - b.origin_x;
        if (by < 0 || by >= std::int64_t(b.padded_rows) || bx < 0 || bx >= std::int64_t(b.padded_width)) return bg;
        return b.data[c * b.plane_stride + by * b.padded_width + bx];
    };
    double sum = 0;
    // Pixel (R, k) averages its s*s sub-samples, each the full kernel centred on sub-pixel (s*R +
    // a, s*k + bb); with s = 2 and radii 1, pixel row R = 3 reads sub-pixel rows 5 to 8.
    for (std::int64_t a = 0; a < s; ++a) {
        for (std::int64_t bb = 0; bb < s; ++bb) {
            for (std::int64_t i = 0; i <= 2 * ry; ++i) {
                for (std::int64_t j = 0; j <= 2 * rx; ++j) {
                    sum += kernel[i * (2 * rx + 1) + j] * sample(s * R + a - ry + i, s * k + bb - rx + j);
                }
            }
        }
    }
    return sum / double(s * s);
}

struct Stripe {
    // Half-open: from row_begin up to, but not including, row_end.
    std::uint64_t row_begin, row_end;  // pixel rows
};

// Full buffers, stripes and a buffer whose halo is narrower than the kernel:
// the resolve equals the reference and leaves other rows alone.
TEST(ResolveGlobal, MatchesDirectReference) {
    constexpr std::uint32_t W = 13, H = 7;
    constexpr double kBg = 0.375;
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> value(-1.0, 2.0);
    for (const auto& [name, psf] : test::resolvePsfs()) {
        for (std::uint32_t s : {1u, 2u, 3u, 4u}) {
            OwnedRecord owned(psf, s, W, H);
            const CameraRunRecord& rec = owned.rec;
            const std::vector<double> kernel = test::fullKernel(rec);
            const std::uint64_t halo = rec.psf_halo_subpx;
            // A full frame, a middle stripe and the single last row.
            for (const Stripe stripe : {Stripe{0, H}, Stripe{2, 5}, Stripe{6, 7}}) {
                for (bool narrow_halo : {false, true}) {
                    for (std::uint16_t workers : {1, 3}) {
                        // With h = 0 the buffer has no halo, so the kernel reaches past it and the
                        // resolve must read the background there, as the reference does.
                        const std::uint64_t h = narrow_halo ? 0 : halo;
                        const auto rows_subpx = static_cast<std::uint32_t>((stripe.row_end - stripe.row_begin) * s);
                        SubpxBuffer b;
                        ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 2, W * s, rows_subpx, h, h, kBg, b), Error::None);
                        // Buffer row 0 lies h sub-pixel rows above the stripe; for stripe {2, 5}
                        // at s = 3 with h = 2, it is sub-pixel row 4.
                        b.origin_y = static_cast<std::int32_t>(stripe.row_begin * s) - static_cast<std::int32_t>(h);
                        // Random values fill the halo too, so a resolve that ignored the halo
                        // would differ from the reference.
                        for (std::uint64_t i = 0; i < b.len; ++i) b.data[i] = value(rng);

                        // -99 marks pixels outside the stripe, which the resolve must not touch.
                        Frame f(2, H, W, -99.0);
                        const ResolveResult r = resolveGlobalSubpxBuffer(generalAllocator(), serialRowSplitter(), b,
                                                                         rec, kBg, f.view, stripe.row_begin,
                                                                         stripe.row_end, workers);
                        ASSERT_EQ(r.error, Error::None);
                        // Workers are capped at the stripe's row count: 3 requested over the
                        // single-row stripe {6, 7} gives 1.
                        EXPECT_EQ(r.workers, std::min<std::uint64_t>(workers, stripe.row_end - stripe.row_begin));
                        for (std::uint64_t c = 0; c < 2; ++c) {
                            for (std::uint64_t R = 0; R < H; ++R) {
                                for (std::uint64_t k = 0; k < W; ++k) {
                                    if (R < stripe.row_begin || R >= stripe.row_end) {
                                        ASSERT_EQ(f.at(c, R, k), -99.0);
                                        continue;
                                    }
                                    ASSERT_NEAR(f.at(c, R, k), reference(b, rec, kernel, kBg, c, R, k), 1e-12)
                                        << name << " s=" << s << " rows " << stripe.row_begin << ".."
                                        << stripe.row_end << " halo " << h << " at " << c << "," << R << "," << k;
                                }
                            }
                        }
                        freeSubpxBuffer(generalAllocator(), b);
                    }
                }
            }
        }
    }
}

// A step edge under a gaussian of sigma 1 and radius 1 at one sample per pixel.
TEST(ResolveGlobal, StepEdgeUnderGaussian) {
    for (std::uint8_t separable : {0, 1}) {
        PsfParams psf{};
        psf.kind = PsfType::Gaussian;
        psf.gauss = {1.0, 1.0, separable};
        OwnedRecord owned(psf, 1, 8, 4);
        SubpxBuffer b;
        // One plane of 8 by 4 sub-pixels with a halo of 1, so origin_x is -1 and buffer column 5
        // is pixel 4: the ones start at pixel 4.
        ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 1, 8, 4, 1, 1, 0.0, b), Error::None);
        for (std::uint64_t y = 0; y < b.padded_rows; ++y) {
            for (std::uint64_t x = 0; x < b.padded_width; ++x) b.data[y * b.padded_width + x] = x >= 5 ? 1.0 : 0.0;
        }
        Frame f(1, 4, 8, -1.0);
        ASSERT_EQ(resolveGlobalSubpxBuffer(generalAllocator(), serialRowSplitter(), b, owned.rec, 0.0, f.view, 0, 4, 2)
                      .error,
                  Error::None);
        for (std::uint64_t R = 0; R < 4; ++R) {  // the edge lies between pixels 3 and 4
            EXPECT_NEAR(f.at(0, R, 2), 0.0, 1e-15);
            // The taps e^-0.5, 1, e^-0.5 normalise to about 0.27407, 0.45186, 0.27407. Pixel 3 has
            // only its right tap on the step; pixel 4 has its centre and right taps, 0.45186 +
            // 0.27407. Separable and 2-D modes must agree.
            EXPECT_NEAR(f.at(0, R, 3), 0.274068619061197, 1e-14) << int(separable);
            EXPECT_NEAR(f.at(0, R, 4), 0.725931380938803, 1e-14) << int(separable);
            EXPECT_NEAR(f.at(0, R, 5), 1.0, 1e-15);
        }
        freeSubpxBuffer(generalAllocator(), b);
    }
}

struct SplitLog {
    std::vector<std::uint64_t> parties;
    Error fail_with = Error::None;
};

// Records how many parties each pass asks for, then either returns the forced error without
// running the body or hands the pass to the serial splitter.
Error loggingSplit(void* ctx, std::uint64_t parties, void* body_ctx, RowRangeBody body, std::uint64_t length) {
    auto& log = *static_cast<SplitLog*>(ctx);
    log.parties.push_back(parties);
    if (failed(log.fail_with)) return log.fail_with;
    return serialRowSplitter().run(nullptr, parties, body_ctx, body, length);
}

TEST(ResolveGlobal, WorkerCountsAndSplitterErrors) {
    PsfParams box{};
    box.kind = PsfType::PixelBox;
    OwnedRecord owned(box, 2, 4, 6);
    SubpxBuffer b;
    // 8 by 12 sub-pixels, no halo, filled with 1.0: exactly the 4 by 6 frame at s = 2, so a box
    // average gives 1.
    ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 1, 8, 12, 0, 0, 1.0, b), Error::None);
    Frame f(1, 6, 4, -1.0);
    SplitLog log;
    const RowSplitter split{&log, &loggingSplit};

    // An empty stripe: no workers, the splitter is never called and the frame keeps its -1.
    ResolveResult r = resolveGlobalSubpxBuffer(generalAllocator(), split, b, owned.rec, 0.0, f.view, 2, 2, 4);
    EXPECT_EQ(r.workers, 0u);
    EXPECT_TRUE(log.parties.empty());
    EXPECT_EQ(f.at(0, 2, 0), -1.0);

    // Rows 0 to 2 are resolved, each pixel the mean of four 1.0 samples, while row 3 stays -1.
    r = resolveGlobalSubpxBuffer(generalAllocator(), split, b, owned.rec, 0.0, f.view, 0, 3, 4);
    EXPECT_EQ(r.workers, 3u);  // 4 workers, 3 rows
    EXPECT_EQ(f.at(0, 2, 3), 1.0);
    EXPECT_EQ(f.at(0, 3, 0), -1.0);

    PsfParams sep{};
    sep.kind = PsfType::Gaussian;
    sep.gauss = {0.8, 1.0, 1};
    OwnedRecord sep_rec(sep, 2, 4, 6);
    log = {};
    // The separable PSF runs two splitter passes; the first is made to fail, and its Canceled is
    // returned as it came.
    log.fail_with = Error::Canceled;
    r = resolveGlobalSubpxBuffer(generalAllocator(), split, b, sep_rec.rec, 0.0, f.view, 0, 6, 2);
    EXPECT_EQ(r.error, Error::Canceled);
    EXPECT_EQ(log.parties.size(), 1u);  // the vertical pass never starts
    freeSubpxBuffer(generalAllocator(), b);

    // No buffer rows: the horizontal pass is skipped.
    SubpxBuffer empty;
    // A buffer with zero rows is still a valid allocation.
    ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 1, 8, 0, 0, 0, 1.0, empty), Error::None);
    log = {};
    r = resolveGlobalSubpxBuffer(generalAllocator(), split, empty, sep_rec.rec, 0.25, f.view, 0, 1, 2);
    EXPECT_EQ(r.error, Error::None);
    EXPECT_EQ(log.parties.size(), 1u);
    // Every sample read lies outside the empty buffer, so the pixel equals the 0.25 background.
    EXPECT_NEAR(f.at(0, 0, 1), 0.25, 1e-15);
}

// Refuses every request and remembers that it was asked.
class RefusingResource : public std::pmr::memory_resource {
public:
    int requests = 0;

private:
    // Counts the request before throwing, so the test can tell a refused size from one never asked
    // for.
    void* do_allocate(std::size_t, std::size_t) override {
        ++requests;
        throw std::bad_alloc();
    }
    // Nothing is ever handed out, so there is nothing to release.
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// At the largest sub-sampling factor the folded 2-D kernel's weight count
// does not fit 64 bits: the resolve refuses it without asking for a wrapped
// (smaller) block.
TEST(ResolveGlobal, UnrepresentableFoldedKernelIsRefused) {
    PsfParams psf{};
    psf.kind = PsfType::Gaussian;
    psf.gauss = {1.0, 1e-9, 0};
    // The camera run record refuses such a camera up front; the resolve's
    // own guard is tested on a record given the factor by hand.
    OwnedRecord owned(psf, 1, 1, 1);
    // The largest 32-bit value, set directly in both fields.
    owned.rec.sub_sample = 4294967295u;
    owned.rec.psf_halo_subpx = 4294967295u;
    // These pin the case to a 2-D kernel wider than one tap.
    ASSERT_EQ(owned.rec.psf_resolve_mode, PsfResolveMode::Kernel2d);
    ASSERT_GT(owned.rec.psf_radius_x_subpx, 0u);
    SubpxBuffer b;
    ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 1, 0, 0, 0, 0, 0.0, b), Error::None);
    Frame f(1, 1, 1, -1.0);
    RefusingResource alloc;
    const ResolveResult r =
        resolveGlobalSubpxBuffer(alloc, serialRowSplitter(), b, owned.rec, 0.0, f.view, 0, 1, 1);
    // The guard must trip before any allocation (zero requests) and before any pixel is written.
    EXPECT_EQ(r.error, Error::OutOfMemory);
    EXPECT_EQ(alloc.requests, 0);
    EXPECT_EQ(f.at(0, 0, 0), -1.0);
}

TEST(SubpxBuffer, Allocation) {
    SubpxBuffer b;
    // W = 10, H = 4, s = 2, halo 1 pixel: 2 sub-pixels on every side.
    ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 3, 20, 8, 2, 2, 0.5, b), Error::None);
    EXPECT_EQ(b.width_subpx, 20u);
    EXPECT_EQ(b.rows_subpx, 8u);
    EXPECT_EQ(b.padded_width, 24u);
    EXPECT_EQ(b.padded_rows, 12u);
    EXPECT_EQ(b.plane_stride, 288u);
    EXPECT_EQ(b.planes, 3u);
    EXPECT_EQ(b.len, 864u);
    EXPECT_EQ(b.origin_x, -2);
    EXPECT_EQ(b.origin_y, -2);
    for (std::uint64_t i = 0; i < b.len; ++i) ASSERT_EQ(b.data[i], 0.5);
    freeSubpxBuffer(generalAllocator(), b);

    // Without a halo the padded sizes equal the unpadded ones and the origin is 0.
    ASSERT_EQ(allocSubpxBuffer(generalAllocator(), 1, 20, 8, 0, 0, 0.0, b), Error::None);
    EXPECT_EQ(b.padded_width, 20u);
    EXPECT_EQ(b.padded_rows, 8u);
    EXPECT_EQ(b.origin_x, 0);
    EXPECT_EQ(b.origin_y, 0);
    freeSubpxBuffer(generalAllocator(), b);

    // 2^40 columns times 2^30 rows is 2^70 samples, past 64 bits.
    EXPECT_EQ(allocSubpxBuffer(generalAllocator(), 1, std::uint64_t{1} << 40, 1u << 30, 0, 0, 0.0, b), Error::Overflow);
    // A width of the largest 64-bit value cannot be padded and multiplied out without wrapping.
    EXPECT_EQ(allocSubpxBuffer(generalAllocator(), 1, ~std::uint64_t{0}, 1, 1, 0, 0.0, b), Error::Overflow);
    // 2 * 2^31 * 2^30 = 2^62 samples fits in 64 bits, so this size is expected as OutOfMemory
    // rather than Overflow, with data left null.
    EXPECT_EQ(allocSubpxBuffer(generalAllocator(), 2, std::uint64_t{1} << 31, 1u << 30, 0, 0, 0.0, b),
              Error::OutOfMemory);
    EXPECT_EQ(b.data, nullptr);
}

}  // namespace
}  // namespace mavok
