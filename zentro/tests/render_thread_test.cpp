#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "zentro/framebuffers/render_target.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/workload_queue.h"

namespace Zentro {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kScreenAddress = 0x100000;

struct DrawnFrame {
    uint32_t slot;
    float prevWeight;
    float curWeight;
    float deltaTime;
    bool extraTarget;
    uint32_t targetNumber;
};

// A render thread on its own: frames are recorded instead of drawn, and a stand-in presenter
// shows every rendered frame at once, as a display that keeps up would. A game frame's time
// budget is counted on the rig's own clock, which stands still unless a case moves it, so which
// frames are drawn does not depend on how fast the machine runs the render thread.
struct RenderThreadRig {
    SharedQueueResources shared;
    PresentQueue presents;
    WorkloadQueue queue;
    std::mutex drawnMutex;
    std::condition_variable drawnCondition;
    std::vector<DrawnFrame> drawn;
    std::function<void(const WorkloadQueue::FrameDraw&)> onDraw;
    std::atomic<bool> presenting{true};
    std::atomic<int64_t> budgetClock{0}; // microseconds
    std::thread presenter;
    uint64_t nextWorkloadId = 1;

    explicit RenderThreadRig(UserConfiguration::RefreshRate mode, uint32_t rate = 0) {
        shared.userConfig.refreshRate = mode;
        shared.userConfig.refreshRateTarget = int(rate);
        shared.discardFramebuffersOnUserConfig = false;
        presents.start();
        Present released;
        released.presentId = 1000; // every workload's present counts as shown
        presents.notifyPresentId(released);
        presenter = std::thread([this] {
            std::unique_lock lock(shared.frameMutex);
            while (presenting) {
                for (FrameRecord& record : shared.frameRecords) {
                    record.presented = std::max(record.presented, record.rendered);
                }
                shared.frameCondition.notify_all();
                shared.frameCondition.wait_for(lock, 1ms);
            }
        });
        WorkloadQueue::External external;
        external.presentQueue = &presents;
        external.sharedQueueResources = &shared;
        external.frameBudgetClock = [this] { return budgetClock.load(); };
        queue.setup(external, [this](const WorkloadQueue::FrameDraw& draw) {
            {
                std::lock_guard lock(drawnMutex);
                drawn.push_back({draw.slot, draw.prevWeight, draw.curWeight, draw.deltaTime,
                                 draw.frameTarget != nullptr, draw.frameTargetNumber});
            }
            drawnCondition.notify_all();
            if (onDraw) {
                onDraw(draw);
            }
        });
    }

    ~RenderThreadRig() {
        queue.shutdown();
        presenting = false;
        presenter.join();
        presents.stop();
    }

    // Publishes one game frame that presents a displayed screen at `gameRate`.
    void publish(uint32_t gameRate, uint64_t presentId) {
        Workload& workload = queue.writeWorkload();
        workload.gameRate = gameRate;
        workload.presentId = presentId;
        workload.workloadId = nextWorkloadId++;
        workload.viSize = hlslpp::uint2(320, 240);
        workload.fbPairs.resize(1);
        FramebufferPair& pair = workload.fbPairs[0];
        pair.colorAddress = kScreenAddress;
        pair.colorWidth = 320;
        pair.colorSiz = 2;
        pair.drawColorRect = FixedRect(0, 0, 320 << 2, 240 << 2);
        workload.fbPairCount = 1;
        workload.presentAddressFound = true;
        workload.presentAddress = kScreenAddress;
        queue.advanceToNextWorkload();
    }

