// The music library's audio thread against a scripted audio interface and synthesizer: which
// buffer reaches the interface in each frame, frames without commands, a busy interface, the
// long and short frames, and the audio task it hands its do-task hook. The thread never returns;
// the wait-frame hook ends a case by throwing once the script is played.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace L = MusicLibrary;

constexpr uint32_t kHooks = 0x80300000;
constexpr uint32_t kInstall = 0x80012000, kWaitFrame = 0x80012010, kDoTask = 0x80012020;
constexpr uint32_t kList = 0x80340000, kTable = 0x80350000;
constexpr uint32_t kBuffers[3] = {0x80360000, 0x80361000, 0x80362000};

struct FrameScript {
    uint32_t commands = 1;      // the synthesizer's command count of this frame
    bool busy = false;          // the interface reports it cannot take another buffer
    uint32_t queued_bytes = 0;  // what the interface still holds
};

struct Queued {
    uint32_t buffer, bytes;
    bool operator==(const Queued&) const = default;
};
struct Synthesised {
    uint32_t output, samples;
    bool operator==(const Synthesised&) const = default;
};
struct Task {
    uint32_t list, bytes, microcode, data;
};

struct StopThread {};

std::vector<FrameScript> g_script;
size_t g_frame = 0; // the frame the thread waits for next
int g_installs = 0;
int g_dma_passes = 0;
std::vector<Queued> g_queued;
std::vector<Synthesised> g_synthesised;
std::vector<Task> g_tasks;

const FrameScript& current() { return g_script[g_frame - 1]; }

} // namespace

extern "C" void test_install(uint8_t*, mivora_context*) { g_installs++; }
extern "C" void test_wait_frame(uint8_t*, mivora_context*) {
    if (g_frame == g_script.size()) throw StopThread{};
    g_frame++;
}
extern "C" void test_do_task(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t desc = static_cast<uint32_t>(ctx->r4);
    g_tasks.push_back({mivora::read_u32(rdram, desc), mivora::read_u32(rdram, desc + 4), mivora::read_u32(rdram, desc + 8),
                       mivora::read_u32(rdram, desc + 12)});
}
// The audio interface (the start-up's rate setting is not reached here).
extern "C" void osAiSetFrequency_mivora(uint8_t*, mivora_context* ctx) { ctx->r2 = ctx->r4; }
extern "C" void osAiGetStatus_mivora(uint8_t*, mivora_context* ctx) {
    ctx->r2 = quorix_test::sign_extend(current().busy ? 0x80000000u : 0u);
}
extern "C" void osAiGetLength_mivora(uint8_t*, mivora_context* ctx) { ctx->r2 = current().queued_bytes; }
extern "C" void osAiSetNextBuffer_mivora(uint8_t*, mivora_context* ctx) {
    g_queued.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
    ctx->r2 = 0;
}
// The synthesizer: writes this frame's command count and ends the list 8 x count + 3 bytes on.
extern "C" void n_alAudioFrame(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t list = static_cast<uint32_t>(ctx->r4);
    const uint32_t count = current().commands;
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r5), count);
    g_synthesised.push_back({static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7)});
    ctx->r2 = quorix_test::sign_extend(list + 8 * count + 3);
}
extern "C" void __MusIntDmaProcess(uint8_t*, mivora_context*) { g_dma_passes++; }

namespace {

class AudioThread : public ::testing::Test {
protected:
    void SetUp() override {
        g_script.clear();
        g_frame = 0;
        g_installs = g_dma_passes = 0;
        g_queued.clear();
        g_synthesised.clear();
        g_tasks.clear();
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kInstall), test_install);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kWaitFrame), test_wait_frame);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kDoTask), test_do_task);
        ram.set_words(kHooks, {kInstall, kWaitFrame, kDoTask});
        ram.set_word(L::kSchedulerHooks, kHooks);
        ram.set_word(L::kCommandList, kList);
        ram.set_word(L::kOutputBuffers, kTable);
        for (uint32_t i = 0; i < 3; i++) ram.set_word(kTable + 8 * i, kBuffers[i]);
        ram.set_word(L::kLongestFrame, 552);
        ram.set_word(L::kShorterFrame, 368);
    }
    void run(std::vector<FrameScript> script) {
        g_script = std::move(script);
        EXPECT_THROW(Call(ram).run(__MusIntThreadProcess_0000E2B4), StopThread);
        EXPECT_EQ(g_frame, g_script.size());
    }
    ConsoleRam ram;
};

