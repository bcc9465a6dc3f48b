// The save pipeline of a render group: with image files as the only output
// (save strategy 0) and asynchronous saving switched on, the group hands
// every rastered frame to a saver thread of its own, so that converting,
// writing and reporting one frame overlaps with rastering the next.
//
// Frames travel through a fixed ring of slots. A slot goes
//   free -> rendering (group thread) -> filled -> saving (saver) -> free,
// or rendering -> free when rastering into it failed. Every state change
// happens under the queue mutex; a slot's contents are touched only by the
// thread that holds it in rendering or saving.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <span>

#include "core/allocator.h"
#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "output/frame_output.h"
#include "exec/thread.h"
#include "run/view_report_setup.h"

namespace mavok {

enum class SlotState : std::uint8_t { Free = 0, Rendering = 1, Filled = 2, Saving = 3 };

struct SaveSlot {
    std::int64_t view_start_ns = 0;  // the view's start on the monotonic clock
    // The view's frame: a dense (fields, pixels_y, pixels_x) array at the
    // start of the slot's storage, so a camera smaller than the largest is
    // saved at its own size.
    NdArray frame_buffer{};
    std::span<double> storage;  // fields x largest pixels_y x largest pixels_x
    ViewReportArgs args{};
    ViewReportRecord report{};  // owned by the slot while filled or saving
    ViewTimings timings{};
    SlotState state = SlotState::Free;
};

class SavePipeline {
public:
    SavePipeline() = default;
    ~SavePipeline() { join(); }
    SavePipeline(const SavePipeline&) = delete;
    SavePipeline& operator=(const SavePipeline&) = delete;

    // Sets the ring up and starts the saver: slot count = the options' save
    // buffer count, but no more than the frames there are to save (at least
    // 1), each slot sized for the largest width and the largest height of the
    // run's cameras. Disabled: an empty pipeline.
    // Errors: OutOfMemory, Unexpected (the saver thread cannot start);
    // nothing is left behind.
    Error init(std::pmr::memory_resource& allocator, const RenderOptions& options, std::uint64_t max_pixels_x,
               std::uint64_t max_pixels_y, std::uint8_t n_fields, std::uint64_t frames_to_save,
               bool enabled) noexcept;

    bool enabled() const noexcept { return started_; }
    std::size_t slotCount() const noexcept { return slots_.size(); }

    // Group side: waits for the lowest free slot, marks it rendering and
    // shapes its frame as (fields, rows, cols). Returns the saver's error
    // instead when one was recorded.
    Error acquireSlot(std::uint64_t rows, std::uint64_t cols, SaveSlot*& slot) noexcept;

    // Group side: the view was moved into the slot; the saver takes it.
    void submitSlot(SaveSlot& slot) noexcept;

    // Group side: gives a slot back unsaved (rastering into it failed).
    void returnSlot(SaveSlot& slot) noexcept;

    // Stops the saver once it has saved every filled slot, joins it, then
    // releases everything and returns the saver's first error. The error is
    // read after the join, so a failure on the last frames is not lost.
    // Calling it again returns None.
    Error join() noexcept;

private:
    static void saverEntry(void* self) noexcept;
    void saverLoop() noexcept;
    Error saveSlot(SaveSlot& slot) noexcept;
    void abort(Error e) noexcept;  // mutex held
    void releaseAll() noexcept;

    std::pmr::memory_resource* allocator_ = nullptr;
    RenderOptions options_{};
    std::uint8_t n_fields_ = 0;
    std::optional<Arena> slot_arena_;  // the slots and their frames
    std::span<SaveSlot> slots_;

    std::mutex mutex_;
    std::condition_variable filled_cond_;  // a slot was filled, or stop
    std::condition_variable free_cond_;    // a slot became free, or an error
    Error error_ = Error::None;
    bool stop_ = false;

    Thread saver_;
    bool started_ = false;
};

}  // namespace mavok
