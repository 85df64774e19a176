// The scene transition: one record takes the game from one level or entrance to another behind
// a fade. The screen and the music fade out, the level request is posted while the screen is
// dark, and the picture fades back in once the request has been consumed. A pending request can
// be armed beforehand; START starts it while the game holds input-lock bit 3.
#include "hud_private.h"

#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/levels.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::hud_detail;

namespace {

constexpr uint32_t kStartButton = 0x1000;
constexpr uint32_t kStartLock = input::kScriptedLock;  // input-lock bit 3
constexpr int32_t kNone = -1;

int32_t word(const uint8_t* rdram, uint32_t t, uint32_t offset) { return read_s32(rdram, t + offset); }
bool has_destination(const uint8_t* rdram, uint32_t t, uint32_t level_offset) {
    return word(rdram, t, level_offset) != kNone || word(rdram, t, level_offset + 4) != kNone;
}
bool world_exists(const uint8_t* rdram) { return read_u32(rdram, world::kCurrentWorldWord) != 0; }

// Copies a request of four words, its duration and its no-overlay flag into the record and
// starts the fade (or goes dark at once when there is no world to fade out).
void start(uint8_t* rdram, mivora_context* ctx, uint32_t t, const uint32_t (&request)[4], uint32_t seconds_bits,
           uint32_t no_overlay) {
    for (uint32_t i = 0; i < 4; i++) {
        write_u32(rdram, t + SceneRequest::kKind + 4 * i, request[i]);
    }
    write_u32(rdram, t + SceneRequest::kDuration, seconds_bits);
    write_u32(rdram, t + SceneRequest::kNoOverlay, no_overlay);
    call(rdram, ctx, func_80078170,
         {t, static_cast<uint32_t>(world_exists(rdram) ? SceneRequest::kFadingOut : SceneRequest::kDark)});
}

} // namespace

// Set state, the one writer of the state besides resets. Entering the dark state runs the fade
// element's game-mode step, posts the level request (when it names a level or an entrance),
// stretches the duration for the fade-in and clears the request and the pending request.
GAME_FUNCTION(0x80078170, func_80078170) {
    const uint32_t t = a0(ctx);
    const int32_t s = static_cast<int32_t>(a1(ctx));
    if (word(rdram, t, SceneRequest::kState) == s) {
        return;
    }
    if (s == SceneRequest::kDark) {
        call(rdram, ctx, func_80062408, {kFadeElement, 2});
        if (has_destination(rdram, t, SceneRequest::kLevel)) {
            call(rdram, ctx, func_80095440,
                 {read_u32(rdram, t + SceneRequest::kKind), read_u32(rdram, t + SceneRequest::kLevel),
                  read_u32(rdram, t + SceneRequest::kEntry), read_u32(rdram, t + SceneRequest::kExtra)});
        }
        write_f32(rdram, t + SceneRequest::kDuration,
                  read_f32(rdram, t + SceneRequest::kDuration) * read_f32(rdram, data::kFadeInFactor));
        for (uint32_t i = 0; i < 4; i++) {
            write_s32(rdram, t + SceneRequest::kKind + 4 * i, kNone);
            write_s32(rdram, t + SceneRequest::kPending + 4 * i, kNone);
        }
    }
    write_s32(rdram, t + SceneRequest::kState, s);
    mivora::write_u64(rdram, t + SceneRequest::kTime, os_time(rdram));
}

// Reset (the HUD's initialisation pass): no request, idle.
GAME_FUNCTION(0x80077BD0, func_80077BD0) {
    const uint32_t t = a0(ctx);
    write_s32(rdram, t + SceneRequest::kKind, kNone);
    call(rdram, ctx, func_80078170, {t, static_cast<uint32_t>(SceneRequest::kIdle)});
}

// Starts a plain transition to a level and entrance (a2 the fade's seconds, as bits: a float
// after integer arguments travels in an integer register); ignored while one runs.
GAME_FUNCTION(0x80078244, func_80078244) {
    const uint32_t level = a0(ctx), entrance = a1(ctx), seconds_bits = a2(ctx);
    const uint32_t t = SceneRequest::kAddress;
    if (word(rdram, t, SceneRequest::kState) != SceneRequest::kIdle) {
        return;
    }
    start(rdram, ctx, t, {static_cast<uint32_t>(LevelRequest::kPlain), level, entrance, static_cast<uint32_t>(kNone)},
          seconds_bits, 0);
}

// Starts a transition with a full request (a1: four words), a2 seconds bits, a3 no-overlay
// flag; ignored while one runs.
GAME_FUNCTION(0x80077BF8, func_80077BF8) {
    const uint32_t t = a0(ctx), request = a1(ctx), seconds_bits = a2(ctx), no_overlay = a3(ctx);
    if (word(rdram, t, SceneRequest::kState) != SceneRequest::kIdle) {
        return;
    }
    start(rdram, ctx, t,
          {read_u32(rdram, request), read_u32(rdram, request + 4), read_u32(rdram, request + 8), read_u32(rdram, request + 12)},
          seconds_bits, no_overlay);
}

