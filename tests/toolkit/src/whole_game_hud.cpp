// The whole game's HUD in the synthetic data set: the eleven element records at their console
// addresses, their class descriptors (every slot a function of the game), the element list, the
// layout table, the image table (empty until a level's data appends images: level 7's digits,
// whole_game_hud_digits.cpp) and the scene-transition record, and the video mode the scheduler
// sets.
#include <cstdint>

#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/save.h"
#include "quorix_test/game_data.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_hud.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;
namespace f = qg::function_address;

// The eleven elements in list order (index 0 first), each with its record size (up to the next
// record of the game's data).
struct Element {
    uint32_t address, size;
};
constexpr Element kElements[qg::hud::kUpdatedElementCount] = {
    {qg::hud::kProgressA90, 0x50}, {qg::hud::kProgressAE0, 0x50}, {qg::hud::kMessageBox, 0xC0},
    {qg::hud::kProgressBF0, 0x50}, {qg::hud::kProgressC40, 0x50}, {qg::MenuPanel::kAddress, 0x70},
    {qg::hud::kProgressD00, 0x50}, {qg::hud::kLevelPage, 0x58},   {qg::hud::kElementDA8, 0x58},
    {qg::hud::kElementE00, 0x58},  {qg::hud::kWorldCursor, 0x50}};

// Class descriptors: eleven slots of four bytes.
constexpr uint32_t kClassSize = 0x2C;
// The synthetic set's own records lie in code space, which the game never reads as data.
constexpr uint32_t kPlainClass = 0x80031000, kPanelClass = kPlainClass + 0x40, kBoxClass = kPlainClass + 0x80,
                   kCountdownClass = kPlainClass + 0xC0;
// The two counters' classes (after the game modes' element class at kPlainClass + 0x100).
constexpr uint32_t kTotalValueClass = kPlainClass + 0x180, kGroupValueClass = kPlainClass + 0x1C0;
constexpr float kSlideSeconds = 0.25f;

