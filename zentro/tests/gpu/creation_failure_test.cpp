// Objects the device cannot create: the work that needs them is skipped with one line, instead
// of recording through an empty member.
#include <gtest/gtest.h>

#include <algorithm>

#include "gpu_test_support.h"
#include "zentro/framebuffers/native_target.h"
#include "zentro/framebuffers/render_target.h"

namespace Zentro {
namespace {

class CreationFailureTest : public testing::GpuTest {};

// The refusing device wraps the real one and is created with buffers still allowed. The pool can
// therefore hand out the colour change first, and only the native target's own read then meets the
// refusal.
TEST_F(CreationFailureTest, NativeBuffersThatCannotBeCreatedSkipTheReadWithOneLine) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
    testing::RefusingDevice refusing(device.get());
    RenderWorker refusingWorker(&refusing, "Refusing", brevin::RenderCommandListType::GRAPHICS);
    FramebufferChangePool pool;
    FramebufferChange* change = pool.use(&refusingWorker, FramebufferChange::Type::Color, 8, 8, false);
    ASSERT_NE(change, nullptr);
    refusing.refuseBuffers = true;
    NativeTarget native;
    std::vector<uint8_t> bytes(8 * 8 * 2, 0);
    // The count starts at 99, so reading 0 afterwards shows that copyFromRAM itself returned zero
    // for the skipped read.
    uint32_t count = 99;
    const std::string output = brevin::testing::captureStderr([&] {
        RenderWorkerExecution execution(&refusingWorker);
        count = native.copyFromRAM(&refusingWorker, change, 8, 8, 0, 2, 0, bytes.data(), true, &library);
    });
    EXPECT_EQ(count, 0u);
    // Counting newlines in the captured stderr checks that the skipped read reported exactly one
    // line.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    refusing.refuseBuffers = false;
    // With buffers allowed again and textures refused, the pool cannot make a depth change. It
    // returns null and again logs a single line.
    refusing.refuseTextures = true;
    const std::string changeOutput = brevin::testing::captureStderr([&] {
        EXPECT_EQ(pool.use(&refusingWorker, FramebufferChange::Type::Depth, 8, 8, false), nullptr);
    });
    EXPECT_EQ(std::count(changeOutput.begin(), changeOutput.end(), '\n'), 1) << changeOutput;
}


TEST_F(CreationFailureTest, RenderTargetsThatCannotBeCreatedStayEmpty) {
    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
    ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
    testing::RefusingDevice refusing(device.get());
    RenderWorker refusingWorker(&refusing, "Refusing", brevin::RenderCommandListType::GRAPHICS);
    FramebufferChangePool pool;
    FramebufferChange* change = pool.use(&refusingWorker, FramebufferChange::Type::Color, 8, 8, false);
    ASSERT_NE(change, nullptr);
    // Textures are refused only after the colour change exists. The failure therefore lands on the
    // render target's resize rather than on the pool.
    refusing.refuseTextures = true;
    RenderTarget target(0x1000, FramebufferType::Color, brevin::RenderMultisampling(), false);
    const std::string output = brevin::testing::captureStderr([&] {
        // Resize, clear and copy all run against a target whose texture could not be made. Between
        // them they must leave one "[zentro] " line and an empty target that needs no resolve.
        target.resize(&refusingWorker, 8, 8);
        RenderWorkerExecution execution(&refusingWorker);
        target.clearColorTarget(&refusingWorker);
        target.copyFromChanges(&refusingWorker, change, 8, 8, 0, &library);
    });
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(target.needsResolve);
    EXPECT_EQ(output.rfind("[zentro] ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

} // namespace
} // namespace Zentro
