/*
 * Turns a sub-pixel buffer into frame rows: each pixel is the s x s mean of its sub-pixels,
 * weighted by a PSF that is first folded with the box, so that one weighted sum gives the final
 * value. resolveGlobalSubpxBuffer clamps every size into a Layout, checks the kernels and passes a
 * context to the row splitter. The box and 2-D modes run resolveRowsBody over frame rows; the
 * separable mode runs passHBody over all buffer rows into a temporary, then passVBody over frame
 * rows. Each body uses checked edge columns, which read the background outside the buffer, and an
 * interior that runs in lane-wide groups.
 */
#include "optics/resolve_global.h"

#include <algorithm>
#include <array>

#include "core/allocator.h"
#include "core/lanes.h"
#include "core/numeric.h"

namespace mavok {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// The buffer and frame as the passes see them, all sizes clamped so that no
// read or write leaves either array.
struct Layout {
    const double* data;
    i64 pw, rows;  // row stride and readable rows of the buffer
    u64 plane_stride;
    i64 ox, oy;  // buffer origin in image sub-pixels
    i64 s;
    u64 width;     // pixel columns written
    u64 channels;  // channels written
    double* frame;
    u64 frame_c, frame_r;  // frame strides of a channel and a row
    double background;
};

// Re-associating the PSF with the s x s box: a pixel is one sum over an
// (2 r + s)-wide effective kernel whose weight at u is the sum of the kernel
// taps i and box offsets a with i + a = u. The summation order changes, the
// sum does not.
void boxWidened1d(const double* k, u64 r, u64 s, double* out) noexcept {
    // Example: k = {1, 2, 1} (r = 1) and s = 2 give {1, 3, 3, 1}. The total is always s times the
    // kernel's total.
    std::fill_n(out, 2 * r + s, 0.0);
    for (u64 i = 0; i <= 2 * r; ++i) {
        for (u64 a = 0; a < s; ++a) out[i + a] += k[i];
    }
}

void boxWidened2d(const double* k, u64 rx, u64 ry, u64 s, double* out) noexcept {
    // nx is both the folded row length and the stride of out; kx is the stride of the input
    // kernel.
    const u64 kx = 2 * rx + 1, nx = 2 * rx + s;
    std::fill_n(out, (2 * ry + s) * nx, 0.0);
    for (u64 i = 0; i <= 2 * ry; ++i) {
        for (u64 j = 0; j < kx; ++j) {
            for (u64 a = 0; a < s; ++a) {
                for (u64 b = 0; b < s; ++b) out[(i + a) * nx + j + b] += k[i * kx + j];
            }
        }
    }
}

// Pixel columns [lo, hi) whose window [s k + first, s k + first + n) of buffer
// columns lies wholly inside [0, pw); `first` is the window's offset.
void interiorColumns(const Layout& L, i64 first, i64 n, u64& lo, u64& hi) noexcept {
    // Pixel k's window starts at buffer column s k + first. Example: s = 2, first = -3, n = 4 and
    // pw = 10 give a = 3, k_lo = 2, b = 9 and k_hi = 5, so pixels 2 to 4 read columns 1 to 8 and
    // need no bounds checks.
    const i64 a = -first;  // need s k >= a
    const i64 k_lo = a <= 0 ? 0 : (a + L.s - 1) / L.s;
    const i64 b = L.pw - n - first;  // need s k <= b
    const i64 k_hi = b < 0 ? 0 : b / L.s + 1;
    // lo is clamped to hi, so the range is empty rather than reversed when no pixel fits.
    hi = std::min<u64>(static_cast<u64>(k_hi), L.width);
    lo = std::min<u64>(static_cast<u64>(k_lo), hi);
}

// ----- box and 2-D kernel modes: one pass over frame rows -----

struct DirectContext {
    Layout L;
    const double* weights;  // ny x nx, or nullptr for unit weights (box)
    i64 nx, ny;             // effective kernel size
    i64 rx, ry;
    u64 row_begin;
    double ss;  // s * s
};

template <bool kUnit>
double weightAt(const DirectContext& d, i64 u, i64 v) noexcept {
    if constexpr (kUnit) return 1.0;
    else return d.weights[u * d.nx + v];
}

template <bool kUnit>
Error resolveRowsBody(void* context, u64, u64 start, u64 end) {
    const DirectContext& d = *static_cast<const DirectContext*>(context);
    const Layout& L = d.L;
    const i64 col_first = -d.rx - L.ox;  // buffer column of pixel 0's first tap
    // The column window is the same for every row, so lo and hi are computed once per call.
    u64 lo, hi;
    interiorColumns(L, col_first, d.nx, lo, hi);

    for (u64 R = d.row_begin + start; R < d.row_begin + end; ++R) {
        // Frame row R's sub-pixel rows start at s R; the taps reach ry rows above that, and the
        // origin shifts this into buffer rows.
        const i64 top = L.s * static_cast<i64>(R) - d.ry - L.oy;  // buffer row of tap row 0
        // If any tap row leaves the buffer, the whole row goes through checked instead of the
        // interior paths.
        const bool rows_inside = top >= 0 && top + d.ny <= L.rows;
        for (u64 c = 0; c < L.channels; ++c) {
            const double* plane = L.data + c * L.plane_stride;
            double* out = L.frame + c * L.frame_c + R * L.frame_r;
            const auto checked = [&](u64 k) {
                const i64 left = L.s * static_cast<i64>(k) + col_first;
                double sum = 0.0;
                for (i64 u = 0; u < d.ny; ++u) {
                    const i64 y = top + u;
                    const bool row_ok = y >= 0 && y < L.rows;
                    for (i64 v = 0; v < d.nx; ++v) {
                        const i64 x = left + v;
                        const double b = row_ok && x >= 0 && x < L.pw ? plane[y * L.pw + x] : L.background;
                        sum += weightAt<kUnit>(d, u, v) * b;
                    }
                }
                // The folded weights add up to s s times the kernel's total, so dividing by ss
                // gives the kernel-weighted mean; with unit weights it gives the plain box mean.
                return sum / d.ss;
            };
            if (!rows_inside) {
                for (u64 k = 0; k < L.width; ++k) out[k] = checked(k);
                continue;
            }
            // The left edge, the lane groups, the scalar remainder and the right edge all add taps
            // in the same order, u first and then v.
            for (u64 k = 0; k < lo; ++k) out[k] = checked(k);
            u64 k = lo;
            // A group runs only when all kLanes pixels are interior. Lane l reads pixel k + l,
            // whose window starts s l columns further right.
            for (; k + kLanes <= hi; k += kLanes) {
                LaneF64 acc{};
                const double* base = plane + top * L.pw + (L.s * static_cast<i64>(k) + col_first);
                for (i64 u = 0; u < d.ny; ++u) {
                    const double* row = base + u * L.pw;
                    for (i64 v = 0; v < d.nx; ++v) {
                        const double w = weightAt<kUnit>(d, u, v);
                        for (int l = 0; l < kLanes; ++l) acc[l] += w * row[L.s * l + v];
                    }
                }
                for (int l = 0; l < kLanes; ++l) out[k + l] = acc[l] / d.ss;
            }
            for (; k < hi; ++k) {
                const double* base = plane + top * L.pw + (L.s * static_cast<i64>(k) + col_first);
                double sum = 0.0;
                for (i64 u = 0; u < d.ny; ++u) {
                    for (i64 v = 0; v < d.nx; ++v) sum += weightAt<kUnit>(d, u, v) * base[u * L.pw + v];
                }
                out[k] = sum / d.ss;
            }
            for (k = hi; k < L.width; ++k) out[k] = checked(k);
        }
    }
    return Error::None;
}

// ----- separable mode: horizontal pass into the temporary, then vertical -----

struct SeparableContext {
    Layout L;
    const double* kx;  // effective x kernel, nx weights
    const double* ky;  // effective y kernel, ny weights
    i64 nx, ny, rx, ry;
    double* temp;  // [channel][buffer row][pixel column]
    double temp_background;  // what a background row becomes in the temporary
    u64 row_begin;
    double inv_ss;  // 1 / (s * s)
};

// Horizontal pass. start and end index buffer rows directly, not frame rows, because the vertical
// pass needs every row its taps may reach. Nothing is divided here; passVBody scales by inv_ss
// once.
Error passHBody(void* context, u64, u64 start, u64 end) {
    const SeparableContext& d = *static_cast<const SeparableContext*>(context);
    const Layout& L = d.L;
    const i64 col_first = -d.rx - L.ox;
    u64 lo, hi;
    interiorColumns(L, col_first, d.nx, lo, hi);
    for (u64 r = start; r < end; ++r) {
        for (u64 c = 0; c < L.channels; ++c) {
            const double* row = L.data + c * L.plane_stride + r * static_cast<u64>(L.pw);
            // The temporary is indexed with L.rows, the clamped row count, which is the same count
            // the vertical pass reads with.
            double* out = d.temp + (c * static_cast<u64>(L.rows) + r) * L.width;
            const auto checked = [&](u64 k) {
                const i64 left = L.s * static_cast<i64>(k) + col_first;
                double sum = 0.0;
                for (i64 v = 0; v < d.nx; ++v) {
                    const i64 x = left + v;
                    sum += d.kx[v] * (x >= 0 && x < L.pw ? row[x] : L.background);
                }
                return sum;
            };
            for (u64 k = 0; k < lo; ++k) out[k] = checked(k);
            u64 k = lo;
            for (; k + kLanes <= hi; k += kLanes) {
                LaneF64 acc{};
                const double* base = row + (L.s * static_cast<i64>(k) + col_first);
                for (i64 v = 0; v < d.nx; ++v) {
                    for (int l = 0; l < kLanes; ++l) acc[l] += d.kx[v] * base[L.s * l + v];
                }
                std::copy(acc.begin(), acc.end(), out + k);
            }
            for (; k < hi; ++k) {
                const double* base = row + (L.s * static_cast<i64>(k) + col_first);
                double sum = 0.0;
                for (i64 v = 0; v < d.nx; ++v) sum += d.kx[v] * base[v];
                out[k] = sum;
            }
            for (k = hi; k < L.width; ++k) out[k] = checked(k);
        }
    }
    return Error::None;
}

Error passVBody(void* context, u64, u64 start, u64 end) {
    const SeparableContext& d = *static_cast<const SeparableContext*>(context);
    const Layout& L = d.L;
    for (u64 R = d.row_begin + start; R < d.row_begin + end; ++R) {
        const i64 top = L.s * static_cast<i64>(R) - d.ry - L.oy;
        for (u64 c = 0; c < L.channels; ++c) {
            const double* plane = d.temp + c * static_cast<u64>(L.rows) * L.width;
            double* out = L.frame + c * L.frame_c + R * L.frame_r;
            u64 k = 0;
            // Columns go in groups of kLanes. n is the real width of the group, so the last group
            // of a row may be partial.
            for (; k < L.width; k += kLanes) {
                const u64 n = std::min<u64>(kLanes, L.width - k);
                LaneF64 acc{};
                for (i64 u = 0; u < d.ny; ++u) {
                    const i64 y = top + u;
                    const double w = d.ky[u];
                    // A tap row outside the buffer adds the stored horizontal result of an
                    // all-background row. That matches what passHBody would have written for such
                    // a row.
                    if (y >= 0 && y < L.rows) {
                        const double* row = plane + static_cast<u64>(y) * L.width + k;
                        if (n == kLanes) {
                            for (int l = 0; l < kLanes; ++l) acc[l] += w * row[l];
                        } else {
                            for (u64 l = 0; l < n; ++l) acc[l] += w * row[l];
                        }
                    } else {
                        for (int l = 0; l < kLanes; ++l) acc[l] += w * d.temp_background;
                    }
                }
                for (u64 l = 0; l < n; ++l) out[k + l] = acc[l] * d.inv_ss;
            }
        }
    }
    return Error::None;
}

// A block of n doubles from the caller's allocator, freed on scope exit.
struct Scratch {
    std::pmr::memory_resource& r;
    double* p = nullptr;
    u64 n = 0;
    // A failed allocation leaves p null; each caller checks p where it uses the block.
    Scratch(std::pmr::memory_resource& res, u64 count) : r(res), p(allocArray<double>(res, count)), n(count) {}
    ~Scratch() { freeArray(r, p, n); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

bool kernelsPresent(const CameraRunRecord& rec) noexcept {
    const u64 nx = 2 * rec.psf_radius_x_subpx + 1, ny = 2 * rec.psf_radius_y_subpx + 1;
    switch (rec.psf_resolve_mode) {
        case PsfResolveMode::Separable:
            return rec.psf_kernel_x.data != nullptr && rec.psf_kernel_x.len == nx &&
                   rec.psf_kernel_y.data != nullptr && rec.psf_kernel_y.len == ny;
        case PsfResolveMode::Kernel2d:
            // len == nx * ny is tested by division and remainder, so no product can overflow.
            return rec.psf_kernel_2d.data != nullptr && rec.psf_kernel_2d.len / nx == ny &&
                   rec.psf_kernel_2d.len % nx == 0;
        // The box mode reads no kernel.
        default: return true;
    }
}

}  // namespace

ResolveResult resolveGlobalSubpxBuffer(std::pmr::memory_resource& alloc, const RowSplitter& split,
                                       const SubpxBuffer& buffer, const CameraRunRecord& rec, double background,
                                       const NdArray& frame, u64 row_begin, u64 row_end,
                                       std::uint16_t workers) noexcept {
    // A frame that is not [channel][row][column] is left alone, with no parties and no error.
    if (frame.ndim != 3) return {0, Error::None};
    row_end = std::min(row_end, frame.shape[1]);
    if (row_begin >= row_end) return {0, Error::None};
    if (!kernelsPresent(rec)) return {0, Error::Unexpected};

    const u64 s = rec.sub_sample == 0 ? 1 : rec.sub_sample;
    Layout L{};
    L.data = buffer.data;
    L.pw = static_cast<i64>(buffer.padded_width);
    // Only whole rows and planes that the data holds are read.
    const u64 plane_rows = buffer.padded_width == 0 ? 0 : buffer.plane_stride / buffer.padded_width;
    // Example: plane_stride 1000 and padded_width 64 give 15 whole rows. A padded_width of zero
    // gives 0 rows, so every read becomes the background.
    L.rows = static_cast<i64>(std::min(buffer.padded_rows, plane_rows));
    L.plane_stride = buffer.plane_stride;
    L.channels = std::min<u64>(buffer.channels, frame.shape[0]);
    if (buffer.plane_stride > 0) {
        // Channels are also limited to the whole planes held in len; a null buffer gives none.
        L.channels = std::min(L.channels, buffer.data == nullptr ? 0 : buffer.len / buffer.plane_stride);
    }
    L.ox = buffer.origin_x;
    L.oy = buffer.origin_y;
    L.s = static_cast<i64>(s);
    // Only whole pixels count: width_subpx 10 with s = 4 gives 2 columns. The count is also capped
    // by the frame's columns.
    L.width = std::min(buffer.width_subpx / s, frame.shape[2]);
    L.frame = frame.data;
    L.frame_c = frame.strides[0];
    L.frame_r = frame.strides[1];
    L.background = background;

    const u64 rows = row_end - row_begin;
    // Uses at least one party and no more parties than rows: workers 0 gives 1, and workers 8 over
    // 3 rows gives 3.
    const u64 n = std::min<u64>(std::max<std::uint16_t>(workers, 1), rows);
    const u64 rx = rec.psf_radius_x_subpx, ry = rec.psf_radius_y_subpx;
    const double ss = static_cast<double>(s * s);

    if (rec.psf_resolve_mode != PsfResolveMode::Separable) {
        // Box defaults: an s x s window of unit weights with no radius, so each pixel is the mean
        // of its own sub-pixels.
        DirectContext d{L, nullptr, L.s, L.s, 0, 0, row_begin, ss};
        RowRangeBody body = &resolveRowsBody<true>;
        // The folded kernel has (2 ry + s) x (2 rx + s) weights; at a large
        // sub-sampling factor that count may not fit 64 bits.
        u64 folded = 0;
        if (rec.psf_resolve_mode == PsfResolveMode::Kernel2d && mulOverflows(2 * ry + s, 2 * rx + s, folded)) {
            return {0, Error::OutOfMemory};
        }
        // In box mode folded stays 0 and the block is never read.
        Scratch widened(alloc, folded);
        if (rec.psf_resolve_mode == PsfResolveMode::Kernel2d) {
            if (widened.p == nullptr) return {0, Error::OutOfMemory};
            boxWidened2d(rec.psf_kernel_2d.data, rx, ry, s, widened.p);
            d.weights = widened.p;
            d.nx = static_cast<i64>(2 * rx + s);
            d.ny = static_cast<i64>(2 * ry + s);
            d.rx = static_cast<i64>(rx);
            d.ry = static_cast<i64>(ry);
            body = &resolveRowsBody<false>;
        }
        const Error e = split.run(split.context, n, &d, body, rows);
        return {n, e};
    }

    // The temporary holds channels * padded_rows * W values.
    u64 count = 0;
    if (mulOverflows(L.channels, static_cast<u64>(L.rows), count) || mulOverflows(count, L.width, count)) {
        return {0, Error::Overflow};
    }
    // At 2^61 values or more, the byte size would not fit in 64 bits.
    if (count >= (u64{1} << 61)) return {0, Error::OutOfMemory};
    Scratch temp(alloc, count);
    Scratch kx(alloc, 2 * rx + s), ky(alloc, 2 * ry + s);
    // An empty temporary may be null; the two folded 1-D kernels are needed in every case.
    if ((count > 0 && temp.p == nullptr) || kx.p == nullptr || ky.p == nullptr) return {0, Error::OutOfMemory};
    boxWidened1d(rec.psf_kernel_x.data, rx, s, kx.p);
    boxWidened1d(rec.psf_kernel_y.data, ry, s, ky.p);

    SeparableContext d{L,        kx.p, ky.p, static_cast<i64>(2 * rx + s), static_cast<i64>(2 * ry + s),
                       static_cast<i64>(rx), static_cast<i64>(ry), temp.p, 0.0, row_begin, 1.0 / ss};
    // An all-background row folds to background times the x kernel's total. passVBody adds this
    // for each tap row outside the buffer.
    for (i64 v = 0; v < d.nx; ++v) d.temp_background += d.kx[v] * background;

    // The horizontal pass splits the buffer rows, not the frame rows, among its parties.
    const u64 n_h = std::min<u64>(std::max<std::uint16_t>(workers, 1), std::max<u64>(buffer.padded_rows, 1));
    // With no readable rows the temporary is empty, and the vertical pass reads only
    // temp_background.
    if (L.rows > 0) {
        const Error e = split.run(split.context, n_h, &d, &passHBody, static_cast<u64>(L.rows));
        // A failed horizontal pass returns before the vertical pass writes any frame row.
        if (failed(e)) return {0, e};
    }
    const Error e = split.run(split.context, n, &d, &passVBody, rows);
    return {std::min(n_h, n), e};
}

}  // namespace mavok
