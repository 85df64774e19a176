// The HUD on console RAM: element states and their slide with the real set-state, show and
// close slots, the passes over the element list, the layout with anchors, sprites drawn word by
// word with the real texture loads and rectangles, digits, the countdown and time display, and
// the scene transition. Sound, the level request, the game-mode step, the message box and the
// music volume are recorders (other subsystems).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

// Log of recorded calls and slot calls in call order; taken() hands it over and empties it.
std::vector<std::string> calls;
// What slot_accepts answers for any candidate except refusing_anchor; 0 makes every anchor refuse.
int32_t accepts_anchor = 1;
uint32_t refusing_anchor = 0;  // this element refuses every child
// Truncates a 64-bit register to its 32-bit argument value.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Formats up to four values into at most 95 characters. Values the format does not use are
// ignored.
void note(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    calls.emplace_back(text);
}
// Returns the log so far and leaves it empty, so each check sees only the calls since the previous
// one.
std::vector<std::string> taken() { return std::exchange(calls, {}); }

// Slots of the test's element class that are not the framework's.
void slot_init(uint8_t*, mivora_context* ctx) { note("init %X %d", r(ctx->r4), r(ctx->r5)); }
void slot_update(uint8_t*, mivora_context* ctx) {
    // Logs the element, the input record and dt × 100 truncated, so a 0.25 frame prints as 25.
    note("update %X %X %d", r(ctx->r4), r(ctx->r5), static_cast<uint32_t>(std::bit_cast<float>(r(ctx->r6)) * 100));
}
void slot_draw(uint8_t*, mivora_context* ctx) { note("draw %X", r(ctx->r4)); }
void slot_notice(uint8_t*, mivora_context* ctx) { note("notice %X", r(ctx->r4)); }
// Logs the candidate anchor (r4) and the element asking (r5). Answers 0 for refusing_anchor and
// accepts_anchor for any other element.
void slot_accepts(uint8_t*, mivora_context* ctx) {
    note("accepts %X %X", r(ctx->r4), r(ctx->r5));
    ctx->r2 = r(ctx->r4) == refusing_anchor ? 0 : static_cast<uint64_t>(accepts_anchor);
}
void slot_level_start(uint8_t*, mivora_context* ctx) { note("level start %X", r(ctx->r4)); }

} // namespace

// Defines a routine that only notes its arguments with the given format.
#define RECORD(name, format, ...) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; note(format, __VA_ARGS__); }

