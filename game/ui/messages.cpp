// On-screen messages: requests by text id with the follow-up remaps, the asynchronous load of the
// text into a pool buffer, its activation in the message box, the message steps, prompts offered
// by nearby objects, and the box's init, set-state, close, busy and anchor slots.
#include <cstdio>

#include "message_private.h"

namespace quorix::game {
namespace message_detail {

void empty_slot(uint8_t* rdram, uint32_t slot) {
    for (uint32_t i = 0; i < MessageSlot::kWords; i++) {
        write_u32(rdram, slot + 4 * i, read_u32(rdram, hud::kMessageQueueState + 4 * i));
    }
}

void copy_slot(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < MessageSlot::kWords; i++) {
        write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
    }
}

void release_buffer(uint8_t* rdram, mivora_context* ctx, uint32_t buffer) {
    call(rdram, ctx, func_8007F55C, {game_tables::kMessagePool, buffer});
}

bool loading(const uint8_t* rdram, uint32_t box) {
    return read_s32(rdram, box + MessageBox::kLoading + MessageSlot::kId) != MessageSlot::kNone;
}

namespace {

// How many services of the cartridge request queue a wait for a loading text may take. The
// queue completes a transfer within two services of reaching its head and holds at most four,
// so a load still unfinished after this many will never finish.
constexpr int kLoadWaitServices = 256;

// Points a queued request whose completion word is `word` at its own slot's completion field, so
// that finishing it later writes nothing outside the queue.
void unhook_transfer(uint8_t* rdram, uint32_t word) {
    int32_t i = read_s32(rdram, DmaRequest::kHead);
    const int32_t tail = read_s32(rdram, DmaRequest::kTail);
    for (; i != tail; i = (i + 1) % static_cast<int32_t>(DmaRequest::kSlotCount)) {
        const uint32_t slot = DmaRequest::kSlots + DmaRequest::kSlotSize * static_cast<uint32_t>(i);
        if (read_u32(rdram, slot + DmaRequest::kDone) == word) {
            write_u32(rdram, slot + DmaRequest::kDone, slot + DmaRequest::kDone);
        }
    }
}

} // namespace

void wait_and_release_loading(uint8_t* rdram, mivora_context* ctx, uint32_t box) {
    const uint32_t slot = box + MessageBox::kLoading;
    for (int services = 0; read_u32(rdram, slot + MessageSlot::kBuffer) == 0; services++) {
        if (services == kLoadWaitServices) {
            // The game spun here for ever when the transfer never finished. Its buffer stays out
            // of the pool: the transfer may still write into it.
            std::fprintf(stderr, "[messages] Text %d did not finish loading after %d services of the cartridge queue: load abandoned\n",
                         read_s32(rdram, slot + MessageSlot::kId), kLoadWaitServices);
            unhook_transfer(rdram, slot + MessageSlot::kBuffer);
            empty_slot(rdram, slot);
            return;
        }
        call(rdram, ctx, func_80061C18);
    }
    release_buffer(rdram, ctx, read_u32(rdram, slot + MessageSlot::kBuffer));
    empty_slot(rdram, slot);
}

void call_box_slot(uint8_t* rdram, mivora_context* ctx, uint32_t box, uint32_t slot) {
    call_class_slot(rdram, ctx, box, slot);
}

} // namespace message_detail