    // Waits until `count` frames were drawn and the render thread is between workloads.
    std::vector<DrawnFrame> waitForFrames(size_t count) {
        {
            std::unique_lock lock(drawnMutex);
            EXPECT_TRUE(drawnCondition.wait_for(lock, 10s, [&] { return drawn.size() >= count; }));
        }
        queue.waitForWorkloadId(nextWorkloadId - 1);
        std::this_thread::sleep_for(20ms);
        queue.waitForIdle();
        std::lock_guard lock(drawnMutex);
        return drawn;
    }
};

TEST(RenderThread, SixtyFromThirtyDrawsTwoFramesPerGameFrame) {
    RenderThreadRig rig(UserConfiguration::RefreshRate::Manual, 60);
    rig.publish(30, 1);
    rig.waitForFrames(2);
    rig.publish(30, 2);
    const std::vector<DrawnFrame> frames = rig.waitForFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t game = 0; game < 2; game++) {
        const DrawnFrame& first = frames[game * 2];
        const DrawnFrame& second = frames[game * 2 + 1];
        EXPECT_FLOAT_EQ(first.prevWeight, 0.0f);
        EXPECT_FLOAT_EQ(first.curWeight, 0.5f);
        EXPECT_FALSE(first.extraTarget); // drawn into the game's own targets
        EXPECT_FLOAT_EQ(second.prevWeight, 0.5f);
        EXPECT_FLOAT_EQ(second.curWeight, 1.0f);
        EXPECT_TRUE(second.extraTarget);
        EXPECT_EQ(second.targetNumber, 1u);
        EXPECT_FLOAT_EQ(first.deltaTime, 1.0f / 60.0f);
    }
    std::lock_guard lock(rig.shared.frameMutex);
    const FrameRecord& record = rig.shared.frameRecords[rig.shared.frameRecordIndex];
    EXPECT_EQ(record.total, 2u);
    EXPECT_EQ(record.rendered, 1u); // the interpolated frame; the first is the game's own
    EXPECT_FALSE(record.finished);
    EXPECT_EQ(rig.shared.gameFrameRate, 30u);
    EXPECT_EQ(rig.shared.targetRate, 60u);
}

TEST(RenderThread, OneFortyFourFromThirtyCarriesTheRemainder) {
    RenderThreadRig rig(UserConfiguration::RefreshRate::Manual, 144);
    rig.publish(30, 1);
    rig.waitForFrames(4); // a game frame published earlier would cut this one short
    rig.publish(30, 2);
    const std::vector<DrawnFrame> frames = rig.waitForFrames(9);
    ASSERT_EQ(frames.size(), 9u);
    const float first[4] = {30.0f, 60.0f, 90.0f, 120.0f};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(frames[i].slot, 0u);
        EXPECT_FLOAT_EQ(frames[i].curWeight, first[i] / 144.0f) << i;
    }
    for (size_t i = 4; i < 9; i++) {
        EXPECT_EQ(frames[i].slot, 1u);
    }
    EXPECT_FLOAT_EQ(frames[4].prevWeight, 0.0f);
    EXPECT_FLOAT_EQ(frames[4].curWeight, 6.0f / 144.0f);
    EXPECT_FLOAT_EQ(frames[8].curWeight, 126.0f / 144.0f);
}

struct SingleFrameCase {
    const char* name;
    UserConfiguration::RefreshRate mode;
    uint32_t target;
    uint32_t gameRate;
    float deltaTime;
};

TEST(RenderThread, SingleFrameCases) {
    const SingleFrameCase cases[] = {
        {"interpolation off", UserConfiguration::RefreshRate::Original, 0, 30, 1.0f / 30.0f},
        {"game rate unknown", UserConfiguration::RefreshRate::Manual, 60, 0, 1.0f / 30.0f},
        {"game as fast as the target", UserConfiguration::RefreshRate::Manual, 60, 60, 1.0f / 60.0f},
    };
    for (const SingleFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderThreadRig rig(c.mode, c.target);
        rig.publish(c.gameRate, 1);
        rig.publish(c.gameRate, 2);
        const std::vector<DrawnFrame> frames = rig.waitForFrames(2);
        ASSERT_EQ(frames.size(), 2u);
        for (const DrawnFrame& frame : frames) {
            EXPECT_FLOAT_EQ(frame.curWeight, 1.0f);
            EXPECT_FLOAT_EQ(frame.prevWeight, 0.0f);
            EXPECT_FLOAT_EQ(frame.deltaTime, c.deltaTime);
            EXPECT_FALSE(frame.extraTarget);
        }
        std::lock_guard lock(rig.shared.frameMutex);
        EXPECT_EQ(rig.shared.frameRecords[rig.shared.frameRecordIndex].total, 1u);
    }
}