RECORD(play_sound, "sound %d %d %d %d", r(ctx->r4), r(ctx->r5), r(ctx->r6), r(ctx->r7))
RECORD(func_80062408, "mode step %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80095440, "level request %d %d %d %d", r(ctx->r4), r(ctx->r5), r(ctx->r6), r(ctx->r7))
RECORD(func_800914A8, "music volume %d", static_cast<uint32_t>(ctx->f12.fl * 100 + 0.5f))
RECORD(func_80091474, "effects volume %d", static_cast<uint32_t>(ctx->f12.fl * 100 + 0.5f))
RECORD(func_8007A2BC, "message %X %d", r(ctx->r4), r(ctx->r5))
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// The value func_800425B4 answers; SetUp resets it to 0, the "without progress" case of the
// frozen-time test.
uint32_t any_progress = 0;
QUORIX_TEST_FAKE void func_800425B4(uint8_t*, mivora_context* ctx) { ctx->r2 = any_progress; }
// Always answers 600.0 in f0.
QUORIX_TEST_FAKE void func_800424B0(uint8_t*, mivora_context* ctx) { ctx->f0.fl = 600.0f; }

namespace {

constexpr uint32_t kClass = 0x80350000;     // the test's element class
constexpr uint32_t kTimerClass = 0x80350100; // the countdown's class
// Display-list buffer used by the draw tests; drawn() reads from its start up to the write cursor.
constexpr uint32_t kBuffer = 0x80400000, kBufferEnd = 0x80410000;
constexpr uint32_t kImages = 0x80420000;    // materials and textures of the HUD images
constexpr uint32_t kSprites = 0x80430000;   // sprite lists
// OS time ticks per second; set_time and advance convert seconds with it.
constexpr uint64_t kTicksPerSecond = 46875000;
// The elements at their fixed addresses, in list order (the list is game data).
constexpr uint32_t kElements[11] = {0x800ABA90, 0x800ABAE0, 0x800ABB30, 0x800ABBF0, 0x800ABC40, 0x800ABC90,
                                    0x800ABD00, 0x800ABD50, 0x800ABDA8, 0x800ABE00, 0x800ABE58};
// Entries 5 and 8 of kElements; the countdown is the one element given its own class.
constexpr uint32_t kFade = 0x800ABC90, kCountdown = 0x800ABDA8;
// The image count word sits right after the image table.
constexpr uint32_t kImageCount = HudImage::kTable + texture_words::kHudImageTableBytes;

// Element k uses layout record k.
uint32_t layout(uint32_t k) { return HudLayout::kTable + HudLayout::kSize * k; }
// Raw float bits, used to pass floats as word arguments.
uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

class Hud : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        accepts_anchor = 1;
        refusing_anchor = 0;
        any_progress = 0;
        quorix_test::game_data::plant_hud(ram);
        using quorix_test::place_function;
        ram.set_word(kClass + HudElement::kSlotInit, place_function(0x80700000, slot_init));
        ram.set_word(kClass + HudElement::kSlotUpdate, place_function(0x80700008, slot_update));
        ram.set_word(kClass + HudElement::kSlotDraw, place_function(0x8070000C, slot_draw));
        // Show, close and set-state point to the real routines at their own addresses, so layouts
        // and slides run the framework's code.
        ram.set_word(kClass + HudElement::kSlotShowFor, place_function(0x800772D8, func_800772D8));
        ram.set_word(kClass + HudElement::kSlotClose, place_function(0x80077498, func_80077498));
        ram.set_word(kClass + HudElement::kSlotReopenNotice, place_function(0x8070001C, slot_notice));
        ram.set_word(kClass + HudElement::kSlotSetState, place_function(0x800775A0, func_800775A0));
        ram.set_word(kClass + HudElement::kSlotAcceptsAnchor, place_function(0x80700024, slot_accepts));
        // The countdown: the framework's slots with its own update and set-value.
        for (uint32_t slot = 0; slot < 0x2C; slot += 4) {
            ram.set_word(kTimerClass + slot, ram.word(kClass + slot));
        }
        ram.set_word(kTimerClass + HudElement::kSlotUpdate, place_function(0x800765B0, func_800765B0));
        ram.set_word(kTimerClass + HudElement::kSlotSetValue, place_function(0x8007668C, func_8007668C));
        for (uint32_t k = 0; k < 11; k++) {
            const uint32_t e = kElements[k];
            ram.set_word(hud::kUpdatedElements + 4 * k, e);
            // Each element gets its class and its own layout record.
            ram.set_word(e + HudElement::kClass, e == kCountdown ? kTimerClass : kClass);
            ram.set_word(e + HudElement::kLayout, layout(k));
            // Default record: 20 × 10 at (0, 0), with the duration word at 1.0, which gives the
            // one-second slides the state tests time.
            ram.set_words(layout(k), {0, 0, 20, 10, 0xFFFFFFFF, f(1.0f), u(-1), 0});
        }
        // Area size, list start, write cursor and list end for the shared buffer.
        ram.set_words(DisplayListHead::kAreaSize, {0x10000, kBuffer, kBuffer, kBufferEnd});
        ram.set_word(SceneRequest::kAddress + SceneRequest::kState, 0);
        // -1 in the level-request word means no request is waiting; the transition tests watch for
        // it to return to -1.
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
        // 1000 s in ticks, so advance never wraps the clock during a test.
        set_time(1000 * kTicksPerSecond);
        // Game time 100, the moment the idle countdown is marked idle.
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 100.0f);
    }

    void set_time(uint64_t ticks) { mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, ticks); }
    void advance(double seconds) {
        set_time(mivora::read_u64(ram, FrameClock::kAddress + FrameClock::kOsTime) +
                 static_cast<uint64_t>(seconds * kTicksPerSecond));
    }
    void set_state(uint32_t e, int32_t s) { Call(ram).args({e, u(s)}).run(func_800775A0); }
    void animate(uint32_t e) { Call(ram).args({e}).run(func_80076EB0); }
    int32_t state(uint32_t e) { return static_cast<int32_t>(ram.word(e + HudElement::kState)); }
    int32_t x(uint32_t e) { return static_cast<int32_t>(ram.word(e + HudElement::kX)); }
    uint64_t stamp(uint32_t e) { return mivora::read_u64(ram, e + HudElement::kStamp); }
    std::vector<GfxCommand> drawn() { return quorix_test::read_display_list(ram, kBuffer, ram.word(DisplayListHead::kWriteCursor)); }

    // A loaded HUD image: a material (colour, masks) with one texture of the given size.
    uint32_t next_image_ = kImages;
    uint32_t image(int32_t index, uint16_t width, uint16_t height, uint8_t alpha = 200, uint16_t row_bytes = 0,
                   uint8_t format = 0) {
        // A 0x50-byte block: the material at the start, its one-entry texture list at +0x28 and
        // the texture record at +0x30.
        const uint32_t material = next_image_, textures = material + 0x28, texture = material + 0x30;
        next_image_ += 0x50;
        // The block is zeroed first, so fields the code reads but the helper never writes are 0.
        for (uint32_t i = 0; i < 0x50; i += 4) ram.set_word(material + i, 0);
        // The colour goes in the top three bytes and the alpha in the low byte, e.g. alpha 200
        // gives 0x102030C8.
        ram.set_words(material + MaterialRecord::kEnvColour, {0x102030u << 8 | alpha});
        ram.set_byte(material + MaterialRecord::kMaskS, 5);
        ram.set_byte(material + MaterialRecord::kMaskT, 6);
        ram.set_word(material + MaterialRecord::kTextures, textures);
        ram.set_word(textures, texture);
        ram.set_half(texture + TextureRecord::kWidth, width);
        ram.set_half(texture + TextureRecord::kHeight, height);
        ram.set_byte(texture + TextureRecord::kSizeCode, 2);
        ram.set_byte(texture + TextureRecord::kFormat, format);
        // Row bytes default to two per texel, e.g. 128 for width 64, matching size code 2.
        ram.set_half(texture + TextureRecord::kRowBytes, row_bytes != 0 ? row_bytes : static_cast<uint16_t>(width * 2));
        ram.set_word(texture + TextureRecord::kPixels, 0x80500000);
        // A negative index leaves the image out of the HUD table; it is used only when passed
        // directly as a material.
        if (index >= 0) ram.set_word(HudImage::kTable + 4 * u(index), material);
        return material;
    }
    // A sprite list of n entries at kSprites + offset for element e.
    uint32_t sprites(uint32_t e, int32_t n, uint32_t offset = 0) {
        const uint32_t list = kSprites + offset;
        // Initialises n 16-byte entries and then hooks the list to the element.
        Call(ram).args({list, u(n)}).run(func_80075348);
        ram.set_word(e + HudElement::kCount, u(n));
        ram.set_word(e + HudElement::kEntries, list);
        return list;
    }
    std::vector<int32_t> images(uint32_t list, int n) {
        std::vector<int32_t> out;
        // Entry image numbers are at offset 0 and x at offset 4, with entries 16 bytes apart.
        for (int i = 0; i < n; i++) out.push_back(static_cast<int32_t>(ram.word(list + 16 * u(i))));
        return out;
    }
    std::vector<int32_t> xs(uint32_t list, int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; i++) out.push_back(static_cast<int32_t>(ram.word(list + 16 * u(i) + 4)));
        return out;
    }

    ConsoleRam ram;
};

// ---- Element states ----

TEST_F(Hud, SettingTheSameStateChangesNothingNotEvenTheStamp) {
    const uint32_t e = kElements[0];
    set_state(e, HudElement::kShown);
    const uint64_t first = stamp(e);
    // If the state routine laid the element out again, x would no longer be 77.
    ram.set_word(e + HudElement::kX, 77);  // a layout would move it back to its rest x
    advance(0.5);
    set_state(e, HudElement::kShown);
    // Setting the current state again changes neither the stamp nor x, even after half a second.
    EXPECT_EQ(stamp(e), first);
    EXPECT_EQ(x(e), 77);
    EXPECT_EQ(state(e), HudElement::kShown);
}

TEST_F(Hud, OpeningSlidesWithTheEasedProgressAndEndsShown) {
    const uint32_t e = kElements[0];  // from the left: hidden at 18 - 20 = -2, rest at 18 + 40
    ram.set_word(layout(0) + HudLayout::kSlideSide, HudLayout::kFromLeft);
    ram.set_word(layout(0) + HudLayout::kX, 40);
    // The layout also puts a hidden element at its hidden x.
    Call(ram).args({e}).run(func_800777B0);
    EXPECT_EQ(x(e), -2);
    set_state(e, HudElement::kOpening);
    advance(0.5);
    animate(e);
    // ease(0.5) = 2 x 0.5 - 0.25 = 0.75: -2 + 0.75 x 60 = 43.
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kProgress), 0.5f);
    EXPECT_EQ(x(e), 43);
    EXPECT_EQ(state(e), HudElement::kOpening);
    advance(0.5);
    animate(e);
    EXPECT_EQ(state(e), HudElement::kShown);
    // At the full duration the state becomes shown and x lands on the rest x of 58.
    EXPECT_EQ(x(e), 58);
}

