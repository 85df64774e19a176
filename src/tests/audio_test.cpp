// Audio output through SDL's disk audio driver: the virtual audio-interface clock, the status
// bits, the converted samples in the output file and the bounded host queue.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "quorix/platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FrontendAudio : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = fs::temp_directory_path() / ("quorix-audio-" + std::to_string(getpid()) + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        quorix::platform::set_frequency(48000);
    }
    void TearDown() override {
        quorix::platform::close_audio();
        SDL_Quit();
        fs::remove(file_);
    }
    // A block of `frames` stereo frames as the game hands it: the two samples of each frame
    // in console word order (second channel first).
    static std::vector<int16_t> Block(size_t frames, int16_t first, int16_t second) {
        std::vector<int16_t> samples(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            samples[2 * i] = first;
            samples[2 * i + 1] = second;
        }
        return samples;
    }
    fs::path file_;
};

} // namespace

TEST_F(FrontendAudio, VirtualClockAnswersFromTheSteadyClock) {
    using Clock = std::chrono::steady_clock;
    auto frames_in = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * 48000.0; };
    auto block = Block(800, 1, 2);
    const auto queue_start = Clock::now();
    quorix::platform::queue_samples(block.data(), block.size());
    const auto queue_end = Clock::now();
    const uint32_t right_after = quorix::platform::frames_remaining();
    const auto first_answer = Clock::now();
    EXPECT_LE(right_after, 800u + 200u);
    EXPECT_GE(right_after + frames_in(first_answer - queue_start) + 1, 800.0 + 200.0);

    std::this_thread::sleep_for(10ms); // about 480 frames; a loaded machine may sleep longer
    const auto before = Clock::now();
    const uint32_t later = quorix::platform::frames_remaining();
    const auto after = Clock::now();
    const double consumed_least = frames_in(before - queue_end);
    const double consumed_most = frames_in(after - queue_start) + 1;
    if (consumed_least >= 800.0) {
        EXPECT_EQ(later, 0u);
    } else {
        // The virtual clock consumes whole frames and carries the fraction, so it may count up
        // to one frame fewer than the elapsed time holds.
        EXPECT_LE(later, 800.0 - consumed_least + 200.0 + 1);
        if (consumed_most < 800.0) {
            EXPECT_GE(later, 800.0 - consumed_most + 200.0);
        }
    }
    EXPECT_LE(later, 320u + 200u);
}

TEST_F(FrontendAudio, StatusBitsFollowTheFifo) {
    auto block = Block(24000, 1, 2) /* half a second: room for a slow machine */;
    quorix::platform::queue_samples(block.data(), block.size());
    EXPECT_EQ(quorix::platform::audio_status(), 0x40000000u);
    quorix::platform::queue_samples(block.data(), block.size());
    EXPECT_EQ(quorix::platform::audio_status(), 0xC0000000u);
    std::this_thread::sleep_for(1100ms); // both blocks (48000 frames = 1 s) are consumed
    EXPECT_EQ(quorix::platform::audio_status(), 0u);
    EXPECT_EQ(quorix::platform::frames_remaining(), 0u);
}

TEST_F(FrontendAudio, OddCountIsRejectedAndLeavesTheQueueAlone) {
    auto block = Block(24000, 1, 2) /* half a second: room for a slow machine */;
    quorix::platform::queue_samples(block.data(), block.size());
    const size_t host = quorix::platform::host_queued_frames();
    testing::internal::CaptureStderr();
    quorix::platform::queue_samples(block.data(), 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[audio] rejected odd PCM sample count: 3\n"), std::string::npos);
    EXPECT_EQ(quorix::platform::audio_status(), 0x40000000u);
    EXPECT_EQ(quorix::platform::host_queued_frames(), host);
}

TEST_F(FrontendAudio, SecondOpenAtTheSameRateAndOutOfRangeRatesChangeNothing) {
    auto block = Block(24000, 1, 2) /* half a second: room for a slow machine */;
    quorix::platform::queue_samples(block.data(), block.size());
    quorix::platform::set_frequency(48000);
    quorix::platform::set_frequency(7999);
    EXPECT_EQ(quorix::platform::audio_status(), 0x40000000u);
}

TEST_F(FrontendAudio, OutputFileHoldsSwappedChannelsAtTheVolumeGain) {
    quorix::platform::set_master_volume(1.0f);
    auto block = Block(800, 32767, -1000); // left channel arrives second
    for (int i = 0; i < 4; ++i) quorix::platform::queue_samples(block.data(), block.size());
    std::this_thread::sleep_for(300ms);
    quorix::platform::close_audio();
    std::ifstream in(file_, std::ios::binary);
    std::vector<int16_t> out;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) out.push_back(sample);
    size_t first = 0;
    while (first + 1 < out.size() && out[first] == 0 && out[first + 1] == 0) first += 2;
    ASSERT_LT(first + 1, out.size()) << "nothing was played";
    EXPECT_EQ(out[first], -700);      // -1000 x 0.7
    EXPECT_EQ(out[first + 1], 22937); // 32767 x 0.7, rounded
}

TEST_F(FrontendAudio, HostQueueStaysBoundedWhenTheGameRunsAhead) {
    auto block = Block(800, 1, 2);
    for (int i = 0; i < 200; ++i) quorix::platform::queue_samples(block.data(), block.size());
    // Cushion (1600) plus four blocks plus the newest one at most.
    EXPECT_LE(quorix::platform::host_queued_frames(), 1600u + 4 * 800u + 800u);
}

TEST_F(FrontendAudio, PlaybackWaitsForACushionOfTwoBlocks) {
    auto block = Block(800, 1, 2);
    testing::internal::CaptureStderr();
    quorix::platform::queue_samples(block.data(), block.size());
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.find("host playback started"), std::string::npos) << first;
    EXPECT_NE(first.find("[audio] block=1 frames=800 host=800/1600"), std::string::npos) << first;
    testing::internal::CaptureStderr();
    quorix::platform::queue_samples(block.data(), block.size());
    const std::string second = testing::internal::GetCapturedStderr();
    EXPECT_NE(second.find("[audio] host playback started: queued=1600 target=1600 callback=256"), std::string::npos) << second;
}
