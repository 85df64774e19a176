// The HUD's digits in the whole game on its synthetic data set: level 7's data loads ten digit
// images into the HUD image table, and the game's progress counters draw their values with them.
// Pausing shows the group value's and the total value's counters; collecting the token shows the
// total again (still the value it showed: the total counts up only as a HUD-bound pickup effect
// arrives) and raises both values, which the next pause shows. Each frame's display list is
// walked as the renderer gets it: a counter's digit is a texture rectangle at the counter's place,
// drawn from the digit's picture loaded into texture memory, in the digits' colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_hud.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_menu.h"
#include "quorix_test/whole_game_menu_drive.h"
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;
using Vec = std::array<float, 3>;

constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
constexpr auto kStepTime = std::chrono::seconds(180);

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

WholeGameImage hud_image() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_menu(image);
    return image;
}

// ---- What a frame's list draws with the HUD's textures ----

// A texture rectangle and the state it was drawn in: the image the last texture load named, the
// environment colour, tile 0's format and size, the texture start and steps.
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t image = 0;       // the last SETTIMG's address, as a console address
    int digit = -1;           // the HUD image (0-9) whose picture lies there, -1 none
    std::vector<uint8_t> texels;  // the loaded picture's bytes (a digit's size)
    uint32_t env = 0, tile = 0, tile_line = 0, tile_size = 0, start = 0, steps = 0;
};

// Walks a list from its start through its calls and branches (segment bases as the list sets
// them) and gathers its texture rectangles.
std::vector<Rect> texture_rectangles(const uint8_t* rdram, uint32_t start) {
    constexpr uint32_t kRamMask = 0x7FFFFF;
    constexpr int kMostCommands = 200000, kDeepestCall = 18;
    uint32_t segments[16] = {};
    const auto offset = [&](uint32_t address) { return (segments[address >> 24 & 0xF] + (address & 0xFFFFFF)) & kRamMask; };
    // The digit pictures by console address, from the HUD image table.
    std::array<uint32_t, quorix_test::kHudDigitCount> digit_pixels{};
    for (uint32_t d = 0; d < quorix_test::kHudDigitCount; d++) {
        const uint32_t material = mivora::read_u32(rdram, qg::HudImage::kTable + 4 * d);
        if (material == 0) continue;
        const uint32_t texture = mivora::read_u32(rdram, mivora::read_u32(rdram, material + qg::MaterialRecord::kTextures));
        digit_pixels[d] = mivora::read_u32(rdram, texture + qg::TextureRecord::kPixels) & kRamMask;
    }
    std::vector<Rect> rects;
    std::vector<uint32_t> returns;
    Rect state;
    uint32_t at = start & kRamMask;
    for (int n = 0; n < kMostCommands; n++) {
        const uint32_t w0 = mivora::read_u32(rdram, 0x80000000u | at), w1 = mivora::read_u32(rdram, 0x80000000u | (at + 4));
        at = (at + 8) & kRamMask;
        switch (w0 >> 24) {
        case 0xFD: state.image = offset(w1); break;
        case 0xFB: state.env = w1; break;
        case 0xF5:
            if ((w1 >> 24 & 7) == 0) {
                state.tile = w0 >> 19 & 0x1F;
                state.tile_line = w0 >> 9 & 0x1FF;
            }
            break;
        case 0xF2:
            if ((w1 >> 24 & 7) == 0) state.tile_size = w1 & 0xFFFFFF;
            break;
        case 0xE4: {
            Rect r = state;
            r.x1 = static_cast<int32_t>(w0 >> 14 & 0x3FF);
            r.y1 = static_cast<int32_t>(w0 >> 2 & 0x3FF);
            r.x0 = static_cast<int32_t>(w1 >> 14 & 0x3FF);
            r.y0 = static_cast<int32_t>(w1 >> 2 & 0x3FF);
            for (uint32_t d = 0; d < quorix_test::kHudDigitCount; d++) {
                if (digit_pixels[d] != 0 && digit_pixels[d] == r.image) r.digit = static_cast<int>(d);
            }
            for (uint32_t i = 0; i < uint32_t{quorix_test::kHudDigitRowBytes} * quorix_test::kHudDigitHeight; i++) {
                r.texels.push_back(mivora::read_u8(rdram, 0x80000000u | (r.image + i)));
            }
            rects.push_back(r);
            break;
        }
        case 0xE1:
            if (!rects.empty()) rects.back().start = w1;
            break;
        case 0xF1:
            if (!rects.empty()) rects.back().steps = w1;
            break;
        case 0xDB:
            if ((w0 >> 16 & 0xFF) == 0x06) segments[(w0 & 0xFFFF) / 4 & 0xF] = w1 & kRamMask;
            break;
        case 0xDE:
            if ((w0 >> 16 & 0xFF) == 0) {
                if (returns.size() >= kDeepestCall) return rects;
                returns.push_back(at);
            }
            at = offset(w1);
            break;
        case 0xDF:
            if (returns.empty()) return rects;
            at = returns.back();
            returns.pop_back();
            break;
        default: break;
        }
    }
    return rects;
}

