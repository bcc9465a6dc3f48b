/*
 * Runs a fixed ring of frame slots between one render group and one saver thread. init sizes every
 * slot for the largest camera and starts the saver. The group then calls acquireSlot, fills the
 * frame and calls submitSlot or returnSlot. saverLoop takes each filled slot, converts, saves and
 * reports it outside the mutex, then frees it. Both sides share mutex_, the slot states and
 * error_: a saver failure sets error_ and wakes every waiter, so the group's next acquireSlot
 * returns it. join, also run by the destructor, drains and stops the saver and then frees the
 * slots.
 */
#include "run/save_pipeline.h"

#include <algorithm>
#include <new>
#include <optional>

#include "core/numeric.h"
#include "exec/clock.h"

namespace mavok {

Error SavePipeline::init(std::pmr::memory_resource& allocator, const RenderOptions& options,
                         std::uint64_t max_pixels_x, std::uint64_t max_pixels_y, std::uint8_t n_fields,
                         std::uint64_t frames_to_save, bool enabled) noexcept {
    if (!enabled) return Error::None;
    allocator_ = &allocator;
    options_ = options;
    n_fields_ = n_fields;
    Arena& arena = slot_arena_.emplace(allocator);

    // A slot more than there are frames would never be used.
    const std::uint64_t count =
        std::max<std::uint64_t>(std::min(options.save_frame_buff_count, frames_to_save), 1);
    std::uint64_t per_slot = 0;
    if (mulOverflows(max_pixels_x, max_pixels_y, per_slot) || mulOverflows(per_slot, n_fields, per_slot))
        return Error::OutOfMemory;
    std::uint64_t total = 0;
    SaveSlot* slots = allocArray<SaveSlot>(arena, count);
    // The total must stay under 2^61 doubles so that its byte size fits in 64 bits. With zero
    // pixels or fields no frame storage is taken and each slot's storage is empty.
    const bool fits = !mulOverflows(per_slot, count, total) && total < (std::uint64_t{1} << 61);
    double* frames = fits && total != 0 ? allocArray<double>(arena, total) : nullptr;
    if (slots == nullptr || !fits || (total != 0 && frames == nullptr)) {
        slot_arena_.reset();
        return Error::OutOfMemory;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        new (&slots[i]) SaveSlot{};
        slots[i].storage = {frames == nullptr ? nullptr : frames + i * per_slot, per_slot};
    }
    slots_ = {slots, count};
    error_ = Error::None;
    stop_ = false;

    // The saver starts only once every slot is set up, since it reads slots_ as soon as it runs.
    // On failure the arena is dropped, so nothing is left.
    if (const Error e = saver_.start(&SavePipeline::saverEntry, this); e != Error::None) {
        slots_ = {};
        slot_arena_.reset();
        return Error::Unexpected;
    }
    started_ = true;
    return Error::None;
}

Error SavePipeline::acquireSlot(std::uint64_t rows, std::uint64_t cols, SaveSlot*& slot) noexcept {
    slot = nullptr;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (error_ != Error::None) return error_;
        // Scans from the first slot, so the lowest free one is taken. With none free, the group
        // waits until the saver or returnSlot frees one, or an error is recorded.
        for (SaveSlot& s : slots_) {
            if (s.state == SlotState::Free) {
                s.state = SlotState::Rendering;
                const std::uint64_t shape[3] = {n_fields_, rows, cols};
                s.frame_buffer = NdArray{};
                s.frame_buffer.data = s.storage.data();
                ndSetShape(shape, s.frame_buffer.ndim, s.frame_buffer.shape, s.frame_buffer.strides,
                           s.frame_buffer.len);
                slot = &s;
                return Error::None;
            }
        }
        free_cond_.wait(lock);
    }
}

void SavePipeline::submitSlot(SaveSlot& slot) noexcept {
    {
        std::lock_guard lock(mutex_);
        slot.state = SlotState::Filled;
    }
    filled_cond_.notify_one();
}

void SavePipeline::returnSlot(SaveSlot& slot) noexcept {
    {
        std::lock_guard lock(mutex_);
        releaseDiagMaps(slot.report);
        slot.state = SlotState::Free;
    }
    free_cond_.notify_one();
}

void SavePipeline::abort(Error e) noexcept {
    if (error_ == Error::None) error_ = e;
    stop_ = true;
    filled_cond_.notify_all();
    free_cond_.notify_all();
}

void SavePipeline::saverEntry(void* self) noexcept { static_cast<SavePipeline*>(self)->saverLoop(); }

void SavePipeline::saverLoop() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        // An error ends the saver at once, leaving any filled slots unsaved.
        if (error_ != Error::None) return;
        const auto filled = std::find_if(slots_.begin(), slots_.end(),
                                         [](const SaveSlot& s) { return s.state == SlotState::Filled; });
        if (filled == slots_.end()) {
            // A stop lets the saver drain every filled slot first.
            if (stop_) return;
            filled_cond_.wait(lock);
            continue;
        }
        SaveSlot& slot = *filled;
        slot.state = SlotState::Saving;
        // The mutex is dropped while saving so the group can acquire and submit other slots. The
        // slot stays in Saving, so no other thread touches it.
        lock.unlock();
        const Error e = saveSlot(slot);
        lock.lock();
        if (e != Error::None) {
            abort(e);
            return;
        }
        releaseDiagMaps(slot.report);
        slot.state = SlotState::Free;
        free_cond_.notify_one();
    }
}

Error SavePipeline::saveSlot(SaveSlot& slot) noexcept {
    const std::int64_t t0 = monotonicNanos();
    Arena conversion(*allocator_);
    NdArray converted;
    MAVOK_TRY(convertImageMode(conversion, options_.image_mode, slot.frame_buffer, converted));
    MAVOK_TRY(saveFrame(*slot.args.output_dir, slot.args.camera, slot.args.frame, converted,
                        imageModeChannelGroup(options_.image_mode), options_.image_save_opts,
                        options_.output_name_format));
    const std::int64_t t1 = monotonicNanos();
    ViewTimings& t = slot.timings;
    t.save_time = static_cast<double>(t1 - t0);
    // The frame buffer's set-up is not part of the saver's active time.
    t.active_frame_time = t.geometry_time + t.overlap_time + t.raster_loop_time + t.save_time;
    // Latency runs from the view's start to the end of saving, so it also counts the time the slot
    // waited filled for the saver.
    t.frame_latency = static_cast<double>(t1 - slot.view_start_ns);
    return reportView(*allocator_, slot.args, slot.report, t);
}

void SavePipeline::releaseAll() noexcept {
    for (SaveSlot& s : slots_) releaseDiagMaps(s.report);
    slots_ = {};
    slot_arena_.reset();
}

Error SavePipeline::join() noexcept {
    // Without a started saver there is nothing to stop or release, which is why a second join
    // returns None.
    if (!started_) return Error::None;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    filled_cond_.notify_all();
    free_cond_.notify_all();
    saver_.join();
    started_ = false;
    const Error e = error_;
    releaseAll();
    return e;
}

}  // namespace mavok
