// The menu panel's per-frame update: the title time-outs and START, the file select, the pause
// menu and its items, the world screen's cursor and group cycling, and the quit confirmation.
// Buttons it acts on are consumed, so later consumers in the same frame do not see them.
#include "menu_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

using namespace menu;

constexpr uint16_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kErase = 0x0010, kLowFour = 0x000F;
constexpr uint32_t kInputLockMenu = 2;
constexpr uint32_t kInputModeMenuAllowed = 0x2;
constexpr uint32_t kRumblePause = 4;
constexpr uint32_t kEraseMessage = 2, kFileSelectMessage = 1;
constexpr int32_t kActorItem = 34, kWorldItem = 33, kQuitItem = 35;
constexpr int32_t kGroups = 7;
// The file-select scene and the intro's scenes.
constexpr int32_t kFileSelectLevel = 4, kFileSelectEntry = 476, kPressStartLevel = 14, kPressStartEntry = 475;

// Game data the update reads.
float file_select_duration(const uint8_t* rdram) { return read_f32(rdram, menu_data::kFileSelectDuration); }
float pulse_rate(const uint8_t* rdram) { return read_f32(rdram, menu_data::kPulseRate); }
float cursor_move_time(const uint8_t* rdram) { return read_f32(rdram, menu_data::kCursorMoveTime); }
float seconds_divisor(const uint8_t* rdram) { return read_f32(rdram, menu_data::kSecondsDivisor); }
double intro_timeout(const uint8_t* rdram) { return mivora::read_f64(rdram, menu_data::kIntroTimeout); }
double intro_timeout_held(const uint8_t* rdram) { return mivora::read_f64(rdram, menu_data::kIntroTimeoutHeld); }
double last_intro_timeout(const uint8_t* rdram) { return mivora::read_f64(rdram, menu_data::kLastIntroTimeout); }

// Words of the world screen.
constexpr uint32_t kLevelPageCount = menu_words::kLevelPageCount;
constexpr uint32_t kCursorEntry = hud::kCursorEntry;  // the world cursor's entry
constexpr uint32_t kCursorStyle = 0x800ABE5C;        // the world cursor's style record
constexpr uint32_t kElementDA8Shown = 0x800ABDF0;    // +0x48 of 0x800ABDA8
constexpr uint32_t kMessageBoxState = 0x800ABB78;    // +0x48 of the message box
constexpr uint32_t kMessageBoxWords = 0x800ABB80;    // its five message words
constexpr uint32_t kSceneState = SceneRequest::kAddress + SceneRequest::kState;

struct Update {
    uint8_t* rdram;
    mivora_context* ctx;
    uint32_t panel, controller;
    uint16_t consumed = 0;

    uint16_t pressed() const { return static_cast<uint16_t>(read_u16(rdram, controller + ControllerState::kPressed) & ~consumed); }
    uint16_t held() const { return read_u16(rdram, controller + ControllerState::kHeld); }
    bool pressed_any(uint16_t bits) const { return (pressed() & bits) != 0; }
    void consume(uint16_t bits) { consumed = static_cast<uint16_t>(consumed | bits); }
    int32_t cursor() const { return read_s32(rdram, panel + MenuPanel::kCursor); }
    void set_cursor(int32_t c) { write_s32(rdram, panel + MenuPanel::kCursor, c); }
    int32_t vertical() { return static_cast<int32_t>(call(rdram, ctx, func_8004EAA0, {controller})); }
    void lay_out(int32_t page) { call(rdram, ctx, func_800625D8, {panel, static_cast<uint32_t>(page)}); }

    void open_pause() {
        consume(kStart);
        call(rdram, ctx, func_8007F368, {menu_words::kWorldWord, 1});
        call(rdram, ctx, func_8004E548, {kInputLockMenu});
        call(rdram, ctx, func_80074C88, {menu_words::kRumble, kRumblePause});
        const bool holding = read_u32(rdram, kMessageBoxState) == hud::kMessageBoxHeld;
        save_message_from(rdram, panel, holding ? kMessageBoxWords : hud::kMessageQueueState);
        slot(rdram, ctx, hud::kElementDA8, HudElement::kSlot14);
        slot(rdram, ctx, hud::kMessageBox, HudElement::kSlot14);
        call(rdram, ctx, func_80061D78);
        sound(rdram, ctx, kSoundPauseOpen);
        notify_element(rdram, ctx, panel, 0.0f);
    }

