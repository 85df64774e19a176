// Shared fixture of the renderer's GPU tests: brevin's validated device plus render workers and
// read-back helpers.
#pragma once

#include <test_support.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zentro/zentro_render_worker.h"

namespace Zentro::testing {

class GpuTest : public brevin::testing::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bytes of a device-local buffer, copied through a read-back buffer on the worker.
    std::vector<uint8_t> readBuffer(brevin::RenderBuffer* buffer, uint64_t size);

    std::unique_ptr<RenderWorker> worker;
};

} // namespace Zentro::testing
