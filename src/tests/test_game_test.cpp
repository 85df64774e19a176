// The test game on the real runtime and renderer under the virtual X server: what the present
// thread shows of a 30 Hz game presented at 60. Each case starts the runtime, so each runs in
// its own process.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <cstdlib>
#include <filesystem>

#include "test_game.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorix_test::game;

// Where the square's left edge is on screen in game frame `frame`, with the game's 320 console
// pixels shown `scale` screen pixels each in the middle of a `width`-pixel window.
int screen_left(uint32_t frame, double scale, uint32_t width) {
    return int(std::lround((double(width) - 320.0 * scale) / 2.0 + scale * double(object_left(frame))));
}

TEST(TestGame, AtWeightHalfTheObjectIsHalfwayAt2xWithExpand169) {
    SessionOptions options;
    options.window_width = 854;
    options.window_height = 480;
    options.resolution = 1;    // 2x
    options.aspect_ratio = 1;  // "Expand"
    options.aspect_preset = 2; // 16:9
    options.refresh_target = 60;
    Session session(options);
    // Frames 40 to 48 move steadily (the square wraps only at frame 64), and so do frames 104 to
    // 112 and each 64 frames later, where the square is where it was 64 frames before. Which
    // frames reach the screen depends on how the machine shares its cores (a late present
    // shortens a game frame's sequence or skips to the next game frame); where the square is in
    // each shown frame does not: a drawn frame shows it where a game frame has it, the frame at
    // weight 0.5 halfway between two consecutive ones. The frame halfway between 44 and 45 is
    // also compared with the golden picture; each further pass of 64 frames is another chance to
    // capture it.
    session.capture_game_frames(40, 48, 64);
    session.start();
    constexpr uint32_t kPasses = 8;
    std::vector<Screenshot> shots;
    double scale = 0.0;
    uint32_t width = 0;
    Screenshot first;
    auto middle = [&](uint32_t frame) { return (screen_left(frame, scale, width) + screen_left(frame + 1, scale, width)) / 2.0; };
    auto halfway_of_44 = [&]() -> const Screenshot* {
        for (const Screenshot& shot : shots) {
            if (shot.interpolated && std::fabs(shot.left - middle(44)) <= 1.0) return &shot;
        }
        return nullptr;
    };
    for (uint32_t pass = 0; pass < kPasses; pass++) {
        ASSERT_TRUE(session.wait_for([pass] { return progress().swapped.load() > 50 + 64 * pass; }, 120s))
            << "game frames shown: " << progress().swapped.load();
        shots = session.screenshots();
        // The square's size in a frame drawn at a whole game frame gives the scale of the
        // picture (an interpolated one may straddle a pixel).
        auto drawn = std::find_if(shots.begin(), shots.end(), [](const Screenshot& s) { return !s.interpolated; });
        if (drawn == shots.end()) continue;
        first = *drawn;
        ASSERT_GE(first.left, 0) << "no square in the picture";
        scale = double(first.right - first.left + 1) / double(kObjectSize);
        width = first.width;
        if (halfway_of_44()) break;
    }
    ASSERT_TRUE(session.stop());
    ASSERT_FALSE(shots.empty());
    std::string seen;
    for (const Screenshot& shot : shots) {
        seen += (shot.interpolated ? " i" : " f") + std::to_string(shot.left) + "-" + std::to_string(shot.right) + "/" +
                std::to_string(shot.top) + "-" + std::to_string(shot.bottom);
    }
    if (const char* dump = std::getenv("QUORIX_TEST_GAME_DUMP")) {
        for (size_t i = 0; i < shots.size(); i++) {
            std::vector<uint8_t> rgb(size_t(shots[i].width) * shots[i].height * 3);
            for (size_t p = 0; p < size_t(shots[i].width) * shots[i].height; p++) {
                rgb[p * 3 + 0] = shots[i].bgra[p * 4 + 2];
                rgb[p * 3 + 1] = shots[i].bgra[p * 4 + 1];
                rgb[p * 3 + 2] = shots[i].bgra[p * 4 + 0];
            }
            const std::string name = std::string(dump) + "/shot" + std::to_string(i) + ".png";
            stbi_write_png(name.c_str(), int(shots[i].width), int(shots[i].height), 3, rgb.data(), int(shots[i].width) * 3);
        }
    }
    ASSERT_GT(scale, 0.0) << "no drawn frame was captured:" << seen;
    // Every captured frame (the capture runs a few frames behind the game's count) has the square
    // where a game frame has it, or halfway between two consecutive ones when interpolated.
    size_t misplaced = 0;
    for (const Screenshot& shot : shots) {
        bool placed = false;
        for (uint32_t frame = 34; frame <= 50 && !placed; frame++) {
            placed = shot.interpolated ? std::fabs(shot.left - middle(frame)) <= 1.0 : shot.left == screen_left(frame, scale, width);
        }
        misplaced += placed ? 0 : 1;
        EXPECT_EQ(shot.top, first.top);
        EXPECT_EQ(shot.bottom, first.bottom);
    }
    EXPECT_EQ(misplaced, 0u) << seen;
    const Screenshot* halfway = halfway_of_44();
    ASSERT_NE(halfway, nullptr) << "in " << kPasses << " passes, the frame halfway between game frames 44 and 45 was not shown:"
                                << seen;
    // Its size unchanged.
    EXPECT_LE(std::abs((halfway->right - halfway->left) - (first.right - first.left)), 1);

    // The whole picture against the golden one. A square edge that falls on another pixel
    // (the driver's rounding of a half-pixel position) changes two columns or rows of 72
    // pixels; anything more is a different picture.
    std::vector<uint8_t> rgb(size_t(halfway->width) * halfway->height * 3);
    for (size_t i = 0; i < size_t(halfway->width) * halfway->height; i++) {
        rgb[i * 3 + 0] = halfway->bgra[i * 4 + 2];
        rgb[i * 3 + 1] = halfway->bgra[i * 4 + 1];
        rgb[i * 3 + 2] = halfway->bgra[i * 4 + 0];
    }
    const fs::path golden = fs::path(QUORIX_FRONTEND_TEST_DATA) / "test-game-halfway.png";
    if (std::getenv("QUORIX_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(stbi_write_png(golden.c_str(), int(halfway->width), int(halfway->height), 3, rgb.data(),
                                   int(halfway->width) * 3));
    }
    int w = 0, h = 0, channels = 0;
    uint8_t* expected = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr) << golden;
    ASSERT_EQ(w, int(halfway->width));
    ASSERT_EQ(h, int(halfway->height));
    size_t mismatches = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; c++) worst = std::max(worst, std::abs(int(rgb[i + c]) - int(expected[i + c])));
        if (worst > 8) mismatches++;
    }
    stbi_image_free(expected);
    EXPECT_LE(mismatches, size_t(4 * 72)) << "pixels off the golden picture: " << mismatches;
}

