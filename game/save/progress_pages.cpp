// Progress pages: small HUD pages that show the player's progress (a level group's twelve flags
// as a grid, the seven bits of a flag byte, counters as an icon after digits, the health as
// pips, and a world's level icons above its flag grid on the world screen). They are class
// slots and set-up routines of HUD page elements; each fills the page's sprite entries from the
// progress block and refreshes them when the shown value changes.
#include <algorithm>

#include "quorix_game/class_slots.h"
#include "quorix_game/hud.h"
#include "quorix_game/save.h"
#include "save/progress_private.h"

DECLARE_GAME_FUNCTION(func_80075348); // a0 sprite list, a1 n: resets n entries
DECLARE_GAME_FUNCTION(func_80075884); // a0 page: lays the page out
DECLARE_GAME_FUNCTION(func_80075940); // a0 page, a1 first entry, a2 value -> v0 after the last digit
DECLARE_GAME_FUNCTION(func_80076EB0); // a0 page, a1 ControllerState, a2 time step: common update
DECLARE_GAME_FUNCTION(func_800775A0); // a0 page, a1 state: common state change
DECLARE_GAME_FUNCTION(func_800753B4); // a0 page, a1 entry: draws one entry
DECLARE_GAME_FUNCTION(func_80076C64); // a0 cursor element, a1 entry index

