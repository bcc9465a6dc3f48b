// Overhead of the two parallel loops on small bodies, by party count. With
// items = parties every party gets one item, which measures the start, run
// and join of a loop; 4096 items add a little work per item.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "exec/parallel_for.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

using u64 = std::uint64_t;

u64 itemsFor(const benchmark::State& state, u64 workers) {
    return state.range(1) == 0 ? workers : static_cast<u64>(state.range(1));
}

void BM_ParallelForGroup(benchmark::State& state) {
    const u64 workers = static_cast<u64>(state.range(0));
    const u64 n = itemsFor(state, workers);
    WorkerPool pool(workers);
    std::vector<double> data(n, 1.0);
    for (auto _ : state) {
        const Error err = parallelForGroup(
            WorkerPoolRef{&pool, workers},
            [&](u64, u64 s, u64 e) {
                for (u64 i = s; i < e; ++i) data[i] = data[i] * 0.5 + 1.0;
            },
            n);
        benchmark::DoNotOptimize(err);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_ParallelForChunks(benchmark::State& state) {
    const u64 workers = static_cast<u64>(state.range(0));
    const u64 n = itemsFor(state, workers);
    const u64 chunk = (n + 4 * workers - 1) / (4 * workers);  // a quarter of an even share
    WorkerPool pool(workers);
    std::vector<double> data(n, 1.0);
    for (auto _ : state) {
        const Error err = parallelForChunks(
            WorkerPoolRef{&pool, workers},
            [&](u64, u64 s, u64 e) {
                for (u64 i = s; i < e; ++i) data[i] = data[i] * 0.5 + 1.0;
            },
            n, chunk);
        benchmark::DoNotOptimize(err);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Second argument: items per loop; 0 stands for one item per party.
BENCHMARK(BM_ParallelForGroup)->ArgsProduct({{1, 2, 4, 8}, {0, 4096}})->UseRealTime();
BENCHMARK(BM_ParallelForChunks)->ArgsProduct({{1, 2, 4, 8}, {0, 4096}})->UseRealTime();

}  // namespace
}  // namespace mavok