// With multisampled targets an interpolated sequence is resolved frame by frame into extra
// single-sampled targets, the first frame included, and every frame is published to the
// presenter; single-sampled, the first frame is drawn into the game's own targets. Without
// interpolation neither uses an extra target.
TEST(RenderThread, MultisampledSequencesResolveEveryFrameIntoAnExtraTarget) {
    const struct {
        const char* name;
        uint32_t samples;
        uint32_t target; // 0: interpolation off
        size_t framesPerGameFrame;
        bool firstInExtraTarget;
        size_t frameTargets;
        uint32_t published; // frames of the last record the presenter is told about
    } cases[] = {
        {"single-sampled at 60", 1, 60, 2, false, 1, 1},
        {"four samples at 60", 4, 60, 2, true, 2, 2},
        {"four samples at 120", 4, 120, 4, true, 4, 4},
        {"four samples, interpolation off", 4, 0, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderThreadRig rig(c.target != 0 ? UserConfiguration::RefreshRate::Manual : UserConfiguration::RefreshRate::Original,
                            c.target);
        brevin::RenderMultisampling multisampling;
        multisampling.sampleCount = c.samples;
        rig.shared.renderTargetManager.setMultisampling(multisampling);
        rig.publish(30, 1);
        rig.waitForFrames(c.framesPerGameFrame);
        rig.publish(30, 2);
        const std::vector<DrawnFrame> frames = rig.waitForFrames(2 * c.framesPerGameFrame);
        ASSERT_EQ(frames.size(), 2 * c.framesPerGameFrame);
        for (size_t i = 0; i < frames.size(); i++) {
            const size_t k = i % c.framesPerGameFrame;
            const bool extra = c.target != 0 && (k > 0 || c.firstInExtraTarget);
            EXPECT_EQ(frames[i].extraTarget, extra) << i;
            if (extra) {
                EXPECT_EQ(frames[i].targetNumber, c.firstInExtraTarget ? k + 1 : k) << i;
            }
        }
        std::lock_guard lock(rig.shared.frameMutex);
        EXPECT_EQ(rig.shared.frameTargets.size(), c.frameTargets);
        for (const RenderTarget* target : rig.shared.frameTargets) {
            EXPECT_EQ(target->multisampling.sampleCount, 1u); // resolved into, never drawn with samples
            EXPECT_EQ(target->addressForName, kScreenAddress);
        }
        const FrameRecord& record = rig.shared.frameRecords[rig.shared.frameRecordIndex];
        EXPECT_EQ(record.total, uint32_t(c.framesPerGameFrame));
        EXPECT_EQ(record.rendered, c.published);
    }
}

// A game frame that arrives while the previous one is still being interpolated ends that
// sequence: its record is finished with the frames rendered so far, and the skipped frames are
// accounted for in the next game frame's weights.
TEST(RenderThread, ANewerWorkloadCutsTheSequenceShort) {
    RenderThreadRig rig(UserConfiguration::RefreshRate::Manual, 120);
    bool published = false;
    uint32_t firstRecord = 0;
    rig.onDraw = [&](const WorkloadQueue::FrameDraw& draw) {
        if (draw.slot == 0 && !published) {
            firstRecord = rig.shared.frameRecordIndex;
            published = true;
            rig.publish(30, 2);
        }
    };
    rig.publish(30, 1);
    const std::vector<DrawnFrame> frames = rig.waitForFrames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].slot, 0u);
    EXPECT_EQ(frames[1].slot, 0u);
    EXPECT_FLOAT_EQ(frames[1].curWeight, 0.5f);
    for (size_t i = 2; i < 6; i++) {
        EXPECT_EQ(frames[i].slot, 1u);
    }
    EXPECT_FLOAT_EQ(frames[2].curWeight, 0.25f); // starts afresh: the cut frames were consumed
    std::lock_guard lock(rig.shared.frameMutex);
    const FrameRecord& cut = rig.shared.frameRecords[firstRecord];
    EXPECT_EQ(cut.total, 4u);
    EXPECT_EQ(cut.rendered, 1u);
    EXPECT_TRUE(cut.finished);
    EXPECT_NE(rig.shared.frameRecordIndex, firstRecord);
}