TEST_F(Hud, AHalfClosedElementReopensFromWhereItWas) {
    const uint32_t e = kElements[0];
    ram.set_word(layout(0) + HudLayout::kSlideSide, HudLayout::kFromLeft);
    ram.set_word(layout(0) + HudLayout::kDuration, f(2.0f));
    set_state(e, HudElement::kShown);
    set_state(e, HudElement::kClosing);
    advance(0.5);  // a quarter of the slide back
    animate(e);
    // Closing counts progress down from 1: 0.5 s of a 2 s slide leaves 0.75.
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kProgress), 0.75f);
    const int32_t where = x(e);
    set_state(e, HudElement::kOpening);
    // Opening again starts from 0.75 × 2 = 1.5 s into the slide instead of from the hidden edge.
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kStartOffset), 1.5f);  // progress x duration
    animate(e);  // no time has passed: the same place
    EXPECT_EQ(x(e), where);
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kProgress), 0.75f);
    // 1.5 s + 0.5 s reaches the 2 s duration, so the element ends shown.
    advance(0.5);
    animate(e);
    EXPECT_EQ(state(e), HudElement::kShown);
    EXPECT_TRUE(taken().empty()) << "no reopen notice and no anchors asked";
}

TEST_F(Hud, StateFourOnAClosingElementTurnsItBackWithTheNotice) {
    const uint32_t e = kElements[0];
    set_state(e, HudElement::kShown);
    set_state(e, HudElement::kClosing);
    advance(0.25);
    animate(e);
    taken();
    // 0.25 s into closing the progress is 0.75; state 4 turns the element back to opening from
    // 0.75 s and sends one reopen notice.
    set_state(e, HudElement::kReopening);
    EXPECT_EQ(state(e), HudElement::kOpening);
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kStartOffset), 0.75f);
    EXPECT_EQ(taken(), std::vector<std::string>{"notice 800ABA90"});
}

TEST_F(Hud, AReopeningElementClosesFullyThenOpensWithTheNotice) {
    const uint32_t e = kElements[0];
    set_state(e, HudElement::kShown);
    // This routine puts a shown element into reopening.
    Call(ram).args({e}).run(func_800774DC);
    EXPECT_EQ(state(e), HudElement::kReopening);
    advance(1.5);
    animate(e);  // past the duration with progress left: one more step to 0
    EXPECT_EQ(state(e), HudElement::kReopening);
    EXPECT_FLOAT_EQ(ram.f32(e + HudElement::kProgress), 0.0f);
    taken();
    // Only the step after progress reaches 0 switches to opening and sends the notice.
    animate(e);
    EXPECT_EQ(state(e), HudElement::kOpening);
    EXPECT_EQ(taken(), std::vector<std::string>{"notice 800ABA90"});
}

TEST_F(Hud, ADisplayTimeClosesAShownElementAndZeroSecondsKeepsItUp) {
    const uint32_t e = kElements[0];
    // Showing for 2 s opens the element and stores 2 s in ticks as its display time.
    Call(ram).args({e, f(2.0f)}).run(func_800772D8);
    EXPECT_EQ(state(e), HudElement::kOpening);
    EXPECT_EQ(mivora::read_u64(ram, e + HudElement::kDisplayTime), 2 * kTicksPerSecond);
    advance(1.0);
    animate(e);
    // After 1 s the slide has ended, so the element is shown.
    EXPECT_EQ(state(e), HudElement::kShown);
    // At 2.9 s it is still shown; the display time has not yet run out.
    advance(1.9);
    animate(e);
    EXPECT_EQ(state(e), HudElement::kShown);
    // The slide is timed from the last state change, so a display time longer than the slide
    // ends the element hidden in that one step.
    advance(0.2);
    animate(e);
    EXPECT_EQ(state(e), HudElement::kHidden);
    // Ending hidden means x is the hidden x the layout computed.
    EXPECT_EQ(x(e), static_cast<int32_t>(ram.word(e + HudElement::kHiddenX)));

    // Shown with a display time, 0 seconds clears it; shown without one, a time is not added.
    const uint32_t g = kElements[1];
    Call(ram).args({g, f(5.0f)}).run(func_800772D8);
    set_state(g, HudElement::kShown);
    // While the element is shown, 0 s clears the stored display time.
    Call(ram).args({g, f(0.0f)}).run(func_800772D8);
    EXPECT_EQ(mivora::read_u64(ram, g + HudElement::kDisplayTime), 0u);
    // A shown element with no display time does not gain one, so 100 s later it is still shown.
    Call(ram).args({g, f(3.0f)}).run(func_800772D8);
    EXPECT_EQ(mivora::read_u64(ram, g + HudElement::kDisplayTime), 0u);
    advance(100.0);
    animate(g);
    EXPECT_EQ(state(g), HudElement::kShown);
}

TEST_F(Hud, CloseAnswersByState) {
    const uint32_t e = kElements[0];
    // The element as planted answers 1; state 7 answers 4 and is left in state 7.
    EXPECT_EQ(Call(ram).args({e}).run(func_80077498).v0(), 1);
    ram.set_word(e + HudElement::kState, 7);
    EXPECT_EQ(Call(ram).args({e}).run(func_80077498).v0(), 4);
    EXPECT_EQ(state(e), 7);
    ram.set_word(e + HudElement::kState, HudElement::kShown);
    // A shown element is moved to closing.
    Call(ram).args({e}).run(func_80077498);
    EXPECT_EQ(state(e), HudElement::kClosing);
}

TEST_F(Hud, PhaseTest) {
    struct Case {
        int32_t a, b, expected;
    };
    // Each row sets the two elements' states and expects the routine's answer. The answer depends
    // on the order: (2, 3) gives 0 but (3, 2) gives 1.
    for (const Case c : {Case{1, 2, 1}, Case{2, 1, 1}, Case{2, 3, 0}, Case{3, 2, 1}, Case{4, 4, 1}, Case{3, 1, 0},
                         Case{0, 2, 0}}) {
        ram.set_word(kElements[0] + HudElement::kState, u(c.a));
        ram.set_word(kElements[1] + HudElement::kState, u(c.b));
        EXPECT_EQ(Call(ram).args({kElements[0], kElements[1]}).run(func_80077714).v0(), c.expected) << c.a << " " << c.b;
    }
}

// ---- Passes ----

