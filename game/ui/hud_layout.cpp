// HUD layout: an element's rest and hidden positions from its layout record, the safe area and
// the element it hangs on; attached elements are laid out again whenever their anchor moves,
// so groups slide together. Also the size and record changes that lay an element out again.
#include "hud_private.h"

using namespace quorix::game;
using namespace quorix::game::hud_detail;

namespace {

struct Bounds {
    int32_t left = hud_screen::kLeft, right = hud_screen::kRight, top = hud_screen::kTop, bottom = hud_screen::kBottom;
};

// Narrows one bound to the anchor element by the attach side.
void attach(const uint8_t* rdram, Bounds& b, uint32_t anchor, int32_t side) {
    const uint32_t anchor_layout = layout_of(rdram, anchor);
    const int32_t width = read_s32(rdram, anchor_layout + HudLayout::kWidth);
    const int32_t height = read_s32(rdram, anchor_layout + HudLayout::kHeight);
    switch (side) {
    case HudLayout::kRightOf: b.left = read_s32(rdram, anchor + HudElement::kX) + width; break;
    case HudLayout::kLeftOf: b.right = read_s32(rdram, anchor + HudElement::kX); break;
    case HudLayout::kBelow: b.top = read_s32(rdram, anchor + HudElement::kY) + height; break;
    case HudLayout::kAbove: b.bottom = read_s32(rdram, anchor + HudElement::kY); break;
    case HudLayout::kBelowRest: b.top = read_s32(rdram, anchor + HudElement::kRestY) + height; break;
    case HudLayout::kAboveRest: b.bottom = read_s32(rdram, anchor + HudElement::kRestY); break;
    default: break;
    }
}

// Lays out every element whose layout record names the record of index `index` as its parent.
void lay_out_children(uint8_t* rdram, mivora_context* ctx, int32_t index) {
    for (uint32_t j = 0; j < hud::kUpdatedElementCount; j++) {
        if (read_s32(rdram, layout_record(j) + HudLayout::kParent) == index) {
            call(rdram, ctx, func_800777B0, {element_at(rdram, j)});
        }
    }
}

} // namespace

// Lays out an element and, recursively, every element attached to it. The anchor search asks
// each candidate (its accepts-anchor slot); one that refuses passes the search on to its own
// parent record. Elements that are sliding keep their current position.
GAME_FUNCTION(0x800777B0, func_800777B0) {
    const uint32_t e = a0(ctx);
    Bounds bounds;
    uint32_t record = layout_of(rdram, e);
    while (read_s32(rdram, record + HudLayout::kParent) != HudLayout::kNoParent) {
        const int32_t parent = read_s32(rdram, record + HudLayout::kParent);
        const uint32_t anchor = element_at(rdram, static_cast<uint32_t>(parent));
        if (call_class_slot(rdram, ctx, anchor, HudElement::kSlotAcceptsAnchor, {e}) != 0) {
            attach(rdram, bounds, anchor, read_s32(rdram, record + HudLayout::kAttachSide));
            break;
        }
        record = layout_record(static_cast<uint32_t>(parent));
    }
    const uint32_t layout = layout_of(rdram, e);
    const int32_t x = read_s32(rdram, layout + HudLayout::kX), y = read_s32(rdram, layout + HudLayout::kY);
    const int32_t width = read_s32(rdram, layout + HudLayout::kWidth), height = read_s32(rdram, layout + HudLayout::kHeight);
    const int32_t rest_x = x >= 0 ? x + bounds.left : bounds.right + x - width;
    const int32_t rest_y = y >= 0 ? y + bounds.top : bounds.bottom + y - height;
    int32_t hidden_x = rest_x, hidden_y = rest_y;
    switch (read_s32(rdram, layout + HudLayout::kSlideSide)) {
    case HudLayout::kFromLeft: hidden_x = hud_screen::kLeft - width; break;
    case HudLayout::kFromRight: hidden_x = hud_screen::kRight; break;
    case HudLayout::kFromTop: hidden_y = hud_screen::kTop - height; break;
    case HudLayout::kFromBottom: hidden_y = hud_screen::kBottom; break;
    default: break;
    }
    write_s32(rdram, e + HudElement::kRestX, rest_x);
    write_s32(rdram, e + HudElement::kRestY, rest_y);
    write_s32(rdram, e + HudElement::kHiddenX, hidden_x);
    write_s32(rdram, e + HudElement::kHiddenY, hidden_y);
    const int32_t state = state_of(rdram, e);
    if (state == HudElement::kHidden) {
        write_s32(rdram, e + HudElement::kX, hidden_x);
        write_s32(rdram, e + HudElement::kY, hidden_y);
    } else if (state == HudElement::kShown) {
        write_s32(rdram, e + HudElement::kX, rest_x);
        write_s32(rdram, e + HudElement::kY, rest_y);
    }
    lay_out_children(rdram, ctx, layout_index(layout));
}

// Lays out the elements attached to this one (not the element itself).
GAME_FUNCTION(0x80077514, func_80077514) {
    lay_out_children(rdram, ctx, layout_index(layout_of(rdram, a0(ctx))));
}

// Size change: a width or height of 0 or more is stored in the (shared) layout record; -1
// keeps it. The element is laid out again either way.
GAME_FUNCTION(0x80077774, func_80077774) {
    const uint32_t e = a0(ctx);
    const int32_t width = static_cast<int32_t>(a1(ctx)), height = static_cast<int32_t>(a2(ctx));
    const uint32_t layout = layout_of(rdram, e);
    if (width >= 0) {
        write_s32(rdram, layout + HudLayout::kWidth, width);
    }
    if (height >= 0) {
        write_s32(rdram, layout + HudLayout::kHeight, height);
    }
    call(rdram, ctx, func_800777B0, {e});
}

// Switches an element to layout record k and puts it at its hidden position.
GAME_FUNCTION(0x80076E58, func_80076E58) {
    const uint32_t e = a0(ctx), k = a1(ctx);
    const uint32_t record = layout_record(k);
    write_u32(rdram, e + HudElement::kLayout, record);
    call(rdram, ctx, func_80077774,
         {e, read_u32(rdram, record + HudLayout::kWidth), read_u32(rdram, record + HudLayout::kHeight)});
    write_s32(rdram, e + HudElement::kX, read_s32(rdram, e + HudElement::kHiddenX));
    write_s32(rdram, e + HudElement::kY, read_s32(rdram, e + HudElement::kHiddenY));
}

// Init slot of the countdown's class: its layout and the seven sprites of its list.
GAME_FUNCTION(0x80075BE8, func_80075BE8) {
    const uint32_t e = a0(ctx), index = a1(ctx);
    call(rdram, ctx, func_80076E58, {e, index});
    write_s32(rdram, e + HudElement::kCount, data::kSevenSprites);
    write_u32(rdram, e + HudElement::kEntries, data::kCountdownSprites);
}

// Init slot of the time display's class: its layout and the seven sprites of its list.
GAME_FUNCTION(0x80076754, func_80076754) {
    const uint32_t e = a0(ctx), index = a1(ctx);
    call(rdram, ctx, func_80076E58, {e, index});
    write_s32(rdram, e + HudElement::kCount, data::kSevenSprites);
    write_u32(rdram, e + HudElement::kEntries, data::kTimeSprites);
}