// A frame that would end after its share of the game frame's period is not drawn: at 60 from 30
// each of the two frames has 1/60 s, and the first took 20 ms. The record is finished with what
// was drawn, and the dropped frame counts as shown, so the next game frame starts afresh.
TEST(RenderThread, AFrameBeyondItsShareOfTheGameFrameIsDropped) {
    RenderThreadRig rig(UserConfiguration::RefreshRate::Manual, 60);
    rig.onDraw = [&](const WorkloadQueue::FrameDraw& draw) {
        if (draw.slot == 0) {
            rig.budgetClock += 20000;
        }
    };
    rig.publish(30, 1);
    ASSERT_EQ(rig.waitForFrames(1).size(), 1u);
    {
        std::lock_guard lock(rig.shared.frameMutex);
        const FrameRecord& record = rig.shared.frameRecords[rig.shared.frameRecordIndex];
        EXPECT_EQ(record.total, 2u);
        EXPECT_EQ(record.rendered, 0u);
        EXPECT_TRUE(record.finished);
    }
    rig.publish(30, 2);
    const std::vector<DrawnFrame> frames = rig.waitForFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].slot, 0u);
    EXPECT_FLOAT_EQ(frames[0].curWeight, 0.5f);
    EXPECT_EQ(frames[1].slot, 1u);
    EXPECT_FLOAT_EQ(frames[1].prevWeight, 0.0f);
    EXPECT_FLOAT_EQ(frames[1].curWeight, 0.5f);
    EXPECT_EQ(frames[2].slot, 1u);
    EXPECT_FLOAT_EQ(frames[2].prevWeight, 0.5f);
    EXPECT_FLOAT_EQ(frames[2].curWeight, 1.0f);
    std::lock_guard lock(rig.shared.frameMutex);
    EXPECT_FALSE(rig.shared.frameRecords[rig.shared.frameRecordIndex].finished);
}

struct ConfigurationCase {
    const char* name;
    hlslpp::uint2 viSize;
    uint32_t windowWidth;
    uint32_t windowHeight;
    uint32_t displayRate;
    UserConfiguration::Resolution resolution;
    UserConfiguration::AspectRatio aspect;
    UserConfiguration::RefreshRate refresh;
    uint32_t manualRate;
    float multiplier;
    float aspectScale;
    uint32_t targetRate;
};

