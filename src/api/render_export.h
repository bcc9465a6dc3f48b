// The render export's steps around the run: clear the last-error text,
// convert meshes, cameras, options and the output array, share the threads
// out into render groups, validate as the validate-input mode asks, hand
// everything to the run step, release everything, report the first error.
//
// The run step is a parameter: the run engine passes its runRender, tests
// pass a probe. It receives one RenderCall and returns the run's error.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/allocator.h"
#include "core/camera.h"
#include "core/error.h"
#include "core/types.h"
#include "mavok.h"
#include "run/render_call.h"

namespace mavok {

// A non-owning reference to the run step: any callable
// Error(const RenderCall&) noexcept that outlives the call.
class RunStepRef {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, RunStepRef>)
    RunStepRef(F& f) noexcept  // implicit: pass the callable itself
        : ctx_(static_cast<void*>(&f)), call_([](void* ctx, const RenderCall& c) noexcept -> Error {
              return (*static_cast<F*>(ctx))(c);
          }) {}

    Error operator()(const RenderCall& call) const noexcept { return call_(ctx_, call); }

private:
    void* ctx_;
    Error (*call_)(void*, const RenderCall&) noexcept;
};

// Render groups for T threads (0 counts as 1) and C cameras: T groups when
// T < C, otherwise the largest divisor of T not above C (1 for C of 0 or 1);
// every group gets T / groups workers.
RenderGroupPlan planRenderGroups(std::uint16_t total_threads, std::uint64_t n_cameras) noexcept;

// The steps of the render export after the last-error text is cleared and
// before it is set: builds the call's records (inputs' memory from an arena
// over `upstream`; the groups' pools from the general allocator), validates,
// runs `run`, then shuts the pools down and releases everything, on every
// path. Returns the first error.
Error renderCall(const MeshInput* meshes, std::uint64_t n_meshes, const CameraInput* cameras,
                 std::uint64_t n_cameras, const RenderOptionsInput* options, const char* output_dir,
                 const OutputBufferDesc* output, RunStepRef run,
                 std::pmr::memory_resource& upstream = generalAllocator()) noexcept;

// The whole export: clears the last-error text, renderCall, and on failure
// leaves the error's name in the text. Returns 0 on success, 1 on failure.
int renderExport(const MeshInput* meshes, std::uint64_t n_meshes, const CameraInput* cameras,
                 std::uint64_t n_cameras, const RenderOptionsInput* options, const char* output_dir,
                 const OutputBufferDesc* output, RunStepRef run,
                 std::pmr::memory_resource& upstream = generalAllocator()) noexcept;

}  // namespace mavok