// ---- What the test looks at in the level, per list ----

struct Frame {
    int lists = 0;  // lists drawn in level 7
    int32_t page = -2, panel_state = -1, total_state = -1, group_state = -1;
    int32_t total_shown = 0, group_shown = 0, total_value = 0, group_value = 0;
    std::string total_sprites, group_sprites;  // each counter's place and sprites
    bool collected = false;
    Vec position{}, camera_forward{};
    std::vector<Rect> rects;
};

std::string describe(const Frame& f) {
    char text[700];
    std::snprintf(text, sizeof text,
                  "list %d: page %d panel %d, total counter state %d showing %d (value %d) %s, group counter state %d showing %d "
                  "(value %d) %s, token %s, player (%.2f %.2f), %zu texture rectangles:",
                  f.lists, f.page, f.panel_state, f.total_state, f.total_shown, f.total_value, f.total_sprites.c_str(),
                  f.group_state, f.group_shown, f.group_value, f.group_sprites.c_str(), f.collected ? "collected" : "not collected", f.position[0], f.position[1], f.rects.size());
    std::string out = text;
    for (const Rect& r : f.rects) {
        std::snprintf(text, sizeof text, " [%d,%d)-[%d,%d) image 0x%06X digit %d env 0x%08X;", r.x0, r.y0, r.x1, r.y1, r.image,
                      r.digit, r.env);
        out += text;
    }
    return out;
}

Vec vec_at(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

// An element's place and its sprites (image at x, y), as text.
std::string sprites_of(const uint8_t* rdram, uint32_t element) {
    namespace E = qg::HudElement;
    namespace S = qg::HudSprite;
    std::string text = "at (" + std::to_string(mivora::read_s32(rdram, element + E::kX)) + ", " +
                       std::to_string(mivora::read_s32(rdram, element + E::kY)) + "):";
    const uint32_t list = mivora::read_u32(rdram, element + E::kEntries);
    const int32_t count = list == 0 ? 0 : mivora::read_s32(rdram, element + E::kCount);
    for (int32_t i = 0; i < count && i < 16; i++) {
        const uint32_t sprite = list + S::kSize * static_cast<uint32_t>(i);
        text += " " + std::to_string(mivora::read_s32(rdram, sprite + S::kImage)) + "@" +
                std::to_string(mivora::read_s32(rdram, sprite + S::kX)) + "," + std::to_string(mivora::read_s32(rdram, sprite + S::kY));
    }
    return text;
}

class FrameWatch {
public:
    void take(const uint8_t* rdram, uint32_t list) {
        if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) != quorix_test::kSyntheticLevelId) return;
        Frame f;
        f.page = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::MenuPanel::kPage);
        f.panel_state = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::HudElement::kState);
        f.total_state = mivora::read_s32(rdram, qg::hud::kProgressD00 + qg::HudElement::kState);
        f.group_state = mivora::read_s32(rdram, qg::hud::kProgressC40 + qg::HudElement::kState);
        f.total_shown = mivora::read_s32(rdram, qg::hud::kProgressD00 + qg::HudElement::kStep);
        f.group_shown = mivora::read_s32(rdram, qg::hud::kProgressC40 + qg::HudElement::kStep);
        f.total_sprites = sprites_of(rdram, qg::hud::kProgressD00);
        f.group_sprites = sprites_of(rdram, qg::hud::kProgressC40);
        f.total_value = mivora::read_s32(rdram, qg::progress::kTotalValue);
        f.group_value = mivora::read_s32(rdram, qg::progress::kGroupValue);
        const uint32_t record = mivora::read_u32(rdram, qg::progress::kCurrentRecordWord);
        f.collected = (mivora::read_u32(rdram, record + qg::LevelProgress::kLow + 4) & 1u) != 0;
        const uint32_t player = mivora::read_u32(rdram, qg::menu_words::kPlayerObject);
        if (player != 0) f.position = vec_at(rdram, player + qg::GameObject::kWorldPosition);
        f.camera_forward = vec_at(rdram, qg::CameraRecord::kAddress + qg::CameraRecord::kForward);
        f.rects = texture_rectangles(rdram, list);
        std::lock_guard lock(mutex_);
        f.lists = static_cast<int>(frames_.size()) + 1;
        frames_.push_back(std::move(f));
    }
    Frame latest() const {
        std::lock_guard lock(mutex_);
        return frames_.empty() ? Frame{} : frames_.back();
    }
    std::vector<Frame> since(int from) const {
        std::lock_guard lock(mutex_);
        std::vector<Frame> out;
        for (const Frame& f : frames_) {
            if (f.lists >= from) out.push_back(f);
        }
        return out;
    }
    std::string history() const {
        std::lock_guard lock(mutex_);
        std::string text = "the level every 30 lists:\n";
        for (const Frame& f : frames_) {
            if (f.lists % 30 == 1) text += describe(f) + "\n";
        }
        return text + (frames_.empty() ? "no list in the level\n" : "latest: " + describe(frames_.back()) + "\n");
    }

