// The text layer: the settings callers fill before a print, the layout of text into glyph
// records (number escapes, word wrap by stretching spaces, the glyph limit, the typewriter
// reveal counter) and the helpers for glyph widths and numbers. The text renderer of the
// graphics code turns the laid-out records into display-list commands.
//
// A print is bracketed: push_second_heap_state; func_80046268 (set-up, takes the glyph buffer
// from the second heap); colour, position and box calls; func_800463B4 (print, any number of
// times); func_800462E4 (finish); pop_second_heap_state.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// FontDescriptor (game data): addresses of the glyph count word, the s32 index per byte code
// (negative = no glyph) and the glyph table.
namespace FontDescriptor {
inline constexpr uint32_t kAddress = 0x800A5C30;
inline constexpr uint32_t kCountWord = 0x0, kIndexTable = 0x4, kGlyphTable = 0x8;
} // namespace FontDescriptor

// GlyphRecord (16 bytes, the text renderer's format; the renderer calls it GlyphEntry): advance in
// text units (0 or less ends a block), image width, S and T offsets into the image (texels),
// image address (0 draws nothing), height (0 = the block's line height), colour index (for YUV
// glyphs not stored interleaved, the strip selector of the load).
namespace GlyphRecord {
inline constexpr uint32_t kWidth = 0x0, kImageWidth = 0x2, kOffsetS = 0x4, kOffsetT = 0x6, kImage = 0x8,
                          kHeight = 0xC, kMarker = 0xE, kColourIndex = 0xE, kSize = 0x10;
inline constexpr int16_t kEndWidth = -1;      // width of the end record
inline constexpr int16_t kMissingWidth = 6;   // advance of a byte without a glyph
} // namespace GlyphRecord

// TextBlock: the text renderer's record (the renderer calls it TextState). Box width and height are
// the wrap width and height limit in text units (in box mode, without a glyph buffer, the size
// of the filled box); the glyph and line gaps are extra pixels added after each glyph along a
// line and at each line break down the block.
namespace TextBlock {
inline constexpr uint32_t kAddress = 0x800A5C3C;
inline constexpr uint32_t kX = 0x00, kY = 0x02, kBoxWidth = 0x04, kBoxHeight = 0x06, kScaleX = 0x08, kScaleY = 0x0C,
                          kGlyphGap = 0x10, kLineGap = 0x12, kFlags = 0x14, kDepth = 0x16, kColour = 0x18,
                          kPaletteSlot = 0x1C, kPaletteCount = 0x1E, kPalette = 0x20, kCount = 0x28,
                          kFreeSlots = 0x2A, kLineUnits = 0x2C, kImageHeight = 0x2E, kFormat = 0x30, kTexelSize = 0x31,
                          kBuffer = 0x34, kCommandStart = 0x38, kCommandEnd = 0x3C, kOffsetS = 0x40, kOffsetT = 0x42;
// Flags (+0x14).
inline constexpr uint16_t kTranslucent = 0x001, kAlphaCompare = 0x002, kHidden = 0x004, kWithDepth = 0x008,
                          kScaled = 0x010, kCopyMode = 0x020, kAverageFilter = 0x080, kOffsetCoordinates = 0x100,
                          kInterleaved = 0x200, kKeepState = 0x400;
// Image format codes (+0x30) the renderer treats apart.
inline constexpr uint8_t kFormatYuv = 1, kFormatIndexed = 2;
inline constexpr uint32_t kCapacity = 960;    // glyph records in the buffer
inline constexpr uint32_t kBufferBytes = kCapacity * GlyphRecord::kSize;
inline constexpr int32_t kLineHeight = 16;
} // namespace TextBlock

// TextSettings: values used by the next print.
namespace TextSettings {
inline constexpr uint32_t kAddress = 0x800C0440;
inline constexpr uint32_t kX = 0x00, kY = 0x04, kBoxWidth = 0x08, kLines = 0x0C, kScaleX = 0x10, kScaleY = 0x14,
                          kRed = 0x18, kGreen = 0x19, kBlue = 0x1A, kAlpha = 0x1B;
inline constexpr int32_t kInitialX = 20, kInitialY = 20, kInitialBoxWidth = 20, kInitialLines = 1;
inline constexpr uint8_t kInitialColour = 255;
} // namespace TextSettings