TEST_F(Hud, PassesWalkTheListFromTheLastElementAndTheDrawSkipsHiddenOnes) {
    // The init pass runs from the last element to the first and passes each element its list
    // index, 10 down to 0.
    Call(ram).run(func_80075040);
    const std::vector<std::string> init = taken();
    ASSERT_EQ(init.size(), 11u);
    EXPECT_EQ(init.front(), "init 800ABE58 10");
    EXPECT_EQ(init.back(), "init 800ABA90 0");

    ram.set_word(kClass + HudElement::kSlotLevelStart, quorix_test::place_function(0x80700004, slot_level_start));
    // The countdown's empty level-start slot is skipped, so ten of the eleven elements answer.
    ram.set_word(kTimerClass + HudElement::kSlotLevelStart, 0);  // an empty slot is skipped
    Call(ram).run(func_800750A4);
    EXPECT_EQ(taken().size(), 10u);

    // Input mode 0: every update gets the neutral record; with a HUD bit the live one.
    ram.set_word(kCountdown + HudElement::kClass, kClass);
    ram.set_word(input::kInputModeWord, 0);
    Call(ram).f12(0.25f).run(func_80075100);
    std::vector<std::string> updates = taken();
    // Mode 0 hands every update the neutral record; mode 8 hands them the live one.
    EXPECT_EQ(updates.front(), "update 800ABE58 800A6394 25");
    ram.set_word(input::kInputModeWord, 8);
    Call(ram).f12(0.25f).run(func_80075100);
    updates = taken();
    EXPECT_EQ(updates.back(), "update 800ABA90 800A6380 25");

    ram.set_word(kElements[3] + HudElement::kState, HudElement::kClosing);
    ram.set_word(kElements[9] + HudElement::kState, HudElement::kShown);
    Call(ram).run(func_80075ABC);
    // Only the closing element 3 and the shown element 9 are drawn, last first. Their draw slot
    // writes no commands, so the list stays empty.
    EXPECT_EQ(taken(), (std::vector<std::string>{"draw 800ABE00", "draw 800ABBF0"}));
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Hud, TheFadeRectangleNeedsAStepWordAboveThree) {
    ram.set_word(kFade + HudElement::kState, HudElement::kShown);
    ram.set_f32(kFade + HudElement::kProgress, 0.5f);
    ram.set_word(kFade + HudElement::kStep, 3);
    Call(ram).run(func_80075ABC);
    // A step word of 3 draws no fade; it needs 4 or more.
    EXPECT_TRUE(drawn().empty());
    ram.set_word(kFade + HudElement::kStep, 4);
    Call(ram).run(func_80075ABC);
    const std::vector<GfxCommand> list = drawn();
    ASSERT_FALSE(list.empty());
    // 0.5 x 255 x 1 = 127 over the safe area 18..301 x 14..225 (inclusive).
    EXPECT_NE(std::find(list.begin(), list.end(), GfxCommand{0xFA000000, 0x0000007F}), list.end());
    // The list ends with a command whose top byte is F1.
    EXPECT_EQ(list.back().w0 >> 24, 0xF1u);
}

// ---- Layout ----

TEST_F(Hud, LayoutFromTheRecordAndItsSlideSide) {
    struct Case {
        int32_t x, y, width, height, side;
        int32_t rest_x, rest_y, hidden_x, hidden_y;
    };
    // Worked cases on the safe area 18..301 × 14..225. A negative x counts from the right, e.g.
    // 302 − 40 − 10 = 252 and 226 − 12 − 6 = 208. Side 0 hides left of 18 (18 − 30 = −12), side 1
    // right at 302, side 2 above (14 − 8 = 6), side 3 below at 226. Side 9 hides the element at
    // its rest place.
    for (const Case c : {Case{-10, 5, 40, 10, 1, 252, 19, 302, 19}, Case{4, -6, 30, 12, 0, 22, 208, -12, 208},
                         Case{0, 0, 10, 8, 2, 18, 14, 18, 6}, Case{0, 0, 10, 8, 3, 18, 14, 18, 226},
                         Case{7, 9, 10, 8, 9, 25, 23, 25, 23}}) {
        const uint32_t e = kElements[2];
        ram.set_words(layout(2), {u(c.x), u(c.y), u(c.width), u(c.height), u(c.side)});
        ram.set_word(e + HudElement::kState, HudElement::kHidden);
        // The element is hidden, so the layout also moves x to the hidden x.
        Call(ram).args({e}).run(func_800777B0);
        EXPECT_EQ(static_cast<int32_t>(ram.word(e + HudElement::kRestX)), c.rest_x) << c.x;
        EXPECT_EQ(static_cast<int32_t>(ram.word(e + HudElement::kRestY)), c.rest_y) << c.y;
        EXPECT_EQ(static_cast<int32_t>(ram.word(e + HudElement::kHiddenX)), c.hidden_x);
        EXPECT_EQ(static_cast<int32_t>(ram.word(e + HudElement::kHiddenY)), c.hidden_y);
        EXPECT_EQ(x(e), c.hidden_x);
    }
}

TEST_F(Hud, ARefusingAnchorPassesTheSearchToItsParentRecord) {
    // Element 4 hangs on element 3 (below it); element 3's record hangs on element 2 (right
    // of it). Element 3 refuses, so element 4 is placed right of element 2.
    ram.set_words(layout(2), {30, 40, 50, 10});
    ram.set_words(layout(3) + HudLayout::kParent, {2, HudLayout::kRightOf});
    ram.set_words(layout(4), {3, 0, 10, 10});
    ram.set_words(layout(4) + HudLayout::kParent, {3, HudLayout::kBelow});
    refusing_anchor = kElements[3];
    // Element 2's current x, not its rest x, is what the child is placed against.
    ram.set_word(kElements[2] + HudElement::kX, 48);
    Call(ram).args({kElements[4]}).run(func_800777B0);
    // Element 3 is asked first and refuses, then element 2 accepts, both times on behalf of
    // element 4.
    EXPECT_EQ(taken(), (std::vector<std::string>{"accepts 800ABBF0 800ABC40", "accepts 800ABB30 800ABC40"}));
    // Right of element 2: its x 48 plus its width 50 plus the child's own x 3.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kElements[4] + HudElement::kRestX)), 48 + 50 + 3);
    // The safe top 14 plus the child's own y of 0.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kElements[4] + HudElement::kRestY)), 14);

    // The chain ending at parent -1 leaves the screen bounds.
    accepts_anchor = 0;
    refusing_anchor = 0;
    Call(ram).args({kElements[4]}).run(func_800777B0);
    // With no anchor accepting, the chain runs out and the child is placed from the safe area's
    // left edge: 18 + 3.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kElements[4] + HudElement::kRestX)), 18 + 3);
}

TEST_F(Hud, AttachedElementsFollowTheirAnchorAndSlidingOnesKeepTheirPlace) {
    ram.set_words(layout(5), {0, 0, 30, 10});
    // Element 5 hangs below element 0's rest place.
    ram.set_words(layout(5) + HudLayout::kParent, {0, HudLayout::kBelowRest});
    ram.set_words(layout(0), {0, 20, 40, 16});
    const uint32_t child = kElements[5];
    ram.set_word(child + HudElement::kState, HudElement::kOpening);
    ram.set_word(child + HudElement::kX, 99);
    // Laying out the anchor also lays out the elements hanging on it.
    Call(ram).args({kElements[0]}).run(func_800777B0);
    // Safe top 14, plus the anchor's y 20, plus its height 16.
    EXPECT_EQ(static_cast<int32_t>(ram.word(child + HudElement::kRestY)), 14 + 20 + 16);
    // The child is mid-slide, so its x is left where it was.
    EXPECT_EQ(x(child), 99);
    // A size change of -1 keeps that dimension and lays out again.
    Call(ram).args({kElements[0], u(-1), 30}).run(func_80077774);
    EXPECT_EQ(ram.word(layout(0) + HudLayout::kWidth), 40u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(child + HudElement::kRestY)), 14 + 20 + 30);
}

