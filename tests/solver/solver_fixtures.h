// Elements and helpers shared by the inverse-mapping tests.
#pragma once

#include <array>
#include <random>
#include <span>
#include <utility>

#include "solver/shape_functions.h"

namespace mavok::solver_test {

// Natural coordinates of node i, in node order.
template <class Shape>
constexpr std::pair<double, double> nodeCoords(int i) {
    constexpr std::pair<double, double> quad[9] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1},
                                                   {1, 0},   {0, 1},  {-1, 0}, {0, 0}};
    constexpr std::pair<double, double> tri[6] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    if constexpr (Shape::kNodes == 6) return tri[i];
    return quad[i];
}

// Homogeneous node rows of one element.
template <class Shape>
struct Element {
    static constexpr int kNodes = Shape::kNodes;
    std::array<double, kNodes> x{}, y{}, w{};

    std::span<const double, kNodes> xs() const { return x; }
    std::span<const double, kNodes> ys() const { return y; }
    std::span<const double, kNodes> ws() const { return w; }

    // Screen position of the element point (xi, eta): (X / W, Y / W).
    std::pair<double, double> project(double xi, double eta) const {
        const auto s = evalShape<Shape>(xi, eta);
        double px = 0, py = 0, pw = 0;
        for (int i = 0; i < kNodes; ++i) {
            px += s.n[i] * x[i];
            py += s.n[i] * y[i];
            pw += s.n[i] * w[i];
        }
        return {px / pw, py / pw};
    }
};

// x_i = ax xi_i + bx eta_i + cx (likewise y), every w_i = w, rows scaled by w.
template <class Shape>
Element<Shape> affineElement(double ax, double bx, double cx, double ay, double by, double cy, double w = 1.0) {
    Element<Shape> el;
    for (int i = 0; i < Shape::kNodes; ++i) {
        const auto [xi, eta] = nodeCoords<Shape>(i);
        el.x[i] = (ax * xi + bx * eta + cx) * w;
        el.y[i] = (ay * xi + by * eta + cy) * w;
        el.w[i] = w;
    }
    return el;
}

// A curved element seen in perspective: nodes moved off their straight
// places by up to `bend` times the element size, depths varying by 30 %.
template <class Shape>
Element<Shape> curvedElement(std::mt19937_64& rng, double bend = 0.12) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double size = 40.0, cx = 25.0 * u(rng), cy = 25.0 * u(rng);
    Element<Shape> el;
    for (int i = 0; i < Shape::kNodes; ++i) {
        const auto [xi, eta] = nodeCoords<Shape>(i);
        const double px = cx + size * (xi + 0.2 * eta + bend * u(rng));
        const double py = cy + size * (eta - 0.1 * xi + bend * u(rng));
        const double w = 2.0 + 0.3 * u(rng);
        el.x[i] = px * w;
        el.y[i] = py * w;
        el.w[i] = w;
    }
    return el;
}

}  // namespace mavok::solver_test