namespace {

using namespace message_detail;

// Read-only constant of the game's data: the revealed count a new message starts with.
float activation_reveal(const uint8_t* rdram) { return read_f32(rdram, 0x8001D164); }

// The camera behaviour that turns the view to the speaker: its player and speaker words.
constexpr uint32_t kSpeakerCamera = CameraRecord::kAddress + CameraBehaviour::kRow70;
constexpr uint32_t kSpeakerCameraPlayer = kSpeakerCamera + 0x08, kSpeakerCameraSpeaker = kSpeakerCamera + 0x0C;
constexpr uint32_t kSpeakerCameraPriority = 7;

void end_speaker_camera(uint8_t* rdram, mivora_context* ctx) {
    call_with_stack(rdram, ctx, func_8003C584, {CameraRecord::kAddress, 1, kSpeakerCameraPriority, 0, 0, 0});
}

// Binary search of the text index; returns the entry or 0.
uint32_t find_text(const uint8_t* rdram, int32_t id) {
    const uint32_t table = read_u32(rdram, game_tables::kMessageTable);
    int32_t low = 0, high = read_s32(rdram, game_tables::kMessageCount) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t entry = table + MessageTableEntry::kSize * static_cast<uint32_t>(middle);
        const int32_t entry_id = read_u16(rdram, entry + MessageTableEntry::kValue);
        if (entry_id == id) return entry;
        if (entry_id < id) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return 0;
}

int32_t remapped(const uint8_t* rdram, int32_t id) {
    const int32_t count = read_s32(rdram, message_remaps::kCount);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t pair = message_remaps::kTable + message_remaps::kPairSize * static_cast<uint32_t>(i);
        if (id == read_s32(rdram, pair)) id = read_s32(rdram, pair + 4);
    }
    return id;
}