namespace TextState = TextBlock;
namespace GlyphEntry = GlyphRecord;

// The text renderer's words kept across blocks: the flags last put into effect, the glyph image
// and colour index last set, the colour table of colour indices (index i at +4 i) and the
// scissor (right and bottom exclusive).
namespace text_render {
inline constexpr uint32_t kAppliedFlags = 0x800ADAF8, kLoadedImage = 0x800ADAF0, kColourIndex = 0x800ADAF4,
                          kColourTable = 0x800A5C7C;
inline constexpr uint32_t kScissorRight = 0x800E5080, kScissorBottom = 0x800E5084, kScissorLeft = 0x800E5088,
                          kScissorTop = 0x800E508C;
inline constexpr int32_t kScreenWidth = 320, kScreenHeight = 240;
} // namespace text_render

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80046268);   // a0 write-cursor word: set-up
DECLARE_GAME_FUNCTION(func_8004632C);   // a0 x, a1 y -> v0 settings
DECLARE_GAME_FUNCTION(func_80046318);   // a0 box width, a1 lines -> v0 settings
DECLARE_GAME_FUNCTION(func_80046340);   // f12, f14 scale -> v0 settings
DECLARE_GAME_FUNCTION(func_80046354);   // a0-a3 red green blue alpha -> v0 settings
DECLARE_GAME_FUNCTION(func_800463B4);   // a0 DisplayListHead, a1 text, a2 end out, a3 counter, sp+0x10 numbers -> v0 lines
DECLARE_GAME_FUNCTION(func_8004667C);   // layout (see text_layout.cpp) -> v0 lines
DECLARE_GAME_FUNCTION(func_800462E4);   // a0 write-cursor word: finish
DECLARE_GAME_FUNCTION(func_800464AC);   // a0 byte code -> v0 advance width
DECLARE_GAME_FUNCTION(func_80046500);   // a0 text -> v0 width
DECLARE_GAME_FUNCTION(func_80046578);   // a0 buffer, a1 value 0-999: decimal digits
DECLARE_GAME_FUNCTION(func_80046370);   // a0 flag: sets or clears text block flags 0x1 and 0x2
DECLARE_GAME_FUNCTION(func_80046200);   // glyph markers of codes 21-31

// The text renderer of the graphics code.
DECLARE_GAME_FUNCTION(func_80089D5C);   // a0 write-cursor word: begin (state commands)
DECLARE_GAME_FUNCTION(func_80089F18);   // a0 TextBlock: render the laid-out records
DECLARE_GAME_FUNCTION(func_8008AAEC);   // a0 write-cursor word: end (closing commands, end of list)
DECLARE_GAME_FUNCTION(func_80088988);   // a0 block, a1 x, a2 y
DECLARE_GAME_FUNCTION(func_8008ABA0);   // a0 block, a1 bits to clear
DECLARE_GAME_FUNCTION(func_8008ABB4);   // a0 block, a1 bits to set
DECLARE_GAME_FUNCTION(func_8008ABE4);   // a0 block, a1-a3 red green blue, sp+0x10 alpha
DECLARE_GAME_FUNCTION(func_8008ABFC);   // a0 block, a1 scale x bits, a2 scale y bits
DECLARE_GAME_FUNCTION(func_80088980);   // a0 block, a1 primitive depth
DECLARE_GAME_FUNCTION(func_8008ABD4);   // a0 block: hide
DECLARE_GAME_FUNCTION(func_8008ABC4);   // a0 block: show
DECLARE_GAME_FUNCTION(set_text_scissor);  // a0 left, a1 right, a2 top, a3 bottom
// One glyph: a0 the write-cursor word of a DisplayListHead (the head's end bounds the writes),
// a1 block, a2 GlyphEntry, a3 left; sp+0x10 top, right, bottom, S start, T start, S step, T step.
DECLARE_GAME_FUNCTION(func_800889B8);
