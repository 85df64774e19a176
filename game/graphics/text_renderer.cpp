// The text renderer: turns a laid-out text block (a TextBlock and its glyph records) into display-list
// commands: the frame's text set-up and closing lists, the block's render-state changes, colour
// and palette, line wrapping and scaling, and one clipped texture rectangle per glyph. Every
// command goes through the bounded writer: a block writes only within the free command slots its
// caller gave it, and always keeps room for its closing end-of-list command.
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/text.h"

namespace quorix::game {
namespace {

namespace tr = text_render;
namespace Head = DisplayListHeadRecord;

// Read-only constants of the game's data.
float unit_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001D700); }
float step_numerator(const uint8_t* rdram) { return read_f32(rdram, 0x8001D704); }
float step_rounding(const uint8_t* rdram) { return read_f32(rdram, 0x8001D708); }
float first_line_rounding(const uint8_t* rdram) { return read_f32(rdram, 0x8001D70C); }
float rounding(const uint8_t* rdram) { return read_f32(rdram, 0x8001D710); }
float box_edge_inset(const uint8_t* rdram) { return read_f32(rdram, 0x8001D714); }
float plain_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001D718); }

// Commands (F3DEX2 family) the renderer writes more than once.
constexpr uint32_t kPipeSync = 0xE7000000, kTileSync = 0xE8000000, kLoadSync = 0xE6000000, kEndList = 0xDF000000;
constexpr uint32_t kCycleType = 0xE3000A01, kOneCycle = 0, kTwoCycle = 0x00100000, kCopyCycle = 0x00200000,
                   kFillCycle = 0x00300000;
constexpr uint32_t kTextureFilter = 0xE3001201, kBilinear = 0x2000, kAverage = 0x3000, kPoint = 0;
constexpr uint32_t kTextureConvert = 0xE3001402, kConvertFilter = 0x0C00;
constexpr uint32_t kTextureLut = 0xE3001001;
constexpr uint32_t kRenderMode = 0xE200001C, kOpaqueSurface = 0x0F0A7008, kTranslucentSurface = 0x00504240;
constexpr uint32_t kAlphaCompareMode = 0xE2001E01;
constexpr uint32_t kTextureOn = 0xD7000002, kTextureOff = 0xD7000000, kTextureScales = 0x80008000;
constexpr uint32_t kYuvConvert0 = 0xEC15FD5D, kYuvConvert1 = 0x3B78E42A;

int32_t scissor(const uint8_t* rdram, uint32_t word) { return read_s32(rdram, word); }

// A head record on the console stack whose cursor runs from `start` and may not pass `end`.
struct BlockHead {
    uint32_t head;
    void open(uint8_t* rdram, uint32_t start, uint32_t end) const {
        write_u32(rdram, head + Head::kStart, start);
        write_u32(rdram, head + Head::kBufferStart, start);
        write_u32(rdram, head + Head::kCursor, start);
        write_u32(rdram, head + Head::kEnd, end);
    }
    uint32_t cursor(const uint8_t* rdram) const { return read_u32(rdram, head + Head::kCursor); }
};

