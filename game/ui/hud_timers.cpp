// Time on the HUD: the countdown a level's timeline starts and stops, which counts down while
// the controlled actor may move, ticks every second and sounds when it runs out; the frozen
// display of a final or total time; and the small element routines beside them (a one-picture
// element, a set-state that fixes the slide's duration, the marker moved onto a level-page
// sprite with its message).
#include "hud_private.h"

#include "quorix_game/save.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::hud_detail;

namespace {

// Images of the time display.
constexpr int32_t kClockPicture = 40, kNoTimePicture = 67, kOnePicture = 49;
constexpr int32_t kSeparatorLong = 11, kSeparatorShort = 12;
// The u16 of a group's progress record the world screen shows as its stored time.
constexpr uint32_t kStoredTime = 0xC;

uint32_t to_u32(int32_t v) { return static_cast<uint32_t>(v); }
int32_t step_of(const uint8_t* rdram, uint32_t e) { return read_s32(rdram, e + HudElement::kStep); }
float time_of(const uint8_t* rdram, uint32_t e) { return read_f32(rdram, e + HudTimer::kTime); }

void sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, 128, 128}); }

// x after a sprite: its x plus its image's width.
int32_t after(const uint8_t* rdram, uint32_t sprite) {
    return read_s32(rdram, sprite + HudSprite::kX) + image_width(rdram, read_s32(rdram, sprite + HudSprite::kImage));
}
// Places the sprite after `previous` on the same line with the image.
void follow(uint8_t* rdram, uint32_t sprite, uint32_t previous, int32_t image) {
    set_sprite(rdram, sprite, image, after(rdram, previous), read_s32(rdram, previous + HudSprite::kY), 1);
}

void reset_sprites(uint8_t* rdram, mivora_context* ctx, uint32_t e) {
    call(rdram, ctx, func_80075348, {read_u32(rdram, e + HudElement::kEntries), read_u32(rdram, e + HudElement::kCount)});
}

// Writes the time as picture, major digits, separator and minor digits (a leading 0 for a
// minor below 10 in the minutes form); in the frozen display the picture moves behind the
// digits. The element is then sized to its sprites.
void write_time(uint8_t* rdram, mivora_context* ctx, uint32_t e, int32_t major, int32_t minor, int32_t separator,
                bool short_form) {
    const uint32_t picture = sprite_at(rdram, e, 0);
    uint32_t s = picture + HudSprite::kSize;
    write_s32(rdram, s + HudSprite::kX, after(rdram, picture));
    write_s32(rdram, s + HudSprite::kY, read_s32(rdram, picture + HudSprite::kY));
    s = call(rdram, ctx, func_80075940, {e, s, to_u32(major)});
    follow(rdram, s, s - HudSprite::kSize, separator);
    s += HudSprite::kSize;
    if (!short_form && minor <= 9) {
        follow(rdram, s, s - HudSprite::kSize, 0);
        s += HudSprite::kSize;
    }
    write_s32(rdram, s + HudSprite::kX, after(rdram, s - HudSprite::kSize));
    write_s32(rdram, s + HudSprite::kY, read_s32(rdram, s - HudSprite::kSize + HudSprite::kY));
    s = call(rdram, ctx, func_80075940, {e, s, to_u32(minor)});
    if (step_of(rdram, e) == HudTimer::kFrozen) {
        const uint32_t last = s - HudSprite::kSize;
        write_s32(rdram, picture + HudSprite::kX, after(rdram, last));
        write_s32(rdram, picture + HudSprite::kY, read_s32(rdram, last + HudSprite::kY));
    }
    call(rdram, ctx, func_80075884, {e});
}

} // namespace

// Sets a timer's step word; a change records the game time.
GAME_FUNCTION(0x80076734, func_80076734) {
    const uint32_t e = a0(ctx);
    const int32_t step = static_cast<int32_t>(a1(ctx));
    if (step_of(rdram, e) != step) {
        write_s32(rdram, e + HudElement::kStep, step);
        write_f32(rdram, e + HudTimer::kStepTime, game_time(rdram));
    }
}

