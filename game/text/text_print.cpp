// The text layer's set-up, settings, print and finish: a print lays text out into the glyph
// buffer and has the text renderer append its commands inline to the frame's display list.
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/text.h"

namespace quorix::game {
namespace {

// Initial scale of a print (game data).
float initial_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001B420); }

// Offsets of the DisplayListHead words from the head address a print is given.
constexpr uint32_t kHeadWriteCursor = DisplayListHead::kWriteCursor - DisplayListHead::kAreaSize;
constexpr uint32_t kHeadMatrixCursor = DisplayListHead::kMatrixCursor - DisplayListHead::kAreaSize;
constexpr uint32_t kCommandBytes = 8;

void reset_settings(uint8_t* rdram) {
    using namespace TextSettings;
    write_s32(rdram, kAddress + kX, kInitialX);
    write_s32(rdram, kAddress + kY, kInitialY);
    write_s32(rdram, kAddress + kBoxWidth, kInitialBoxWidth);
    write_s32(rdram, kAddress + kLines, kInitialLines);
    write_f32(rdram, kAddress + kScaleX, initial_scale(rdram));
    write_f32(rdram, kAddress + kScaleY, initial_scale(rdram));
    for (uint32_t c = kRed; c <= kAlpha; c++) {
        write_u8(rdram, kAddress + c, kInitialColour);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Set-up of a print bracket (a0 = the display list's write-cursor word): the renderer's state
// commands, a glyph buffer from the second heap, and the settings back to their initial values.
GAME_FUNCTION(0x80046268, func_80046268) {
    const uint32_t cursor_word = a0(ctx);
    call(rdram, ctx, func_80089D5C, {cursor_word});
    const uint32_t buffer = call(rdram, ctx, alloc_second_heap, {TextBlock::kBufferBytes});
    write_u32(rdram, TextBlock::kAddress + TextBlock::kBuffer, buffer);
    write_u16(rdram, TextBlock::kAddress + TextBlock::kCount, 0);
    reset_settings(rdram);
}

// Position of the next print.
GAME_FUNCTION(0x8004632C, func_8004632C) {
    const uint32_t x = a0(ctx), y = a1(ctx);
    write_u32(rdram, TextSettings::kAddress + TextSettings::kX, x);
    write_u32(rdram, TextSettings::kAddress + TextSettings::kY, y);
    set_v0(ctx, TextSettings::kAddress);
}

// Box of the next print: width in pixels and number of lines.
GAME_FUNCTION(0x80046318, func_80046318) {
    const uint32_t width = a0(ctx), lines = a1(ctx);
    write_u32(rdram, TextSettings::kAddress + TextSettings::kBoxWidth, width);
    write_u32(rdram, TextSettings::kAddress + TextSettings::kLines, lines);
    set_v0(ctx, TextSettings::kAddress);
}

// Scale of the next print (no caller).
GAME_FUNCTION(0x80046340, func_80046340) {
    const float x = f12(ctx), y = f14(ctx);
    write_f32(rdram, TextSettings::kAddress + TextSettings::kScaleX, x);
    write_f32(rdram, TextSettings::kAddress + TextSettings::kScaleY, y);
    set_v0(ctx, TextSettings::kAddress);
}

// Colour of the next print.
GAME_FUNCTION(0x80046354, func_80046354) {
    const uint32_t colour[4] = {a0(ctx), a1(ctx), a2(ctx), a3(ctx)};
    for (uint32_t i = 0; i < 4; i++) {
        write_u8(rdram, TextSettings::kAddress + TextSettings::kRed + i, static_cast<uint8_t>(colour[i]));
    }
    set_v0(ctx, TextSettings::kAddress);
}

// Prints a text with the current settings (a0 DisplayListHead, a1 text, a2 end-position out or
// 0, a3 reveal counter or 0, sp+0x10 numbers for the escapes or 0). The renderer's commands go
// inline at the write cursor; the cursor is left on the renderer's closing end-of-list command
// so that what follows overwrites it. Returns the number of lines used.
GAME_FUNCTION(0x800463B4, func_800463B4) {
    const uint32_t head = a0(ctx);
    const uint32_t text = a1(ctx);
    const uint32_t end_out = a2(ctx);
    const uint32_t counter = a3(ctx);
    const uint32_t numbers = stack_arg(rdram, ctx, 0x10);
    using namespace TextSettings;
    const uint32_t block = TextBlock::kAddress;

    const uint32_t start = read_u32(rdram, head + kHeadWriteCursor);
    StackFrame frame(rdram, ctx, 0x20);
    frame.stack_out(4, read_u32(rdram, kAddress + kLines));
    frame.stack_out(5, end_out);
    frame.stack_out(6, counter);
    frame.stack_out(7, numbers);
    const uint32_t lines =
        call(rdram, ctx, func_8004667C, {block, text, FontDescriptor::kAddress, read_u32(rdram, kAddress + kBoxWidth)});

    call(rdram, ctx, func_80088988, {block, read_u32(rdram, kAddress + kX), read_u32(rdram, kAddress + kY)});
    frame.stack_out(4, read_u8(rdram, kAddress + kAlpha));
    call(rdram, ctx, func_8008ABE4,
         {block, read_u8(rdram, kAddress + kRed), read_u8(rdram, kAddress + kGreen), read_u8(rdram, kAddress + kBlue)});
    call(rdram, ctx, func_8008ABFC, {block, read_u32(rdram, kAddress + kScaleX), read_u32(rdram, kAddress + kScaleY)});

    write_u32(rdram, block + TextBlock::kCommandStart, start);
    write_u32(rdram, block + TextBlock::kCommandEnd, start);
    const int32_t free_slots = static_cast<int32_t>(read_u32(rdram, head + kHeadMatrixCursor) - start) / static_cast<int32_t>(kCommandBytes);
    write_u16(rdram, block + TextBlock::kFreeSlots, static_cast<uint16_t>(free_slots));
    call(rdram, ctx, func_80089F18, {block});
    write_u32(rdram, head + kHeadWriteCursor, read_u32(rdram, block + TextBlock::kCommandEnd) - kCommandBytes);
    set_v0(ctx, lines);
}

// Finish of a print bracket: the renderer's closing commands, without their end-of-list
// command (the cursor moves back over it so the frame's list continues there).
GAME_FUNCTION(0x800462E4, func_800462E4) {
    const uint32_t cursor_word = a0(ctx);
    call(rdram, ctx, func_8008AAEC, {cursor_word});
    write_u32(rdram, cursor_word, read_u32(rdram, cursor_word) - kCommandBytes);
}

// Sets (a0 non-zero) or clears flags 0x1 and 0x2 of the text block (no caller).
GAME_FUNCTION(0x80046370, func_80046370) {
    const uint32_t flag = a0(ctx);
    constexpr uint32_t kBits = 0x1 | 0x2;
    call(rdram, ctx, flag != 0 ? func_8008ABB4 : func_8008ABA0, {TextBlock::kAddress, kBits});
}