// The texture-memory load of one glyph image, clamped, unmasked, palette 0, at texture memory 0.
void load_glyph_image(uint8_t* rdram, uint32_t head, uint32_t block, uint32_t glyph) {
    using namespace TextBlock;
    const int32_t w = read_s16(rdram, glyph + GlyphRecord::kImageWidth);
    const int32_t h = read_s16(rdram, block + kImageHeight);
    const uint32_t image = read_u32(rdram, glyph + GlyphRecord::kImage);
    const uint32_t format = read_u8(rdram, block + kFormat);
    const uint32_t size = read_u8(rdram, block + kTexelSize);
    const bool interleaved = (read_u16(rdram, block + kFlags) & kInterleaved) != 0;
    const uint32_t fmt = format << 21;

    auto dxt_of = [&](int32_t words) -> uint32_t {
        if (interleaved) return 0;
        if (words < 1) return 0x800;
        return static_cast<uint32_t>((words + 0x7FF) / words) & 0xFFF;
    };
    auto load_block = [&](int32_t texels, int32_t words) {
        const int32_t last = texels - 1 < 0x7FF ? texels - 1 : 0x7FF;
        append_command(rdram, head, 0xF3000000, 0x07000000 | (static_cast<uint32_t>(last) & 0xFFF) << 12 | dxt_of(words));
    };
    const uint32_t tile_size = static_cast<uint32_t>((w - 1) & 0x3FF) << 14 | static_cast<uint32_t>((h - 1) & 0x3FF) << 2;

    if (format == kFormatYuv && size == 2 && !interleaved && read_s16(rdram, glyph + GlyphRecord::kColourIndex) != 0) {
        // YUV glyphs stored plainly: their intensity data goes in as 8-bit strips, two rows apart.
        const int32_t strip = read_s16(rdram, glyph + GlyphRecord::kColourIndex);
        append_command(rdram, head, 0xFD880000, image);
        append_command(rdram, head, 0xF5880100, 0x07080200);
        append_command(rdram, head, kLoadSync, 0);
        load_block(w * h, w / 8);
        append_command(rdram, head, kLoadSync, 0);
        uint32_t src = image + static_cast<uint32_t>(strip * ((w * h) / 2));
        for (int32_t k = 0; k <= h / 2; k++) {
            src += static_cast<uint32_t>((h / 2 - k - 2) * w);
            int32_t line = (h - 2 - 2 * k) * (w / 8);
            int32_t texels = k == 0 ? 2 * w : 3 * w;
            if (line < 0) {
                texels += 8 * line;
                src -= static_cast<uint32_t>(8 * line);
                line = 0;
            }
            append_command(rdram, head, 0xFD880000, src);
            append_command(rdram, head, 0xF5880000 | (static_cast<uint32_t>(line) & 0x1FF), 0x07080200);
            append_command(rdram, head, kLoadSync, 0);
            load_block(texels, w / 8);
            append_command(rdram, head, kLoadSync, 0);
        }
        append_command(rdram, head, 0xF5100000 | fmt | (static_cast<uint32_t>((w + 7) >> 3) & 0x1FF) << 9, 0x00080200);
        append_command(rdram, head, 0xF2000000, tile_size);
        return;
    }

    uint32_t load_word, tile_word, render_word;
    int32_t texels, words, line;
    switch (size) {
    case 0:
        load_word = 0xFD100000, tile_word = 0xF5100000, render_word = 0xF5000000;
        texels = (w * h + 3) >> 2, words = w / 16, line = ((w / 2) + 7) >> 3;
        break;
    case 1:
        load_word = 0xFD100000, tile_word = 0xF5100000, render_word = 0xF5080000;
        texels = (w * h + 1) >> 1, words = w / 8, line = (w + 7) >> 3;
        break;
    case 2:
        load_word = 0xFD100000, tile_word = 0xF5100000, render_word = 0xF5100000;
        texels = w * h, words = w / 4, line = format == kFormatYuv ? (w + 7) >> 3 : (2 * w + 7) >> 3;
        break;
    case 3:
        load_word = 0xFD180000, tile_word = 0xF5180000, render_word = 0xF5180000;
        texels = w * h, words = w / 2, line = (2 * w + 7) >> 3;
        break;
    default:
        return;  // no load for an unknown texel size; the caller still remembers the image
    }
    append_command(rdram, head, load_word | fmt, image);
    append_command(rdram, head, tile_word | fmt, 0x07080200);
    append_command(rdram, head, kLoadSync, 0);
    load_block(texels, words);
    append_command(rdram, head, kPipeSync, 0);
    append_command(rdram, head, render_word | fmt | (static_cast<uint32_t>(line) & 0x1FF) << 9, 0x00080200);
    append_command(rdram, head, 0xF2000000, tile_size);
}

