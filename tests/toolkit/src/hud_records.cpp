#include "quorix_test/hud_records.h"

#include <bit>

#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;
namespace f = qg::function_address;
namespace E = qg::HudElement;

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

// Class descriptors: eleven slots of four bytes. They lie in code space, which the game never
// reads as data.
constexpr uint32_t kClassSize = 0x2C;
constexpr uint32_t kPlainClass = 0x80031000, kPanelClass = kPlainClass + 0x40, kBoxClass = kPlainClass + 0x80,
                   kCountdownClass = kPlainClass + 0xC0;
// The two counters' classes (after the game modes' element class at kPlainClass + 0x100).
constexpr uint32_t kTotalValueClass = kPlainClass + 0x180, kGroupValueClass = kPlainClass + 0x1C0;

uint32_t class_of(uint32_t element) {
    return element == qg::MenuPanel::kAddress ? kPanelClass
           : element == qg::hud::kMessageBox  ? kBoxClass
           : element == qg::hud::kElementDA8  ? kCountdownClass
           : element == qg::hud::kProgressD00 ? kTotalValueClass
           : element == qg::hud::kProgressC40 ? kGroupValueClass
                                              : kPlainClass;
}

} // namespace

void plant_hud_classes(ConsoleRam& ram) {
    // The framework's own slots, which every class starts from.
    const auto framework = [&](uint32_t c, uint32_t init) {
        const uint32_t slots[11] = {init, 0, f::func_80076EB0, f::func_800771E4, f::func_800772D8, f::func_80077498,
                                    0,    0, f::func_800775A0, f::func_80077714, 0};
        for (uint32_t i = 0; i < 11; i++) ram.set_word(c + 4 * i, slots[i]);
    };
    static_assert(11 * 4 == kClassSize);
    framework(kPlainClass, f::func_80076E58);
    // The menu panel: its update, level start, show, page refresh and state change. Its show
    // (+0x10, the pause's opening) is the dismissal routine, which reopens the panel for good and
    // applies the page's HUD set; its close is the framework's, so a closed panel ends hidden
    // (and its state change puts it on the pause page). Its reopen notice is the page refresh:
    // where the reopening panel turns to open again it applies the pending page and brings up the
    // page's HUD set (on the pause page, the progress counters the HUD set's application closed).
    framework(kPanelClass, f::func_80076E58);
    ram.set_word(kPanelClass + E::kSlotLevelStart, f::func_80062160);
    ram.set_word(kPanelClass + E::kSlotUpdate, f::func_80062A94);
    ram.set_word(kPanelClass + E::kSlotShowFor, f::func_8006238C);
    ram.set_word(kPanelClass + E::kSlot18, f::func_800623B4);
    ram.set_word(kPanelClass + E::kSlotReopenNotice, f::func_800623B4);
    ram.set_word(kPanelClass + E::kSlotSetState, f::func_80062550);
    // The message box.
    framework(kBoxClass, f::func_8007A18C);
    ram.set_word(kBoxClass + E::kSlotUpdate, f::func_8007B308);
    ram.set_word(kBoxClass + E::kSlotDraw, f::func_8007AD18);
    ram.set_word(kBoxClass + E::kSlotClose, f::func_8007A9C0);
    ram.set_word(kBoxClass + E::kSlotSetState, f::func_8007AA58);
    ram.set_word(kBoxClass + E::kSlotAcceptsAnchor, f::func_8007A958);
    // The countdown.
    framework(kCountdownClass, f::func_80075BE8);
    ram.set_word(kCountdownClass + E::kSlotLevelStart, f::func_80075C24);
    ram.set_word(kCountdownClass + E::kSlotUpdate, f::func_800765B0);
    ram.set_word(kCountdownClass + E::kSlotSetValue, f::func_8007668C);
    // The counters are progress pages: at every level start their set-up places the value as
    // digits (its picture behind the last one); each frame their refresh writes the digits again
    // when due. The total value redraws only after its shown value was made negative (the pause
    // does that), the group value whenever the value it watches changes; on the world screen the
    // group value's refresh slot (+0x18) watches the world's value instead, and its state change
    // watches the group value again once it is hidden.
    framework(kTotalValueClass, f::func_80076E58);
    ram.set_word(kTotalValueClass + E::kSlotLevelStart, f::func_8004388C);
    ram.set_word(kTotalValueClass + E::kSlotUpdate, f::func_8004396C);
    framework(kGroupValueClass, f::func_80076E58);
    ram.set_word(kGroupValueClass + E::kSlotLevelStart, f::func_8004345C);
    ram.set_word(kGroupValueClass + E::kSlotUpdate, f::func_8004371C);
    ram.set_word(kGroupValueClass + E::kSlot18, f::func_8004354C);
    ram.set_word(kGroupValueClass + E::kSlotSetState, f::func_800436D0);
}

void plant_hud_elements(ConsoleRam& ram) {
    for (uint32_t k = 0; k < qg::hud::kUpdatedElementCount; k++) {
        const Element& e = kElements[k];
        // Hidden, at no position, no sprites: the init pass lays each out.
        ram.set_word(e.address + E::kClass, class_of(e.address));
        for (uint32_t at = 4; at < e.size; at += 4) ram.set_word(e.address + at, 0);
        ram.set_word(qg::hud::kUpdatedElements + 4 * k, e.address);
        // Layouts: 40 x 16 at the top left, no slide side, a quarter-second slide, no parent; the
        // counters at their places (they size themselves to their digits).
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
                                   std::bit_cast<uint32_t>(kHudSlideSeconds), static_cast<uint32_t>(qg::HudLayout::kNoParent), 0};
        for (uint32_t i = 0; i < 8; i++) ram.set_word(layout + 4 * i, words[i]);
    }
    // The total the total value's counter shows before a file is loaded (its set-up runs at every
    // level start, the title's included).
    ram.set_word(qg::progress::kTotalValue, 0);
    // No HUD image yet: every table entry and the count 0.
    for (uint32_t at = 0; at < qg::texture_words::kHudImageTableBytes + 4; at += 4) ram.set_word(qg::HudImage::kTable + at, 0);
    // The scene-transition record, reset by the HUD's initialisation.
    for (uint32_t at = 0; at < qg::SceneRequest::kPendingNoOverlay + 4; at += 4) ram.set_word(qg::SceneRequest::kAddress + at, 0);
}

void plant_hud_records(ConsoleRam& ram) {
    plant_hud_classes(ram);
    plant_hud_elements(ram);
}

} // namespace quorix_test