// ---- Sprites and digits ----

TEST_F(Hud, DigitsOfAValueLeaveNoLeadingZerosAndEmptyTheRest) {
    // Digit d is image d, 6 + d texels wide, so each digit's width differs and shows in the next
    // x.
    for (int32_t d = 0; d < 10; d++) image(d, static_cast<uint16_t>(6 + d), 8);
    const uint32_t e = kElements[6];
    struct Case {
        int32_t value;
        std::vector<int32_t> images, xs;
    };
    // For 905: x starts at 3, the 9 is 15 wide giving 18, the 0 is 6 wide giving 24. For 1070: 3,
    // then 10, 16 and 29. Unused entries get image −1 and x 0. Value 0 shows a single 0.
    for (const Case& c : {Case{905, {9, 0, 5, -1, -1}, {3, 18, 24, 0, 0}}, Case{0, {0, -1, -1, -1, -1}, {3, 0, 0, 0, 0}},
                          Case{1070, {1, 0, 7, 0, -1}, {3, 10, 16, 29, 0}}}) {
        const uint32_t list = sprites(e, 5);
        ram.set_words(list + HudSprite::kX, {3, 4});
        const uint32_t end = Call(ram).args({e, list, u(c.value)}).run(func_80075940).v0u();
        EXPECT_EQ(images(list, 5), c.images) << c.value;
        EXPECT_EQ(xs(list, 5), c.xs) << c.value;
        // Entries after the first take the first entry's y of 4 when there are at least two
        // digits.
        EXPECT_EQ(ram.word(list + 16 + HudSprite::kY), c.value >= 10 ? 4u : 0u);
        // The return value is the entry after the last digit written.
        EXPECT_EQ(end, list + 16 * static_cast<uint32_t>(std::count_if(c.images.begin(), c.images.end(),
                                                                        [](int32_t i) { return i >= 0; })));
    }
}

TEST_F(Hud, ASpriteIsDrawnInBandsBottomFirstWithItsOwnRowLoads) {
    // 64 x 40 16-bit texels: 128 bytes a row, 32 rows a band; entry dimmed (alpha / 4).
    const uint32_t material = image(3, 64, 40, 200);
    const uint32_t e = kElements[0];
    const uint32_t list = sprites(e, 1);
    // The entry puts image 3 at (10, 20) on the element at (100, 50), so the sprite covers x
    // 110..174 and y 70..110.
    ram.set_words(list, {3, 10, 20, 0});
    ram.set_words(e + HudElement::kX, {100, 50});
    Call(ram).args({e}).run(func_800771E4);

    // The row loads as the material code writes them, for rows 0 and 32.
    constexpr uint32_t kHead2 = 0x80480000, kBuffer2 = 0x80480100;
    // Resets a second list, runs the material's row load for one row and returns what it wrote, so
    // the expected list holds exactly those loads for rows 0 and 32.
    auto loads = [&](uint32_t row) {
        ram.set_words(kHead2, {0, kBuffer2, kBuffer2, kBuffer2 + 0x1000});
        Call(ram).args({kHead2, material, 0, 0, 0, 0, row}).run(func_800923E8);
        return quorix_test::read_display_list(ram, kBuffer2, ram.word(kHead2 + 8));
    };
    std::vector<GfxCommand> expected = {{0xE7000000, 0}, {0xE3000A01, 0}, {0xE200001C, 0x00504240},
                                        {0xFB000000, 0x10203032}, {0xFC129A25, 0xFF37FFFF}, {0xE3000C00, 0},
                                        {0xE3001201, 0}};
    // Row bytes 128 >> 3 = 16 go into this word.
    const uint32_t tile = 0xF5000000 | 0 << 21 | 2 << 19 | (128 >> 3) << 9;
    // x 110..174, y 70..110: the first band covers rows 78..110, the second 70..78.
    for (const auto& [row, band, top] : {std::tuple{0u, 32u, 110u}, std::tuple{32u, 8u, 78u}}) {
        for (const GfxCommand& c : loads(row)) expected.push_back(c);
        expected.push_back({tile, 0x00080200 | 6 << 14 | 5 << 4});
        expected.push_back({0xF2000000, 63 << 14 | (band - 1) << 2});
        expected.push_back({0xE4000000 | 174 << 14 | top << 2, 110 << 14 | (top - band) << 2});
        expected.push_back({0xE1000000, (band - 1) << 5});
        expected.push_back({0xF1000000, 0x0400FC00});
    }
    expected.push_back({0xE3000C00, 0x00080000});
    const std::string diff = quorix_test::display_list_diff(expected, drawn());
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST_F(Hud, ASpriteCutAtTheLeftAndBottomStartsInsideThePicture) {
    const uint32_t material = image(-1, 16, 20, 255);
    // x 10..26 is cut to 18..26 (8 texels in), y 216..236 to 216..226 with 10 rows cut.
    Call(ram).args({material, 255, 0, 10, 26, 216, 236}).run(func_80075458);
    const std::vector<GfxCommand> list = drawn();
    const auto rect = std::find_if(list.begin(), list.end(), [](const GfxCommand& c) { return c.w0 >> 24 == 0xE4; });
    ASSERT_NE(rect, list.end());
    // x is cut from 10 to 18 and y from 236 to 226; 8 texels are skipped at the left.
    EXPECT_EQ(*rect, (GfxCommand{0xE4000000 | 26 << 14 | 226 << 2, 18 << 14 | 216 << 2}));
    EXPECT_EQ(*(rect + 1), (GfxCommand{0xE1000000, 8 << 21 | 9 << 5}));
    // The row load starts 10 rows (rounded down to even) into the picture.
    const auto load = std::find_if(list.begin(), list.end(), [](const GfxCommand& c) { return c.w0 == 0xFD100000; });
    ASSERT_NE(load, list.end());
    // 10 rows of 32 bytes (16 texels × 2) into the pixels.
    EXPECT_EQ(load->w1, 0x80500000u + 10 * 32);

    // Wholly outside the safe area: nothing.
    ram.set_word(DisplayListHead::kWriteCursor, kBuffer);
    // x 302..320 lies wholly right of the safe area, so nothing is drawn.
    Call(ram).args({material, 255, 0, 302, 320, 20, 40}).run(func_80075458);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Hud, ATextureWithARowSizeOfZeroDrawsNothing) {
    const uint32_t material = image(-1, 16, 16, 255);
    // Zero row bytes give no rows per band, so nothing is drawn.
    ram.set_half(ram.word(ram.word(material + MaterialRecord::kTextures)) + TextureRecord::kRowBytes, 0);
    Call(ram).args({material, 255, 0, 40, 56, 40, 56}).run(func_80075458);
    EXPECT_TRUE(drawn().empty());
    // Rows too long for texture memory (no whole band fits) draw nothing either.
    const uint32_t wide = image(-1, 16, 16, 255, 5000);
    Call(ram).args({wide, 255, 0, 40, 56, 40, 56}).run(func_80075458);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Hud, AnElementSizesToItsSpritesCountingUnloadedImagesByPosition) {
    image(1, 10, 12);
    const uint32_t e = kElements[2];
    const uint32_t list = sprites(e, 3);
    // Entry 0 is image 1 (10 × 12) at (5, 2), which reaches 15 × 14. Entry 1 is image 30 at (40,
    // 50). The element becomes 40 × 50, the larger of each.
    ram.set_words(list, {1, 5, 2, 1, 30, 40, 50, 1});  // image 30 not loaded: only its position
    Call(ram).args({e}).run(func_80075884);
    EXPECT_EQ(ram.word(layout(2) + HudLayout::kWidth), 40u);
    EXPECT_EQ(ram.word(layout(2) + HudLayout::kHeight), 50u);
}

TEST_F(Hud, ImageRecordsFillTheTableUpToItsLimits) {
    constexpr uint32_t kLevelTable = 0x80440000;
    ram.set_word(texture_words::kLevelTable, kLevelTable);
    // Entry 3 of the level table (16-byte stride) already holds a loaded material, which becomes
    // the first image.
    ram.set_word(kLevelTable + 16 * 3, 0x80445000);  // a material already loaded
    ram.set_word(kImageCount, 0);
    Call(ram).args({0, 3}).run(func_80077B24);
    EXPECT_EQ(ram.word(HudImage::kTable), 0x80445000u);
    EXPECT_EQ(ram.word(kImageCount), 1u);
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 4);
    // The cap depends on the page: at 58 images, page 4 adds nothing and page 3 adds one; at 68,
    // page 3 adds nothing either.
    ram.set_word(kImageCount, 58);
    Call(ram).args({0, 3}).run(func_80077B24);
    EXPECT_EQ(ram.word(kImageCount), 58u);
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 3);
    Call(ram).args({0, 3}).run(func_80077B24);
    EXPECT_EQ(ram.word(kImageCount), 59u);
    ram.set_word(kImageCount, 68);
    Call(ram).args({0, 3}).run(func_80077B24);
    EXPECT_EQ(ram.word(kImageCount), 68u);
}

