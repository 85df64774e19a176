// The HUD framework: the eleven elements of the game's data walked by the initialisation,
// level-start, update and draw passes, and the element state machine (hidden, opening, shown,
// closing, reopening) with its eased slide and its optional display time. What an element
// does is its class's; the framework only calls the slots.
#include "hud_private.h"

#include "quorix_game/engine.h"
#include "quorix_game/support.h"

using namespace quorix::game;
using namespace quorix::game::hud_detail;

namespace {

constexpr uint32_t kElementCount = hud::kUpdatedElementCount;

// The controller the HUD may read: the live record while the input mode gives the HUD input
// (bit 2 or 3), else the neutral record the controller read never writes.
uint32_t hud_controller(const uint8_t* rdram) {
    return (read_u32(rdram, input::kInputModeWord) & input::kModeHud) != 0 ? input::kLiveController
                                                                          : input::kNeutralController;
}

// The compiler's float-to-unsigned sequence with the bound the game keeps in its data.
uint32_t double_to_unsigned(const uint8_t* rdram, double value) {
    const double bound = read_f64(rdram, data::kUnsignedBound);
    if (value >= bound) {
        return static_cast<uint32_t>(trunc_w(value - bound)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}

void draw_screen_rectangle(uint8_t* rdram, mivora_context* ctx, uint32_t alpha) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.stack_out(4, hud_screen::kLeft);
    frame.stack_out(5, hud_screen::kTop);
    frame.stack_out(6, hud_screen::kRight - 1);
    frame.stack_out(7, hud_screen::kBottom - 1);
    call(rdram, ctx, draw_rectangle, {0, 0, 0, alpha});
}

// Position along the slide: hidden + (rest - hidden) x ease, truncated toward zero.
int32_t eased(int32_t hidden, int32_t rest, float ease) {
    return hidden + trunc_w(static_cast<float>(rest - hidden) * ease);
}

} // namespace

// Initialisation pass: every element's init slot with its list index (from the last element to
// the first), then the scene transition's reset.
GAME_FUNCTION(0x80075040, func_80075040) {
    for (int32_t index = kElementCount - 1; index >= 0; index--) {
        const uint32_t e = element_at(rdram, static_cast<uint32_t>(index));
        call_class_slot(rdram, ctx, e, HudElement::kSlotInit, {static_cast<uint32_t>(index)});
    }
    call(rdram, ctx, func_80077BD0, {SceneRequest::kAddress});
}

// Level-start pass: the level-start slot of every element that has one.
GAME_FUNCTION(0x800750A4, func_800750A4) {
    for (int32_t index = kElementCount - 1; index >= 0; index--) {
        const uint32_t e = element_at(rdram, static_cast<uint32_t>(index));
        if (class_slot(rdram, e, HudElement::kSlotLevelStart) != 0) {
            call_class_slot(rdram, ctx, e, HudElement::kSlotLevelStart);
        }
    }
}

// Update pass (f12 dt): every element's update slot with the controller the input mode allows
// (read afresh for each element: an update may change the mode), then the scene transition.
GAME_FUNCTION(0x80075100, func_80075100) {
    const float dt = f12(ctx);
    for (int32_t index = kElementCount - 1; index >= 0; index--) {
        const uint32_t e = element_at(rdram, static_cast<uint32_t>(index));
        call_class_slot(rdram, ctx, e, HudElement::kSlotUpdate, {hud_controller(rdram), f32_bits(dt)});
    }
    call(rdram, ctx, func_80077CCC, {SceneRequest::kAddress, hud_controller(rdram), f32_bits(dt)});
}

// Draw pass: the fade element's black rectangle (only while its step word is above 3), every
// element that is not hidden, and last the scene transition's overlay while one runs.
GAME_FUNCTION(0x80075ABC, func_80075ABC) {
    if (state_of(rdram, kFadeElement) != HudElement::kHidden && read_s32(rdram, kFadeElement + HudElement::kStep) > 3) {
        const double progress = static_cast<double>(read_f32(rdram, kFadeElement + HudElement::kProgress));
        const double scaled = progress * read_f64(rdram, data::kFadeAlphaScale1) * read_f64(rdram, data::kFadeAlphaScale2);
        draw_screen_rectangle(rdram, ctx, double_to_unsigned(rdram, scaled) & 0xFF);
    }
    for (int32_t index = kElementCount - 1; index >= 0; index--) {
        const uint32_t e = element_at(rdram, static_cast<uint32_t>(index));
        if (state_of(rdram, e) != HudElement::kHidden) {
            call_class_slot(rdram, ctx, e, HudElement::kSlotDraw);
        }
    }
    if (read_s32(rdram, SceneRequest::kAddress + SceneRequest::kState) != 0) {
        call(rdram, ctx, func_80077F0C, {SceneRequest::kAddress});
    }
}

// Set state (slot +0x20 of the framework): the same state changes nothing, not even the time
// stamp; state 4 on a closing element turns it back at once; an opening or closing element
// starts from its current progress. Layout runs when an element leaves or enters a resting
// state; the reopen notice when a reopening element starts to open.
GAME_FUNCTION(0x800775A0, func_800775A0) {
    const uint32_t e = a0(ctx);
    uint32_t s = a1(ctx);
    const uint32_t old = static_cast<uint32_t>(state_of(rdram, e));
    if (s == old) {
        return;
    }
    bool layout = false, notice = false;
    if (old == HudElement::kClosing && s == HudElement::kReopening) {
        write_s32(rdram, e + HudElement::kState, HudElement::kReopening);
        s = HudElement::kOpening;
    }
    const float progress = read_f32(rdram, e + HudElement::kProgress);
    const bool was_resting = old == HudElement::kHidden || old == HudElement::kShown;
    if (s > HudElement::kReopening) {
        write_u32(rdram, e + HudElement::kState, s);
    } else if (s == HudElement::kHidden) {
        write_s32(rdram, e + HudElement::kX, read_s32(rdram, e + HudElement::kHiddenX));
        write_s32(rdram, e + HudElement::kY, read_s32(rdram, e + HudElement::kHiddenY));
        write_f32(rdram, e + HudElement::kProgress, 0.0f);
        write_f32(rdram, e + HudElement::kStartOffset, 0.0f);
        write_s32(rdram, e + HudElement::kState, HudElement::kHidden);
        layout = true;
    } else if (s == HudElement::kOpening) {
        notice = state_of(rdram, e) == HudElement::kReopening;
        write_f32(rdram, e + HudElement::kStartOffset, progress * duration_of(rdram, e));
        write_s32(rdram, e + HudElement::kState, HudElement::kOpening);
        layout = was_resting;
    } else if (s == HudElement::kShown) {
        write_s32(rdram, e + HudElement::kX, read_s32(rdram, e + HudElement::kRestX));
        write_s32(rdram, e + HudElement::kY, read_s32(rdram, e + HudElement::kRestY));
        write_f32(rdram, e + HudElement::kStartOffset, 0.0f);
        write_f32(rdram, e + HudElement::kProgress, read_f32(rdram, data::kShownProgress));
        write_s32(rdram, e + HudElement::kState, HudElement::kShown);
        layout = true;
    } else {
        // Closing and reopening start at the mirrored position of the closing slide.
        const float remaining = static_cast<float>(read_f64(rdram, data::kSetStateOne) - static_cast<double>(progress));
        write_f32(rdram, e + HudElement::kStartOffset, remaining * duration_of(rdram, e));
        write_u32(rdram, e + HudElement::kState, s);
        layout = was_resting;
    }
    mivora::write_u64(rdram, e + HudElement::kStamp, os_time(rdram));
    if (layout) {
        call(rdram, ctx, func_800777B0, {e});
    }
    if (notice && class_slot(rdram, e, HudElement::kSlotReopenNotice) != 0) {
        call_class_slot(rdram, ctx, e, HudElement::kSlotReopenNotice);
    }
}

// Animation step, called first by element update slots: a shown element whose display time
// has passed starts closing; a sliding element advances its progress and eased position (the
// elements attached to it follow); the resulting state goes through the class's set-state slot.
GAME_FUNCTION(0x80076EB0, func_80076EB0) {
    const uint32_t e = a0(ctx);
    uint32_t s = static_cast<uint32_t>(state_of(rdram, e));
    const uint64_t display_time = mivora::read_u64(rdram, e + HudElement::kDisplayTime);
    if (s == HudElement::kShown && display_time != 0) {
        if (os_time(rdram) - mivora::read_u64(rdram, e + HudElement::kStamp) >= display_time) {
            s = HudElement::kClosing;
        }
    }
    if (s == HudElement::kOpening || s == HudElement::kClosing || s == HudElement::kReopening) {
        const float elapsed = seconds_since(rdram, e + HudElement::kStamp, data::kMicrosPerSecond);
        const float t = elapsed + read_f32(rdram, e + HudElement::kStartOffset);
        const float duration = duration_of(rdram, e);
        bool animate = true;
        if (t >= duration) {
            animate = false;
            if (s == HudElement::kClosing) {
                s = HudElement::kHidden;
            } else if (s == HudElement::kOpening) {
                s = HudElement::kShown;
            } else if (read_f32(rdram, e + HudElement::kProgress) > 0.0f) {
                animate = true;  // one more step brings a reopening element's progress to 0
            } else {
                s = HudElement::kOpening;
            }
        }
        if (animate) {
            const double r = static_cast<double>(t / duration);
            float progress = r < 0.0 ? 0.0f
                             : r > read_f64(rdram, data::kRatioClamp) ? read_f32(rdram, data::kRatioAboveClamp)
                                                                    : static_cast<float>(r);
            if (s != HudElement::kOpening) {
                progress = static_cast<float>(read_f64(rdram, data::kAnimationOne) - static_cast<double>(progress));
            }
            write_f32(rdram, e + HudElement::kProgress, progress);
            const float ease = (progress * read_f32(rdram, data::kEaseC2) + read_f32(rdram, data::kEaseC1)) * progress +
                               read_f32(rdram, data::kEaseC0);
            write_s32(rdram, e + HudElement::kX,
                      eased(read_s32(rdram, e + HudElement::kHiddenX), read_s32(rdram, e + HudElement::kRestX), ease));
            write_s32(rdram, e + HudElement::kY,
                      eased(read_s32(rdram, e + HudElement::kHiddenY), read_s32(rdram, e + HudElement::kRestY), ease));
            call(rdram, ctx, func_80077514, {e});
        }
    }
    call_class_slot(rdram, ctx, e, HudElement::kSlotSetState, {s});
}

// Show for a time (slot +0x10 of the framework; a1 the f32 seconds' bits): opens a hidden or
// closing element with that display time; on an element already open, renews a display time
// it has (0 seconds clears it, so the element stays). An element shown without one keeps none.
GAME_FUNCTION(0x800772D8, func_800772D8) {
    const uint32_t e = a0(ctx);
    const float seconds = bits_f32(a1(ctx));
    ctx->f12.fl = seconds * read_f32(rdram, data::kSecondsToMicros);
    call(rdram, ctx, __fixunssfdi);
    const uint64_t ticks = micros_to_ticks(mivora::arg_u64(ctx->r2, ctx->r3));
    const int32_t state = state_of(rdram, e);
    if (static_cast<uint32_t>(state) > HudElement::kReopening) {
        return;
    }
    if (state == HudElement::kHidden || state == HudElement::kClosing) {
        mivora::write_u64(rdram, e + HudElement::kDisplayTime, ticks);
        call_class_slot(rdram, ctx, e, HudElement::kSlotSetState, {static_cast<uint32_t>(HudElement::kOpening)});
    } else if (mivora::read_u64(rdram, e + HudElement::kDisplayTime) != 0) {
        const uint64_t renewed = ticks == 0 ? 0 : os_time(rdram) + ticks - mivora::read_u64(rdram, e + HudElement::kStamp);
        mivora::write_u64(rdram, e + HudElement::kDisplayTime, renewed);
    }
}

// Close (the framework's slot +0x14): a hidden element answers 1; an open one starts closing
// and answers the set-state slot's result; any other state answers 4 and stays.
GAME_FUNCTION(0x80077498, func_80077498) {
    const uint32_t e = a0(ctx);
    const int32_t state = state_of(rdram, e);
    uint32_t result = 4;
    if (state == HudElement::kHidden) {
        result = 1;
    } else if (state == HudElement::kOpening || state == HudElement::kShown || state == HudElement::kReopening) {
        result = call_class_slot(rdram, ctx, e, HudElement::kSlotSetState, {static_cast<uint32_t>(HudElement::kClosing)});
    }
    set_v0(ctx, result);
}

// Reopen: drops the display time and asks for state 4 (close, then open again).
GAME_FUNCTION(0x800774DC, func_800774DC) {
    const uint32_t e = a0(ctx);
    mivora::write_u64(rdram, e + HudElement::kDisplayTime, 0);
    call_class_slot(rdram, ctx, e, HudElement::kSlotSetState, {static_cast<uint32_t>(HudElement::kReopening)});
}

// Phase test: 1 when both elements are opening or shown, or when a is closing or reopening
// while b is shown, closing or reopening.
GAME_FUNCTION(0x80077714, func_80077714) {
    const int32_t a = state_of(rdram, a0(ctx)), b = state_of(rdram, a1(ctx));
    const bool a_open = a == HudElement::kOpening || a == HudElement::kShown;
    const bool b_open = b == HudElement::kOpening || b == HudElement::kShown;
    const bool a_closing = a == HudElement::kClosing || a == HudElement::kReopening;
    const bool b_late = b == HudElement::kShown || b == HudElement::kClosing || b == HudElement::kReopening;
    set_v0(ctx, (a_open && b_open) || (a_closing && b_late) ? 1 : 0);
}