// The block's render-state changes against the flags last put into effect.
void apply_flags(uint8_t* rdram, uint32_t head, uint16_t f) {
    using namespace TextBlock;
    uint16_t g = read_u16(rdram, tr::kAppliedFlags);
    if (g & kKeepState) g = static_cast<uint16_t>(~f);  // the block after a kept-state block emits everything
    if (f & kKeepState) g = f;
    if (f != g) {
        auto turned_on = [&](uint16_t bit) { return (f & bit) && !(g & bit); };
        auto turned_off = [&](uint16_t bit) { return !(f & bit) && (g & bit); };
        if (turned_on(kTranslucent)) append_command(rdram, head, kRenderMode, kTranslucentSurface);
        if (turned_off(kTranslucent)) append_command(rdram, head, kRenderMode, kOpaqueSurface);
        if (turned_on(kAlphaCompare)) {
            append_command(rdram, head, 0xF9000000, 0xFFFFFF01);
            append_command(rdram, head, kAlphaCompareMode, 1);
        }
        if (turned_off(kAlphaCompare)) append_command(rdram, head, kAlphaCompareMode, 0);
        if (turned_on(kAverageFilter)) append_command(rdram, head, kTextureFilter, kAverage);
        if (turned_off(kAverageFilter)) append_command(rdram, head, kTextureFilter, kBilinear);
    }
    write_u16(rdram, tr::kAppliedFlags, f);
}