namespace quorix::game {
namespace {

using namespace progress_detail;

// The fields of a HUD page element used here.
namespace Page {
constexpr uint32_t kCount = 0x08, kEntries = 0x0C, kState = 0x30, kShown = 0x48, kWatched = 0x4C, kRecord = 0x50;
constexpr uint32_t kSlotNotice = 0x10, kSlotStateChange = 0x20;
} // namespace Page

// A sprite entry of a page (16 bytes).
namespace Sprite {
constexpr uint32_t kImage = 0x0, kX = 0x4, kY = 0x8, kOn = 0xC, kSize = 0x10;
}


// Entry lists and words of the pages.
constexpr uint32_t kFlagGridList = 0x800C0100, kFlagTotalList = 0x800C01E0, kGroupValueList = 0x800C0220,
                   kTotalValueList = 0x800C02B0, kSevenIconList = 0x800C0300, kHealthList = 0x800C0370;
constexpr uint32_t kWorldValueWord = 0x800C02A0;

// The game modes' words that tell the world screen and its world.
constexpr uint32_t kWorldScreenShown = 0x800ABCC0, kWorldScreenMode = 0x800ABCDC, kWorldShown = 0x800ABCE4;
constexpr int32_t kWorldScreenModeValue = 5;
constexpr uint32_t kWorldCursor = hud::kWorldCursor;

// Images.
constexpr int32_t kFirstFlagImage = 13, kFlagTotalIcon = 37, kTotalValueIcon = 38, kGroupValueIcon = 39,
                  kFirstSevenIconImage = 25, kHealthIcon = 41, kPipImage = 32;
constexpr int32_t kNoImage = -1;

constexpr uint32_t kGridColumns = 4;
constexpr uint32_t kSevenIcons = 7;
constexpr int32_t kMaxLevelIcons = 2;
constexpr uint32_t kPips = 12, kPipsPerRow = 6;
constexpr int32_t kPipStartGap = 4, kPipGap = 2;
constexpr uint32_t kFlagsWord = progress::kUnlockBits; // level-icon bits 18-25
constexpr uint32_t kLevelIconShift = 18;
constexpr float kNoticeSeconds = 5.0f;

uint32_t entry_address(const uint8_t* rdram, uint32_t page, uint32_t index) {
    return read_u32(rdram, page + Page::kEntries) + Sprite::kSize * index;
}

// Size of an image (the HUD image table's); 0 for no image and for an index the table has no
// image for.
int32_t image_width(const uint8_t* rdram, int32_t image) { return hud_image_width(rdram, image); }
int32_t image_height(const uint8_t* rdram, int32_t image) { return hud_image_height(rdram, image); }

void set_entry(uint8_t* rdram, uint32_t entry, int32_t image, int32_t x, int32_t y, int32_t on) {
    write_s32(rdram, entry + Sprite::kImage, image);
    write_s32(rdram, entry + Sprite::kX, x);
    write_s32(rdram, entry + Sprite::kY, y);
    write_s32(rdram, entry + Sprite::kOn, on);
}

void lay_out(uint8_t* rdram, mivora_context* ctx, uint32_t page) { call(rdram, ctx, func_80075884, {page}); }

// A counter: the value's digits from entry 1 on, then the page's icon (entry 0) behind the last
// digit; the value is remembered as shown.
void place_number(uint8_t* rdram, mivora_context* ctx, uint32_t page, int32_t value) {
    const uint32_t first_digit = entry_address(rdram, page, 1);
    write_s32(rdram, first_digit + Sprite::kX, 0);
    write_s32(rdram, first_digit + Sprite::kY, 0);
    const uint32_t end = call(rdram, ctx, func_80075940, {page, first_digit, static_cast<uint32_t>(value)});
    const uint32_t last = end - Sprite::kSize;
    const uint32_t icon = entry_address(rdram, page, 0);
    write_s32(rdram, icon + Sprite::kX,
              read_s32(rdram, last + Sprite::kX) + image_width(rdram, read_s32(rdram, last + Sprite::kImage)));
    write_s32(rdram, icon + Sprite::kY, read_s32(rdram, last + Sprite::kY));
    lay_out(rdram, ctx, page);
    write_s32(rdram, page + Page::kShown, value);
}

// A page whose state is 0, 3 or 4 is not shown and is not refreshed.
bool shown(const uint8_t* rdram, uint32_t page) {
    const int32_t state = read_s32(rdram, page + Page::kState);
    return state != 0 && state != 3 && state != 4;
}

// The common per-frame update, with the slot's own arguments passed on.
void common_update(uint8_t* rdram, mivora_context* ctx, uint32_t page, uint32_t controller, uint32_t step) {
    call(rdram, ctx, func_80076EB0, {page, controller, step});
}

// The icon entry 0 of a counter page.
void set_icon(uint8_t* rdram, uint32_t page, uint32_t list, int32_t count, int32_t image) {
    write_s32(rdram, page + Page::kCount, count);
    write_u32(rdram, page + Page::kEntries, list);
    write_s32(rdram, page + Page::kShown, -1);
    const uint32_t icon = list;
    write_s32(rdram, icon + Sprite::kImage, image);
    write_s32(rdram, icon + Sprite::kOn, 1);
}

// The twelve flag entries of a record in a 4-column grid of flag images, `lowered` pixels down.
void place_flag_grid(uint8_t* rdram, uint32_t page, uint32_t record, int32_t lowered) {
    const int32_t width = image_width(rdram, kFirstFlagImage);
    const int32_t height = image_height(rdram, kFirstFlagImage);
    const uint16_t set = flags(rdram, record);
    for (uint32_t n = 0; n < static_cast<uint32_t>(progress::kFlags); n++) {
        set_entry(rdram, entry_address(rdram, page, n), kFirstFlagImage + static_cast<int32_t>(n),
                  static_cast<int32_t>(n % kGridColumns) * width, static_cast<int32_t>(n / kGridColumns) * height + lowered,
                  (set >> n) & 1);
    }
    write_s32(rdram, page + Page::kShown, set);
}

bool on_world_screen(const uint8_t* rdram) {
    return read_u32(rdram, kWorldScreenShown) != 0 && read_s32(rdram, kWorldScreenMode) == kWorldScreenModeValue;
}

uint32_t current_group_index(const uint8_t* rdram) {
    return (read_u32(rdram, progress::kCurrentRecordWord) - progress::kBlock) / LevelProgress::kSize;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::progress_detail;

// Flag grid set-up: watches the current group's record and opens the page.
GAME_FUNCTION(0x80042CA4, func_80042CA4) {
    const uint32_t page = a0(ctx);
    const uint32_t group = current_group_index(rdram);
    write_s32(rdram, page + Page::kState, -1);
    write_s32(rdram, page + Page::kCount, progress::kFlags);
    write_u32(rdram, page + Page::kEntries, kFlagGridList);
    write_u32(rdram, page + Page::kWatched, read_u32(rdram, progress::kGroupLevelMasks + 4 * group));
    write_u32(rdram, page + Page::kRecord, read_u32(rdram, progress::kCurrentRecordWord));
    call_class_slot(rdram, ctx, page, Page::kSlotStateChange, {0});
}

// Flag grid state change: entering state 0 lays the grid out from the record's flags.
GAME_FUNCTION(0x8004303C, func_8004303C) {
    const uint32_t page = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state != read_s32(rdram, page + Page::kState) && state == 0) {
        place_flag_grid(rdram, page, read_u32(rdram, page + Page::kRecord), 0);
        lay_out(rdram, ctx, page);
    }
    call(rdram, ctx, func_800775A0, {page, static_cast<uint32_t>(state)});
}

// Flag grid refresh: lights the entries of the set flags when the flags changed.
GAME_FUNCTION(0x80043190, func_80043190) {
    const uint32_t page = a0(ctx);
    const uint32_t controller = a1(ctx);
    const uint32_t step = a2(ctx);
    common_update(rdram, ctx, page, controller, step);
    const int32_t shown_flags = read_s32(rdram, page + Page::kShown);
    const uint16_t set = flags(rdram, read_u32(rdram, page + Page::kRecord));
    if (read_s32(rdram, page + Page::kState) != 0 && (shown_flags < 0 || set != shown_flags)) {
        for (uint32_t n = 0; n < static_cast<uint32_t>(progress::kFlags); n++) {
            write_s32(rdram, entry_address(rdram, page, n) + Sprite::kOn, (set >> n) & 1);
        }
        write_s32(rdram, page + Page::kShown, set);
    }
}

// World screen set-up: the world's level icons (at most two) in a row above its flag grid, and
// the cursor on the first unlit entry.
GAME_FUNCTION(0x80042D1C, func_80042D1C) {
    const uint32_t page = a0(ctx);
    if (!on_world_screen(rdram)) {
        return;
    }
    const uint32_t world = read_u32(rdram, kWorldShown);
    const uint32_t record = group_record(world);
    write_s32(rdram, page + Page::kCount, progress::kFlags);
    write_u32(rdram, page + Page::kRecord, record);
    call(rdram, ctx, func_80075348, {read_u32(rdram, page + Page::kEntries), static_cast<uint32_t>(progress::kFlags + kMaxLevelIcons)});

    const uint32_t mask = read_u32(rdram, progress::kGroupLevelMasks + 4 * world);
    const uint32_t icon_bits = read_u32(rdram, kFlagsWord) >> kLevelIconShift;
    int32_t width_sum = 0, tallest = 0, icons = 0;
    for (uint32_t k = 0; k < 32 && icons < kMaxLevelIcons; k++) {
        if (((mask >> k) & 1) == 0) {
            continue;
        }
        const int32_t image = read_s32(rdram, progress::kMaskBitImages + 4 * k);
        const uint32_t entry = entry_address(rdram, page, static_cast<uint32_t>(progress::kFlags + icons));
        set_entry(rdram, entry, image, width_sum, 0, k < 8 ? (icon_bits >> k) & 1 : 0);
        width_sum += image_width(rdram, image);
        tallest = std::max(tallest, image_height(rdram, image));
        icons++;
        write_s32(rdram, page + Page::kCount, read_s32(rdram, page + Page::kCount) + 1);
    }
    const int32_t shift = kGridColumns * image_width(rdram, kFirstFlagImage) - width_sum;
    for (int32_t i = 0; i < icons; i++) {
        const uint32_t entry = entry_address(rdram, page, static_cast<uint32_t>(progress::kFlags + i));
        write_s32(rdram, entry + Sprite::kX, read_s32(rdram, entry + Sprite::kX) + shift);
    }
    place_flag_grid(rdram, page, record, tallest);

    uint32_t cursor = 0;
    const uint32_t count = static_cast<uint32_t>(read_s32(rdram, page + Page::kCount));
    for (uint32_t i = 0; i < count; i++) {
        if (read_s32(rdram, entry_address(rdram, page, i) + Sprite::kOn) == 0) {
            cursor = i;
            break;
        }
    }
    lay_out(rdram, ctx, page);
    call(rdram, ctx, func_80076C64, {kWorldCursor, cursor});
}

// World value set-up: the world's collected value becomes the watched word of the page.
GAME_FUNCTION(0x8004354C, func_8004354C) {
    const uint32_t page = a0(ctx);
    if (!on_world_screen(rdram)) {
        return;
    }
    write_s32(rdram, page + Page::kShown, -1);
    write_u32(rdram, page + Page::kWatched, kWorldValueWord);
    write_s32(rdram, kWorldValueWord, group_value(rdram, group_record(read_u32(rdram, kWorldShown))));
}

// Flag total set-up.
GAME_FUNCTION(0x8004328C, func_8004328C) {
    const uint32_t page = a0(ctx);
    set_icon(rdram, page, kFlagTotalList, 4, kFlagTotalIcon);
    lay_out(rdram, ctx, page);
}

// Flag total refresh: shows the total again when it changed.
GAME_FUNCTION(0x800432F0, func_800432F0) {
    const uint32_t page = a0(ctx);
    common_update(rdram, ctx, page, a1(ctx), a2(ctx));
    const int32_t total = read_s32(rdram, progress::kFlagTotal);
    if (shown(rdram, page) && total != read_s32(rdram, page + Page::kShown)) {
        place_number(rdram, ctx, page, total);
    }
}

// Group value set-up: watches the current group's collected value.
GAME_FUNCTION(0x8004345C, func_8004345C) {
    const uint32_t page = a0(ctx);
    set_icon(rdram, page, kGroupValueList, 8, kGroupValueIcon);
    write_u32(rdram, page + Page::kWatched, progress::kGroupValue);
    place_number(rdram, ctx, page, read_s32(rdram, progress::kGroupValue));
}

// Group value state change: entering state 0 watches the group value again (forcing a redraw
// when another word was watched).
GAME_FUNCTION(0x800436D0, func_800436D0) {
    const uint32_t page = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state != read_s32(rdram, page + Page::kState) && state == 0) {
        if (read_u32(rdram, page + Page::kWatched) != progress::kGroupValue) {
            write_s32(rdram, page + Page::kShown, -1);
        }
        write_u32(rdram, page + Page::kWatched, progress::kGroupValue);
    }
    call(rdram, ctx, func_800775A0, {page, static_cast<uint32_t>(state)});
}

// Watched-word refresh: shows the watched word again when it changed.
GAME_FUNCTION(0x8004371C, func_8004371C) {
    const uint32_t page = a0(ctx);
    common_update(rdram, ctx, page, a1(ctx), a2(ctx));
    const int32_t value = read_s32(rdram, read_u32(rdram, page + Page::kWatched));
    if (shown(rdram, page) && value != read_s32(rdram, page + Page::kShown)) {
        place_number(rdram, ctx, page, value);
    }
}

// Shows a value on a counter page.
GAME_FUNCTION(0x800433BC, func_800433BC) {
    const uint32_t page = a0(ctx);
    const int32_t value = static_cast<int32_t>(a1(ctx));
    place_number(rdram, ctx, page, value);
}

// Shows a value on a counter page (the same as the routine above).
GAME_FUNCTION(0x800437EC, func_800437EC) {
    const uint32_t page = a0(ctx);
    const int32_t value = static_cast<int32_t>(a1(ctx));
    place_number(rdram, ctx, page, value);
}

// Total value set-up.
GAME_FUNCTION(0x8004388C, func_8004388C) {
    const uint32_t page = a0(ctx);
    set_icon(rdram, page, kTotalValueList, 5, kTotalValueIcon);
    place_number(rdram, ctx, page, read_s32(rdram, progress::kTotalValue));
}

// Total value refresh: redraws only after the shown value was made negative; the count-up
// step is what moves the shown total towards the real one.
GAME_FUNCTION(0x8004396C, func_8004396C) {
    const uint32_t page = a0(ctx);
    common_update(rdram, ctx, page, a1(ctx), a2(ctx));
    if (shown(rdram, page) && read_s32(rdram, page + Page::kShown) < 0) {
        place_number(rdram, ctx, page, read_s32(rdram, progress::kTotalValue));
    }
}

// Total value count-up: in state 2 the shown total rises by one per call up to the real one;
// the page is then told to stay up for five seconds.
GAME_FUNCTION(0x80043A3C, func_80043A3C) {
    const uint32_t page = a0(ctx);
    const int32_t shown_value = read_s32(rdram, page + Page::kShown);
    if (read_s32(rdram, page + Page::kState) == 2 && shown_value < read_s32(rdram, progress::kTotalValue)) {
        place_number(rdram, ctx, page, shown_value + 1);
    }
    call_class_slot(rdram, ctx, page, Page::kSlotNotice, {f32_bits(kNoticeSeconds)});
}

// Seven-icon set-up: one icon per bit of a flag byte at the positions of the game's data.
GAME_FUNCTION(0x80043B10, func_80043B10) {
    const uint32_t page = a0(ctx);
    write_s32(rdram, page + Page::kCount, kSevenIcons);
    write_u32(rdram, page + Page::kEntries, kSevenIconList);
    write_s32(rdram, page + Page::kShown, 0);
    for (uint32_t i = 0; i < kSevenIcons; i++) {
        const uint32_t position = progress::kSevenIconPositions + 8 * i;
        set_entry(rdram, kSevenIconList + Sprite::kSize * i, kFirstSevenIconImage + static_cast<int32_t>(i),
                  read_s32(rdram, position), read_s32(rdram, position + 4), 0);
    }
    lay_out(rdram, ctx, page);
}

// Seven-icon draw: the unset bits' icons dim first, then the set bits' icons lit; nothing while
// the current group is 0.
GAME_FUNCTION(0x80043BA4, func_80043BA4) {
    const uint32_t page = a0(ctx);
    if (read_s32(rdram, progress::kCurrentGroup) == 0) {
        return;
    }
    const uint8_t bits = read_u8(rdram, read_u32(rdram, progress::kCurrentFlagByteWord));
    for (uint32_t lit = 0; lit < 2; lit++) {
        for (uint32_t i = 0; i < kSevenIcons; i++) {
            if (((bits >> i) & 1) != lit) {
                continue;
            }
            const uint32_t entry = entry_address(rdram, page, i);
            write_s32(rdram, entry + Sprite::kOn, static_cast<int32_t>(lit));
            call(rdram, ctx, func_800753B4, {page, entry});
        }
    }
}

// Health set-up.
GAME_FUNCTION(0x80043C88, func_80043C88) {
    const uint32_t page = a0(ctx);
    set_icon(rdram, page, kHealthList, 13, kHealthIcon);
    write_s32(rdram, page + Page::kWatched, -1);
    lay_out(rdram, ctx, page);
}

// Health refresh: lays out twelve pips (rows of six) when the maximum health changed, and shows
// one pip per point of maximum, lit up to the health.
GAME_FUNCTION(0x80043CF0, func_80043CF0) {
    const uint32_t page = a0(ctx);
    common_update(rdram, ctx, page, a1(ctx), a2(ctx));
    if (read_s32(rdram, page + Page::kState) == 0) {
        return;
    }
    const int32_t maximum = read_s32(rdram, progress::kMaxHealth);
    if (maximum != read_s32(rdram, page + Page::kWatched)) {
        call(rdram, ctx, func_80075348, {entry_address(rdram, page, 1), kPips});
        const int32_t x_start = image_width(rdram, kHealthIcon) + kPipStartGap;
        const int32_t x_step = image_width(rdram, kPipImage) + kPipGap;
        const int32_t pip_height = image_height(rdram, kPipImage);
        int32_t y = maximum <= static_cast<int32_t>(kPipsPerRow) ? (image_height(rdram, kHealthIcon) - pip_height) / 2 : 0;
        int32_t x = x_start;
        for (uint32_t i = 0; i < kPips; i++) {
            if (i == kPipsPerRow) {
                x = x_start;
                y += pip_height;
            }
            const uint32_t entry = entry_address(rdram, page, 1 + i);
            write_s32(rdram, entry + Sprite::kX, x);
            write_s32(rdram, entry + Sprite::kY, y);
            x += x_step;
        }
        lay_out(rdram, ctx, page);
        write_s32(rdram, page + Page::kShown, -1);
        write_s32(rdram, page + Page::kWatched, maximum);
    }
    const int32_t health = read_s32(rdram, progress::kHealth);
    if (health != read_s32(rdram, page + Page::kShown)) {
        for (int32_t i = 0; i < static_cast<int32_t>(kPips); i++) {
            const uint32_t entry = entry_address(rdram, page, 1 + static_cast<uint32_t>(i));
            write_s32(rdram, entry + Sprite::kImage, i < maximum ? kPipImage : kNoImage);
            write_s32(rdram, entry + Sprite::kOn, health > i ? 1 : 0);
        }
        write_s32(rdram, page + Page::kShown, health);
    }
}
