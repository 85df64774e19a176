// The audio interface through the front end's audio callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "quorix_test/console_ram.h"
#include "tessaline/audio.h"
#include "tessaline/callbacks.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct FakeOutput {
    std::vector<uint32_t> frequencies;
    std::vector<std::pair<const int16_t*, size_t>> queued;
    uint32_t frames = 0;
    uint32_t status = 0;
};

// The callbacks capture nothing, so they reach the fake through this global; SetUp resets it
// before each test.
FakeOutput output;

// Positional initialisation: the order must follow the fields of audio_callbacks_t, which are
// queue samples, frames still queued, set frequency and status.
tessaline::audio_callbacks_t fake_audio() {
    return {
        [](int16_t* samples, size_t count) { output.queued.emplace_back(samples, count); },
        [] { return output.frames; },
        [](uint32_t hz) { output.frequencies.push_back(hz); },
        [] { return output.status; },
    };
}

class AudioInterface : public testing::Test {
protected:
    // The callbacks are installed after the reset, so every test starts with nothing recorded,
    // zero frames and zero status.
    void SetUp() override {
        output = FakeOutput{};
        tessaline::set_audio_callbacks(fake_audio());
    }
    quorix_test::ConsoleRam ram;
};

TEST_F(AudioInterface, InitOpensTheOutputAt48000AndTheGameCanChangeIt) {
    tessaline::init_audio();
    EXPECT_EQ(tessaline::get_audio_sample_rate(), 48000u);
    tessaline::set_audio_frequency(32000);
    EXPECT_EQ(tessaline::get_audio_sample_rate(), 32000u);
    EXPECT_THAT(output.frequencies, ElementsAre(48000u, 32000u));
}

// Lengths are in bytes and reach the output as 16-bit sample counts: 0x400 bytes give 0x200
// samples, 3 bytes give 1, and 1 byte gives none.
TEST_F(AudioInterface, BuffersGoToTheOutputAsSamplesAtTheirHostAddress) {
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x80200000), 0x400);
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x80200400), 1); // too small: nothing
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x80200800), 3);
    ASSERT_EQ(output.queued.size(), 2u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(output.queued[0].first), ram.rdram() + 0x200000);
    EXPECT_EQ(output.queued[0].second, 0x200u);
    EXPECT_EQ(output.queued[1].second, 1u);
}

// A buffer is kept only if it ends at or before 0xA0000000. 0x9FFFFF00 + 0x400 runs past that
// point and is dropped. 0x9FFFFC00 + 0x400 ends exactly there and is kept.
TEST_F(AudioInterface, BufferOutsideConsoleRamIsDropped) {
    // 0xA0000000 + 512 MiB lies past the read-write window: reading it would fault.
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0xA0000000), 0x400);
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x9FFFFF00), 0x400);
    EXPECT_THAT(output.queued, IsEmpty());
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x9FFFFC00), 0x400);
    EXPECT_EQ(output.queued.size(), 1u);
}

// Bytes are queued frames × 4, minus rate / 60, floored at zero. For 32000 Hz: 4000 − 533 = 3467.
// For 48000 Hz: 4000 − 800 = 3200, and 800 − 800 = 0. With 0 frames the result stays at 0 rather
// than going negative.
TEST_F(AudioInterface, RemainingLengthIsOneVideoFrameShortOfWhatIsQueued) {
    struct Case {
        uint32_t rate;
        uint32_t frames;
        uint32_t bytes;
    };
    for (const Case c : {Case{32000, 1000, 3467}, Case{48000, 1000, 3200}, Case{48000, 200, 0}, Case{44100, 0, 0}}) {
        tessaline::set_audio_frequency(c.rate);
        output.frames = c.frames;
        EXPECT_EQ(tessaline::get_remaining_audio_bytes(), c.bytes) << c.rate << " Hz, " << c.frames << " frames";
    }
}

TEST_F(AudioInterface, WithoutCallbacksTheGameSeesASmallQueueAndNoStatus) {
    tessaline::set_audio_callbacks({});
    tessaline::set_audio_frequency(32000);
    tessaline::queue_audio_buffer(ram, static_cast<int32_t>(0x80200000), 0x400);
    EXPECT_EQ(tessaline::get_audio_sample_rate(), 32000u);
    // 100 bytes is less than a frame's 533: nothing left.
    EXPECT_EQ(tessaline::get_remaining_audio_bytes(), 0u);
    // 3000 / 60 = 50 bytes per frame, so 100 − 50 leaves 50.
    tessaline::set_audio_frequency(3000);
    EXPECT_EQ(tessaline::get_remaining_audio_bytes(), 50u);
    EXPECT_EQ(tessaline::get_audio_status(), 0u);
}

TEST_F(AudioInterface, StatusComesFromTheOutput) {
    output.status = 0x80000000;
    EXPECT_EQ(tessaline::get_audio_status(), 0x80000000u);
}

} // namespace