// The filled box drawn by a block without glyphs, clipped to the scissor.
void draw_box(uint8_t* rdram, uint32_t head, uint32_t block, float sx, float sy) {
    using namespace TextBlock;
    int32_t x0 = read_s16(rdram, block + kX);
    int32_t y0 = read_s16(rdram, block + kY);
    const float inset = box_edge_inset(rdram);
    int32_t right = trunc_w(static_cast<float>(x0) + static_cast<float>(read_s16(rdram, block + kBoxWidth)) * sx - inset);
    int32_t bottom = trunc_w(static_cast<float>(y0) + static_cast<float>(read_s16(rdram, block + kBoxHeight)) * sy - inset);
    const int32_t sl = scissor(rdram, tr::kScissorLeft), sr = scissor(rdram, tr::kScissorRight);
    const int32_t st = scissor(rdram, tr::kScissorTop), sb = scissor(rdram, tr::kScissorBottom);
    if (!(x0 < sr && y0 < sb && right >= sl && bottom >= st)) return;
    if (x0 < sl) x0 = sl;
    if (y0 < st) y0 = st;
    if (right >= sr) right = sr - 1;
    if (bottom >= sb) bottom = sb - 1;
    const uint32_t r = read_u8(rdram, block + kColour), g = read_u8(rdram, block + kColour + 1),
                   b = read_u8(rdram, block + kColour + 2), a = read_u8(rdram, block + kColour + 3);
    const uint32_t c16 = ((r << 8) & 0xF800) | ((g << 3) & 0x7C0) | ((b >> 2) & 0x3E) | (a >> 7);
    append_command(rdram, head, kTextureOff, kTextureScales);
    append_command(rdram, head, kCycleType, kFillCycle);
    append_command(rdram, head, 0xF7000000, c16 << 16 | c16);
    append_command(rdram, head,
                   0xF6000000 | (static_cast<uint32_t>(right) & 0x3FF) << 14 | (static_cast<uint32_t>(bottom) & 0x3FF) << 2,
                   (static_cast<uint32_t>(x0) & 0x3FF) << 14 | (static_cast<uint32_t>(y0) & 0x3FF) << 2);
    append_command(rdram, head, kCycleType, kOneCycle);
    append_command(rdram, head, kTextureOn, kTextureScales);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace tr = quorix::game::text_render;

// Set-up list of the frame's text (a0 = the write-cursor word of a DisplayListHead): one-cycle,
// texturing on, bilinear, opaque surface, no alpha compare; forgets the flags last put into
// effect and opens the scissor to the whole screen. No end-of-list.
GAME_FUNCTION(0x80089D5C, func_80089D5C) {
    const uint32_t cursor_word = a0(ctx);
    const uint32_t head = cursor_word - DisplayListHeadRecord::kCursor;
    write_u16(rdram, tr::kAppliedFlags, 0);
    write_s32(rdram, tr::kScissorLeft, 0);
    write_s32(rdram, tr::kScissorTop, 0);
    write_s32(rdram, tr::kScissorRight, tr::kScreenWidth);
    write_s32(rdram, tr::kScissorBottom, tr::kScreenHeight);
    append_command(rdram, head, kPipeSync, 0);
    append_command(rdram, head, kCycleType, kOneCycle);
    append_command(rdram, head, kTextureOn, kTextureScales);
    append_command(rdram, head, kAlphaCompareMode, 0);
    append_command(rdram, head, 0xE3000C00, 0);
    append_command(rdram, head, kTextureFilter, kBilinear);
    append_command(rdram, head, kTextureConvert, kConvertFilter);
    append_command(rdram, head, 0xE3000D01, 0);
    append_command(rdram, head, 0xE3000F00, 0);
    append_command(rdram, head, kTextureLut, 0);
    append_command(rdram, head, kRenderMode, kOpaqueSurface);
}

// Closing list of the frame's text (a0 = the write-cursor word of a DisplayListHead): texturing
// off, shade combine, and undoes the translucency and alpha compare the last block left on;
// ends with an end-of-list command.
GAME_FUNCTION(0x8008AAEC, func_8008AAEC) {
    const uint32_t cursor_word = a0(ctx);
    const uint32_t head = cursor_word - DisplayListHeadRecord::kCursor;
    const uint16_t g = read_u16(rdram, tr::kAppliedFlags);
    append_command(rdram, head, kTextureOff, kTextureScales);
    append_command(rdram, head, 0xFCFFFFFF, 0xFFFE793C);
    if (g & TextBlock::kTranslucent) append_command(rdram, head, kRenderMode, 0x0F0A4000);
    if (g & TextBlock::kAlphaCompare) append_command(rdram, head, kAlphaCompareMode, 0);
    append_command(rdram, head, kEndList, 0);
}

// The text scissor (no caller in the game): left, right (exclusive), top, bottom (exclusive).
GAME_FUNCTION_UNPLACED(set_text_scissor) {
    const int32_t left = static_cast<int32_t>(a0(ctx)), right = static_cast<int32_t>(a1(ctx));
    const int32_t top = static_cast<int32_t>(a2(ctx)), bottom = static_cast<int32_t>(a3(ctx));
    write_s32(rdram, tr::kScissorLeft, left);
    write_s32(rdram, tr::kScissorRight, right);
    write_s32(rdram, tr::kScissorTop, top);
    write_s32(rdram, tr::kScissorBottom, bottom);
}

// One glyph as a texture rectangle clipped to the scissor: its colour and image when they differ
// from the last ones set. Edges are pixels (right and bottom exclusive), S and T starts 10.5
// fixed point, steps 5.10. The colour cache is never reset, so a glyph whose colour index was
// the last one set, in this block or an earlier one, sets no colour.
GAME_FUNCTION(0x800889B8, func_800889B8) {
    const uint32_t cursor_word = a0(ctx);
    const uint32_t block = a1(ctx);
    const uint32_t glyph = a2(ctx);
    int32_t left = static_cast<int32_t>(a3(ctx));
    int32_t top = static_cast<int32_t>(stack_arg(rdram, ctx, 0x10));
    int32_t right = static_cast<int32_t>(stack_arg(rdram, ctx, 0x14));
    int32_t bottom = static_cast<int32_t>(stack_arg(rdram, ctx, 0x18));
    const int32_t s0 = static_cast<int32_t>(stack_arg(rdram, ctx, 0x1C));
    const int32_t t0 = static_cast<int32_t>(stack_arg(rdram, ctx, 0x20));
    const int32_t ds = static_cast<int32_t>(stack_arg(rdram, ctx, 0x24));
    const int32_t dt = static_cast<int32_t>(stack_arg(rdram, ctx, 0x28));
    using namespace TextBlock;
    const uint32_t head = cursor_word - DisplayListHeadRecord::kCursor;

    const int32_t sl = scissor(rdram, tr::kScissorLeft), sr = scissor(rdram, tr::kScissorRight);
    const int32_t st = scissor(rdram, tr::kScissorTop), sb = scissor(rdram, tr::kScissorBottom);
    if (!(left < sr && top < sb && right >= sl && bottom >= st)) return;

    int32_t s = s0 + 32 * read_s16(rdram, glyph + GlyphRecord::kOffsetS);
    if (left < sl) {
        s += ((sl - left) * ds) >> 5;
        left = sl;
    }
    int32_t t = t0 + 32 * read_s16(rdram, glyph + GlyphRecord::kOffsetT);
    if (top < st) {
        t += ((st - top) * dt) >> 5;
        top = st;
    }
    if (right >= sr) right = sr;
    if (bottom >= sb) bottom = sb;
    left *= 4, top *= 4, right *= 4, bottom *= 4;

    const uint8_t format = read_u8(rdram, block + kFormat);
    if (format != kFormatYuv) {
        const int32_t index = read_s16(rdram, glyph + GlyphRecord::kColourIndex);
        if (index != read_s32(rdram, tr::kColourIndex)) {
            const uint32_t colour = index == 0 ? read_u32(rdram, block + kColour)
                                               : read_u32(rdram, tr::kColourTable + 4 * static_cast<uint32_t>(index));
            append_command(rdram, head, 0xFA000000, colour);
            write_s32(rdram, tr::kColourIndex, index);
        }
    }
    const uint32_t image = read_u32(rdram, glyph + GlyphRecord::kImage);
    if (image != read_u32(rdram, tr::kLoadedImage)) {
        load_glyph_image(rdram, head, block, glyph);
        write_u32(rdram, tr::kLoadedImage, image);
    }

    const bool copy = (read_u16(rdram, block + kFlags) & kCopyMode) && format != kFormatYuv;
    const uint32_t step = static_cast<uint32_t>(copy ? ds * 4 : ds);
    auto edge = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFF; };
    append_command(rdram, head, 0xE4000000 | edge(right) << 12 | edge(bottom), edge(left) << 12 | edge(top));
    append_command(rdram, head, 0xE1000000, static_cast<uint32_t>(s) << 16 | (static_cast<uint32_t>(t) & 0xFFFF));
    append_command(rdram, head, 0xF1000000, step << 16 | (static_cast<uint32_t>(dt) & 0xFFFF));
    append_command(rdram, head, kPipeSync, 0);
}