private:
    mutable std::mutex mutex_;  // guards frames_
    std::vector<Frame> frames_;  // one per list in the level
};

quorix_test::MenuWatch g_menu;
FrameWatch g_frames;

std::string history() { return g_menu.history() + g_frames.history(); }

Frame wait_for(WholeGameBoot& boot, const std::function<bool(const Frame&)>& holds, std::chrono::milliseconds timeout = kStepTime) {
    boot.wait_until([&](const uint8_t*) { return holds(g_frames.latest()); }, timeout);
    return g_frames.latest();
}

Frame after_lists(WholeGameBoot& boot, int lists) {
    const int until = g_frames.latest().lists + lists;
    return wait_for(boot, [&](const Frame& f) { return f.lists >= until; });
}

// ---- Where the digits belong ----

// A counter whose value is `value`: its digit sprites start at its rest position, which the
// layout takes from its offsets and its size (a digit's width per digit; its picture has no
// image in the data set, so it adds nothing).
struct Counter {
    const char* name;
    int32_t x, y;
};
constexpr Counter kGroupCounter{"the group value's counter", quorix_test::kGroupValueCounterX, quorix_test::kGroupValueCounterY};
constexpr Counter kTotalCounter{"the total value's counter", quorix_test::kTotalValueCounterX, quorix_test::kTotalValueCounterY};

std::vector<int> digits_of(int32_t value) {
    std::vector<int> digits;
    for (const char c : std::to_string(value)) digits.push_back(c - '0');
    return digits;
}

std::array<int32_t, 2> rest_of(const Counter& c, int32_t value) {
    const int32_t width = static_cast<int32_t>(digits_of(value).size()) * quorix_test::kHudDigitWidth;
    const int32_t height = quorix_test::kHudDigitHeight;
    namespace s = qg::hud_screen;
    return {c.x >= 0 ? s::kLeft + c.x : s::kRight + c.x - width, c.y >= 0 ? s::kTop + c.y : s::kBottom + c.y - height};
}

// The rectangles of a frame at the counter's digits' places (one per digit, in order), or fewer
// when some are missing.
std::vector<Rect> counter_rects(const Frame& f, const Counter& c, int32_t value) {
    const auto [x, y] = rest_of(c, value);
    std::vector<Rect> found;
    for (size_t i = 0; i < digits_of(value).size(); i++) {
        const int32_t x0 = x + static_cast<int32_t>(i) * quorix_test::kHudDigitWidth;
        for (const Rect& r : f.rects) {
            if (r.x0 == x0 && r.y0 == y) {
                found.push_back(r);
                break;
            }
        }
    }
    return found;
}

