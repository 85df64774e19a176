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
    // 112, where the square is where it was 64 frames before: a second chance when a busy
    // machine delayed a present in the first.
    session.capture_game_frames(40, 48, 64);
    session.start();
    ASSERT_TRUE(session.wait_for([] { return progress().swapped.load() > 114; }, 60s))
        << "game frames shown: " << progress().swapped.load();
    ASSERT_TRUE(session.stop());

    const std::vector<Screenshot> shots = session.screenshots();
    ASSERT_FALSE(shots.empty());
    // The square's size in a frame drawn at a whole game frame gives the scale of the picture
    // (an interpolated one may straddle a pixel).
    auto drawn = std::find_if(shots.begin(), shots.end(), [](const Screenshot& s) { return !s.interpolated; });
    ASSERT_NE(drawn, shots.end());
    const Screenshot& first = *drawn;
    ASSERT_GE(first.left, 0) << "no square in the picture";
    const double scale = double(first.right - first.left + 1) / double(kObjectSize);
    const uint32_t width = first.width;
    // Game frame 44 (or 108) as drawn, then the frame at weight 0.5 towards the next, then that.
    const Screenshot* halfway = nullptr;
    for (size_t i = 1; i + 1 < shots.size(); i++) {
        const Screenshot& before = shots[i - 1];
        const Screenshot& after = shots[i + 1];
        if (!before.interpolated && before.left == screen_left(44, scale, width) && !after.interpolated &&
            after.left == screen_left(45, scale, width)) {
            halfway = &shots[i];
            break;
        }
    }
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
    ASSERT_NE(halfway, nullptr) << "frames 44 and 45 were not shown with one frame between them:" << seen;
    EXPECT_TRUE(halfway->interpolated);
    // Halfway between the two game frames, its size and height unchanged.
    const double middle = (screen_left(44, scale, width) + screen_left(45, scale, width)) / 2.0;
    EXPECT_LE(std::fabs(halfway->left - middle), 1.0) << seen;
    EXPECT_LE(std::abs((halfway->right - halfway->left) - (first.right - first.left)), 1);
    EXPECT_EQ(halfway->top, first.top);
    EXPECT_EQ(halfway->bottom, first.bottom);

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

// Ten seconds of the game at 30 frames per second shown at 60. A present is missed when a
// refresh the elapsed time calls for shows no new frame: the game's 30 frames a second each
// reach the screen as a sequence of two frames, the one at weight 0.5 and then the drawn one,
// and the two alternate. On a loaded machine a present can come late; the renderer then shortens
// the next sequence to its drawn frame to stay in step with the game, and that sequence counts
// as one missed present. Measured under load (8 cores at load 10, or pinned to 2 cores beside a
// busy loop) at most 10 of 600 presents were missed; a fault of the chain (no interpolation, a
// frame shown twice, a lost frame per sequence, a slower present rate) misses far more, so up to
// 3 % may be missed here and none may be shown beyond the target rate.
TEST(TestGame, ThirtyOnSixtyPresentsTwoFramesPerGameFrameWithNoPresentMissed) {
    SessionOptions options;
    options.refresh_target = 60;
    Session session(options);
    session.start();
    // Past the start: pipelines compiled and the game's rate known.
    ASSERT_TRUE(session.wait_for([] { return progress().swapped.load() >= 30; }, 60s))
        << "game frames shown: " << progress().swapped.load();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t swapped_at_start = progress().swapped.load();
    std::this_thread::sleep_for(10s);
    const auto end = std::chrono::steady_clock::now();
    const uint32_t game_frames = progress().swapped.load() - swapped_at_start;
    ASSERT_TRUE(session.stop());
    const double elapsed = std::chrono::duration<double>(end - start).count();

    std::vector<Presented> shown;
    for (const Presented& p : session.presented()) {
        if (p.time >= start && p.time < end) shown.push_back(p);
    }
    ASSERT_FALSE(shown.empty());
    size_t interpolated = 0, broken_sequences = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        interpolated += shown[i].interpolated ? 1 : 0;
        // Two drawn frames in a row: a sequence without its frame at weight 0.5; two interpolated
        // ones: a sequence without its drawn frame.
        if (i > 0 && shown[i].interpolated == shown[i - 1].interpolated) broken_sequences++;
    }
    const size_t drawn = shown.size() - interpolated;
    const double expected = 60.0 * elapsed;
    const double missed = expected - double(shown.size());
    const std::string summary = std::to_string(shown.size()) + " shown in " + std::to_string(elapsed) + " s, " +
                                std::to_string(interpolated) + " interpolated, " + std::to_string(game_frames) +
                                " game frames, " + std::to_string(broken_sequences) + " broken sequences";
    const double allowed = 0.03 * expected;
    // The game keeps its 30 frames per second (a frame whose list is late takes a third
    // retrace, as on the console), and each of them reaches the screen.
    EXPECT_NEAR(double(game_frames), 30.0 * elapsed, allowed / 2) << summary;
    EXPECT_LE(std::fabs(double(drawn) - double(game_frames)), allowed / 2) << summary;
    // Two frames per game frame, half of them interpolated.
    EXPECT_LE(std::fabs(double(interpolated) - double(drawn)), allowed / 2) << summary;
    EXPECT_LE(double(broken_sequences), allowed) << summary;
    // Presents counted against the time that passed: none missed beyond the allowance, none
    // beyond the target rate.
    EXPECT_LE(missed, allowed) << summary;
    EXPECT_GE(missed, -2.0) << summary;
}

} // namespace