// Countdown step and time display (a1 dt bits). A counting countdown ticks when the whole
// seconds changed (32 on odd, 43 on even seconds) and counts down while the clock runs and the
// controlled actor may move; reaching 0 (exactly 0 included) stops it with sound 33. The time
// is rewritten as sprites only when the shown value changes: seconds and tenths below the
// game's threshold, minutes and seconds above it.
GAME_FUNCTION(0x80075CC8, func_80075CC8) {
    const uint32_t e = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const float t0 = time_of(rdram, e);
    const int32_t secs0 = trunc_w(t0);
    const int32_t tenths0 = trunc_w(t0 * read_f32(rdram, data::kTenthsScale));
    if (secs0 != read_s32(rdram, e + HudTimer::kSeconds) && step_of(rdram, e) == HudTimer::kCounting) {
        sound(rdram, ctx, (secs0 & 1) != 0 ? kSoundTickOdd : kSoundTickEven);
    }
    write_s32(rdram, e + HudTimer::kSeconds, secs0);
    const bool clock_running = read_u32(rdram, FrameClock::kAddress + FrameClock::kRunning) != 0;
    const bool actor_may_move = (read_u32(rdram, input::kInputModeWord) & input::kModePlayer) != 0;
    if (clock_running && step_of(rdram, e) == HudTimer::kCounting && actor_may_move) {
        const float t = t0 - dt;
        write_f32(rdram, e + HudTimer::kTime, t);
        if (t <= 0.0f) {
            write_f32(rdram, e + HudTimer::kTime, 0.0f);
            sound(rdram, ctx, kSoundCountdownEnd);
            call(rdram, ctx, func_80076734, {e, HudTimer::kIdle});
        }
    }
    const float t = time_of(rdram, e);
    const int32_t step = step_of(rdram, e);
    const double short_below = read_f64(rdram, data::kShortFormBelow);
    if (static_cast<double>(t) < short_below && step != HudTimer::kFrozen &&
        tenths0 != trunc_w(static_cast<double>(t) * short_below)) {
        const int32_t v = trunc_w(t * read_f32(rdram, data::kShortFormScale));
        write_time(rdram, ctx, e, v / 10, v % 10, kSeparatorShort, true);
        return;
    }
    const bool rewrite_started = step == HudTimer::kStarted &&
                                 game_time(rdram) - read_f32(rdram, e + HudTimer::kStepTime) <=
                                     read_f32(rdram, data::kStartedRewrite);
    if (trunc_w(t) != secs0 || step == HudTimer::kFrozen || rewrite_started) {
        const int32_t whole = trunc_w(t);
        write_time(rdram, ctx, e, whole / 60, whole % 60, kSeparatorLong, false);
    }
}

// Update slot of the countdown: the animation step, then the countdown step while started or
// counting; an idle countdown that is showing closes itself once the idle time has passed (or
// at once for the game's closing time value).
GAME_FUNCTION(0x800765B0, func_800765B0) {
    const uint32_t e = a0(ctx);
    const uint32_t dt_bits = a2(ctx);
    call(rdram, ctx, func_80076EB0, {e});
    const int32_t state = state_of(rdram, e);
    const int32_t step = step_of(rdram, e);
    if (state == HudElement::kHidden || step == HudTimer::kFrozen) {
        return;
    }
    if (step == HudTimer::kStarted || step == HudTimer::kCounting) {
        call(rdram, ctx, func_80075CC8, {e, dt_bits});
        return;
    }
    if (step == HudTimer::kIdle && (state == HudElement::kOpening || state == HudElement::kShown)) {
        const bool close_now = time_of(rdram, e) == read_f32(rdram, data::kCloseAtOnce);
        const double idle = static_cast<double>(game_time(rdram) - read_f32(rdram, e + HudTimer::kStepTime));
        if (close_now || idle >= read_f64(rdram, data::kIdleClose)) {
            call_class_slot(rdram, ctx, e, HudElement::kSlotClose);
            write_s32(rdram, e + HudTimer::kSeconds, -1);
        }
    }
}