// An independent model of the loop: the interface gets the last buffer that was submitted, and
// the buffer index advances once per frame the interface could take.
struct Expected {
    std::vector<Queued> queued;
    std::vector<Synthesised> synthesised;
};
uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }
Expected model(const std::vector<FrameScript>& script, const std::vector<uint32_t>& samples) {
    Expected e;
    std::optional<Queued> previous;
    uint32_t n = 0;
    size_t s = 0;
    for (const FrameScript& f : script) {
        if (f.busy) continue;
        if (previous) e.queued.push_back(*previous);
        const uint32_t buffer = kBuffers[n % 3];
        e.synthesised.push_back({physical(buffer), samples[s]});
        if (f.commands != 0) previous = Queued{buffer, samples[s] * 4};
        s++;
        n++;
    }
    return e;
}

TEST_F(AudioThread, EachFrameQueuesTheBufferSynthesisedInTheFrameBefore) {
    const std::vector<FrameScript> script(7);
    run(script);
    const Expected e = model(script, std::vector<uint32_t>(7, 552));
    EXPECT_EQ(g_installs, 1);
    EXPECT_EQ(g_dma_passes, 7);
    EXPECT_EQ(g_synthesised, e.synthesised);
    EXPECT_EQ(g_queued, e.queued);
    // Frame 0 queues nothing; frame n + 1 queues frame n's buffer, in turn 0, 1, 2, 0, ...
    ASSERT_EQ(g_queued.size(), 6u);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(g_queued[i], (Queued{kBuffers[i % 3], 552 * 4})) << i;
    ASSERT_EQ(g_tasks.size(), 7u);
    EXPECT_EQ(g_tasks[0].list, kList);
    EXPECT_EQ(g_tasks[0].bytes, 8u) << "one command; the list end is rounded down to a multiple of 8";
    EXPECT_EQ(g_tasks[0].microcode, 0x80001560u);
    EXPECT_EQ(g_tasks[0].data, 0x800180C0u);
}

TEST_F(AudioThread, AFrameWithoutCommandsSubmitsNothingAndTheBufferBeforeIsQueuedAgain) {
    std::vector<FrameScript> script(6);
    script[0].commands = 5;
    script[1].commands = 3;
    script[2].commands = 0;
    script[3].commands = 0;
    script[4].commands = 9;
    run(script);
    const Expected e = model(script, std::vector<uint32_t>(6, 552));
    EXPECT_EQ(g_queued, e.queued);
    ASSERT_EQ(g_queued.size(), 5u);
    EXPECT_EQ(g_queued[1].buffer, kBuffers[1]);
    EXPECT_EQ(g_queued[2].buffer, kBuffers[1]) << "frame 2 had no commands";
    EXPECT_EQ(g_queued[3].buffer, kBuffers[1]) << "nor had frame 3";
    EXPECT_EQ(g_queued[4].buffer, kBuffers[1 + 3 % 3]) << "frame 4 synthesised into buffer 4 mod 3";
    std::vector<uint32_t> task_bytes;
    for (const Task& t : g_tasks) task_bytes.push_back(t.bytes);
    EXPECT_EQ(task_bytes, (std::vector<uint32_t>{40, 24, 72, 8}));
}

TEST_F(AudioThread, WhileTheInterfaceIsBusyNothingIsSynthesisedAndTheBufferIndexWaits) {
    std::vector<FrameScript> script(6);
    script[1].busy = true;
    script[2].busy = true;
    run(script);
    const Expected e = model(script, std::vector<uint32_t>(4, 552));
    EXPECT_EQ(g_dma_passes, 6) << "the sample transfers are collected every frame";
    EXPECT_EQ(g_synthesised, e.synthesised);
    EXPECT_EQ(g_queued, e.queued);
    ASSERT_EQ(g_synthesised.size(), 4u);
    EXPECT_EQ(g_synthesised[1].output, physical(kBuffers[1]));
}

TEST_F(AudioThread, WhileTheInterfaceHoldsMoreThanASubFrameLongAndShortFramesAlternate) {
    std::vector<FrameScript> script(5);
    for (auto& f : script) f.queued_bytes = 185 * 4;
    script[3].queued_bytes = 184 * 4;
    run(script);
    const std::vector<uint32_t> samples{552, 368, 552, 552, 368};
    const Expected e = model(script, samples);
    EXPECT_EQ(g_synthesised, e.synthesised);
    EXPECT_EQ(g_queued, e.queued);
    EXPECT_EQ(g_queued[1].bytes, 368u * 4);
}

} // namespace
