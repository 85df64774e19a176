/*
 * GPU tests for BufferUploader and for Workload's use of it, run on the GpuTest fixture's device
 * and worker. Each Upload gives a source, an element range, an element size, a usage, optional
 * formats and the BufferPair to fill. The tests check the pair's allocated size, its default
 * buffer's contents read back from the GPU, and whether a buffer is reused or rebuilt as ranges
 * grow. Workload sizes its output buffers and sends its draw data through the same submit, record
 * and wait sequence. A wrapped device that refuses buffers drives the failure path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <algorithm>
#include <numeric>

#include "gpu_test_support.h"
#include "zentro/framebuffers/native_target.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/workload.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using Upload = BufferUploader::Upload;

class BufferUploaderTest : public GpuTest {
protected:
    // submit, record, wait, then execute: the order every caller follows.
    void uploadAndRun(BufferUploader& uploader, const std::vector<Upload>& uploads) {
        uploader.submit(worker.get(), uploads);
        // The execution object lives until the function returns, so the recording calls and wait()
        // all run inside its scope.
        RenderWorkerExecution execution(worker.get());
        uploader.commandListBeforeBarriers(worker.get());
        uploader.commandListCopyResources(worker.get());
        uploader.commandListAfterBarriers(worker.get());
        uploader.wait();
    }
};

// Sizes grow by half and round up to 256 bytes: the small upload is 10 × 16 = 160 bytes, 240 after
// growth, so 256; the large one is 1000 × 4 = 4000, 6000 after growth, so 6144.
TEST_F(BufferUploaderTest, BuffersGrowByHalfInStepsOf256) {
    BufferUploader uploader(device.get());
    std::vector<uint8_t> small(160, 7);
    std::vector<uint32_t> large(1000, 9);
    BufferPair smallPair, largePair;
    uploadAndRun(uploader, {Upload{small.data(), 0, 10, 16, brevin::RenderBufferUsage::STORAGE, {}, &smallPair},
                            Upload{large.data(), 0, 1000, 4, brevin::RenderBufferUsage::TEXEL,
                                   {brevin::RenderFormat::R32_UINT}, &largePair}});
    EXPECT_EQ(smallPair.allocatedSize, 256u);
    EXPECT_EQ(largePair.allocatedSize, 6144u);
    EXPECT_EQ(largePair.formattedViews.size(), 1u);
    // Only the 4000 uploaded bytes are compared, not the rest of the 6144.
    EXPECT_EQ(readBuffer(largePair.defaultBuffer.get(), 4000), std::vector<uint8_t>(
        reinterpret_cast<uint8_t*>(large.data()), reinterpret_cast<uint8_t*>(large.data()) + 4000));
}

TEST_F(BufferUploaderTest, LaterUploadsCopyOnlyTheirRangeUnlessTheBuffersGrow) {
    BufferUploader uploader(device.get());
    std::vector<uint32_t> source(100);
    std::iota(source.begin(), source.end(), 0u);
    BufferPair pair;
    uploadAndRun(uploader, {Upload{source.data(), 0, 100, 4, brevin::RenderBufferUsage::STORAGE, {}, &pair}});
    // 400 bytes grown to 600 round to 768, which the next upload's range still fits in.
    const uint64_t size = pair.allocatedSize;
    const brevin::RenderBuffer* first = pair.defaultBuffer.get();

    // Change everything, but upload only [40, 60): the rest of the buffer keeps the old values.
    for (uint32_t& value : source) value += 1000;
    uploadAndRun(uploader, {Upload{source.data(), 40, 60, 4, brevin::RenderBufferUsage::STORAGE, {}, &pair}});
    EXPECT_EQ(pair.allocatedSize, size);
    EXPECT_EQ(pair.defaultBuffer.get(), first);
    std::vector<uint8_t> bytes = readBuffer(pair.defaultBuffer.get(), 400);
    std::vector<uint32_t> words(100);
    std::memcpy(words.data(), bytes.data(), 400);
    for (uint32_t i = 0; i < 100; i++) {
        // Elements 40 to 59 hold the new values; the rest keep the first upload's 0 to 99.
        const uint32_t expected = (i >= 40 && i < 60) ? i + 1000 : i;
        ASSERT_EQ(words[i], expected) << "element " << i;
    }

    // A range past the buffer's size rebuilds it and copies from element 0.
    source.resize(400);
    std::iota(source.begin(), source.end(), 5000u);
    uploadAndRun(uploader, {Upload{source.data(), 300, 400, 4, brevin::RenderBufferUsage::STORAGE, {}, &pair}});
    // 400 elements of 4 bytes are 1600, grown to 2400 and rounded up to 2560.
    EXPECT_EQ(pair.allocatedSize, 2560u);
    bytes = readBuffer(pair.defaultBuffer.get(), 1600);
    std::memcpy(words.data(), bytes.data(), 400);
    // Element 0 holding 5000 shows the rebuilt buffer was filled from element 0, not only [300,
    // 400); just the first 100 words are copied out to check.
    EXPECT_EQ(words[0], 5000u);
    EXPECT_EQ(words[99], 5099u);
}

TEST_F(BufferUploaderTest, EmptyRangesGetBuffersButNoCopy) {
    BufferUploader uploader(device.get());
    std::vector<uint32_t> source(8, 1);
    BufferPair pair, untouched;
    // Both ranges are empty, one of them with a null source; each pair still gets a buffer, the
    // first at the 256-byte minimum.
    uploadAndRun(uploader, {Upload{source.data(), 4, 4, 4, brevin::RenderBufferUsage::STORAGE, {}, &pair},
                            Upload{nullptr, 0, 0, 4, brevin::RenderBufferUsage::STORAGE, {}, &untouched}});
    EXPECT_NE(pair.defaultBuffer, nullptr);
    EXPECT_EQ(pair.allocatedSize, 256u);
    EXPECT_NE(untouched.defaultBuffer, nullptr);
    uploader.wait(); // already idle: returns at once
}

TEST_F(BufferUploaderTest, IdleUploaderWaitsAndStopsAtOnce) {
    // Construction, wait and destruction run on another thread so the five-second check bounds
    // them.
    auto done = std::async(std::launch::async, [&] {
        BufferUploader uploader(device.get());
        uploader.wait();
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(BufferUploaderTest, WorkloadUploadsItsRangesAndSizesOutputBuffers) {
    Workload workload;
    workload.reset();
    workload.drawData.worldIndices.assign(1000, 0);
    workload.drawData.vertexPositions.assign(3000, 0.5f);
    workload.testZIndexCount = 30;
    workload.updateOutputBuffers(worker.get());
    const auto& out = workload.outputBuffers.buffers;
    // 24064 is 16000 bytes grown by half to 24000 and rounded up to 256.
    EXPECT_EQ(out[OutputBuffers::ScreenPositions].capacity, 24064u);
    EXPECT_EQ(out[OutputBuffers::GeneratedTexcoords].capacity, 12032u); // (8000 x 3 / 2 + 255) & ~255
    // Thirty test Z indices get the 256-byte minimum.
    EXPECT_EQ(out[OutputBuffers::TestZIndices].capacity, 256u);

    // A marker value: after the index count shrinks, the same buffer, capacity and computedSize
    // show the output buffer was neither shrunk nor reset.
    workload.outputBuffers.buffers[OutputBuffers::ScreenPositions].computedSize = 64;
    const brevin::RenderBuffer* kept = out[OutputBuffers::ScreenPositions].buffer.get();
    workload.drawData.worldIndices.resize(900);
    workload.updateOutputBuffers(worker.get());
    EXPECT_EQ(out[OutputBuffers::ScreenPositions].buffer.get(), kept);
    EXPECT_EQ(out[OutputBuffers::ScreenPositions].capacity, 24064u);
    EXPECT_EQ(out[OutputBuffers::ScreenPositions].computedSize, 64u);

    BufferUploader uploader(device.get());
    // Ranges are computed first; submit gets an empty list, and the draw data reaches the uploader
    // through uploadDrawData inside the execution, before the recording steps.
    workload.updateDrawDataRanges();
    uploader.submit(worker.get(), {});
    {
        RenderWorkerExecution execution(worker.get());
        workload.uploadDrawData(worker.get(), &uploader);
        uploader.commandListBeforeBarriers(worker.get());
        uploader.commandListCopyResources(worker.get());
        uploader.commandListAfterBarriers(worker.get());
        uploader.wait();
    }
    const BufferPair& positions = workload.drawBuffers.pairs[DrawBuffers::VertexPositions];
    // 3000 floats are 12000 bytes, grown to 18000 and rounded up to 18176.
    EXPECT_EQ(positions.allocatedSize, (12000u * 3 / 2 + 255) & ~255u);
    std::vector<uint8_t> bytes = readBuffer(positions.defaultBuffer.get(), 12000);
    float last;
    // Offset 11996 is the last of the 3000 floats.
    std::memcpy(&last, bytes.data() + 11996, 4);
    EXPECT_EQ(last, 0.5f);
    EXPECT_EQ(workload.drawBuffers.pairs[DrawBuffers::VertexColors].formattedViews.size(), 2u);
    // Seeded viewport reached its buffer; an empty array still got its minimum buffers.
    EXPECT_EQ(workload.drawBuffers.pairs[DrawBuffers::RSPViewports].allocatedSize, 256u);
    EXPECT_EQ(workload.drawBuffers.pairs[DrawBuffers::FaceIndices].allocatedSize, 256u);

    // Right after the ranges move on, nothing is left to upload.
    workload.nextDrawDataRanges();
    workload.updateDrawDataRanges();
    for (const DrawRange& range : workload.drawRanges) {
        EXPECT_EQ(range.begin, range.end);
    }
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// A device wrapper that refuses buffer creation, with its own worker, drives the usual sequence
// while stderr is captured.
TEST_F(BufferUploaderTest, BuffersThatCannotBeCreatedSkipTheUploadWithOneLine) {
    testing::RefusingDevice refusing(device.get());
    refusing.refuseBuffers = true;
    RenderWorker refusingWorker(&refusing, "Refusing", brevin::RenderCommandListType::GRAPHICS);
    BufferUploader uploader(&refusing);
    std::vector<uint32_t> source(100, 7);
    BufferPair pair;
    const std::string output = brevin::testing::captureStderr([&] {
        uploader.submit(&refusingWorker, {Upload{source.data(), 0, 100, 4, brevin::RenderBufferUsage::STORAGE, {}, &pair}});
        RenderWorkerExecution execution(&refusingWorker);
        uploader.commandListBeforeBarriers(&refusingWorker);
        uploader.commandListCopyResources(&refusingWorker);
        uploader.commandListAfterBarriers(&refusingWorker);
        uploader.wait();
    });
    // The pair stays empty, and the output is exactly one line that starts with the "[zentro] "
    // prefix.
    EXPECT_EQ(pair.defaultBuffer, nullptr);
    EXPECT_EQ(pair.allocatedSize, 0u);
    EXPECT_EQ(output.rfind("[zentro] ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

} // namespace
} // namespace Zentro