    void close_pause(uint16_t bits) {
        consume(bits);
        call(rdram, ctx, func_8007F368, {menu_words::kWorldWord, 0});
        call(rdram, ctx, func_8004E574, {kInputLockMenu});
        sound(rdram, ctx, kSoundPauseClose);
        slot(rdram, ctx, panel, HudElement::kSlot14);
        call(rdram, ctx, func_80061ED0);
        const uint32_t saved = panel + MenuPanel::kSavedMessage;
        if (read_s32(rdram, saved) != -1) {
            message(rdram, ctx, read_u32(rdram, saved), read_u32(rdram, saved + 8), read_u32(rdram, saved + 12),
                    read_u32(rdram, saved + 16));
            save_message_from(rdram, panel, hud::kMessageQueueState);
        }
        if (read_u32(rdram, kElementDA8Shown) != 0) {
            notify_element(rdram, ctx, hud::kElementDA8, 0.0f);
        }
    }

    // START on the press-start screen: request the file-select scene.
    void request_file_select() {
        sound(rdram, ctx, kSoundStart);
        consume(kStart);
        using namespace SceneRequest;
        write_s32(rdram, kAddress + kLevel, kFileSelectLevel);
        write_s32(rdram, kAddress + kEntry, kFileSelectEntry);
        write_s32(rdram, kAddress + kWord10, 0);
        write_s32(rdram, kAddress + kWord1C, -1);
        write_f32(rdram, kAddress + kDuration, file_select_duration(rdram));
        call(rdram, ctx, func_80078170, {kAddress, 1});
    }

    // The presence bits are the byte the controller set-up writes (bit 0: controller 1), not a word.
    bool controller_one() const { return (read_u8(rdram, menu_words::kControllerPresence) & 1) != 0; }

    void request_scene(int32_t level, int32_t entry_point) {
        call(rdram, ctx, func_80078244, {static_cast<uint32_t>(level), static_cast<uint32_t>(entry_point), f32_bits(1.0f)});
    }

    void title();
    void press_start();
    void file_select();
    void erase_confirm();
    void pause_menu();
    void actor_item();
    void world_screen();
    void quit_confirm();
};

// Page 0: the intro levels time out into the next one (sooner while a button is held), the
// last into the press-start scene; START is taken once the press-start page has been shown.
void Update::title() {
    if (read_u32(rdram, kSceneState) == 0) {
        // Seconds since the scene request last changed state: OS ticks x 64 / 3000 in 64 bits,
        // through the compiler's routines as the game computes it.
        const uint64_t now = mivora::read_u64(rdram, menu_words::kFrameClockOsTime);
        const uint64_t then = mivora::read_u64(rdram, SceneRequest::kAddress + SceneRequest::kTime);
        const uint64_t scaled = (now - then) * 64;
        call(rdram, ctx, __udivdi3_mivora, {static_cast<uint32_t>(scaled >> 32), static_cast<uint32_t>(scaled), 0, 3000});
        const uint32_t high = v0(ctx), low = v1(ctx);
        call(rdram, ctx, __floatdisf, {high, low});
        const double elapsed = static_cast<double>(f0(ctx) / seconds_divisor(rdram));
        const int32_t level = read_s32(rdram, progress::kCurrentLevel);
        if (level == 1 || level == 2) {
            if (elapsed > intro_timeout(rdram) || (held() != 0 && elapsed > intro_timeout_held(rdram))) {
                request_scene(level == 1 ? 3 : 1, -1);
            }
        } else if (level == 3) {
            if (elapsed > last_intro_timeout(rdram)) {
                request_scene(kPressStartLevel, kPressStartEntry);
            }
        }
    }
    if (read_u32(rdram, menu_words::kPressStart) != 0 && controller_one() && pressed_any(kStart)) {
        request_file_select();
    }
}

// Page 1: START (with controller 1) requests the file select; the prompt pulses every frame.
void Update::press_start() {
    if (controller_one() && pressed_any(kStart)) {
        request_file_select();
    }
}

// Page 2: A starts the selected slot (fresh when there is no progress at all), the erase
// button asks for confirmation, up and down choose a slot and show its progress.
void Update::file_select() {
    if (pressed_any(kA)) {
        call(rdram, ctx, MusStop, {2, 0});
        sound(rdram, ctx, kSoundConfirm);
        consume(kA);
        if (call(rdram, ctx, func_800425B4) == 0) {
            call(rdram, ctx, func_80041F08, {static_cast<uint32_t>(cursor())});
        }
        call(rdram, ctx, func_800637E0, {static_cast<uint32_t>(cursor())});
        close_pause(0);
    } else if (pressed_any(kErase)) {
        consume(kErase);
        if (call(rdram, ctx, func_800425B4) != 0) {
            sound(rdram, ctx, kSoundConfirm);
            lay_out(MenuPanel::kEraseConfirm);
            message(rdram, ctx, kEraseMessage);
        } else {
            sound(rdram, ctx, kSoundRefuse);
        }
    } else {
        const int32_t step = vertical();
        if (step != 0) {
            sound(rdram, ctx, kSoundMove);
            set_cursor((cursor() + (step == 1 ? 1 : 2)) % 3);
            slot(rdram, ctx, hud::kElementE00, HudElement::kSlot18);
            slot(rdram, ctx, hud::kProgressD00, HudElement::kSlot14);
            slot(rdram, ctx, hud::kProgressAE0, HudElement::kSlot14);
            call(rdram, ctx, func_80041AD0, {static_cast<uint32_t>(cursor())});
        }
    }
}