// Arms the pending request (a1: four words, a2 seconds bits, a3 no-overlay flag); 0 seconds
// take the game's default duration. The pending kind is always plain.
GAME_FUNCTION(0x80077C6C, func_80077C6C) {
    const uint32_t t = a0(ctx), request = a1(ctx), seconds_bits = a2(ctx), no_overlay = a3(ctx);
    for (uint32_t i = 0; i < 4; i++) {
        write_u32(rdram, t + SceneRequest::kPending + 4 * i, read_u32(rdram, request + 4 * i));
    }
    write_u32(rdram, t + SceneRequest::kPendingDuration, seconds_bits);
    write_u32(rdram, t + SceneRequest::kPendingNoOverlay, no_overlay);
    if (bits_f32(seconds_bits) == 0.0f) {
        write_f32(rdram, t + SceneRequest::kPendingDuration, read_f32(rdram, data::kArmDuration));
    }
    write_s32(rdram, t + SceneRequest::kPending, LevelRequest::kPlain);
}

// Per-frame step (a1 controller, a2 dt bits): START consumes an armed pending request while
// input-lock bit 3 is held (the press is taken off the controller record); a fade ends when its
// duration has passed; the dark state waits until the posted request has been consumed (and,
// in game modes 0 and 1, for the stretched duration).
GAME_FUNCTION(0x80077CCC, func_80077CCC) {
    const uint32_t t = a0(ctx), controller = a1(ctx);
    const float elapsed = seconds_since(rdram, t + SceneRequest::kTime, data::kStepMicros);
    const bool duration_passed = elapsed > read_f32(rdram, t + SceneRequest::kDuration);
    int32_t next = word(rdram, t, SceneRequest::kState);
    switch (next) {
    case SceneRequest::kIdle:
        if ((read_u32(rdram, input::kInputLockFlags) & kStartLock) != 0 &&
            has_destination(rdram, t, SceneRequest::kPendingLevel) &&
            (read_u16(rdram, controller + ControllerState::kPressed) & kStartButton) != 0) {
            call(rdram, ctx, clear_buttons_pressed, {controller, kStartButton});
            for (uint32_t i = 0; i < SceneRequest::kRequestWords; i++) {
                write_u32(rdram, t + SceneRequest::kKind + 4 * i, read_u32(rdram, t + SceneRequest::kPending + 4 * i));
            }
            next = SceneRequest::kFadingOut;
        }
        break;
    case SceneRequest::kFadingOut:
        if (duration_passed) {
            next = SceneRequest::kDark;
        }
        break;
    case SceneRequest::kDark: {
        const int32_t mode = read_s32(rdram, kGameMode);
        const bool waits = mode == MenuPanel::kTitle || mode == MenuPanel::kPressStart;
        if (!waits || duration_passed) {
            if (word(rdram, t, SceneRequest::kLevel) != kNone || read_s32(rdram, LevelRequest::kKind) == LevelRequest::kNone) {
                next = SceneRequest::kFadingIn;
            }
        }
        break;
    }
    case SceneRequest::kFadingIn:
        if (duration_passed) {
            next = SceneRequest::kIdle;
        }
        break;
    default: break;
    }
    call(rdram, ctx, func_80078170, {t, static_cast<uint32_t>(next)});
}

// Overlay and sound fade (the HUD draw pass, while a transition runs): the black rectangle's
// alpha follows the fade, full while dark; while fading out the music (or, outside the menus
// and levels that keep it, only the sound effects) fades with it. The music is not raised here.
GAME_FUNCTION(0x80077F0C, func_80077F0C) {
    const uint32_t t = a0(ctx);
    const float duration = read_f32(rdram, t + SceneRequest::kDuration);
    float p = 0.0f, q = 0.0f;
    if (duration == 0.0f) {
        p = read_f32(rdram, data::kFadeNoDuration);
        q = static_cast<float>(read_f64(rdram, data::kFadeOne) - static_cast<double>(p));
    } else {
        const float elapsed = seconds_since(rdram, t + SceneRequest::kTime, data::kDrawMicros);
        const double r = static_cast<double>(elapsed / duration);
        const double clamp = read_f64(rdram, data::kFadeClamp);
        if (r < 0.0) {
            p = 0.0f;
            q = static_cast<float>(read_f64(rdram, data::kFadeOne) - 0.0);
        } else if (r > clamp) {
            p = read_f32(rdram, data::kFadeAboveClamp);
            q = static_cast<float>(clamp - static_cast<double>(p));
        } else {
            p = static_cast<float>(r);
            q = static_cast<float>(clamp - r);
        }
    }
    float factor = p;
    switch (word(rdram, t, SceneRequest::kState)) {
    case SceneRequest::kFadingOut:
    {
        const bool music_follows = read_s32(rdram, progress::kCurrentGroup) != 0 ||
                                   read_s32(rdram, kGameMode) <= kLastEarlyMode ||
                                   call(rdram, ctx, func_80042A28, {0}) != 0;
        ctx->f12.fl = q;
        call(rdram, ctx, music_follows ? func_800914A8 : func_80091474);
        break;
    }
    case SceneRequest::kDark: factor = read_f32(rdram, data::kDarkFactor); break;
    case SceneRequest::kFadingIn: factor = q; break;
    default: break;
    }
    if (read_u32(rdram, t + SceneRequest::kNoOverlay) == 0) {
        const int32_t alpha = trunc_w(read_f32(rdram, data::kOverlayAlphaScale) * factor);
        StackFrame frame(rdram, ctx, 0x20);
        frame.stack_out(4, hud_screen::kLeft);
        frame.stack_out(5, hud_screen::kTop);
        frame.stack_out(6, hud_screen::kRight - 1);
        frame.stack_out(7, hud_screen::kBottom - 1);
        call(rdram, ctx, draw_rectangle, {0, 0, 0, static_cast<uint32_t>(alpha)});
    }
}