void drop_current(uint8_t* rdram, mivora_context* ctx, uint32_t box) {
    release_buffer(rdram, ctx, read_u32(rdram, box + MessageBox::kCurrent + MessageSlot::kBuffer));
    empty_slot(rdram, box + MessageBox::kCurrent);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::message_detail;

// Requests a message (a0 box, a1 text id, a2 speaker, a3 text argument, sp+0x10 shown-flag
// address). The id goes through the remaps; -1 closes the box. A new id abandons a load in flight
// (after its transfer) and starts loading the text into a pool buffer; an id the box shows or
// loads already changes nothing; an unknown id or an empty pool drops the request.
GAME_FUNCTION(0x8007A2BC, func_8007A2BC) {
    const uint32_t box = a0(ctx);
    int32_t id = static_cast<int32_t>(a1(ctx));
    const uint32_t speaker = a2(ctx);
    const uint32_t argument = a3(ctx);
    const uint32_t shown = stack_arg(rdram, ctx, 0x10);
    if (read_s32(rdram, message_words::kGameMode) == MenuPanel::kPressStart) return;

    id = remapped(rdram, id);
    if (id == MessageSlot::kNone) {
        if (read_s32(rdram, box + MessageBox::kStep) == MessageBox::kStepTimed) {
            call_box_slot(rdram, ctx, box, HudElement::kSlotClose);
        } else if (loading(rdram, box)) {
            wait_and_release_loading(rdram, ctx, box);
            call_box_slot(rdram, ctx, box, HudElement::kSlotClose);
        }
        return;
    }
    if (id == read_s32(rdram, box + MessageBox::kCurrent + MessageSlot::kId) ||
        id == read_s32(rdram, box + MessageBox::kLoading + MessageSlot::kId)) {
        return;
    }
    if (loading(rdram, box)) wait_and_release_loading(rdram, ctx, box);

    const uint32_t entry = find_text(rdram, id);
    const uint32_t buffer = call(rdram, ctx, func_8007F524, {game_tables::kMessagePool});
    if (entry == 0 || buffer == 0) {
        release_buffer(rdram, ctx, buffer);
        return;
    }
    const uint32_t slot = box + MessageBox::kLoading;
    write_s32(rdram, slot + MessageSlot::kId, id);
    write_u32(rdram, slot + MessageSlot::kBuffer, 0);
    write_u32(rdram, slot + MessageSlot::kSpeaker, speaker);
    write_u32(rdram, slot + MessageSlot::kArgument, argument);
    write_u32(rdram, slot + MessageSlot::kShownFlag, shown);
    const int32_t tail = read_s32(rdram, DmaRequest::kTail);
    call(rdram, ctx, func_80061B90,
         {read_u32(rdram, entry + MessageTableEntry::kAddress), buffer, read_u16(rdram, entry + MessageTableEntry::kByteSize),
          slot + MessageSlot::kBuffer});
    if (read_s32(rdram, DmaRequest::kTail) == tail) {
        // The queue refused the transfer: nothing will ever fill the buffer word, so the load is
        // dropped now instead of waited for.
        std::fprintf(stderr, "[messages] Text %d not loaded: the cartridge request queue is full\n", id);
        release_buffer(rdram, ctx, buffer);
        empty_slot(rdram, slot);
    }
}

// Clears the follow-up remaps (when save data is loaded).
GAME_FUNCTION(0x8007A158, func_8007A158) {
    for (uint32_t i = 0; i < message_remaps::kCapacity; i++) {
        const uint32_t pair = message_remaps::kTable + message_remaps::kPairSize * i;
        write_s32(rdram, pair, MessageSlot::kNone);
        write_s32(rdram, pair + 4, MessageSlot::kNone);
    }
    write_s32(rdram, message_remaps::kCount, 0);
}

// Init slot of the box: its layout record, and all three slots empty.
GAME_FUNCTION(0x8007A18C, func_8007A18C) {
    const uint32_t box = a0(ctx);
    const uint32_t index = a1(ctx);
    call(rdram, ctx, func_80076E58, {box, index});
    empty_slot(rdram, box + MessageBox::kCurrent);
    empty_slot(rdram, box + MessageBox::kLoading);
    empty_slot(rdram, box + MessageBox::kPrompt);
}

// Cancels the loading message: waits for its transfer and returns its buffer. Nothing loading,
// nothing to wait for (the game waited for ever on the empty slot).
GAME_FUNCTION(0x8007A23C, func_8007A23C) {
    const uint32_t box = a0(ctx);
    if (loading(rdram, box)) wait_and_release_loading(rdram, ctx, box);
}

// Activates the loaded message (its buffer word is set): discards an invalid text, and a timed
// one while the player reads; otherwise replaces the current message, sizes and centres the box
// on the text's centre, turns the camera to the speaker of a message to dismiss, plays the
// opening sound and enters step 2 (to dismiss) or 3 (timed).
GAME_FUNCTION(0x8007A660, func_8007A660) {
    const uint32_t box = a0(ctx);
    const uint32_t text = read_u32(rdram, box + MessageBox::kLoading + MessageSlot::kBuffer);
    const uint16_t flags = read_u16(rdram, text + MessageText::kFlags);
    if (!(flags & MessageText::kValid) ||
        (read_s32(rdram, box + MessageBox::kStep) == MessageBox::kStepWaiting && !(flags & MessageText::kToDismiss))) {
        release_buffer(rdram, ctx, text);
        empty_slot(rdram, box + MessageBox::kLoading);
        return;
    }
    drop_current(rdram, ctx, box);
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepNone)});
    end_speaker_camera(rdram, ctx);
    copy_slot(rdram, box + MessageBox::kCurrent, box + MessageBox::kLoading);
    empty_slot(rdram, box + MessageBox::kLoading);

    write_u32(rdram, box + MessageBox::kPageStart, text + MessageText::kBody);
    write_s32(rdram, box + MessageBox::kSelected, -1);
    write_s32(rdram, box + MessageBox::kWord94, 0);
    write_s32(rdram, box + MessageBox::kWord98, -1);
    write_s32(rdram, box + MessageBox::kNextMessage, -1);
    write_s32(rdram, box + MessageBox::kDismissMessage, -1);
    write_s32(rdram, box + MessageBox::kDismissReceiver, -1);
    write_u32(rdram, box + MessageBox::kNextPage, 0);
    write_s32(rdram, box + MessageBox::kPageCut, 0);
    write_s32(rdram, box + MessageBox::kPageInString, 0);
    write_f32(rdram, box + MessageBox::kRevealed, activation_reveal(rdram));
    write_s32(rdram, box + MessageBox::kRevealing, read_s16(rdram, text + MessageText::kRevealSpeed) > 0 ? 1 : 0);

    // The box (padding around the text, 16-pixel lines) centred on the text's centre.
    const int32_t width = read_s16(rdram, text + MessageText::kWidth) + MessageBox::kBoxPadding;
    const int32_t height = MessageBox::kLinePixels * read_s16(rdram, text + MessageText::kLines) + MessageBox::kBoxPadding;
    const uint32_t layout = read_u32(rdram, box + HudElement::kLayout);
    write_s32(rdram, layout + HudLayout::kX, read_s16(rdram, text + MessageText::kCentreX) - hud_screen::kLeft - width / 2);
    write_s32(rdram, layout + HudLayout::kY, read_s16(rdram, text + MessageText::kCentreY) - hud_screen::kTop - height / 2);
    call(rdram, ctx, func_80077774, {box, static_cast<uint32_t>(width), static_cast<uint32_t>(height)});

    int32_t sound = read_s16(rdram, text + MessageText::kSound);
    int32_t next;
    if (flags & MessageText::kToDismiss) {
        const uint32_t speaker = read_u32(rdram, box + MessageBox::kCurrent + MessageSlot::kSpeaker);
        if (speaker != 0) {
            write_u32(rdram, kSpeakerCameraPlayer, read_u32(rdram, menu_words::kPlayerObject));
            write_u32(rdram, kSpeakerCameraSpeaker, speaker);
            call_with_stack(rdram, ctx, func_8003C434, {CameraRecord::kAddress, kSpeakerCameraPriority, kSpeakerCamera, 0, 0});
        }
        if (sound == -1) sound = message_sounds::kOpenToDismiss;
        next = MessageBox::kStepWaiting;
    } else {
        if (sound == -1) sound = message_sounds::kOpenTimed;
        next = MessageBox::kStepTimed;
    }
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(sound), 0, 128, 128});
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(next)});
}