// Page 3: A erases the slot, B keeps it; both return to the file select.
void Update::erase_confirm() {
    const uint16_t answer = static_cast<uint16_t>(pressed() & (kA | kB));
    if (answer == 0) {
        return;
    }
    if ((answer & kA) != 0) {
        slot(rdram, ctx, hud::kElementE00, HudElement::kSlot18);
        slot(rdram, ctx, hud::kProgressD00, HudElement::kSlot14);
        slot(rdram, ctx, hud::kProgressAE0, HudElement::kSlot14);
        call(rdram, ctx, func_80041F08, {static_cast<uint32_t>(cursor())});
    }
    consume(answer);
    sound(rdram, ctx, kSoundConfirm);
    lay_out(MenuPanel::kFileSelect);
    message(rdram, ctx, kFileSelectMessage);
}

// The pause item about the controlled actor: a message for its kind, or for the player one of
// the progress messages; then the pause closes.
void Update::actor_item() {
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) {
        sound(rdram, ctx, kSoundRefuse);
    } else {
        const uint32_t kind = read_u32(rdram, actor + 0x244);
        int32_t id = -1;
        for (uint32_t bit = 0; bit < 8; bit++) {
            if (kind == (1u << bit)) {
                id = 100 + static_cast<int32_t>(bit);
            }
        }
        if (id < 0 && actor == read_u32(rdram, menu_words::kPlayerObject)) {
            const uint32_t bits = read_u32(rdram, menu_words::kProgressBits);
            id = (bits & 0x10) ? 99 : (bits & 0x20) ? 98 : (bits & 0x40) ? 97 : (bits & 0x80) ? 96 : 95;
        }
        if (id >= 0) {
            message(rdram, ctx, static_cast<uint32_t>(id));
        } else {
            sound(rdram, ctx, kSoundRefuse);
        }
    }
    close_pause(0);
}

// Page 4: START closes the pause; A acts on the selected item; up and down move the cursor.
void Update::pause_menu() {
    if (pressed_any(kStart)) {
        close_pause(kStart);
    } else if (pressed_any(kA)) {
        sound(rdram, ctx, kSoundConfirm);
        consume(kA);
        const int32_t item = read_s32(rdram, entry(rdram, panel, cursor()) + HudSprite::kImage);
        if (item == kActorItem) {
            actor_item();
        } else if (item == kWorldItem) {
            write_s32(rdram, panel + MenuPanel::kPendingPage, MenuPanel::kWorldScreen);
            slot(rdram, ctx, panel, HudElement::kSlot18);
        } else if (item == kQuitItem) {
            lay_out(MenuPanel::kQuitConfirm);
        }
    } else {
        const int32_t step = vertical();
        if (step == 1 || step == -1) {
            set_cursor((cursor() + (step == 1 ? 1 : 2)) % 3);
            sound(rdram, ctx, kSoundMove);
        }
    }
}

// Whether a level group has any progress: a collectible, a flag, its time counter or its flag byte.
bool group_has_progress(const uint8_t* rdram, int32_t group) {
    const uint32_t record = progress::kBlock + LevelProgress::kSize * static_cast<uint32_t>(group);
    for (uint32_t offset = 0; offset < LevelProgress::kSize; offset += 4) {
        if (read_u32(rdram, record + offset) != 0) {
            return true;
        }
    }
    return read_u8(rdram, menu_words::kGroupFlagBytes + static_cast<uint32_t>(group)) != 0;
}