// Draws one text block (a0 TextBlock) from its cursor (+0x3C, or +0x38 when that is 0): render
// state, colour, palette, then each glyph laid out with wrapping, or the filled box when the block
// has no glyph buffer. Writes at most the block's free command slots (+0x2A), the last of them
// kept for the closing end-of-list; +0x3C is left just past that end-of-list. Returns where the
// commands began, 0 for a hidden block, which writes nothing at all.
GAME_FUNCTION(0x80089F18, func_80089F18) {
    const uint32_t block = a0(ctx);
    using namespace TextBlock;
    const uint16_t f = read_u16(rdram, block + kFlags);
    if (f & kHidden) {
        set_v0(ctx, 0);
        return;
    }
    uint32_t start = read_u32(rdram, block + kCommandEnd);
    if (start == 0) start = read_u32(rdram, block + kCommandStart);
    write_u32(rdram, tr::kLoadedImage, 0);

    StackFrame frame(rdram, ctx, 0x40);
    const BlockHead bh{frame.at(0x30)};
    const int32_t free_slots = read_s16(rdram, block + kFreeSlots);
    const uint32_t limit = start + static_cast<uint32_t>(free_slots > 0 ? free_slots : 0) * DisplayListHeadRecord::kCommandSize;
    // The body stops one slot short so the end-of-list always fits when anything does.
    bh.open(rdram, start, limit > start ? limit - DisplayListHeadRecord::kCommandSize : start);
    const uint32_t head = bh.head;

    apply_flags(rdram, head, f);
    if (f & kWithDepth) append_command(rdram, head, 0xEE000000, static_cast<uint32_t>(read_u16(rdram, block + kDepth)) << 16);
    const uint32_t colour = read_u32(rdram, block + kColour);
    append_command(rdram, head, 0xFA000000, colour);
    if ((colour & 0xFF) == 0xFF) {
        append_command(rdram, head, 0xFC11FE23, 0xFFFFF3F9);
    } else {
        append_command(rdram, head, 0xFC119623, 0xFF2FFFFF);
    }

    const uint8_t format = read_u8(rdram, block + kFormat);
    if (format == kFormatIndexed) {
        append_command(rdram, head, kTextureLut, 0x8000);
        append_command(rdram, head, 0xFD100000, read_u32(rdram, block + kPalette));
        append_command(rdram, head, kTileSync, 0);
        append_command(rdram, head, 0xF5000000 | ((static_cast<uint32_t>(read_s16(rdram, block + kPaletteSlot)) + 0x100) & 0x1FF),
                       0x07000000);
        append_command(rdram, head, kLoadSync, 0);
        append_command(rdram, head, 0xF0000000,
                       0x07000000 | ((static_cast<uint32_t>(read_s16(rdram, block + kPaletteCount)) - 1) & 0x3FF) << 14);
        append_command(rdram, head, kPipeSync, 0);
    }
    if (format == kFormatYuv) {
        if (!(f & kCopyMode)) {
            append_command(rdram, head, kCycleType, kTwoCycle);
            append_command(rdram, head, kTextureFilter, kBilinear);
            append_command(rdram, head, kTextureConvert, 0x0A00);
            append_command(rdram, head, kYuvConvert0, kYuvConvert1);
            append_command(rdram, head, 0xFC27FFFF, 0x7FFD7E38);
        } else {
            append_command(rdram, head, kTextureConvert, 0);
            append_command(rdram, head, kTextureFilter, kPoint);
            append_command(rdram, head, 0xFC17FE2F, 0x77FCF87C);
            append_command(rdram, head, kYuvConvert0, kYuvConvert1);
        }
    }

    float sx = unit_scale(rdram), sy = sx;
    if (f & kScaled) {
        sx = read_f32(rdram, block + kScaleX);
        sy = read_f32(rdram, block + kScaleY);
    }
    const float k = step_numerator(rdram), h = step_rounding(rdram);
    const int32_t ds = trunc_w(k / sx + h);
    const int32_t dt = trunc_w(k / sy + h);

    const uint32_t glyphs = read_u32(rdram, block + kBuffer);
    if (glyphs == 0) {
        draw_box(rdram, head, block, sx, sy);
    } else {
        const bool copy = (f & kCopyMode) && format != kFormatYuv;
        const int32_t copy_adjust = copy ? 1 : 0;
        if (copy) append_command(rdram, head, kCycleType, kCopyCycle);
        const float x_origin = static_cast<float>(read_s16(rdram, block + kX));
        const float y_origin = static_cast<float>(read_s16(rdram, block + kY));
        const int32_t wrap = read_s16(rdram, block + kBoxWidth);
        const int32_t height_limit = read_s16(rdram, block + kBoxHeight);
        const int32_t line_height = read_s16(rdram, block + kLineUnits);
        const int32_t glyph_gap_step = read_s16(rdram, block + kGlyphGap);
        const int32_t line_gap_step = read_s16(rdram, block + kLineGap);
        const int32_t extra_s = read_s16(rdram, block + kOffsetS), extra_t = read_s16(rdram, block + kOffsetT);
        const float r2 = rounding(rdram);

        int32_t line = 0, x = 0, line_gap = 0, glyph_gap = 0;
        int32_t top = 0, bottom = 0, t_start = 0;
        auto line_values = [&](float r) {
            const float yf = y_origin + static_cast<float>(line) * sy;
            const int32_t row = trunc_w(yf + r);
            t_start = (trunc_w(static_cast<float>(dt) * (static_cast<float>(row) - yf)) + 16) >> 5;
            if (f & kAverageFilter) t_start += 16;
            if (f & kOffsetCoordinates) t_start += extra_t;
            top = row + line_gap;
            bottom = trunc_w(y_origin + static_cast<float>(line + line_height) * sy + r) + line_gap - copy_adjust;
        };
        line_values(first_line_rounding(rdram));

        const int32_t count = read_s16(rdram, block + kCount);
        for (int32_t i = 0; i < count; i++) {
            const uint32_t glyph = glyphs + GlyphRecord::kSize * static_cast<uint32_t>(i);
            const int32_t advance = read_s16(rdram, glyph + GlyphRecord::kWidth);
            if (advance <= 0) break;
            const int32_t glyph_height = read_s16(rdram, glyph + GlyphRecord::kHeight);
            if (x + advance > wrap) {
                line += line_height;
                line_gap += line_gap_step;
                line_values(r2);
                glyph_gap = 0;
                if (line + (glyph_height != 0 ? glyph_height : line_height) > height_limit) break;
                x = 0;
            }
            const float xf = static_cast<float>(x) * sx + x_origin;
            const int32_t left = trunc_w(xf + r2);
            int32_t s_start = (trunc_w(static_cast<float>(ds) * (static_cast<float>(left) - xf)) + 16) >> 5;
            if (f & kAverageFilter) s_start += 16;
            if (f & kOffsetCoordinates) s_start += extra_s;
            const int32_t right = trunc_w(x_origin + static_cast<float>(x + advance) * sx + r2);
            if (glyph_height != 0) {
                bottom = trunc_w(y_origin + static_cast<float>(line + glyph_height) * sy + r2) + line_gap - copy_adjust;
            }
            if (read_u32(rdram, glyph + GlyphRecord::kImage) != 0) {
                call_with_stack(rdram, ctx, func_800889B8,
                                {head + DisplayListHeadRecord::kCursor, block, glyph, static_cast<uint32_t>(left + glyph_gap),
                                 static_cast<uint32_t>(top), static_cast<uint32_t>(right + glyph_gap - copy_adjust),
                                 static_cast<uint32_t>(bottom), static_cast<uint32_t>(s_start),
                                 static_cast<uint32_t>(t_start), static_cast<uint32_t>(ds), static_cast<uint32_t>(dt)});
            }
            x += advance;
            glyph_gap += glyph_gap_step;
        }
        if (f & kCopyMode) append_command(rdram, head, kCycleType, kOneCycle);
        if (format == kFormatYuv) {
            append_command(rdram, head, kCycleType, kOneCycle);
            append_command(rdram, head, kTextureFilter, kBilinear);
            append_command(rdram, head, kTextureConvert, kConvertFilter);
        }
    }
    if (format == kFormatIndexed) append_command(rdram, head, kTextureLut, 0);

    write_u32(rdram, head + DisplayListHeadRecord::kEnd, limit);
    append_command(rdram, head, kEndList, 0);
    write_u32(rdram, block + kCommandEnd, bh.cursor(rdram));
    set_v0(ctx, start);
}

