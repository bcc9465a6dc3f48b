#include "run/save_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mavok {
namespace {

// Counts live allocations; thread-safe, the saver releases maps on its thread.
class CountingResource : public std::pmr::memory_resource {
public:
    std::atomic<int> live{0};

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        ++live;
        return generalAllocator().allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        --live;
        generalAllocator().deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

constexpr std::uint64_t kAnyFrames = ~std::uint64_t{0};  // no bound from the frame count
constexpr int kAlwaysMaps = 9;  // maps full mode carries without switches

struct PipelineFixture : ::testing::Test {
    ImageSaveOpts save_opts[1]{};
    RenderOptions options = [this] {
        RenderOptions o;
        o.image_save_opts = save_opts;
        return o;
    }();
    OutputDir dir;  // absent: saveFrame writes nothing
    CountingResource maps;

    // Moves a full-mode view of 2 x 3 pixels into the slot.
    void fill(SaveSlot& slot, std::uint64_t frame) {
        bool flags[16] = {};
        ASSERT_EQ(prepareViewReport(slot.report, 2, flags, {3, 2, 1, 1}, maps), Error::None);
        slot.args.options = &options;
        slot.args.output_dir = &dir;
        slot.args.frame = frame;
        for (std::uint64_t i = 0; i < slot.frame_buffer.len; ++i) slot.frame_buffer.data[i] = double(frame);
    }
};

TEST_F(PipelineFixture, OneSlotRingAlternatesRasterAndSave) {
    options.save_frame_buff_count = 1;
    SavePipeline pipe;
    ASSERT_EQ(pipe.init(generalAllocator(), options, 8, 4, 1, kAnyFrames, true), Error::None);
    ASSERT_TRUE(pipe.enabled());
    SaveSlot* first = nullptr;
    for (std::uint64_t f = 0; f < 6; ++f) {
        SaveSlot* slot = nullptr;
        ASSERT_EQ(pipe.acquireSlot(2, 3, slot), Error::None);
        // The one slot comes back only after the previous view was saved
        // and its maps released.
        if (first == nullptr) first = slot;
        EXPECT_EQ(slot, first);
        EXPECT_EQ(maps.live.load(), 0) << "frame " << f;
        // A camera smaller than the ring's frames gets a dense view of its own size.
        EXPECT_EQ(slot->frame_buffer.shape[1], 2u);
        EXPECT_EQ(slot->frame_buffer.shape[2], 3u);
        EXPECT_EQ(slot->frame_buffer.strides[0], 6u);
        fill(*slot, f);
        pipe.submitSlot(*slot);
    }
    EXPECT_EQ(pipe.join(), Error::None);
    EXPECT_EQ(maps.live.load(), 0);  // the last view was saved before the join returned
    EXPECT_FALSE(pipe.enabled());
}

TEST_F(PipelineFixture, ErrorOfTheLastFrameIsReturnedByTheJoin) {
    // A name pattern with a slash fails the save once a directory is present.
    dir.present = true;
    options.output_name_format = "a/b";
    options.save_frame_buff_count = 3;
    SavePipeline pipe;
    ASSERT_EQ(pipe.init(generalAllocator(), options, 3, 2, 1, kAnyFrames, true), Error::None);
    SaveSlot* slot = nullptr;
    ASSERT_EQ(pipe.acquireSlot(2, 3, slot), Error::None);
    fill(*slot, 0);
    pipe.submitSlot(*slot);
    EXPECT_EQ(pipe.join(), Error::InvalidOutputNameFormat);
    EXPECT_EQ(maps.live.load(), 0);  // the failed slot's maps were released by the join
}

TEST_F(PipelineFixture, SaverErrorStopsFurtherSlotRequests) {
    dir.present = true;
    options.output_name_format = "a/b";
    options.save_frame_buff_count = 1;
    SavePipeline pipe;
    ASSERT_EQ(pipe.init(generalAllocator(), options, 3, 2, 1, kAnyFrames, true), Error::None);
    SaveSlot* slot = nullptr;
    ASSERT_EQ(pipe.acquireSlot(2, 3, slot), Error::None);
    fill(*slot, 0);
    pipe.submitSlot(*slot);
    EXPECT_EQ(pipe.acquireSlot(2, 3, slot), Error::InvalidOutputNameFormat);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(pipe.join(), Error::InvalidOutputNameFormat);
    EXPECT_EQ(maps.live.load(), 0);
}

TEST_F(PipelineFixture, ReturnedSlotIsFreedUnsavedAndDisabledPipelineIsEmpty) {
    SavePipeline pipe;
    ASSERT_EQ(pipe.init(generalAllocator(), options, 3, 2, 1, kAnyFrames, true), Error::None);
    SaveSlot* slot = nullptr;
    ASSERT_EQ(pipe.acquireSlot(2, 3, slot), Error::None);
    fill(*slot, 0);
    pipe.returnSlot(*slot);
    EXPECT_EQ(maps.live.load(), 0);
    EXPECT_EQ(pipe.join(), Error::None);

    SavePipeline off;
    ASSERT_EQ(off.init(generalAllocator(), options, 3, 2, 1, kAnyFrames, false), Error::None);
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.join(), Error::None);
}

// Bytes handed out and not yet given back.
class ByteCountingResource : public std::pmr::memory_resource {
public:
    std::atomic<std::uint64_t> live{0};

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        live += bytes;
        return generalAllocator().allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        live -= bytes;
        generalAllocator().deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

TEST_F(PipelineFixture, RingHasNoMoreSlotsThanFramesToSave) {
    struct Row {
        std::uint64_t count, frames, slots;
    };
    const Row rows[] = {{1000000, 1, 1}, {3, 1, 1}, {3, 2, 2}, {3, 10, 3}, {1, 0, 1}, {kAnyFrames, 4, 4}};
    for (const Row& r : rows) {
        options.save_frame_buff_count = r.count;
        SavePipeline pipe;
        ASSERT_EQ(pipe.init(generalAllocator(), options, 32, 32, 1, r.frames, true), Error::None);
        EXPECT_EQ(pipe.slotCount(), r.slots) << r.count << " buffers, " << r.frames << " frames";
        EXPECT_EQ(pipe.join(), Error::None);
    }

    // A huge count for one frame holds what the default count holds.
    std::uint64_t held[2] = {};
    const std::uint64_t counts[2] = {3, 1000000};
    for (int i = 0; i < 2; ++i) {
        ByteCountingResource memory;
        options.save_frame_buff_count = counts[i];
        SavePipeline pipe;
        ASSERT_EQ(pipe.init(memory, options, 32, 32, 1, 1, true), Error::None);
        held[i] = memory.live.load();
        EXPECT_EQ(pipe.join(), Error::None);
    }
    EXPECT_EQ(held[1], held[0]);
}

}  // namespace
}  // namespace mavok
