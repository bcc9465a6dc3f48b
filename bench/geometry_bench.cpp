// Preparation of one mesh for one view: a 200 x 200 grid of Quad9 (or twice
// as many Tri3) elements, about half of them inside the image, by worker
// count (1, 4, 8) and normal type (0 none, 2 smooth).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "geometry/element_traits.h"
#include "geometry/prepare.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

// Times prepareGeometry on a wavy grid mesh. grid<E> writes node coordinates and connectivity into
// a GridMesh and fills its MeshView with raw pointers into those two vectors, so a copied GridMesh
// would leave its view on the source's buffers. BM_PrepareGeometry takes the worker count from its
// first argument and the normal type from its second, and sets up a pool and a pinhole camera. It
// calls prepareGeometry once per iteration and resets the arena after each call, so every
// iteration starts from the same memory.
struct GridMesh {
    std::vector<double> coords;
    std::vector<std::uint64_t> conn;
    MeshView mesh;
};

template <class E>
GridMesh grid(unsigned n) {
    GridMesh g;
    // With 2n + 1 nodes per side, each cell spans two node steps. For n = 200 that gives 401 x 401
    // nodes at 0.01 spacing, so x and y run from -2 to 2.
    const unsigned side = 2 * n + 1;
    for (unsigned j = 0; j < side; ++j)
        for (unsigned i = 0; i < side; ++i) {
            const double x = (double(i) - n) * 0.01, y = (double(j) - n) * 0.01;
            g.coords.insert(g.coords.end(), {x, y, 0.2 * std::sin(3 * x)});
        }
    // Maps a position in node steps to a row-major node index, rounding to the nearest node. For
    // example, (3, 1) gives 1 * 401 + 3 = 404.
    const auto at = [&](double hx, double hy) { return std::uint64_t(std::lround(hy)) * side + std::uint64_t(std::lround(hx)); };
    for (unsigned cj = 0; cj < n; ++cj)
        for (unsigned ci = 0; ci < n; ++ci) {
            if constexpr (E::kCorners == 3) {
                for (unsigned k = 0; k < 3; ++k) g.conn.push_back(at(2 * ci + 2 * E::kNatural[k][0], 2 * cj + 2 * E::kNatural[k][1]));
                // The second triangle is the first reflected through the cell centre (2ci + 1, 2cj
                // + 1), so the pair covers the cell.
                for (unsigned k = 0; k < 3; ++k)
                    g.conn.push_back(at(2 * ci + 2 - 2 * E::kNatural[k][0], 2 * cj + 2 - 2 * E::kNatural[k][1]));
            } else {
                // The nodes sit around the cell's centre node, offset by their natural
                // coordinates.
                for (unsigned k = 0; k < E::kNodes; ++k)
                    g.conn.push_back(at(2 * ci + 1 + E::kNatural[k][0], 2 * cj + 1 + E::kNatural[k][1]));
            }
        }
    MeshView& m = g.mesh;
    m.node_count = g.coords.size() / 3;
    // 2n² = 80000 elements for Tri3 and n² = 40000 for Quad9.
    m.element_count = g.conn.size() / E::kNodes;
    m.nodes_per_element = E::kNodes;
    m.coords.data = g.coords.data();
    m.coords.ndim = 2;
    m.coords.shape = {m.node_count, 3};
    m.coords.strides = {3, 1};
    m.coords.len = g.coords.size();
    m.connectivity.data = g.conn.data();
    m.connectivity.ndim = 2;
    m.connectivity.shape = {m.element_count, E::kNodes};
    m.connectivity.strides = {E::kNodes, 1};
    m.connectivity.len = g.conn.size();
    // Any element with other than three nodes is labelled Quad9.
    m.element_type = E::kNodes == 3 ? ElementType::Tri3 : ElementType::Quad9;
    m.shader_type = ShaderType::Func1Ch;
    m.func_coord_mode = FuncCoordMode::Natural;
    return g;
}

template <class E>
void BM_PrepareGeometry(benchmark::State& state) {
    const auto workers = static_cast<std::uint64_t>(state.range(0));
    GridMesh g = grid<E>(200);
    g.mesh.normal_type = static_cast<NormalType>(state.range(1));
    WorkerPool pool(workers);
    GeometryCamera cam;
    cam.projection.m[0][0] = cam.projection.m[1][1] = cam.projection.m[2][2] = 1;
    cam.projection.m[2][3] = -3;
    cam.projection.roi_distance = 3;
    cam.projection.fov_width = cam.projection.fov_height = 3.0;  // 1000 x 1000 pixels, f = 1000
    cam.projection.width = cam.projection.height = 1000;
    cam.screen = pinholeScreen(1000, 1000, 1000, 1000, 0);
    Arena arena;
    for (auto _ : state) {
        MeshGeometryResult r;
        GeometryTimingAccumulators t;
        const Error err = prepareGeometry(r, arena, WorkerPoolRef{&pool, workers}, cam, 2, 2, g.mesh, 0, {}, t);
        benchmark::DoNotOptimize(r.kept_count);
        if (err != Error::None) state.SkipWithError("prepareGeometry failed");
        // Gives back the call's memory so allocations do not build up across iterations.
        arena.reset();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.mesh.element_count));
}

BENCHMARK(BM_PrepareGeometry<Quad9Element>)->ArgsProduct({{1, 4, 8}, {0, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareGeometry<Tri3Element>)->ArgsProduct({{1, 4, 8}, {0, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mavok