// Sets the message step: step 2 holds the reading lock (and resets the menu stick repeat for a
// text with choices); step 0 returns the current text; steps 2 and 3 mark the message shown,
// remember its follow-up and open the box (or close it when the choices were acted on).
GAME_FUNCTION(0x8007AB98, func_8007AB98) {
    const uint32_t box = a0(ctx);
    const int32_t step = static_cast<int32_t>(a1(ctx));
    const int32_t before = read_s32(rdram, box + MessageBox::kStep);
    if (step == before) return;
    write_s32(rdram, box + MessageBox::kStep, step);
    write_f32(rdram, box + MessageBox::kStepTime, game_time(rdram));

    const uint32_t current = box + MessageBox::kCurrent;
    const uint32_t text = read_u32(rdram, current + MessageSlot::kBuffer);
    if (step == MessageBox::kStepWaiting) {
        call(rdram, ctx, func_8004E548, {MessageBox::kReadingLock});
        if (text != 0 && read_s16(rdram, text + MessageText::kChoiceCount) != 0) call(rdram, ctx, func_8004E92C);
    } else if (before == MessageBox::kStepWaiting) {
        call(rdram, ctx, func_8004E574, {MessageBox::kReadingLock});
    }

    if (step == MessageBox::kStepNone) {
        drop_current(rdram, ctx, box);
    } else if (step == MessageBox::kStepWaiting || step == MessageBox::kStepTimed) {
        const uint32_t shown = read_u32(rdram, current + MessageSlot::kShownFlag);
        if (shown != 0) write_s32(rdram, shown, 1);
        const int32_t id = read_s32(rdram, current + MessageSlot::kId);
        const int32_t count = read_s32(rdram, message_remaps::kCount);
        if (text != 0) {
            const int32_t follow_up = read_s16(rdram, text + MessageText::kFollowUp);
            if (id != follow_up && count < static_cast<int32_t>(message_remaps::kCapacity)) {
                const uint32_t pair = message_remaps::kTable + message_remaps::kPairSize * static_cast<uint32_t>(count);
                write_s32(rdram, pair, id);
                write_s32(rdram, pair + 4, follow_up);
                write_s32(rdram, message_remaps::kCount, count + 1);
            }
        }
        if (before == MessageBox::kStepActing) {
            call_box_slot(rdram, ctx, box, HudElement::kSlotClose);
        } else {
            call_class_slot(rdram, ctx, box, HudElement::kSlotShowFor, {f32_bits(0.0f)});
        }
    }
}

