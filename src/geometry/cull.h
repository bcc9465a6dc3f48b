// Element culling: whether an element can reach the image, and the integer
// pixel box it can touch in the image grown by the halo. Nothing is clipped:
// an element is kept whole or dropped whole.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/numeric.h"
#include "geometry/element_traits.h"
#include "geometry/outline.h"
#include "geometry/screen.h"

namespace mavok {

// One kept element of a mesh in a view. element is the mesh element index
// when culling writes it and the kept position after preparation.
struct ElementBox {
    std::uint64_t element;
    std::int32_t x0, x1, y0, y1;  // x1, y1 exclusive
};

struct ElementCullResult {
    std::uint64_t element = 0;
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::uint8_t kept = 0;

    ElementBox box() const noexcept { return {element, x0, x1, y0, y1}; }
};

inline constexpr double kNearDepth = 0.001;          // some node must lie deeper
inline constexpr double kCameraPlaneDepth = 1e-12;   // no node may lie at or before
inline constexpr double kFrontFacingDet = -0.001;    // det J below this faces the camera
inline constexpr double kTriangleMinArea2 = 1e-6;    // doubled signed area, pixels^2
inline constexpr double kNodeBoxMargin = 0.15;       // of the larger side, hull mode 0

// The node rows and connectivity that culling reads: rows of (x, y, depth)
// per node, one connectivity row of N node indices per element.
struct CullMesh {
    const double* rows = nullptr;           // node_count x 3
    const std::uint64_t* connectivity = nullptr;  // element_count x N
};

namespace cull_detail {

// An f64 that is already integral, clamped into the i32 range.
inline std::int32_t clampToI32(double v) noexcept {
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return truncToI32(v);
}

// std::fmin and std::fmax as the compiler can inline them: a NaN operand
// gives the other one; only the sign of a zero result may differ, which no
// box or test below can see.
inline double minNum(double a, double b) noexcept { return b < a || a != a ? b : a; }
inline double maxNum(double a, double b) noexcept { return b > a || a != a ? b : a; }

template <unsigned N>
void readRows(const CullMesh& mesh, std::uint64_t element, double (&x)[N], double (&y)[N], double (&w)[N]) noexcept {
    const std::uint64_t* conn = mesh.connectivity + element * N;
    for (unsigned j = 0; j < N; ++j) {
        const double* r = mesh.rows + conn[j] * 3;
        x[j] = r[0];
        y[j] = r[1];
        w[j] = r[2];
    }
}

// The depth tests: some node deeper than the near depth, and every node
// beyond the camera plane. Rows that are not finite (only non-finite input
// makes them) drop the element too, so that nothing undefined reaches the
// raster stage.
template <unsigned N>
bool rowsPass(const double (&x)[N], const double (&y)[N], const double (&w)[N]) noexcept {
    bool near_ok = false;
    for (unsigned j = 0; j < N; ++j) {
        if (w[j] > kNearDepth) near_ok = true;
        if (!(w[j] > kCameraPlaneDepth) || !std::isfinite(w[j]) || !std::isfinite(x[j]) || !std::isfinite(y[j]))
            return false;
    }
    return near_ok;
}

}  // namespace cull_detail

// The box of P screen points: lens step, extent (NaN values skipped), a
// margin of margin_factor times the larger side, overlap with the haloed
// image (strict on the far sides), floor/ceil, clamp. xs and ys are
// overwritten by the lens step. A point the lens cannot place leaves the
// element's position on the sensor unknown: it is kept with the whole
// haloed image as its box.
template <unsigned P>
ElementCullResult boxOfPoints(const ScreenFrame& s, std::uint64_t element, double (&xs)[P], double (&ys)[P],
                              double margin_factor) noexcept {
    const double halo = s.halo_px;
    const double wide = static_cast<double>(s.width) + halo, high = static_cast<double>(s.height) + halo;
    if (s.lensActive())
        for (unsigned i = 0; i < P; ++i)
            if (!s.distortPixel(xs[i], ys[i])) {
                using cull_detail::clampToI32;
                return {element, clampToI32(-halo), clampToI32(wide), clampToI32(-halo), clampToI32(high), 1};
            }
    double minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (unsigned i = 1; i < P; ++i) {
        minx = cull_detail::minNum(minx, xs[i]);
        maxx = cull_detail::maxNum(maxx, xs[i]);
        miny = cull_detail::minNum(miny, ys[i]);
        maxy = cull_detail::maxNum(maxy, ys[i]);
    }
    const double m = margin_factor == 0 ? 0.0 : margin_factor * cull_detail::maxNum(maxx - minx, maxy - miny);
    if (!(minx - m < wide && maxx + m >= -halo && miny - m < high && maxy + m >= -halo)) return {};
    ElementCullResult r;
    r.element = element;
    r.x0 = cull_detail::clampToI32(cull_detail::maxNum(std::floor(minx - m), -halo));
    r.x1 = cull_detail::clampToI32(cull_detail::minNum(std::ceil(maxx + m), wide));
    r.y0 = cull_detail::clampToI32(cull_detail::maxNum(std::floor(miny - m), -halo));
    r.y1 = cull_detail::clampToI32(cull_detail::minNum(std::ceil(maxy + m), high));
    r.kept = 1;
    return r;
}

// True when no node of the element faces the camera (det J >= -0.001 at
// every node, NaN counting as not facing): the element is to be culled.
template <class E>
bool orientationCulls(const double* px, const double* py) noexcept {
    constexpr unsigned N = E::kNodes;
    constexpr auto& t = E::kDerivatives;
    for (unsigned k = 0; k < N; ++k) {
        double x_xi = 0, x_eta = 0, y_xi = 0, y_eta = 0;
        for (unsigned j = 0; j < N; ++j) {
            x_xi += px[j] * t.dxi[k][j];
            x_eta += px[j] * t.deta[k][j];
            y_xi += py[j] * t.dxi[k][j];
            y_eta += py[j] * t.deta[k][j];
        }
        if (x_xi * y_eta - x_eta * y_xi < kFrontFacingDet) return false;
    }
    return true;
}

// Cull of one element of a type with homogeneous rows (Tri6, Quad4, Quad8,
// Quad9). hull_mode 0: box of the nodes with a margin; 1: box of the outline
// without margin; 2: as 1 with the corner check and convexification.
template <class E>
ElementCullResult cullElement(const ScreenFrame& s, const CullMesh& mesh, std::uint64_t element,
                              std::uint8_t hull_mode) noexcept {
    static_assert(E::kRows == RowKind::Homogeneous);
    constexpr unsigned N = E::kNodes;
    double x[N], y[N], w[N];
    cull_detail::readRows<N>(mesh, element, x, y, w);
    if (!cull_detail::rowsPass<N>(x, y, w)) return {};
    double px[N], py[N];
    projectRows<N>(x, y, w, s.half_w, s.half_h, px, py);
    if (orientationCulls<E>(px, py)) return {};
    const unsigned mode = hull_mode & 3u;
    if (mode == 0) return boxOfPoints<N>(s, element, px, py, kNodeBoxMargin);
    constexpr unsigned P = E::kOutlinePoints;
    double ox[P], oy[P];
    buildOutline<E>(px, py, mode == 2, ox, oy);
    return boxOfPoints<P>(s, element, ox, oy, 0.0);
}

// Cull of one Tri3 or Tri3Opt element, whose rows already hold pixel x,
// pixel y and depth; the same rule in every hull mode.
ElementCullResult cullElementTri3(const ScreenFrame& s, const CullMesh& mesh, std::uint64_t element) noexcept;

// The cull of element type E in the given hull mode.
template <class E>
ElementCullResult cullAny(const ScreenFrame& s, const CullMesh& mesh, std::uint64_t element,
                          std::uint8_t hull_mode) noexcept {
    if constexpr (E::kRows == RowKind::Pixel)
        return cullElementTri3(s, mesh, element);
    else
        return cullElement<E>(s, mesh, element, hull_mode);
}

inline ElementCullResult cullElementTri3(const ScreenFrame& s, const CullMesh& mesh, std::uint64_t element) noexcept {
    double x[3], y[3], w[3];
    cull_detail::readRows<3>(mesh, element, x, y, w);
    if (!cull_detail::rowsPass<3>(x, y, w)) return {};
    const double a = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (!(a < -kTriangleMinArea2)) return {};
    return boxOfPoints<3>(s, element, x, y, 0.0);
}

}  // namespace mavok