// Position of a block's top-left corner.
GAME_FUNCTION(0x80088988, func_80088988) {
    const uint32_t block = a0(ctx);
    const uint16_t x = static_cast<uint16_t>(a1(ctx)), y = static_cast<uint16_t>(a2(ctx));
    write_u16(rdram, block + TextBlock::kX, x);
    write_u16(rdram, block + TextBlock::kY, y);
}

// Primitive depth of a block (used with flag 0x008; no caller in the game).
GAME_FUNCTION(0x80088980, func_80088980) {
    const uint32_t block = a0(ctx);
    const uint16_t depth = static_cast<uint16_t>(a1(ctx));
    write_u16(rdram, block + TextBlock::kDepth, depth);
}

// Colour of a block: red, green, blue, and alpha on the stack.
GAME_FUNCTION(0x8008ABE4, func_8008ABE4) {
    const uint32_t block = a0(ctx);
    const uint8_t red = static_cast<uint8_t>(a1(ctx)), green = static_cast<uint8_t>(a2(ctx)),
                  blue = static_cast<uint8_t>(a3(ctx)), alpha = static_cast<uint8_t>(stack_arg(rdram, ctx, 0x10));
    write_u8(rdram, block + TextBlock::kColour, red);
    write_u8(rdram, block + TextBlock::kColour + 1, green);
    write_u8(rdram, block + TextBlock::kColour + 2, blue);
    write_u8(rdram, block + TextBlock::kColour + 3, alpha);
}