// Starts a countdown at a time (a1 seconds bits): step 1, the time drawn at once, and the
// element opened without a display time.
GAME_FUNCTION(0x8007668C, func_8007668C) {
    const uint32_t e = a0(ctx);
    write_u32(rdram, e + HudTimer::kTime, a1(ctx));
    call(rdram, ctx, func_80076734, {e, HudTimer::kStarted});
    call(rdram, ctx, func_80075CC8, {e, f32_bits(0.0f)});
    call_class_slot(rdram, ctx, e, HudElement::kSlotShowFor, {f32_bits(0.0f)});
}

// Starts counting down (timeline event 37).
GAME_FUNCTION(0x800766E8, func_800766E8) { call(rdram, ctx, func_80076734, {a0(ctx), HudTimer::kCounting}); }

// Resets the countdown (timeline event 38): the game's reset time, step 0.
GAME_FUNCTION(0x80076708, func_80076708) {
    const uint32_t e = a0(ctx);
    write_f32(rdram, e + HudTimer::kTime, read_f32(rdram, data::kResetEventTime));
    call(rdram, ctx, func_80076734, {e, HudTimer::kIdle});
}

// Level-start reset of the countdown: idle, its fresh time, an empty list with the clock picture.
GAME_FUNCTION(0x80075C24, func_80075C24) {
    const uint32_t e = a0(ctx);
    write_s32(rdram, e + HudTimer::kSeconds, -1);
    write_f32(rdram, e + HudTimer::kTime, read_f32(rdram, data::kResetTime));
    call(rdram, ctx, func_80076734, {e, HudTimer::kIdle});
    reset_sprites(rdram, ctx, e);
    write_s32(rdram, sprite_at(rdram, e, 0) + HudSprite::kImage, kClockPicture);
}

// Frozen display of a final time (the time display's set-value slot; a1 seconds bits). In the
// file-select modes it shows the total only when there is progress (and then the counters too);
// without progress only the no-time picture.
GAME_FUNCTION(0x80076944, func_80076944) {
    const uint32_t e = a0(ctx);
    const float seconds = bits_f32(a1(ctx));
    write_f32(rdram, e + HudTimer::kTime,
              static_cast<double>(seconds) > read_f64(rdram, data::kLowestFinal) ? seconds : read_f32(rdram, data::kFinalInstead));
    if (step_of(rdram, e) != HudTimer::kFrozen) {
        write_s32(rdram, e + HudElement::kStep, HudTimer::kFrozen);
        write_f32(rdram, e + HudTimer::kStepTime, game_time(rdram));
    }
    reset_sprites(rdram, ctx, e);
    const uint32_t picture = sprite_at(rdram, e, 0);
    const int32_t mode = read_s32(rdram, kGameMode);
    if (mode == MenuPanel::kFileSelect || mode == MenuPanel::kEraseConfirm) {
        if (call(rdram, ctx, func_800425B4) != 0) {
            for (uint32_t counter : {hud::kProgressD00, hud::kProgressAE0}) {
                write_s32(rdram, counter + HudElement::kStep, -1);
                call_class_slot(rdram, ctx, counter, HudElement::kSlotShowFor, {f32_bits(0.0f)});
            }
            write_s32(rdram, picture + HudSprite::kImage, kClockPicture);
            call(rdram, ctx, func_80075CC8, {e, f32_bits(0.0f)});
        } else {
            write_s32(rdram, picture + HudSprite::kImage, kNoTimePicture);
            call(rdram, ctx, func_80075884, {e});
        }
        return;
    }
    write_s32(rdram, picture + HudSprite::kImage, kClockPicture);
    call(rdram, ctx, func_80075CC8, {e, f32_bits(0.0f)});
}

// The time a time display shows while the fade element is up: the total of the stored times
// in the file-select modes, the shown level's time on the world screen (plus the running game
// time when it is the current group); passed to the element's set-value slot.
GAME_FUNCTION(0x8007679C, func_8007679C) {
    const uint32_t e = a0(ctx);
    if (state_of(rdram, kFadeElement) == HudElement::kHidden) {
        return;
    }
    const int32_t mode = read_s32(rdram, kGameMode);
    float value = 0.0f;
    if (mode == MenuPanel::kFileSelect || mode == MenuPanel::kEraseConfirm) {
        call(rdram, ctx, func_800424B0);
        value = f0(ctx) / read_f32(rdram, data::kTotalDivisor);
    } else if (mode == MenuPanel::kWorldScreen) {
        const uint32_t shown = read_u32(rdram, kCurrentLevelIndex);
        const uint64_t stored = read_u16(rdram, progress::kBlock + LevelProgress::kSize * shown + kStoredTime);
        value = static_cast<float>(23 * stored);
        if (shown == read_u32(rdram, progress::kCurrentGroup)) {
            value += game_time(rdram);
        }
        value /= read_f32(rdram, data::kLevelDivisor);
    } else {
        return;
    }
    call_class_slot(rdram, ctx, e, HudElement::kSlotSetValue, {f32_bits(value)});
}