// Page 5: START closes the pause; the stick moves the cursor over the level page; A, B and
// the four low buttons cycle through the groups with progress.
void Update::world_screen() {
    if (pressed_any(kStart)) {
        close_pause(kStart);
        return;
    }
    const uint16_t cycle_bits = kA | kB | kLowFour;
    const uint16_t cycle = static_cast<uint16_t>(pressed() & cycle_bits);
    if (cycle == 0) {
        const int32_t n = read_s32(rdram, kLevelPageCount);
        const int32_t c = read_s32(rdram, kCursorEntry);
        const int32_t h = static_cast<int32_t>(call(rdram, ctx, func_8004E938, {controller}));
        const int32_t v = vertical();
        if (n <= 0) {
            return;  // an empty level page has nowhere to move (and no modulus)
        }
        int32_t next = c;
        if (h == 0 && v != 0) {
            const int32_t rows = (n + 3) / 4;
            const int32_t row = (c / 4 + (v == 1 ? 1 : rows - 1)) % rows;
            next = (c % 4 + 4 * row) % n;
        } else if (h != 0) {
            next = h == -1 ? (c + 1) % n : (c + n - 1) % n;
        }
        if (next != c) {
            write_f32(rdram, read_u32(rdram, kCursorStyle) + HudStyle::kF14, cursor_move_time(rdram));
            call(rdram, ctx, func_80076C64, {hud::kWorldCursor, static_cast<uint32_t>(next)});
        }
        return;
    }
    consume(cycle);
    const int32_t step = (cycle & (kA | 0x0004 | 0x0001)) != 0 ? 1 : kGroups - 1;
    const int32_t current = read_s32(rdram, progress::kCurrentGroup);
    int32_t group = cursor();
    // At most one round: a group with progress, the current group, or back to the cursor.
    for (int32_t i = 0; i < kGroups; i++) {
        group = ((group + step) % kGroups + kGroups) % kGroups;
        if (group == current || group_has_progress(rdram, group)) {
            break;
        }
    }
    write_s32(rdram, panel + MenuPanel::kPendingCursor, group);
    if (group != cursor()) {
        sound(rdram, ctx, kSoundMove);
        slot(rdram, ctx, panel, HudElement::kSlot18);
    } else {
        sound(rdram, ctx, kSoundRefuse);
    }
}

// Page 6: A saves (adding the game time to the current level's record) and returns to the
// title; any other button goes back to the pause menu.
void Update::quit_confirm() {
    if (pressed_any(kA)) {
        consume(kA);
        if (read_s32(rdram, progress::kLastLevelIndex) != -1) {
            ctx->f12.fl = game_time(rdram);
            call(rdram, ctx, func_80042474);
        }
        call(rdram, ctx, func_80043EF0);
        call(rdram, ctx, func_800638EC);
    } else if (pressed() != 0) {
        consume(pressed());
        sound(rdram, ctx, kSoundConfirm);
        lay_out(MenuPanel::kPause);
    }
}

// The press-start prompt pulses: its intensity byte moves by k = 2 x trunc(step x rate), up
// while even and down while odd, turning at 255 and 0.
void pulse_prompt(uint8_t* rdram, uint32_t panel, float time_step) {
    const int32_t image = read_s32(rdram, entry(rdram, panel, 1) + HudSprite::kImage);
    const uint32_t record = image_record(rdram, image);
    if (record == 0) {
        return;
    }
    const int32_t k = 2 * trunc_w(time_step * pulse_rate(rdram));
    const int32_t value = read_u8(rdram, record + HudImage::kPulseByte);
    int32_t next = (value & 1) != 0 ? value - k : value + k;
    next = next < 0 ? 0 : next > 255 ? 255 : next;
    write_u8(rdram, record + HudImage::kPulseByte, static_cast<uint8_t>(next));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::menu;

// The menu panel's per-frame update (its class slot +0x08): a0 panel, a1 ControllerState, a2
// the frame's time step (f32 bits).
GAME_FUNCTION(0x80062A94, func_80062A94) {
    const uint32_t panel = a0(ctx);
    const uint32_t controller = a1(ctx);
    const uint32_t step_bits = a2(ctx);
    Update update{rdram, ctx, panel, controller};
    const int32_t state = read_s32(rdram, panel + HudElement::kState);
    const int32_t current = read_s32(rdram, panel + MenuPanel::kPage);
    if (state == 0 || state == 3 || state == 4) {
        if (current == MenuPanel::kPause && update.pressed_any(kStart) &&
            (read_u32(rdram, menu_words::kInputMode) & kInputModeMenuAllowed) != 0 && read_u32(rdram, kSceneState) == 0) {
            update.open_pause();
        }
    } else if (state == 1 || state == 2) {
        switch (current) {
        case MenuPanel::kTitle: update.title(); break;
        case MenuPanel::kPressStart:
            update.press_start();
            pulse_prompt(rdram, panel, bits_f32(step_bits));
            break;
        case MenuPanel::kFileSelect: update.file_select(); break;
        case MenuPanel::kEraseConfirm: update.erase_confirm(); break;
        case MenuPanel::kPause: update.pause_menu(); break;
        case MenuPanel::kWorldScreen: update.world_screen(); break;
        case MenuPanel::kQuitConfirm: update.quit_confirm(); break;
        default: break;
        }
    }
    if (update.consumed != 0) {
        call(rdram, ctx, clear_buttons_pressed, {controller, update.consumed});
    }
    call(rdram, ctx, func_80076EB0, {panel, controller, step_bits});
}