// Scales of a block (raw float words in a1 and a2): scaled unless both are the plain scale.
GAME_FUNCTION(0x8008ABFC, func_8008ABFC) {
    const uint32_t block = a0(ctx);
    const uint32_t x_bits = a1(ctx), y_bits = a2(ctx);
    write_u32(rdram, block + TextBlock::kScaleX, x_bits);
    write_u32(rdram, block + TextBlock::kScaleY, y_bits);
    const float plain = plain_scale(rdram);
    uint16_t flags = read_u16(rdram, block + TextBlock::kFlags);
    if (bits_f32(x_bits) == plain && bits_f32(y_bits) == plain) {
        flags = static_cast<uint16_t>(flags & ~TextBlock::kScaled);
    } else {
        flags = static_cast<uint16_t>(flags | TextBlock::kScaled);
    }
    write_u16(rdram, block + TextBlock::kFlags, flags);
}

// Sets flag bits of a block.
GAME_FUNCTION(0x8008ABB4, func_8008ABB4) {
    const uint32_t block = a0(ctx);
    const uint16_t bits = static_cast<uint16_t>(a1(ctx));
    write_u16(rdram, block + TextBlock::kFlags, static_cast<uint16_t>(read_u16(rdram, block + TextBlock::kFlags) | bits));
}

// Clears flag bits of a block.
GAME_FUNCTION(0x8008ABA0, func_8008ABA0) {
    const uint32_t block = a0(ctx);
    const uint16_t bits = static_cast<uint16_t>(a1(ctx));
    write_u16(rdram, block + TextBlock::kFlags, static_cast<uint16_t>(read_u16(rdram, block + TextBlock::kFlags) & ~bits));
}

// Hides a block (no caller in the game).
GAME_FUNCTION(0x8008ABD4, func_8008ABD4) {
    const uint32_t block = a0(ctx);
    write_u16(rdram, block + TextBlock::kFlags, static_cast<uint16_t>(read_u16(rdram, block + TextBlock::kFlags) | TextBlock::kHidden));
}

// Shows a block again (no caller in the game).
GAME_FUNCTION(0x8008ABC4, func_8008ABC4) {
    const uint32_t block = a0(ctx);
    write_u16(rdram, block + TextBlock::kFlags, static_cast<uint16_t>(read_u16(rdram, block + TextBlock::kFlags) & ~TextBlock::kHidden));
}
