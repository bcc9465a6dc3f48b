// Element types as seen by geometry preparation: node counts, node positions
// in natural coordinates, shape-function derivatives at the nodes, and the
// outline each type draws on screen. Every per-type routine of this folder
// is one template over these policies.
#pragma once

#include <array>
#include <cstdint>

namespace mavok {

// Derivative tables: dxi[k][i] and deta[k][i] are dN_i/dxi and dN_i/deta at
// the natural position of node k.
template <unsigned N>
struct NodeDerivativeTable {
    std::array<std::array<double, N>, N> dxi{};
    std::array<std::array<double, N>, N> deta{};
};

namespace element_detail {

// One-dimensional quadratic Lagrange factors on -1, 0, 1 and their
// derivatives (index 0 for -1, 1 for 0, 2 for +1).
constexpr double lagrange(int a, double t) {
    return a == 0 ? t * (t - 1.0) * 0.5 : a == 1 ? 1.0 - t * t : t * (t + 1.0) * 0.5;
}
constexpr double lagrangeDerivative(int a, double t) { return a == 0 ? t - 0.5 : a == 1 ? -2.0 * t : t + 0.5; }

template <unsigned N, class Deriv>
constexpr NodeDerivativeTable<N> tabulate(const std::array<std::array<double, 2>, N>& nodes, Deriv deriv) {
    NodeDerivativeTable<N> t{};
    for (unsigned k = 0; k < N; ++k)
        for (unsigned i = 0; i < N; ++i) {
            const auto d = deriv(i, nodes[k][0], nodes[k][1]);
            t.dxi[k][i] = d[0];
            t.deta[k][i] = d[1];
        }
    return t;
}

inline constexpr std::array<std::array<double, 2>, 9> kQuadNodes = {{
    {-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}}};

template <unsigned N>
constexpr std::array<std::array<double, 2>, N> quadNodes() {
    std::array<std::array<double, 2>, N> out{};
    for (unsigned i = 0; i < N; ++i) out[i] = kQuadNodes[i];
    return out;
}

}  // namespace element_detail

// What a type's camera stage produces and how it is culled.
enum class RowKind : std::uint8_t {
    Homogeneous,  // focal-scaled camera coordinates; pixel = x / w + W/2
    Pixel,        // pixel x, pixel y and depth, projected once per node
};

// Types rastered by inverse mapping: homogeneous rows, every element in the
// smooth sums.
struct HomogeneousElement {
    static constexpr RowKind kRows = RowKind::Homogeneous;
    static constexpr bool kSmoothSkipsUnprojectable = false;
};

// Quadrilaterals with mid-side nodes: an eight-point outline with hull mode
// 2's corner check.
struct CurvedQuadElement : HomogeneousElement {
    static constexpr unsigned kCorners = 4;
    static constexpr unsigned kOutlinePoints = 8;  // a Quad9's centre node takes no part
    static constexpr std::array<unsigned, 4> kMidSide = {4, 5, 6, 7};  // edges 0-1, 1-2, 2-3, 3-0
};

// Policies of the linear triangle (Tri3 and Tri3Opt).
struct Tri3Element {
    static constexpr unsigned kNodes = 3;
    static constexpr RowKind kRows = RowKind::Pixel;
    static constexpr unsigned kCorners = 3;
    static constexpr unsigned kOutlinePoints = 0;  // no outline
    static constexpr std::array<std::array<double, 2>, 3> kNatural = {{{0, 0}, {1, 0}, {0, 1}}};
    // Smooth normals of projected rows: elements touching the camera plane
    // or with a non-finite row would poison every neighbour, so they are
    // left out of the sums.
    static constexpr bool kSmoothSkipsUnprojectable = true;
    static constexpr NodeDerivativeTable<3> kDerivatives = element_detail::tabulate<3>(
        kNatural, [](unsigned i, double, double) -> std::array<double, 2> {
            return i == 0 ? std::array<double, 2>{-1, -1} : i == 1 ? std::array<double, 2>{1, 0}
                                                                    : std::array<double, 2>{0, 1};
        });
};

struct Tri6Element : HomogeneousElement {
    static constexpr unsigned kNodes = 6;
    static constexpr unsigned kCorners = 3;
    static constexpr unsigned kOutlinePoints = 6;
    static constexpr std::array<unsigned, 3> kMidSide = {3, 4, 5};  // edges 0-1, 1-2, 2-0
    static constexpr std::array<std::array<double, 2>, 6> kNatural = {
        {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}};
    static constexpr NodeDerivativeTable<6> kDerivatives = element_detail::tabulate<6>(
        kNatural, [](unsigned i, double x, double e) -> std::array<double, 2> {
            const double l = 1.0 - x - e;
            switch (i) {
                case 0: return {-(4 * l - 1), -(4 * l - 1)};
                case 1: return {4 * x - 1, 0};
                case 2: return {0, 4 * e - 1};
                case 3: return {4 * (l - x), -4 * x};
                case 4: return {4 * e, 4 * x};
                default: return {-4 * e, 4 * (l - e)};
            }
        });
};

struct Quad4Element : HomogeneousElement {
    static constexpr unsigned kNodes = 4;
    static constexpr unsigned kCorners = 4;
    static constexpr unsigned kOutlinePoints = 4;  // the projected corners, no corner check
    static constexpr std::array<std::array<double, 2>, 4> kNatural = element_detail::quadNodes<4>();
    static constexpr NodeDerivativeTable<4> kDerivatives = element_detail::tabulate<4>(
        kNatural, [](unsigned i, double x, double e) -> std::array<double, 2> {
            const double a = kNatural[i][0], b = kNatural[i][1];
            return {0.25 * a * (1 + b * e), 0.25 * b * (1 + a * x)};
        });
};

struct Quad8Element : CurvedQuadElement {
    static constexpr unsigned kNodes = 8;
    static constexpr std::array<std::array<double, 2>, 8> kNatural = element_detail::quadNodes<8>();
    static constexpr NodeDerivativeTable<8> kDerivatives = element_detail::tabulate<8>(
        kNatural, [](unsigned i, double x, double e) -> std::array<double, 2> {
            const double a = kNatural[i][0], b = kNatural[i][1];
            if (i < 4) return {0.25 * a * (1 + b * e) * (2 * a * x + b * e), 0.25 * b * (1 + a * x) * (a * x + 2 * b * e)};
            if (a == 0) return {-x * (1 + b * e), 0.5 * b * (1 - x * x)};
            return {0.5 * a * (1 - e * e), -e * (1 + a * x)};
        });
};

struct Quad9Element : CurvedQuadElement {
    static constexpr unsigned kNodes = 9;
    static constexpr std::array<std::array<double, 2>, 9> kNatural = element_detail::quadNodes<9>();
    static constexpr NodeDerivativeTable<9> kDerivatives = element_detail::tabulate<9>(
        kNatural, [](unsigned i, double x, double e) -> std::array<double, 2> {
            const int a = static_cast<int>(kNatural[i][0]) + 1, b = static_cast<int>(kNatural[i][1]) + 1;
            using namespace element_detail;
            return {lagrangeDerivative(a, x) * lagrange(b, e), lagrange(a, x) * lagrangeDerivative(b, e)};
        });
};

}  // namespace mavok
