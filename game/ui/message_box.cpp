// The message box at work: its per-frame update (input after a delay, pages, the choice cursor,
// the letter-by-letter reveal, the player turning to the speaker, time-outs and dismissal with
// the messages the text asks for), its draw (box, pages of body records, blinking cursor and page
// arrow), and acting on a text's choices without showing it.
#include "message_private.h"

#include "quorix_game/console_float.h"

namespace quorix::game {
namespace {

using namespace message_detail;

// Read-only constants of the game's data.
float micros_per_second(const uint8_t* rdram) { return read_f32(rdram, 0x8001D168); }
double input_delay(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001D170); }
double dismiss_delay(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001D178); }
float display_time_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001D180); }
float page_reveal(const uint8_t* rdram) { return read_f32(rdram, 0x8001D184); }
float held_reveal_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001D188); }

constexpr uint16_t kButtonA = 0x8000;
// The player's heading (f32), turned toward the speaker while the player reads.
constexpr uint32_t kPlayerHeading = 0x2BC;

uint64_t os_time(const uint8_t* rdram) {
    const uint32_t at = FrameClock::kAddress + FrameClock::kOsTime;
    return static_cast<uint64_t>(read_u32(rdram, at)) << 32 | read_u32(rdram, at + 4);
}
uint64_t element_stamp(const uint8_t* rdram, uint32_t box) {
    return static_cast<uint64_t>(read_u32(rdram, box + HudElement::kStamp)) << 32 | read_u32(rdram, box + HudElement::kStamp + 4);
}

// Whole half-seconds since the step began are even: the cursor and the arrow show.
bool blink_on(const uint8_t* rdram, uint32_t box) {
    const int32_t halves = trunc_w(2.0f * (game_time(rdram) - read_f32(rdram, box + MessageBox::kStepTime)));
    return (halves & 1) == 0;
}

// Sends message number `message` to the object with `id` (-1 the controlled actor), when found.
void send_message(uint8_t* rdram, mivora_context* ctx, int32_t message, int32_t id, uint32_t box) {
    if (message == -1) return;
    const uint32_t receiver = id == -1 ? call(rdram, ctx, func_8006C7F4)
                                       : call(rdram, ctx, func_8008BE8C, {read_u32(rdram, world::kCurrentWorldWord),
                                                                           static_cast<uint32_t>(id)});
    if (receiver != 0) call_class_slot(rdram, ctx, receiver, ObjectClass::kMessage, {static_cast<uint32_t>(message), box});
}

// Skips a string record's bytes from p: past its NUL, to an even address.
uint32_t after_string(const uint8_t* rdram, uint32_t p) {
    while (read_u8(rdram, p) != 0) p++;
    return (p + 2) & ~1u;
}

// Past a data-word record whose code is at `record`.
uint32_t after_data_word(uint32_t record) { return ((record + 7) & ~3u) + 4; }

