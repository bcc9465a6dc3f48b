// The two phases before the raster pass, on BM_RasterPlate's scene (2448 x
// 2048, sub-sampling 2, about 40000 elements): geometry preparation of the
// view and its binning into tile_local work items, as a render group runs
// them (prepareViewGeometry, the view's arena given back after the view).
// The view's arena comes from a block cache, as in a render group. Before
// each view the caches are flushed, as the previous view's raster
// pass does. Args: element type, threads (0: every core), call: 0 for a
// view of a longer run (the pool and the run's mesh copy stay), 1 for a
// render call of one view (a new pool, whose threads are started before the
// mesh is copied, and a new mesh copy each time, as mavokRaster makes them).
//
// The iteration time is the geometry time plus the binning time that the
// view records; geometry_ms and binning_ms give each on its own, coord_ms,
// cull_ms and shader_ms the geometry stages (coordinates; culling with the
// node gathers; outlines and shader records), faults the minor page faults
// per view.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "api/convert_scene.h"
#include "bench_plate.h"
#include "core/allocator.h"
#include "exec/worker_pool.h"
#include "optics/camera_run_record.h"
#include "run/geometry_jobs.h"
#include "run/records.h"
#include "run/run_driver.h"

namespace mavok {
namespace {

std::int64_t minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Touches 64 MiB, twice the last-level cache.
void flushCaches() {
    static std::vector<std::uint64_t> lines(std::size_t{8} << 20, 1);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < lines.size(); i += 8) sum += lines[i]++;
    benchmark::DoNotOptimize(sum);
}

// The run's copy of the mesh and what the run context points at.
struct RunMesh {
    Arena arena;
    MeshView mesh{};
    FieldBoundsRecord bounds{};

    Error copy(const MeshView& in) {
        arena.release();
        MAVOK_TRY(copyRunMesh(arena, in, mesh));
        bounds = runFieldBounds(mesh);
        return Error::None;
    }
};

void BM_PlatePhases(benchmark::State& state) {
    const BenchPlate plate = benchPlate(static_cast<int>(state.range(0)));
    const std::uint16_t threads = benchThreads(state.range(1));
    const bool own_call = state.range(2) != 0;
    const MeshInput mesh_in = plate.mesh();
    const CameraInput cam_in = benchCamera(false);
    const RenderOptionsInput opt_in = benchOptions(threads);

    Arena arena;
    ConvertedScene scene;
    CameraRunRecord camera{};
    RunMesh run_mesh;
    if (convertScene(arena, &mesh_in, 1, &cam_in, 1, &opt_in, scene) != Error::None ||
        buildCameraRunRecord(scene.cameras[0], camera) != Error::None ||
        run_mesh.copy(scene.meshes.views()[0]) != Error::None) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    RunContext run;
    run.allocator = &generalAllocator();
    run.camera_records = {&camera, 1};
    run.options = scene.options;
    run.meshes = {&run_mesh.mesh, 1};
    run.scale_bounds = {&run_mesh.bounds, 1};
    run.total_elements = run_mesh.mesh.element_count;

    std::optional<WorkerPool> pool;
    pool.emplace(threads);
    // The views' memory, as a render group's: views of one run get the
    // blocks of the view before back, a call of its own starts empty.
    BlockCache view_memory;
    double geometry_ns = 0, binning_ns = 0, coord_ns = 0, cull_ns = 0, shader_ns = 0;
    std::int64_t faults = 0;
    for (auto _ : state) {
        if (own_call) {
            view_memory.trim();
            pool.reset();
            pool.emplace(threads);
            pool->startThreads();  // as a render call starts them before its set-up
            if (run_mesh.copy(scene.meshes.views()[0]) != Error::None) {
                state.SkipWithError("mesh copy failed");
                break;
            }
        }
        flushCaches();
        RasterJob job;
        job.arena.rebind(view_memory);
        job.run = &run;
        job.camera_record = &camera;
        const std::int64_t f0 = minorFaults();
        const Error err = prepareViewGeometry(&*pool, job, threads);
        faults += minorFaults() - f0;
        if (err != Error::None) {
            state.SkipWithError("prepareViewGeometry failed");
            break;
        }
        const ViewTimings& t = job.timings;
        geometry_ns += t.geometry_time;
        binning_ns += t.overlap_time;
        coord_ns += t.coord_ops_time;
        cull_ns += t.cull_ops_time;
        shader_ns += t.hulls_shaders_time;
        state.SetIterationTime((t.geometry_time + t.overlap_time) * 1e-9);
        releaseRasterJob(job);
    }
    freeCameraRunRecord(camera);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["geometry_ms"] = geometry_ns / n * 1e-6;
    state.counters["binning_ms"] = binning_ns / n * 1e-6;
    state.counters["coord_ms"] = coord_ns / n * 1e-6;
    state.counters["cull_ms"] = cull_ns / n * 1e-6;
    state.counters["shader_ms"] = shader_ns / n * 1e-6;
    state.counters["faults"] = static_cast<double>(faults) / n;
    state.counters["threads"] = threads;
}

void phaseArgs(benchmark::internal::Benchmark* b) {
    for (const int type : {MAVOK_ELEM_QUAD4, MAVOK_ELEM_QUAD8, MAVOK_ELEM_QUAD9, MAVOK_ELEM_TRI3,
                           MAVOK_ELEM_TRI3_OPT, MAVOK_ELEM_TRI6})
        for (const int call : {0, 1})
            for (const int threads : {1, 8}) b->Args({type, threads, call});
    b->ArgNames({"type", "threads", "call"});
}

BENCHMARK(BM_PlatePhases)->Apply(phaseArgs)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

}  // namespace
}  // namespace mavok