// Ten seconds of the game at 30 frames per second shown at 60, as the present thread shows them.
// Each game frame reaches the screen as a sequence: the frame at weight 0.5 from the one before,
// then the game frame as drawn, in that order; a present that comes late shortens a sequence or
// skips to the next game frame, so the chain stays in step with the game. The order holds
// whatever the machine does; how many game frames reach the screen depends on how the machine
// shares its cores, so that limit is set for one busy with other work (twice as many runnable
// threads as cores), where a fault of the chain (no interpolation, a game frame shown twice, or
// one lost in every sequence) still fails it. How many presents the time allowed and how evenly
// they came is a measure of speed: frontend_test_game_bench reports it against its goals.
TEST(TestGame, ThirtyOnSixtyShowsEachGameFrameAfterItsInterpolatedFrame) {
    SessionOptions options;
    options.refresh_target = 60;
    Session session(options);
    session.start();
    // Past the start: pipelines compiled and the game's rate known.
    ASSERT_TRUE(session.wait_for([] { return progress().swapped.load() >= 30; }, 120s))
        << "game frames shown: " << progress().swapped.load();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t swapped_at_start = progress().swapped.load();
    std::this_thread::sleep_for(10s);
    const auto end = std::chrono::steady_clock::now();
    const uint32_t game_frames = progress().swapped.load() - swapped_at_start;
    ASSERT_TRUE(session.stop());

    std::vector<Presented> shown;
    for (const Presented& p : session.presented()) {
        if (p.time >= start && p.time < end) shown.push_back(p);
    }
    ASSERT_FALSE(shown.empty());
    size_t sequences = 0, interpolated = 0, out_of_order = 0;
    std::string first_out_of_order;
    for (size_t i = 0; i < shown.size(); i++) {
        const Zentro::PresentTiming& t = shown[i].timing;
        interpolated += shown[i].interpolated ? 1 : 0;
        sequences += t.sequenceIndex == 0 ? 1 : 0;
        // Every frame but a sequence's last is interpolated; a later frame of a sequence comes
        // right after the one before it.
        bool in_order = t.sequenceIndex < t.sequenceLength && shown[i].interpolated == (t.sequenceIndex + 1 < t.sequenceLength);
        // (The first frame of the window may be the later frame of a sequence begun before it.)
        if (t.sequenceIndex > 0 && i > 0) {
            in_order = in_order && shown[i - 1].timing.sequenceIndex + 1 == t.sequenceIndex &&
                       shown[i - 1].timing.sequenceLength == t.sequenceLength;
        }
        if (!in_order && out_of_order++ == 0) first_out_of_order = "present " + std::to_string(i);
    }
    const std::string summary = std::to_string(shown.size()) + " shown in " + std::to_string(sequences) + " sequences, " +
                                std::to_string(interpolated) + " interpolated, " + std::to_string(game_frames) + " game frames";
    ASSERT_GT(game_frames, 0u) << summary;
    EXPECT_EQ(out_of_order, 0u) << first_out_of_order << "; " << summary;
    // No game frame is shown twice (a frame may fall on either side of the window's edges), and
    // most of them reach the screen: measured beside a load of four times the cores, 94 %.
    EXPECT_LE(sequences, game_frames + 2) << summary;
    EXPECT_GE(sequences * 4, game_frames * 3) << summary;
    // The chain interpolates: late presents shorten some sequences, never most of them.
    EXPECT_GE(interpolated * 2, sequences) << summary;
}

} // namespace