uint32_t f32_bits(float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

WholeGameImage& WholeGameImage::hud_classes() {
    namespace E = qg::HudElement;
    constexpr const char* kName = "the HUD classes";
    // The framework's own slots, which every class starts from.
    const auto framework = [&](uint32_t c, uint32_t init) {
        game_zero(c, kClassSize, kName);
        unwrite(c, kClassSize);
        const uint32_t slots[11] = {init, 0, f::func_80076EB0, f::func_800771E4, f::func_800772D8, f::func_80077498,
                                    0,    0, f::func_800775A0, f::func_80077714, 0};
        for (uint32_t i = 0; i < 11; i++) game_u32(c + 4 * i, slots[i], kName);
    };
    const auto slot = [&](uint32_t c, uint32_t at, uint32_t function) {
        unwrite(c + at, 4);
        game_u32(c + at, function, kName);
    };
    framework(kPlainClass, f::func_80076E58);
    // The menu panel: its update, level start, show, page refresh and state change. Its show
    // (+0x10, the pause's opening) is the dismissal routine, which reopens the panel for good and
    // applies the page's HUD set; its close is the framework's, so a closed panel ends hidden
    // (and its state change puts it on the pause page). Its reopen notice is the page refresh:
    // where the reopening panel turns to open again it applies the pending page and brings up the
    // page's HUD set (on the pause page, the progress counters the HUD set's application closed).
    framework(kPanelClass, f::func_80076E58);
    slot(kPanelClass, E::kSlotLevelStart, f::func_80062160);
    slot(kPanelClass, E::kSlotUpdate, f::func_80062A94);
    slot(kPanelClass, E::kSlotShowFor, f::func_8006238C);
    slot(kPanelClass, E::kSlot18, f::func_800623B4);
    slot(kPanelClass, E::kSlotReopenNotice, f::func_800623B4);
    slot(kPanelClass, E::kSlotSetState, f::func_80062550);
    // The message box.
    framework(kBoxClass, f::func_8007A18C);
    slot(kBoxClass, E::kSlotUpdate, f::func_8007B308);
    slot(kBoxClass, E::kSlotDraw, f::func_8007AD18);
    slot(kBoxClass, E::kSlotClose, f::func_8007A9C0);
    slot(kBoxClass, E::kSlotSetState, f::func_8007AA58);
    slot(kBoxClass, E::kSlotAcceptsAnchor, f::func_8007A958);
    // The countdown.
    framework(kCountdownClass, f::func_80075BE8);
    slot(kCountdownClass, E::kSlotLevelStart, f::func_80075C24);
    slot(kCountdownClass, E::kSlotUpdate, f::func_800765B0);
    slot(kCountdownClass, E::kSlotSetValue, f::func_8007668C);
    // The counters are progress pages: at every level start their set-up places the value as
    // digits (its picture behind the last one); each frame their refresh writes the digits again
    // when due. The total value redraws only after its shown value was made negative (the pause
    // does that), the group value whenever the value it watches changes; on the world screen the
    // group value's refresh slot (+0x18) watches the world's value instead, and its state change
    // watches the group value again once it is hidden.
    framework(kTotalValueClass, f::func_80076E58);
    slot(kTotalValueClass, E::kSlotLevelStart, f::func_8004388C);
    slot(kTotalValueClass, E::kSlotUpdate, f::func_8004396C);
    framework(kGroupValueClass, f::func_80076E58);
    slot(kGroupValueClass, E::kSlotLevelStart, f::func_8004345C);
    slot(kGroupValueClass, E::kSlotUpdate, f::func_8004371C);
    slot(kGroupValueClass, E::kSlot18, f::func_8004354C);
    slot(kGroupValueClass, E::kSlotSetState, f::func_800436D0);
    return *this;
}

WholeGameImage& WholeGameImage::hud() {
    constexpr const char* kRecords = "the HUD element records";
    hud_classes();
    for (uint32_t k = 0; k < qg::hud::kUpdatedElementCount; k++) {
        const Element& e = kElements[k];
        const uint32_t cls = e.address == qg::MenuPanel::kAddress ? kPanelClass
                             : e.address == qg::hud::kMessageBox  ? kBoxClass
                             : e.address == qg::hud::kElementDA8  ? kCountdownClass
                             : e.address == qg::hud::kProgressD00 ? kTotalValueClass
                             : e.address == qg::hud::kProgressC40 ? kGroupValueClass
                                                                  : kPlainClass;
        // Hidden, at no position, no sprites: the init pass lays each out.
        game_u32(e.address + qg::HudElement::kClass, cls, kRecords);
        game_zero(e.address + 4, e.size - 4, kRecords);
        game_u32(qg::hud::kUpdatedElements + 4 * k, e.address, "the HUD element list");
        // Layouts: 40 x 16 at the top left, no slide side, a quarter-second slide, no parent; the
        // total value's counter at the top right instead (the counters size themselves to their
        // digits).
        const uint32_t layout = qg::HudLayout::kTable + qg::HudLayout::kSize * k;
        int32_t x = 0, y = 0;
        if (e.address == qg::hud::kProgressD00) {
            x = kTotalValueCounterX;
            y = kTotalValueCounterY;
        } else if (e.address == qg::hud::kProgressC40) {
            x = kGroupValueCounterX;
            y = kGroupValueCounterY;
        }
        const uint32_t words[8] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 40, 16, static_cast<uint32_t>(-1),
                                   f32_bits(kSlideSeconds), static_cast<uint32_t>(qg::HudLayout::kNoParent), 0};
        for (uint32_t i = 0; i < 8; i++) game_u32(layout + 4 * i, words[i], "the HUD layout table");
    }
    // The total the total value's counter shows before a file is loaded (its set-up runs at every
    // level start, the title's included).
    game_u32(qg::progress::kTotalValue, 0, "the total value before a file is loaded");
    // No HUD image yet: every table entry and the count 0.
    game_zero(qg::HudImage::kTable, qg::texture_words::kHudImageTableBytes + 4, "the HUD image table");
    // The scene-transition record, reset by the HUD's initialisation.
    game_zero(qg::SceneRequest::kAddress, qg::SceneRequest::kPendingNoOverlay + 4, "the scene-transition record");
    return from_console("the HUD's constants", [](ConsoleRam& ram) { game_data::plant_hud(ram); });
}

WholeGameImage& WholeGameImage::video_mode() {
    // Entry 2 of the SDK's video mode table: a 320-pixel, 16-bit, anti-aliased NTSC picture of
    // 240 lines. Timing from the NTSC frame: 525 half-lines a field pair, 3093 quarter-pixels a
    // line; the picture from pixel 108 to 748 and from half-line 37 to 511; horizontal scale
    // 320/640 and vertical 240/240 in 2.10 fixed point; the origin one line (640 bytes) in.
    constexpr uint32_t kIndex = 2;
    constexpr const char* kName = "the video mode";
    const uint32_t mode = qg::boot::kVideoModeTable + qg::boot::kVideoModeSize * kIndex;
    const uint32_t words[20] = {kIndex,     0x0000311E, 320,        0x03E52239, 525,        3093,       0x0C150C15,
                                0x006C02EC, 0x00000200, 0,          640,        0x00000400, 0x002501FF, 0x000E0204,
                                2,          640,        0x00000400, 0x002501FF, 0x000E0204, 2};
    for (uint32_t i = 0; i < 20; i++) game_u32(mode + 4 * i, words[i], kName);
    return *this;
}

} // namespace quorix_test
