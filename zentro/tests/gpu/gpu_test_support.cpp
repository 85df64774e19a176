/*
 * Gives the GPU fixture a graphics worker on top of brevin's device test and copies device data
 * back to the host through it. The worker is made only after the device set up without a fatal
 * failure, and it is reset before the device is torn down; both read-backs record their commands
 * on this worker.
 */
#include "gpu_test_support.h"

#include <cstring>

namespace Zentro::testing {

void GpuTest::SetUp() {
    DeviceTest::SetUp();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    worker = std::make_unique<RenderWorker>(device.get(), "Test Graphics", brevin::RenderCommandListType::GRAPHICS);
}

void GpuTest::TearDown() {
    worker.reset();
    DeviceTest::TearDown();
}

std::vector<uint8_t> GpuTest::readBuffer(brevin::RenderBuffer* buffer, uint64_t size) {
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(size));
    {
        // The copy is recorded inside this scope, and the read-back buffer is mapped only once the
        // scope has closed the worker execution.
        RenderWorkerExecution execution(worker.get());
        brevin::RenderBufferBarrier toCopy{buffer, 1};
        // The source buffer is moved to the copy stage before the copy, and the read-back buffer
        // is then released to the host, so the mapped bytes are the copied ones.
        worker->commandList->barriers(brevin::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        worker->commandList->copyBufferRegion({readback.get(), 0}, {buffer, 0}, size);
        brevin::RenderBufferBarrier toHost{readback.get(), 1};
        worker->commandList->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    }
    const brevin::RenderRange range{0, size};
    const auto* mapped = static_cast<const uint8_t*>(readback->map(0, &range));
    std::vector<uint8_t> bytes(mapped, mapped + size);
    readback->unmap(0);
    return bytes;
}

std::vector<uint8_t> GpuTest::readTexture(brevin::RenderTexture* texture, uint32_t width, uint32_t height) {
    return readTexturePixels(device.get(), worker.get(), texture, width, height);
}

} // namespace Zentro::testing