TEST(FrameConfiguration, ScaleAspectAndRate) {
    using R = UserConfiguration::Resolution;
    using A = UserConfiguration::AspectRatio;
    using F = UserConfiguration::RefreshRate;
    const ConfigurationCase cases[] = {
        {"no picture size: base 240", {0, 0}, 1920, 1080, 60, R::WindowIntegerScale, A::Original, F::Original, 0, 5.0f, 1.0f, 0},
        {"30 lines: base 60", {320, 30}, 1920, 1080, 60, R::WindowIntegerScale, A::Original, F::Original, 0, 18.0f, 1.0f, 0},
        {"unknown window", {320, 240}, 0, 0, 60, R::WindowIntegerScale, A::Original, F::Display, 0, 1.0f, 1.0f, 60},
        {"manual above the display", {320, 240}, 1920, 1080, 144, R::Original, A::Original, F::Manual, 240, 1.0f, 1.0f, 144},
        {"manual on an unknown display", {320, 240}, 1920, 1080, 0, R::Original, A::Original, F::Manual, 240, 1.0f, 1.0f, 240},
        {"expand to 16:9", {320, 240}, 1920, 1080, 60, R::WindowIntegerScale, A::Expand, F::Display, 0, 5.0f, 1.3333333f, 60},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        SharedQueueResources shared;
        shared.discardFramebuffersOnUserConfig = false;
        shared.swapChainWidth = c.windowWidth;
        shared.swapChainHeight = c.windowHeight;
        shared.swapChainRate = c.displayRate;
        shared.userConfig.resolution = c.resolution;
        shared.userConfig.aspectRatio = c.aspect;
        shared.userConfig.refreshRate = c.refresh;
        shared.userConfig.refreshRateTarget = int(c.manualRate);
        WorkloadQueue queue;
        queue.ext.sharedQueueResources = &shared;
        WorkloadQueue::WorkloadConfiguration configuration;
        queue.threadConfigurationUpdate(c.viSize, configuration);
        EXPECT_FLOAT_EQ(configuration.resolutionScale.y, c.multiplier);
        EXPECT_FLOAT_EQ(configuration.resolutionScale.x, c.aspectScale * c.multiplier);
        EXPECT_FLOAT_EQ(configuration.aspectRatioScale, c.aspectScale);
        EXPECT_EQ(configuration.targetRate, c.targetRate);
        EXPECT_EQ(shared.targetRate, c.targetRate);
        EXPECT_FLOAT_EQ(shared.resolutionScale.y, c.multiplier);
        if (c.aspect == A::Expand) {
            EXPECT_FLOAT_EQ(configuration.aspectRatioSource, 1.3333334f);
            EXPECT_FLOAT_EQ(configuration.aspectRatioTarget, 1.7777778f);
        }
    }
}

// A changed window size throws the render targets away, once the present thread has shown every
// frame already rendered into them.
TEST(FrameConfiguration, ResizeDiscardsTargetsAndNewSettingsReachTheIdleThread) {
    SharedQueueResources shared;
    shared.discardFramebuffersOnUserConfig = false;
    shared.swapChainSizeChanged = true;
    shared.renderTargetManager.get(RenderTargetKey(kScreenAddress, 320, 2, FramebufferType::Color));
    ASSERT_EQ(shared.renderTargetManager.targets.size(), 1u);
    WorkloadQueue queue;
    queue.ext.sharedQueueResources = &shared;
    WorkloadQueue::WorkloadConfiguration configuration;
    queue.threadConfigurationUpdate({320, 240}, configuration);
    EXPECT_TRUE(shared.renderTargetManager.targets.empty());
    EXPECT_FALSE(shared.swapChainSizeChanged);
    EXPECT_TRUE(shared.newUserConfig); // cleared only once the workload is validated
    queue.threadConfigurationValidate();
    EXPECT_FALSE(shared.newUserConfig);
    EXPECT_TRUE(shared.userConfigValidated);
}

// A resize while the present thread still has an interpolated frame to show: the present thread
// reads the configuration before it shows its next present, so the render thread must not wait
// for it with the configuration lock held.
TEST(FrameConfiguration, TargetsWaitForThePresenterWithoutTheConfigurationLock) {
    SharedQueueResources shared;
    shared.discardFramebuffersOnUserConfig = false;
    shared.swapChainSizeChanged = true;
    shared.frameRecords[0] = FrameRecord{0, 1, 2, false}; // one interpolated frame not shown yet
    WorkloadQueue queue;
    queue.ext.sharedQueueResources = &shared;
    queue.start();
    WorkloadQueue::WorkloadConfiguration configuration;
    auto update = std::async(std::launch::async, [&] { queue.threadConfigurationUpdate({320, 240}, configuration); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(update.wait_for(0ms), std::future_status::timeout); // it waits for the frame
    {
        // The presenter's next present: the settings first, then the frame is shown.
        std::lock_guard configurationLock(shared.configurationMutex);
        std::lock_guard frameLock(shared.frameMutex);
        shared.frameRecords[0].presented = 1;
    }
    shared.frameCondition.notify_all();
    ASSERT_EQ(update.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(shared.swapChainSizeChanged);
    queue.stop();
}

} // namespace
} // namespace Zentro