TEST_F(Hud, AFilledBoxIsClippedToTheSafeArea) {
    const uint32_t e = kElements[1];
    // The box at (10, 200), 40 × 40, would reach x 49 and y 239. Clipped to the safe area, it
    // covers 18..49 × 200..225.
    ram.set_words(e + HudElement::kX, {10, 200});
    ram.set_words(layout(1) + HudLayout::kWidth, {40, 40});
    // The colour word gives the bytes 0x11, 0x22, 0x33 and 0x80 drawn below.
    ram.set_words(0x80440000, {0x11223380});
    Call(ram).args({e, 0x80440000}).run(func_8007529C);
    const std::vector<GfxCommand> box = drawn();
    // The same rectangle drawn directly over x 18..49, y 200..225.
    ram.set_word(DisplayListHead::kWriteCursor, kBuffer);
    Call(ram).args({0x11, 0x22, 0x33, 0x80, 18, 200, 49, 225}).run(draw_rectangle);
    EXPECT_EQ(quorix_test::display_list_diff(drawn(), box), "");
    // Wholly outside: nothing.
    ram.set_word(DisplayListHead::kWriteCursor, kBuffer);
    // x 302 is past the safe area's right edge, so no box is drawn.
    ram.set_words(e + HudElement::kX, {302, 20});
    Call(ram).args({e, 0x80440000}).run(func_8007529C);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Hud, ASpriteCentreInViewCoordinates) {
    image(4, 16, 8);
    const uint32_t e = kElements[3];
    const uint32_t list = sprites(e, 3);
    ram.set_words(list, {4, 10, 6, 1});                 // entry 0: image 4 at (10, 6)
    // An empty entry takes entry 0's image, so its centre x is 100 + 30 + 8 = 138.
    ram.set_words(list + 16, {0xFFFFFFFF, 30, 2, 1});    // entry 1 empty: entry 0's image
    ram.set_words(e + HudElement::kRestX, {100, 50});
    const uint32_t out = 0x80440100;
    Call(ram).args({e, 0, out}).run(func_80077A50);
    // Centre (118, 60): u = 200, v = 92 with the planted K1 284, K2 1, K3 212.
    EXPECT_FLOAT_EQ(ram.f32(out), 200.0f / 284.0f - 1.0f);
    EXPECT_FLOAT_EQ(ram.f32(out + 4), 1.0f - 92.0f / 212.0f);
    EXPECT_FLOAT_EQ(ram.f32(out + 8), 1.0f);
    Call(ram).args({e, 1, out}).run(func_80077A50);
    EXPECT_FLOAT_EQ(ram.f32(out), static_cast<float>((138 - 18) * 2) / 284.0f - 1.0f);
}

TEST_F(Hud, TheMarkerSlidesOntoALevelPageSpriteAndShowsItsMessage) {
    image(5, 16, 8);
    image(6, 8, 4);
    const uint32_t page = hud::kLevelPage, marker = hud::kWorldCursor;  // list indices 7 and 10
    const uint32_t page_list = sprites(page, 3);
    // The page's sprite 1 is image 5 (16 × 8) at (20, 4).
    ram.set_words(page_list + 16, {5, 20, 4, 1});
    // The page rests at (18 + 30, 14 + 40) = (48, 54).
    ram.set_words(layout(7), {30, 40});
    const uint32_t marker_list = sprites(marker, 1, 0x100);
    ram.set_word(marker_list, 6);
    ram.set_words(marker + HudElement::kX, {250, 30});
    // The message is row 2 (the shown level), column k: the column word is the marker's own step
    // word, which now holds k.
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPendingCursor, 2);
    // Message rows are 56 bytes apart; row 2, column 1 holds message 77.
    ram.set_word(hud::kMessageIdTable + 56 * 2 + 4 * 1, 77);
    Call(ram).args({marker, 1}).run(func_80076C64);
    // The page rests at (48, 54); sprite 1's centre (48 + 20 + 8, 54 + 4 + 4) less half the
    // marker's picture (4, 2) and the safe area's corner.
    EXPECT_EQ(static_cast<int32_t>(ram.word(layout(10) + HudLayout::kX)), 48 + 20 + 8 - 18 - 4);
    EXPECT_EQ(static_cast<int32_t>(ram.word(layout(10) + HudLayout::kY)), 54 + 4 + 4 - 14 - 2);
    // The rest place is the safe corner plus the new layout: 18 + 54 and 14 + 46.
    EXPECT_EQ(static_cast<int32_t>(ram.word(marker + HudElement::kRestX)), 72);
    EXPECT_EQ(static_cast<int32_t>(ram.word(marker + HudElement::kRestY)), 60);
    // The hidden x keeps the marker's x of 250 from before the call, so it slides in from there.
    EXPECT_EQ(static_cast<int32_t>(ram.word(marker + HudElement::kHiddenX)), 250);
    EXPECT_EQ(state(marker), HudElement::kOpening);
    EXPECT_EQ(ram.word(marker + HudElement::kStep), 1u);
    EXPECT_EQ(ram.word(hud::kCursorEntry), 1u);
    EXPECT_EQ(taken(), std::vector<std::string>{"message 800ABB30 77"});
    advance(0.5);
    animate(marker);
    // The same 0.75 ease at half a second of a one-second slide.
    EXPECT_EQ(x(marker), 250 + static_cast<int32_t>((72 - 250) * 0.75f));
}