bool shows(const Frame& f, const Counter& c, int32_t value) {
    const std::vector<Rect> rects = counter_rects(f, c, value);
    const std::vector<int> digits = digits_of(value);
    if (rects.size() != digits.size()) return false;
    for (size_t i = 0; i < digits.size(); i++) {
        if (rects[i].digit != digits[i]) return false;
    }
    return true;
}

// The counter's digits as the display processor gets them: each a texture rectangle of the
// digit's size at its place, drawn from the digit's picture (its bytes as the data set holds
// them) in the digits' colour, loaded as 16-bit RGBA texels of the picture's row size, the whole
// picture in one band read upward from its last loaded row at one texel per pixel.
void expect_digits(const Frame& f, const Counter& c, int32_t value) {
    const std::vector<Rect> rects = counter_rects(f, c, value);
    const std::vector<int> digits = digits_of(value);
    ASSERT_EQ(rects.size(), digits.size()) << c.name << " does not draw " << value << ": " << describe(f);
    const auto [x, y] = rest_of(c, value);
    constexpr uint32_t kRgba16 = 0 << 2 | 2;  // format RGBA, 16-bit texels
    constexpr int32_t w = quorix_test::kHudDigitWidth, h = quorix_test::kHudDigitHeight;
    for (size_t i = 0; i < digits.size(); i++) {
        const Rect& r = rects[i];
        SCOPED_TRACE(std::string(c.name) + ", digit " + std::to_string(i));
        EXPECT_EQ(r.digit, digits[i]) << describe(f);
        EXPECT_EQ(r.texels, quorix_test::hud_digit_pixels(static_cast<uint32_t>(digits[i]))) << "not the digit's picture";
        EXPECT_EQ(r.x0, x + static_cast<int32_t>(i) * w);
        EXPECT_EQ(r.y0, y);
        EXPECT_EQ(r.x1 - r.x0, w);
        EXPECT_EQ(r.y1 - r.y0, h);
        EXPECT_EQ(r.env, quorix_test::kHudDigitColour);
        EXPECT_EQ(r.tile, kRgba16);
        EXPECT_EQ(r.tile_line, quorix_test::kHudDigitRowBytes / 8u);
        EXPECT_EQ(r.tile_size, static_cast<uint32_t>((w - 1) << 14 | (h - 1) << 2));
        EXPECT_EQ(r.start, static_cast<uint32_t>((h - 1) << 5)) << "S from 0, T from the band's last row (10.5)";
        EXPECT_EQ(r.steps, 0x0400FC00u) << "S +1, T -1 per pixel (5.10)";
    }
}

// ---- The steps ----

constexpr uint16_t kStart = quorix_test::kButtonStart;

void reach_level(WholeGameBoot& boot) {
    quorix_test::reach_press_start(boot, g_menu);
    quorix_test::reach_file_select(boot, g_menu);
    const quorix_test::MenuView level = quorix_test::reach_first_level(boot, g_menu);
    ASSERT_EQ(level.level, quorix_test::kSyntheticLevelId) << history();
    // Two seconds in the level: the player has come to stand on the floor.
    const Frame standing = wait_for(boot, [](const Frame& f) { return f.lists >= 60; });
    ASSERT_GE(standing.lists, 60) << history();
}

bool paused(const quorix_test::MenuView& m) { return m.page == qg::MenuPanel::kPause && (m.panel_state == 1 || m.panel_state == 2); }

// START opens the pause menu; the first list from then on in which both counters show their
// values (within two seconds).
Frame pause_and_look(WholeGameBoot& boot, int32_t group, int32_t total) {
    const quorix_test::MenuView m = quorix_test::press(boot, g_menu, kStart, paused);
    EXPECT_TRUE(paused(m)) << "the pause menu did not open: " << history();
    const int from = g_frames.latest().lists;
    return wait_for(
        boot,
        [&](const Frame& f) {
            return f.lists > from + 60 || (shows(f, kGroupCounter, group) && shows(f, kTotalCounter, total));
        },
        std::chrono::seconds(20));
}