// Prints one character with the text output at (x, y), in a box `width` wide and one line high.
void print_character(uint8_t* rdram, mivora_context* ctx, uint8_t code, int32_t width, int32_t x, int32_t y) {
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t text = frame.at(0x18);
    write_u8(rdram, text, code);
    write_u8(rdram, text + 1, 0);
    call(rdram, ctx, func_80046318, {static_cast<uint32_t>(width), 1});
    call(rdram, ctx, func_8004632C, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    frame.stack_out(4, 0);
    call(rdram, ctx, func_800463B4, {DisplayListHead::kAreaSize, text, 0, 0});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::message_detail;

// Update slot of the message box (a0 box, a1 ControllerState, a2 dt bits): animation, activation
// of a loaded text, then the reading, paging, choosing, revealing, timing out and dismissal.
GAME_FUNCTION(0x8007B308, func_8007B308) {
    const uint32_t box = a0(ctx);
    const uint32_t controller = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    call(rdram, ctx, func_80076EB0, {box});
    if (read_u32(rdram, box + MessageBox::kLoading + MessageSlot::kBuffer) != 0) call(rdram, ctx, func_8007A660, {box});

    const uint32_t current = box + MessageBox::kCurrent;
    const uint32_t text = read_u32(rdram, current + MessageSlot::kBuffer);
    if (read_s32(rdram, box + HudElement::kState) == HudElement::kHidden || text == 0) return;

    float shown_time = 0.0f;
    if (read_s32(rdram, box + HudElement::kState) == HudElement::kShown) {
        const uint64_t micros = (os_time(rdram) - element_stamp(rdram, box)) * 64 / 3000;
        shown_time = static_cast<float>(micros) / micros_per_second(rdram);
    }
    const bool can_act = static_cast<double>(shown_time) >= input_delay(rdram);
    const bool can_dismiss = static_cast<double>(shown_time) >= dismiss_delay(rdram);
    bool dismiss = false;
    const int16_t reveal_speed = read_s16(rdram, text + MessageText::kRevealSpeed);

    if (read_s32(rdram, box + MessageBox::kStep) == MessageBox::kStepWaiting && can_act) {
        int32_t selected = read_s32(rdram, box + MessageBox::kSelected);
        if (selected >= 0) {
            const int32_t d = static_cast<int32_t>(call(rdram, ctx, func_8004EAA0, {controller}));
            if (d < 0 && selected > 0) selected--;
            if (d > 0 && selected < read_s16(rdram, text + MessageText::kChoiceCount) - 1) selected++;
            write_s32(rdram, box + MessageBox::kSelected, selected);
        }
        if (read_u16(rdram, controller + ControllerState::kPressed) & kButtonA) {
            call(rdram, ctx, clear_buttons_pressed, {controller, kButtonA});
            if (read_s32(rdram, box + MessageBox::kRevealing) == 0) {
                const uint32_t next_page = read_u32(rdram, box + MessageBox::kNextPage);
                if (next_page != 0) {
                    write_s32(rdram, box + MessageBox::kPageInString, read_s32(rdram, box + MessageBox::kPageCut));
                    write_u32(rdram, box + MessageBox::kPageStart, next_page);
                    write_f32(rdram, box + MessageBox::kRevealed, page_reveal(rdram));
                    write_s32(rdram, box + MessageBox::kRevealing, reveal_speed > 0 ? 1 : 0);
                    const uint64_t now = os_time(rdram);  // the delays start again
                    write_u32(rdram, box + HudElement::kStamp, static_cast<uint32_t>(now >> 32));
                    write_u32(rdram, box + HudElement::kStamp + 4, static_cast<uint32_t>(now));
                } else if (can_dismiss) {
                    const int32_t next = read_s32(rdram, box + MessageBox::kNextMessage);
                    if (next == -1) {
                        call(rdram, ctx, play_sound, {static_cast<uint32_t>(message_sounds::kDismissed), 0, 128, 128});
                        dismiss = true;
                    } else {
                        call_with_stack(rdram, ctx, func_8007A2BC,
                                        {box, static_cast<uint32_t>(next), read_u32(rdram, current + MessageSlot::kSpeaker),
                                         read_u32(rdram, current + MessageSlot::kArgument),
                                         read_u32(rdram, current + MessageSlot::kShownFlag)});
                    }
                }
            }
        }
    }

    const int32_t step = read_s32(rdram, box + MessageBox::kStep);
    if (step == MessageBox::kStepWaiting) {
        const uint32_t speaker = read_u32(rdram, current + MessageSlot::kSpeaker);
        const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
        if (speaker != 0 && player != 0 && read_u32(rdram, player + GameObject::kParent) == 0) {
            const uint32_t sp = speaker + GameObject::kWorldPosition, pp = player + GameObject::kWorldPosition;
            ctx->f12.fl = read_f32(rdram, sp + 4) - read_f32(rdram, pp + 4);
            ctx->f14.fl = read_f32(rdram, sp) - read_f32(rdram, pp);
            func_8009990C(rdram, ctx);
            write_f32(rdram, player + kPlayerHeading, f0(ctx));
        }
    }
    if (step == MessageBox::kStepTimed) {
        const int16_t display_time = read_s16(rdram, text + MessageText::kDisplayTime);
        if (display_time != 0 && static_cast<float>(display_time) * display_time_unit(rdram) <
                                     game_time(rdram) - read_f32(rdram, box + MessageBox::kStepTime)) {
            dismiss = true;
        }
    }

    if (read_s32(rdram, box + MessageBox::kRevealing) != 0) {
        float more = static_cast<float>(reveal_speed) * dt;
        if (can_act && (read_u16(rdram, controller + ControllerState::kHeld) & kButtonA)) more *= held_reveal_factor(rdram);
        write_f32(rdram, box + MessageBox::kRevealed, read_f32(rdram, box + MessageBox::kRevealed) + more);
    }

    if (dismiss) {
        call_box_slot(rdram, ctx, box, HudElement::kSlotClose);
        send_message(rdram, ctx, read_s32(rdram, box + MessageBox::kDismissMessage),
                     read_s32(rdram, box + MessageBox::kDismissReceiver), box);
        send_message(rdram, ctx, read_s16(rdram, text + MessageText::kDismissMessage),
                     read_s16(rdram, text + MessageText::kReceiver), box);
    }
}

// Draw slot of the message box (step 2 or more with a text): the box, then the page from +0x90:
// strings within the lines and the reveal budget, choice lines indented with the blinking cursor
// on the selected one, a page break once something is printed; records where the next page
// starts, what the selected choice does, and the page arrow when the page has no choices.
GAME_FUNCTION(0x8007AD18, func_8007AD18) {
    const uint32_t box = a0(ctx);
    const uint32_t current = box + MessageBox::kCurrent;
    const uint32_t text = read_u32(rdram, current + MessageSlot::kBuffer);
    if (read_s32(rdram, box + MessageBox::kStep) < MessageBox::kStepWaiting || text == 0) return;

    int32_t x = read_s32(rdram, box + HudElement::kX);
    int32_t y = read_s32(rdram, box + HudElement::kY);
    int32_t choice = -1;
    write_s32(rdram, box + MessageBox::kNextMessage, -1);
    write_s32(rdram, box + MessageBox::kDismissMessage, -1);
    write_s32(rdram, box + MessageBox::kDismissReceiver, -1);
    write_u32(rdram, box + MessageBox::kNextPage, 0);
    write_s32(rdram, box + MessageBox::kPageCut, 0);

    const uint32_t layout = read_u32(rdram, box + HudElement::kLayout);
    const int32_t arrow_width = static_cast<int32_t>(call(rdram, ctx, func_800464AC, {MessageBox::kArrowCode}));
    const int32_t arrow_x = x + read_s32(rdram, layout + HudLayout::kWidth) - 1 - arrow_width;
    const int32_t arrow_y = y + read_s32(rdram, layout + HudLayout::kHeight) - MessageBox::kLinePixels;

    call(rdram, ctx, func_8007529C, {box, text + MessageText::kBoxColour});
    x += MessageBox::kTextInset;
    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_80046268, {DisplayListHead::kWriteCursor});
    call(rdram, ctx, func_80046354,
         {read_u8(rdram, text + MessageText::kTextColour), read_u8(rdram, text + MessageText::kTextColour + 1),
          read_u8(rdram, text + MessageText::kTextColour + 2), read_u8(rdram, text + MessageText::kTextColour + 3)});
    y += MessageBox::kTextInset;
    int32_t width = read_s16(rdram, text + MessageText::kWidth);
    const int32_t lines = read_s16(rdram, text + MessageText::kLines);
    int32_t lines_left = lines;
    const int32_t left_x = x;

    // The text output's stop position and reveal budget live in this frame.
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t stop_word = frame.at(0x18), budget_word = frame.at(0x1C);
    const bool revealing_at_start = read_s32(rdram, box + MessageBox::kRevealing) != 0;
    write_s32(rdram, budget_word, revealing_at_start ? trunc_w(read_f32(rdram, box + MessageBox::kRevealed)) : -1);
    const uint32_t end = text + MessageText::kBody + static_cast<uint32_t>(read_s16(rdram, text + MessageText::kBodyLength));
    uint32_t p = read_u32(rdram, box + MessageBox::kPageStart);
    const uint32_t argument = read_u32(rdram, current + MessageSlot::kArgument);

    // Prints the string at p; false when the page ends with it.
    auto print_string = [&]() {
        call(rdram, ctx, func_80046318, {static_cast<uint32_t>(width), static_cast<uint32_t>(lines_left)});
        call(rdram, ctx, func_8004632C, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
        frame.stack_out(4, argument);
        const int32_t used = static_cast<int32_t>(call(rdram, ctx, func_800463B4, {DisplayListHead::kAreaSize, p, stop_word, budget_word}));
        const uint32_t stop = read_u32(rdram, stop_word);
        if (read_u8(rdram, stop) != 0) {
            write_s32(rdram, box + MessageBox::kPageCut, 1);
            p = stop;
            return false;
        }
        p = (stop + 2) & ~1u;
        lines_left -= used;
        if (lines_left == 0) return false;
        y += MessageBox::kLinePixels * used;
        return true;
    };

    bool page_open = true;
    if (read_s32(rdram, box + MessageBox::kPageInString) != 0) page_open = print_string();
    while (page_open && p < end) {
        const uint32_t record = p;
        const int16_t code = read_s16(rdram, p);
        p += 2;
        switch (code) {
        case MessageText::kString:
            page_open = print_string();
            break;
        case MessageText::kChoice: {
            const int16_t kind = read_s16(rdram, record + 2);
            const int16_t value = read_s16(rdram, record + 4);
            const int16_t object = read_s16(rdram, record + 6);
            p = record + MessageText::kChoiceRecordBytes;
            choice++;
            if (choice == 0) {
                if (read_s32(rdram, box + MessageBox::kSelected) == -1) write_s32(rdram, box + MessageBox::kSelected, 0);
                width -= MessageBox::kChoiceIndent;
                x += MessageBox::kChoiceIndent;
            }
            if (choice == read_s32(rdram, box + MessageBox::kSelected)) {
                if (read_s32(rdram, box + MessageBox::kRevealing) == 0 && blink_on(rdram, box)) {
                    print_character(rdram, ctx, MessageBox::kCursorCode, width, left_x, y);
                }
                if (kind == MessageText::kChoiceSendsMessage) {
                    write_s32(rdram, box + MessageBox::kDismissMessage, value);
                    write_s32(rdram, box + MessageBox::kDismissReceiver, object);
                } else if (kind == MessageText::kChoiceShowsMessage) {
                    write_s32(rdram, box + MessageBox::kNextMessage, value);
                }
            }
            break;
        }
        case MessageText::kPageBreak:
            if (lines_left != lines) page_open = false;
            break;
        case MessageText::kDataWord:
            p = after_data_word(record);
            break;
        default:
            break;
        }
    }

    if (read_s32(rdram, budget_word) > 0) write_s32(rdram, box + MessageBox::kRevealing, 0);
    if (p < end) write_u32(rdram, box + MessageBox::kNextPage, p);
    if (read_s32(rdram, box + MessageBox::kStep) == MessageBox::kStepWaiting && choice == -1) {
        const bool more_pages = read_u32(rdram, box + MessageBox::kNextPage) != 0;
        const bool blinking = read_s32(rdram, box + MessageBox::kRevealing) == 0 && blink_on(rdram, box);
        if (!more_pages || blinking) print_character(rdram, ctx, MessageBox::kArrowCode, arrow_width, arrow_x, arrow_y);
    }
    call(rdram, ctx, func_800462E4, {DisplayListHead::kWriteCursor});
    call(rdram, ctx, pop_second_heap_state);
}

// Acts on the choices of the rest of the text without showing it: the first choice that shows a
// message requests it; the first that sends a message sends it and ends the walk; without a
// message shown the box goes on waiting for the player.
GAME_FUNCTION(0x8007B198, func_8007B198) {
    const uint32_t box = a0(ctx);
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepActing)});
    const uint32_t current = box + MessageBox::kCurrent;
    const uint32_t text = read_u32(rdram, current + MessageSlot::kBuffer);
    const uint32_t end = text + MessageText::kBody + static_cast<uint32_t>(read_s16(rdram, text + MessageText::kBodyLength));
    uint32_t p = read_u32(rdram, box + MessageBox::kPageStart);
    if (read_s32(rdram, box + MessageBox::kPageInString) != 0) p = after_string(rdram, p);
    while (p < end) {
        const uint32_t record = p;
        const int16_t code = read_s16(rdram, p);
        p += 2;
        if (code == MessageText::kString) {
            p = after_string(rdram, p);
        } else if (code == MessageText::kChoice) {
            const int16_t kind = read_s16(rdram, record + 2);
            const int16_t value = read_s16(rdram, record + 4);
            const int16_t object = read_s16(rdram, record + 6);
            p = record + MessageText::kChoiceRecordBytes;
            if (kind == MessageText::kChoiceShowsMessage) {
                call_with_stack(rdram, ctx, func_8007A2BC,
                                {box, static_cast<uint32_t>(value), read_u32(rdram, current + MessageSlot::kSpeaker),
                                 read_u32(rdram, current + MessageSlot::kArgument),
                                 read_u32(rdram, current + MessageSlot::kShownFlag)});
                return;
            }
            if (kind == MessageText::kChoiceSendsMessage) {
                const uint32_t target = call(rdram, ctx, func_8008BE8C,
                                             {read_u32(rdram, world::kCurrentWorldWord), static_cast<uint32_t>(object)});
                if (target != 0) call_class_slot(rdram, ctx, target, ObjectClass::kMessage, {static_cast<uint32_t>(value), box});
                break;
            }
        } else if (code == MessageText::kDataWord) {
            p = after_data_word(record);
        }
    }
    call(rdram, ctx, func_8007AB98, {box, static_cast<uint32_t>(MessageBox::kStepWaiting)});
}