// ---- Countdown and time display ----

class Countdown : public Hud {
protected:
    void SetUp() override {
        Hud::SetUp();
        // Digits 8 wide, image 11 is 4 wide, image 12 is 3 wide and image 40 is 16 wide, so every
        // x in the countdown tests can be summed by hand.
        for (int32_t d = 0; d < 10; d++) image(d, 8, 10);
        image(11, 4, 10);
        image(12, 3, 10);
        image(40, 16, 12);
        list = sprites(kCountdown, 7);
        Call(ram).args({kCountdown}).run(func_80075C24);
        // The clock runs and input mode 7 lets the time count down.
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
        ram.set_word(input::kInputModeWord, 7);
    }
    void step(float dt) { Call(ram).args({kCountdown, f(dt)}).run(func_80075CC8); }
    float time() { return ram.f32(kCountdown + HudTimer::kTime); }
    int32_t step_word() { return static_cast<int32_t>(ram.word(kCountdown + HudElement::kStep)); }
    uint32_t list = 0;
};

TEST_F(Countdown, AtTwelvePointThreeItShowsTheLongForm) {
    Call(ram).args({kCountdown, f(12.3f)}).run(func_8007668C);
    EXPECT_EQ(step_word(), HudTimer::kStarted);
    // 12.3 s shows as image 40, then 0, image 11, 1, 2. The xs are 0, 16, 24, 28, 36, and the
    // width is 36 + 8 = 44.
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 0, 11, 1, 2, -1, -1}));
    EXPECT_EQ(xs(list, 5), (std::vector<int32_t>{0, 16, 24, 28, 36}));
    EXPECT_EQ(ram.word(layout(8) + HudLayout::kWidth), 44u);  // sized to its sprites
    EXPECT_EQ(state(kCountdown), HudElement::kOpening);       // shown without a display time
    EXPECT_EQ(mivora::read_u64(ram, kCountdown + HudElement::kDisplayTime), 0u);
    EXPECT_TRUE(taken().empty()) << "no tick while only started";

    // Minutes: 75.5 s is 1:15; 65 s is 1:05 with a leading 0.
    ram.set_f32(kCountdown + HudTimer::kTime, 75.5f);
    step(0.0f);
    // 75.5 s is 1:15, shown as 1, image 11, 1, 5.
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 1, 11, 1, 5, -1, -1}));
    ram.set_f32(kCountdown + HudTimer::kTime, 65.0f);
    step(0.0f);
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 1, 11, 0, 5, -1, -1}));
}

TEST_F(Countdown, BelowTheThresholdItShowsSecondsAndTenthsAndRewritesOnlyOnChange) {
    // Started at 9.5 the tenths have not changed yet: the minutes form is written.
    Call(ram).args({kCountdown, f(9.5f)}).run(func_8007668C);
    Call(ram).args({kCountdown}).run(func_800766E8);
    // The minutes form of 9.5 s is 0:09.
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 0, 11, 0, 9, -1, -1}));
    // The same tenth shown again is not rewritten.
    ram.set_word(list + 16 + HudSprite::kImage, 77);
    step(0.0f);
    EXPECT_EQ(ram.word(list + 16 + HudSprite::kImage), 77u);
    step(0.25f);  // 9.25: tenths 95 -> 92
    // 9.25 s is shown as 9, image 12 and 2.
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 9, 12, 2, -1, -1, -1}));
}

TEST_F(Countdown, TicksAlternateAndReachingExactlyZeroEndsIt) {
    Call(ram).args({kCountdown, f(12.5f)}).run(func_8007668C);
    Call(ram).args({kCountdown}).run(func_800766E8);
    taken();
    for (int i = 0; i < 4; i++) step(1.0f);  // 12.5 -> 8.5
    // Four one-second steps give three sounds, alternating 32 and 43.
    EXPECT_EQ(taken(), (std::vector<std::string>{"sound 32 0 128 128", "sound 43 0 128 128", "sound 32 0 128 128"}));
    EXPECT_FLOAT_EQ(time(), 8.5f);

    // With the actor's input locked the time stands but the display still runs.
    ram.set_word(input::kInputModeWord, 4);
    step(1.0f);
    EXPECT_FLOAT_EQ(time(), 8.5f);
    ram.set_word(input::kInputModeWord, 7);

    ram.set_f32(kCountdown + HudTimer::kTime, 0.5f);
    ram.set_word(kCountdown + HudTimer::kSeconds, 0);
    taken();
    // 0.5 − 0.5 reaches exactly 0, which ends the countdown as idle with sound 33.
    step(0.5f);
    EXPECT_EQ(time(), 0.0f);
    EXPECT_EQ(step_word(), HudTimer::kIdle);
    EXPECT_EQ(taken(), std::vector<std::string>{"sound 33 0 128 128"});
}

TEST_F(Countdown, AnIdleCountdownClosesItselfAfterTheIdleTime) {
    Call(ram).args({kCountdown, f(5.0f)}).run(func_8007668C);
    advance(1.0);
    // After 1 s the countdown has finished opening.
    Call(ram).args({kCountdown, input::kNeutralController, f(0.0f)}).run(func_800765B0);
    EXPECT_EQ(state(kCountdown), HudElement::kShown);
    Call(ram).args({kCountdown, HudTimer::kIdle}).run(func_80076734);  // idle from game time 100
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 102.0f);
    Call(ram).args({kCountdown, input::kNeutralController, f(0.0f)}).run(func_800765B0);
    EXPECT_EQ(state(kCountdown), HudElement::kShown);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 103.0f);
    Call(ram).args({kCountdown, input::kNeutralController, f(0.0f)}).run(func_800765B0);
    // Idle since game time 100: still shown at 102, closing at 103, and the seconds word is reset
    // to −1.
    EXPECT_EQ(state(kCountdown), HudElement::kClosing);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kCountdown + HudTimer::kSeconds)), -1);
}