void unpause(WholeGameBoot& boot) {
    const quorix_test::MenuView m = quorix_test::press(boot, g_menu, kStart, [](const quorix_test::MenuView& v) { return !paused(v); });
    EXPECT_FALSE(paused(m)) << "the pause menu did not close: " << history();
    wait_for(boot, [](const Frame& f) { return f.total_state == qg::HudElement::kHidden && f.group_state == qg::HudElement::kHidden; },
             std::chrono::seconds(10));
}

float heading_of(float x, float y) { return std::atan2(y, x); }

// The stick that walks the player along the world heading `heading` (the stick's up is the
// camera's forward).
quorix_test::ControllerInput stick_towards(float heading, const Frame& f) {
    float own = heading - heading_of(f.camera_forward[0], f.camera_forward[1]);
    while (own > std::numbers::pi_v<float>) own -= 2 * std::numbers::pi_v<float>;
    while (own < -std::numbers::pi_v<float>) own += 2 * std::numbers::pi_v<float>;
    return {0, -std::sin(own), std::cos(own)};
}

// Walks the player to the token until it is collected; the first list that shows it collected.
Frame collect_the_token(WholeGameBoot& boot) {
    Frame f = g_frames.latest();
    const int until = f.lists + 900;
    const float tx = quorix_test::kTokenPoint[0], ty = quorix_test::kTokenPoint[1];
    while (!f.collected && f.lists < until) {
        boot.set_controller(stick_towards(std::atan2(ty - f.position[1], tx - f.position[0]), f));
        f = after_lists(boot, 1);
    }
    boot.set_controller({});
    return f;
}

// The counters' digits, from the data set's pictures: a pause at the level's start shows the
// group value's and the total value's counters, both 0; collecting the token (worth 1) raises
// both values and brings up the total's counter, which still shows the total it showed; the next
// pause shows both at 1. Nothing is read that the data set did not write.
TEST(WholeGameHud, TheCountersDrawTheirDigitsOnThePauseAndTheTokenRaisesThem) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = hud_image();
        WholeGameBoot boot(image, {[](const uint8_t* rdram) { g_menu.take(rdram); },
                                   [](const uint8_t* rdram, uint32_t list) { g_frames.take(rdram, list); }});
        register_function_map();
        boot.start();
        const auto run = [&] {
            reach_level(boot);
            if (::testing::Test::HasFatalFailure()) return;
            // Before the pause, no counter is drawn.
            const Frame playing = g_frames.latest();
            EXPECT_EQ(playing.total_state, qg::HudElement::kHidden) << describe(playing);
            EXPECT_TRUE(counter_rects(playing, kGroupCounter, 0).empty() && counter_rects(playing, kTotalCounter, 0).empty())
                << describe(playing);

            const Frame first_pause = pause_and_look(boot, 0, 0);
            expect_digits(first_pause, kGroupCounter, 0);
            expect_digits(first_pause, kTotalCounter, 0);
            if (::testing::Test::HasFailure()) return;
            unpause(boot);

            const Frame got = collect_the_token(boot);
            ASSERT_TRUE(got.collected) << "the token was not collected: " << history();
            const int32_t worth = qg::progress::collectible_value(0);
            EXPECT_EQ(got.total_value, worth) << describe(got);
            EXPECT_EQ(got.group_value, worth) << describe(got);
            // The pickup brings up the total's counter with the total it showed.
            const Frame shown = wait_for(boot, [&](const Frame& f) { return f.lists > got.lists + 60 || shows(f, kTotalCounter, 0); },
                                         std::chrono::seconds(10));
            expect_digits(shown, kTotalCounter, 0);
            EXPECT_TRUE(counter_rects(shown, kGroupCounter, 0).empty()) << "the group value's counter is up: " << describe(shown);

            const Frame second_pause = pause_and_look(boot, worth, worth);
            expect_digits(second_pause, kGroupCounter, worth);
            expect_digits(second_pause, kTotalCounter, worth);
        };
        run();
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
        if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", history().c_str());
    });
}

} // namespace
