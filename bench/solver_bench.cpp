// Throughput of the inverse mapping: samples located per second on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "solver/newton_solver.h"
#include "solver/solution_check.h"
#include "solver/tri3_fixed_edges.h"

namespace mavok {
namespace {

// A curved element in perspective (about 80 pixels across), as homogeneous
// node rows, and the screen position of any of its points.
template <class Shape>
struct BenchElement {
    std::array<double, Shape::kNodes> x, y, w;

    BenchElement() {
        for (int i = 0; i < Shape::kNodes; ++i) {
            double xi = 0, eta = 0;
            nodeCoords(i, xi, eta);
            // (i * 37) % 7 is an integer from 0 to 6, so after subtracting 3 and dividing by 3.0
            // each node gets its own offset in [-0.08, 0.08]. For example, i = 1 gives 37 % 7 = 2,
            // so bend = 0.08 * -1 / 3 ≈ -0.027. These offsets move the nodes off a flat affine
            // map.
            const double bend = 0.08 * ((i * 37) % 7 - 3) / 3.0;
            const double px = 40.0 * (xi + 0.15 * eta + bend), py = 40.0 * (eta - 0.1 * xi - bend);
            // w depends linearly on the node's natural coordinates: 2.3 at (1, -1) and 2.0 at (0,
            // 0). Over [-1, 1] it never drops below 1.7, so every node row stays positive.
            w[i] = 2.0 + 0.2 * xi - 0.1 * eta;
            x[i] = px * w[i];
            y[i] = py * w[i];
        }
    }

    static void nodeCoords(int i, double& xi, double& eta) {
        static constexpr double quad[9][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1},
                                              {1, 0},   {0, 1},  {-1, 0}, {0, 0}};
        static constexpr double tri[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
        // Six-node shapes read the triangle table and all others read the quad table, so i must be
        // below 6 or 9. An eight-node shape uses the quad table's first eight rows.
        const double* c = Shape::kNodes == 6 ? tri[i] : quad[i];
        xi = c[0];
        eta = c[1];
    }

    std::pair<double, double> project(double xi, double eta) const {
        double px = 0, py = 0, pw = 0;
        // The callback receives each node index and its value n. The last two arguments are
        // ignored because only positions are needed.
        Shape::eval(xi, eta, [&](int i, double n, double, double) {
            px += n * x[i];
            py += n * y[i];
            pw += n * w[i];
        });
        // Dividing the weighted sums by the weighted w turns the homogeneous rows back into a
        // screen position.
        return {px / pw, py / pw};
    }
};

// Blocks of eight samples spread over the element, as a raster path queues
// them: a regular lattice in natural coordinates, projected.
template <class Shape>
std::vector<std::pair<LaneF64, LaneF64>> sampleBlocks(const BenchElement<Shape>& el) {
    std::vector<std::pair<LaneF64, LaneF64>> blocks;
    constexpr int kSide = 32;
    LaneF64 bx{}, by{};
    int lane = 0;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            // The 32 x 32 lattice runs from -0.97 (c = 0) to 0.97 (c = 31) in steps of 1.94 / 31,
            // so it stays 0.03 inside each edge.
            double xi = -0.97 + 1.94 * c / (kSide - 1), eta = -0.97 + 1.94 * r / (kSide - 1);
            if (Shape::kNodes == 6) {
                // For triangles the lattice is mapped onto [0.015, 0.985]. Points with xi + eta
                // above 0.98 are skipped so that every sample lies inside the hypotenuse.
                xi = 0.5 * (xi + 1.0);
                eta = 0.5 * (eta + 1.0);
                if (xi + eta > 0.98) continue;
            }
            const auto [px, py] = el.project(xi, eta);
            bx[lane] = px;
            by[lane] = py;
            // A block is stored only when all kLanes lanes are filled. Any leftover samples in a
            // partial last block are dropped.
            if (++lane == kLanes) {
                blocks.emplace_back(bx, by);
                lane = 0;
            }
        }
    }
    return blocks;
}

template <class Shape>
void newtonThroughput(benchmark::State& state) {
    const BenchElement<Shape> el;
    const auto blocks = sampleBlocks(el);
    // Every lane starts from the shape's fixed seed, so every solve in the benchmark starts from
    // the same guess.
    LaneF64 seed_xi, seed_eta;
    seed_xi.fill(Shape::kSeedXi);
    seed_eta.fill(Shape::kSeedEta);
    // Scratch storage is passed to each solve in turn.
    ShapeValues<Shape::kNodes> shape;
    std::uint64_t iterations = 0;
    for (auto _ : state) {
        for (const auto& [sx, sy] : blocks) {
            const NewtonBatch b = solveNewton8<Shape>(sx, sy, el.x, el.y, el.w, seed_xi, seed_eta, shape);
            benchmark::DoNotOptimize(b);
            // Only lane 0's iteration count is summed. The counter below divides this sum by the
            // number of blocks solved, giving lane 0's mean per block.
            iterations += b.iters[0];
        }
    }
    // Items are individual samples: blocks times kLanes for each benchmark iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size() * kLanes));
    state.counters["iters_lane0"] =
        benchmark::Counter(static_cast<double>(iterations) / static_cast<double>(state.iterations() * blocks.size()));
}
BENCHMARK(newtonThroughput<Quad9Shape>)->Name("NewtonSolve/Quad9");
BENCHMARK(newtonThroughput<Quad8Shape>)->Name("NewtonSolve/Quad8");
BENCHMARK(newtonThroughput<Tri6Shape>)->Name("NewtonSolve/Tri6");

template <class Shape>
void startingGuessCheck(benchmark::State& state) {
    const BenchElement<Shape> el;
    const auto blocks = sampleBlocks(el);
    for (auto _ : state) {
        for (const auto& [sx, sy] : blocks) {
            for (int k = 0; k < kLanes; ++k) {
                // The same samples are checked one lane at a time, each against the scalar seed
                // rather than a solved position.
                const SolutionCheck c =
                    checkSolution<Shape>(sx[k], sy[k], el.x, el.y, el.w, Shape::kSeedXi, Shape::kSeedEta);
                benchmark::DoNotOptimize(c);
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size() * kLanes));
}
BENCHMARK(startingGuessCheck<Quad9Shape>)->Name("StartingGuessCheck/Quad9");
BENCHMARK(startingGuessCheck<Quad8Shape>)->Name("StartingGuessCheck/Quad8");
BENCHMARK(startingGuessCheck<Tri6Shape>)->Name("StartingGuessCheck/Tri6");

// Triangles per second through the fixed-point edge set-up.
void fixedEdgeSetup(benchmark::State& state) {
    const double xs[3] = {10.25, 52.5, 20.125}, ys[3] = {8.5, 30.75, 61.0};
    std::int64_t col = 0;
    for (auto _ : state) {
        Tri3FixedEdges r;
        // col & 7 cycles through 0 to 7, so the fifth argument varies from 40 to 47 across
        // iterations.
        setupTri3FixedEdges(r, xs, ys, 4, 40 + (col & 7), 32, 175, 211);
        benchmark::DoNotOptimize(r);
        ++col;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fixedEdgeSetup)->Name("Tri3FixedEdgeSetup");

}  // namespace
}  // namespace mavok