TEST_F(Countdown, AFrozenTimePutsThePictureBehindTheDigits) {
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 4);
    // 83 s is 1:23.
    Call(ram).args({kCountdown, f(83.0f)}).run(func_80076944);
    EXPECT_EQ(step_word(), HudTimer::kFrozen);
    EXPECT_EQ(images(list, 7), (std::vector<int32_t>{40, 1, 11, 2, 3, -1, -1}));
    // Image 40 moves to x 44 behind the digits, so the width becomes 44 + 16 = 60.
    EXPECT_EQ(xs(list, 5), (std::vector<int32_t>{44, 16, 24, 28, 36}));
    EXPECT_EQ(ram.word(layout(8) + HudLayout::kWidth), 60u);

    // In the file-select modes without progress: the no-time picture alone.
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 2);
    image(67, 30, 10);
    Call(ram).args({kCountdown, f(83.0f)}).run(func_80076944);
    // On page 2, with no progress, image 67 alone is shown and the width is its 30.
    EXPECT_EQ(images(list, 3), (std::vector<int32_t>{67, -1, -1}));
    EXPECT_EQ(ram.word(layout(8) + HudLayout::kWidth), 30u);
}

// ---- Scene transition ----

class Transition : public Hud {
protected:
    void SetUp() override {
        Hud::SetUp();
        Call(ram).args({SceneRequest::kAddress}).run(func_80077BD0);
        // Six pending words are set to −1, so no armed request exists unless a test arms one.
        for (uint32_t i = 0; i < 6; i++) ram.set_word(SceneRequest::kAddress + SceneRequest::kPending + 4 * i, u(-1));
        ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 4);
        taken();
    }
    int32_t scene(uint32_t offset) { return static_cast<int32_t>(ram.word(SceneRequest::kAddress + offset)); }
    // One transition step with the live controller and a zero frame time; the fades go by the OS
    // clock.
    void step() { Call(ram).args({SceneRequest::kAddress, input::kLiveController, f(0.0f)}).run(func_80077CCC); }
};

TEST_F(Transition, WithoutAWorldItGoesDarkAtOnceAndPostsTheRequest) {
    ram.set_word(world::kCurrentWorldWord, 0);
    // With no world it goes dark at once, posts the level request, and stores the duration
    // doubled: 1.5 becomes 3.
    Call(ram).args({7, 3, f(1.5f)}).run(func_80078244);
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kDark);
    EXPECT_EQ(taken(), (std::vector<std::string>{"mode step 800ABC90 2", "level request 0 7 3 -1"}));
    EXPECT_FLOAT_EQ(ram.f32(SceneRequest::kAddress + SceneRequest::kDuration), 3.0f);
    // The current request fields are reset to −1 once the request is posted.
    for (uint32_t offset : {SceneRequest::kKind, SceneRequest::kLevel, SceneRequest::kEntry, SceneRequest::kExtra}) {
        EXPECT_EQ(scene(offset), -1);
    }
    // A start while one runs is ignored.
    Call(ram).args({9, 9, f(1.0f)}).run(func_80078244);
    EXPECT_TRUE(taken().empty());

    // Dark until the request is consumed (the level-request word back at -1), then fading in.
    ram.set_word(kLevelRequestWord, 0);
    // A level-request word of 0 means the request is not yet consumed, so the transition stays
    // dark.
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kDark);
    ram.set_word(kLevelRequestWord, u(-1));
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kFadingIn);
    // Past the 3 s duration the fade-in ends idle.
    advance(3.1);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kIdle);
}

TEST_F(Transition, WithAWorldItFadesOutFirstAndTheMusicFollows) {
    ram.set_word(world::kCurrentWorldWord, 0x80600000);
    ram.set_word(progress::kCurrentGroup, 2);  // a current group: the music fades with the picture
    // With a world the picture fades out first, and nothing is requested yet.
    Call(ram).args({7, 3, f(2.0f)}).run(func_80078244);
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kFadingOut);
    EXPECT_TRUE(taken().empty());
    advance(0.5);
    Call(ram).args({SceneRequest::kAddress}).run(func_80077F0C);
    // Half a second of 2 s is a quarter of the fade, so the music is at 1 − 0.25 = 75 percent.
    EXPECT_EQ(taken(), std::vector<std::string>{"music volume 75"});
    const std::vector<GfxCommand> list = drawn();
    EXPECT_NE(std::find(list.begin(), list.end(), GfxCommand{0xFA000000, 0x0000003F}), list.end()) << "alpha 255 x 0.25";
    // At 1.9 s it is still fading; at 2.1 s it is dark and the requests are posted.
    advance(1.4);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kFadingOut);
    advance(0.2);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kDark);
    EXPECT_EQ(taken(), (std::vector<std::string>{"mode step 800ABC90 2", "level request 0 7 3 -1"}));
}

TEST_F(Transition, StartWithInputLockBitThreeConsumesTheArmedRequest) {
    const uint32_t request = 0x80460000;
    // An armed request: words 5, 12, 40, 2.
    ram.set_words(request, {5, 12, 40, 2});
    // Zero seconds arms it with a pending duration of 1.0; the last argument sets the no-overlay
    // word to 1.
    Call(ram).args({SceneRequest::kAddress, request, f(0.0f), 1}).run(func_80077C6C);
    EXPECT_EQ(scene(SceneRequest::kPending), 0);  // the pending kind is always plain
    EXPECT_FLOAT_EQ(ram.f32(SceneRequest::kAddress + SceneRequest::kPendingDuration), 1.0f);
    ram.set_word(world::kCurrentWorldWord, 0x80600000);
    // START (0x1000) together with 0x8000, which the step leaves alone.
    ram.set_half(input::kLiveController + ControllerState::kPressed, 0x1000 | 0x8000);

    // Without the lock bit START stays on the controller and nothing starts.
    ram.set_word(input::kInputLockFlags, 0x7);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kIdle);
    EXPECT_EQ(ram.half(input::kLiveController + ControllerState::kPressed), 0x9000);

    // 0x9 has bit 3 set, so the armed request starts fading out.
    ram.set_word(input::kInputLockFlags, 0x9);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kFadingOut);
    EXPECT_EQ(ram.half(input::kLiveController + ControllerState::kPressed), 0x8000) << "the press is consumed";
    EXPECT_EQ(scene(SceneRequest::kKind), 0);
    EXPECT_EQ(scene(SceneRequest::kLevel), 12);
    EXPECT_EQ(scene(SceneRequest::kEntry), 40);
    EXPECT_EQ(scene(SceneRequest::kNoOverlay), 1);
    // No overlay: the draw changes the sound only.
    advance(0.5);
    Call(ram).args({SceneRequest::kAddress}).run(func_80077F0C);
    // With no overlay the fade draws nothing.
    EXPECT_TRUE(drawn().empty());
}

TEST_F(Transition, InTheTitleModesTheDarkStateWaitsForItsDuration) {
    // Page 0 with no world.
    ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, 0);
    ram.set_word(world::kCurrentWorldWord, 0);
    Call(ram).args({7, 3, f(1.0f)}).run(func_80078244);  // dark for 2 s
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kDark);
    // The dark state lasts the doubled duration of 2 s, so it starts fading in only after 2.1 s.
    advance(2.1);
    step();
    EXPECT_EQ(scene(SceneRequest::kState), SceneRequest::kFadingIn);
}

} // namespace