// One-picture element: its list becomes the single entry of the game's data, showing image 49.
GAME_FUNCTION(0x80076B54, func_80076B54) {
    const uint32_t e = a0(ctx);
    write_s32(rdram, e + HudElement::kCount, 1);
    write_u32(rdram, e + HudElement::kEntries, data::kPictureSprite);
    call(rdram, ctx, func_80075348, {data::kPictureSprite, 1});
    set_sprite(rdram, data::kPictureSprite, kOnePicture, 0, 0, 1);
}

// Set-state slot of a class whose slide into the shown state takes the game's fixed duration.
GAME_FUNCTION(0x80076C00, func_80076C00) {
    const uint32_t e = a0(ctx);
    const int32_t s = static_cast<int32_t>(a1(ctx));
    if (s != state_of(rdram, e) && s == HudElement::kShown) {
        write_f32(rdram, layout_of(rdram, e) + HudLayout::kDuration, read_f32(rdram, data::kFixedDuration));
        call(rdram, ctx, func_800777B0, {e});
    }
    call(rdram, ctx, func_800775A0, {e, to_u32(s)});
}

// Moves the marker onto sprite k of the level page: its first picture centred on that sprite,
// sliding from where it stands; then shows the message of the level page's table for it.
GAME_FUNCTION(0x80076C64, func_80076C64) {
    const uint32_t e = a0(ctx);
    const int32_t k = static_cast<int32_t>(a1(ctx));
    const uint32_t page = hud::kLevelPage;
    call(rdram, ctx, func_800777B0, {page});
    const uint32_t s = sprite_at(rdram, page, k);
    const int32_t p = read_s32(rdram, s + HudSprite::kImage);
    const int32_t own = read_s32(rdram, sprite_at(rdram, e, 0) + HudSprite::kImage);
    const uint32_t layout = layout_of(rdram, e);
    const auto half = [](int32_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size) >> 1); };
    const int32_t x = read_s32(rdram, page + HudElement::kRestX) + read_s32(rdram, s + HudSprite::kX) +
                      half(image_width(rdram, p)) - hud_screen::kLeft - half(image_width(rdram, own));
    const int32_t y = read_s32(rdram, page + HudElement::kRestY) + read_s32(rdram, s + HudSprite::kY) +
                      half(image_height(rdram, p)) - hud_screen::kTop - half(image_height(rdram, own));
    write_s32(rdram, layout + HudLayout::kX, x);
    write_s32(rdram, layout + HudLayout::kY, y);
    write_s32(rdram, e + HudElement::kHiddenX, read_s32(rdram, e + HudElement::kX));
    write_s32(rdram, e + HudElement::kHiddenY, read_s32(rdram, e + HudElement::kY));
    write_s32(rdram, e + HudElement::kRestX, x + hud_screen::kLeft);
    write_s32(rdram, e + HudElement::kRestY, y + hud_screen::kTop);
    write_s32(rdram, e + HudElement::kState, HudElement::kClosing);
    write_f32(rdram, e + HudElement::kProgress, 0.0f);
    call_class_slot(rdram, ctx, e, HudElement::kSlotSetState, {to_u32(HudElement::kOpening)});
    write_s32(rdram, e + HudElement::kStep, k);
    const uint32_t id = read_u32(rdram, hud::kMessageIdTable + 4 * hud::kMessageIdRow * read_u32(rdram, kCurrentLevelIndex) +
                                            4 * read_u32(rdram, hud::kCursorEntry));
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, id, 0, 0, 0});
}
