// The renderer's thread budgets and replacement pool, which follow the machine it runs on.
#include <gtest/gtest.h>

#include "zentro/application/application.h"

namespace Zentro {
namespace {

constexpr uint64_t kMiB = 1024ULL * 1024ULL;

// Every budget has at least one thread; from 4 hardware threads up, the table matches half for
// shaders, two fewer for uber threads and a quarter for streaming, e.g. 16 gives 8, 14 and 4.
TEST(ApplicationBudget, ThreadsFollowTheHardwareThreads) {
    const struct {
        uint32_t hardware;
        uint32_t shader, uber, stream;
    } cases[] = {
        {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {16, 8, 14, 4}, {64, 32, 62, 16},
    };
    for (const auto& c : cases) {
        const Application::ThreadBudget budget = Application::threadBudget(c.hardware);
        EXPECT_EQ(budget.shaderThreads, c.shader) << c.hardware << " hardware threads";
        EXPECT_EQ(budget.uberThreads, c.uber) << c.hardware << " hardware threads";
        EXPECT_EQ(budget.streamThreads, c.stream) << c.hardware << " hardware threads";
    }
}

// Two thirds of 768 MiB is exactly 512 MiB, so 767 MiB and below, including 0, fall to the 512 MiB
// floor, while 3072 MiB gives 2048 MiB.
TEST(ApplicationBudget, ReplacementPoolIsTwoThirdsOfVideoMemoryButAtLeast512MiB) {
    const struct {
        uint64_t videoMemory;
        uint64_t pool;
    } cases[] = {
        {0, 512 * kMiB},
        {767 * kMiB, 512 * kMiB},
        {768 * kMiB, 512 * kMiB},
        {3072 * kMiB, 2048 * kMiB},
        // Sizes that are not whole thirds round down in bytes.
        {1000 * kMiB, (2000 * kMiB) / 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Application::replacementPoolSize(c.videoMemory), c.pool) << c.videoMemory / kMiB << " MiB";
    }
}

TEST(ApplicationBudget, VideoInterfaceRegistersAreMaskedAsTheStateExpectsThem) {
    uint32_t registers[14];
    // Each register holds 0xFFFFFFFF minus its index, so an expected value shows both the register
    // it came from and its mask: width reads register 2 (0xFFFFFFFD) kept to 12 bits as 0xFFD, and
    // intr reads register 3 kept to 10 bits as 0x3FC.
    for (uint32_t i = 0; i < 14; i++) registers[i] = 0xFFFFFFFFU - i;
    Application::Core core;
    for (uint32_t i = 0; i < 14; i++) core.viRegisters[i] = &registers[i];
    const VI vi = core.decodeVI();
    // Origin keeps 24 bits, while status, burst, hSync and the later registers pass through
    // unmasked.
    EXPECT_EQ(vi.status, 0xFFFFFFFFU);
    EXPECT_EQ(vi.origin, 0xFFFFFEU);
    EXPECT_EQ(vi.width, 0xFFDU);
    EXPECT_EQ(vi.intr, 0x3FCU);
    EXPECT_EQ(vi.current, 0x3FBU);
    EXPECT_EQ(vi.burst, 0xFFFFFFFAU);
    EXPECT_EQ(vi.vSync, 0x3F9U);
    EXPECT_EQ(vi.hSync, 0xFFFFFFF8U);
    EXPECT_EQ(vi.leap, 0xFFFFFFF7U);
    EXPECT_EQ(vi.hStart, 0xFFFFFFF6U);
    EXPECT_EQ(vi.vStart, 0xFFFFFFF5U);
    EXPECT_EQ(vi.vBurst, 0xFFFFFFF4U);
    EXPECT_EQ(vi.xScale, 0xFFFFFFF3U);
    EXPECT_EQ(vi.yScale, 0xFFFFFFF2U);
}

} // namespace
} // namespace Zentro