// Offers a prompt (called every frame by an object while the player is near it): B opens it.
GAME_FUNCTION(0x8007A568, func_8007A568) {
    const uint32_t box = a0(ctx);
    const uint32_t id = a1(ctx), speaker = a2(ctx), argument = a3(ctx);
    const uint32_t shown = stack_arg(rdram, ctx, 0x10);
    const uint32_t slot = box + MessageBox::kPrompt;
    write_u32(rdram, slot + MessageSlot::kId, id);
    write_u32(rdram, slot + MessageSlot::kBuffer, read_u32(rdram, hud::kMessageQueueState + MessageSlot::kBuffer));
    write_u32(rdram, slot + MessageSlot::kSpeaker, speaker);
    write_u32(rdram, slot + MessageSlot::kArgument, argument);
    write_u32(rdram, slot + MessageSlot::kShownFlag, shown);
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepPrompt)});
}

// Opens an offered prompt when B is newly pressed; otherwise withdraws the offer, so that it
// lasts only while the offering object renews it.
GAME_FUNCTION(0x8007B7A0, func_8007B7A0) {
    const uint32_t box = a0(ctx);
    const uint32_t controller = a1(ctx);
    if (read_s32(rdram, box + MessageBox::kStep) != MessageBox::kStepPrompt) return;
    constexpr uint32_t kButtonB = 0x4000;
    if (read_u16(rdram, controller + ControllerState::kPressed) & kButtonB) {
        call(rdram, ctx, clear_buttons_pressed, {controller, kButtonB});
        const uint32_t slot = box + MessageBox::kPrompt;
        call_with_stack(rdram, ctx, func_8007A2BC,
                        {box, read_u32(rdram, slot + MessageSlot::kId), read_u32(rdram, slot + MessageSlot::kSpeaker),
                         read_u32(rdram, slot + MessageSlot::kArgument), read_u32(rdram, slot + MessageSlot::kShownFlag)});
        empty_slot(rdram, slot);
    } else {
        call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepNone)});
    }
}

// Drops the current message at once and ends the speaker camera.
GAME_FUNCTION(0x8007A5CC, func_8007A5CC) {
    const uint32_t box = a0(ctx);
    drop_current(rdram, ctx, box);
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepNone)});
    end_speaker_camera(rdram, ctx);
}

// Set-state slot of the box: hiding drops the message and any load; closing abandons a load.
GAME_FUNCTION(0x8007AA58, func_8007AA58) {
    const uint32_t box = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state != read_s32(rdram, box + HudElement::kState)) {
        if (state == HudElement::kHidden) {
            call(rdram, ctx, func_8007A5CC, {box});
            if (loading(rdram, box)) wait_and_release_loading(rdram, ctx, box);
        } else if (state == HudElement::kClosing) {
            if (loading(rdram, box)) wait_and_release_loading(rdram, ctx, box);
        }
    }
    call(rdram, ctx, func_800775A0, {box, static_cast<uint32_t>(state)});
}

// Close slot of the box: abandons a load, then the framework's close.
GAME_FUNCTION(0x8007A9C0, func_8007A9C0) {
    const uint32_t box = a0(ctx);
    if (loading(rdram, box)) wait_and_release_loading(rdram, ctx, box);
    const uint32_t result = call(rdram, ctx, func_80077498, {box});
    set_v0(ctx, result);
}

// 1 while the player reads a message or a message is loading.
GAME_FUNCTION(0x8007A92C, func_8007A92C) {
    const uint32_t box = a0(ctx);
    const bool busy = read_s32(rdram, box + MessageBox::kStep) == MessageBox::kStepWaiting || loading(rdram, box);
    set_v0(ctx, busy ? 1 : 0);
}

// Accepts-anchor slot: a child may hang on the box while both are in phase, the box shows a timed
// text and the screen is not fading.
GAME_FUNCTION(0x8007A958, func_8007A958) {
    const uint32_t box = a0(ctx);
    const uint32_t child = a1(ctx);
    uint32_t result = 0;
    if (call(rdram, ctx, func_80077714, {box, child}) == 1) {
        const uint32_t text = read_u32(rdram, box + MessageBox::kCurrent + MessageSlot::kBuffer);
        if (text != 0 && !(read_u16(rdram, text + MessageText::kFlags) & MessageText::kToDismiss) &&
            read_s32(rdram, message_words::kFadeElement + HudElement::kState) == HudElement::kHidden) {
            result = 1;
        }
    }
    set_v0(ctx, result);
}
