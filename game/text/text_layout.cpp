// Laying text out into glyph records: the number escapes, word wrap by stretching the space a
// line ends on, the glyph limit of the buffer and the typewriter reveal counter; and the
// small helpers for glyph widths and numbers.
#include <vector>

#include "quorix_game/text.h"

namespace quorix::game {
namespace {

// The font as the descriptor points at it.
struct Font {
    int32_t count;
    uint32_t index_table;
    uint32_t glyph_table;

    Font(const uint8_t* rdram, uint32_t descriptor)
        : count(read_s32(rdram, read_u32(rdram, descriptor + FontDescriptor::kCountWord))),
          index_table(read_u32(rdram, descriptor + FontDescriptor::kIndexTable)),
          glyph_table(read_u32(rdram, descriptor + FontDescriptor::kGlyphTable)) {}

    // Glyph record address of a byte code, or 0 when the font has none for it.
    uint32_t glyph(const uint8_t* rdram, uint8_t code) const {
        if (static_cast<int32_t>(code) >= count) {
            return 0;
        }
        const int32_t index = read_s32(rdram, index_table + 4u * code);
        return index < 0 ? 0 : glyph_table + GlyphRecord::kSize * static_cast<uint32_t>(index);
    }
};

int16_t glyph_width(const uint8_t* rdram, const Font& font, uint8_t code) {
    const uint32_t glyph = font.glyph(rdram, code);
    return glyph == 0 ? GlyphRecord::kMissingWidth : read_s16(rdram, glyph + GlyphRecord::kWidth);
}

// Decimal digits without leading zeros, as the game writes them (values 0 to 999).
int format_number(int32_t value, char* out) {
    int32_t divisor = value / 100 != 0 ? 100 : value / 10 != 0 ? 10 : 1;
    int n = 0;
    while (divisor > 0) {
        out[n++] = static_cast<char>('0' + value / divisor);
        value %= divisor;
        divisor /= 10;
    }
    out[n] = 0;
    return n;
}

void copy_record(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < GlyphRecord::kSize; i += 4) {
        write_u32(rdram, to + i, read_u32(rdram, from + i));
    }
}

// What the layout remembers of each record of the line being laid out.
struct Placed {
    uint32_t source;     // where reading restarts to lay this record out again
    bool from_number;    // a digit of an inserted number
    bool real;           // a glyph of the font (counted by the reveal)
    bool space;
};

struct Layout {
    uint8_t* rdram;
    uint32_t block, buffer;
    Font font;
    int32_t box_width;

    uint32_t count = 0;       // records laid out
    int32_t real_glyphs = 0;  // G of the reveal
    int32_t line_width = 0;
    std::vector<Placed> line;  // records of the current line

    uint32_t record(uint32_t i) const { return buffer + GlyphRecord::kSize * i; }
    int16_t width_of(uint32_t i) const { return read_s16(rdram, record(i) + GlyphRecord::kWidth); }
    void set_width(uint32_t i, int32_t w) { write_u16(rdram, record(i) + GlyphRecord::kWidth, static_cast<uint16_t>(w)); }

    // Places one byte's record; false when the buffer is full.
    bool place(uint8_t code, const Placed& info) {
        if (count >= TextBlock::kCapacity) {
            return false;
        }
        const uint32_t glyph = font.glyph(rdram, code);
        Placed placed = info;
        placed.space = code == ' ';
        if (glyph != 0) {
            copy_record(rdram, glyph, record(count));
            placed.real = true;
            real_glyphs++;
        } else {
            copy_record(rdram, font.glyph_table, record(count));
            write_u32(rdram, record(count) + GlyphRecord::kImage, 0);
            set_width(count, GlyphRecord::kMissingWidth);
            placed.real = false;
        }
        line_width += width_of(count);
        count++;
        line.push_back(placed);
        return true;
    }

    // Takes the last record back.
    Placed take_back(bool counted) {
        count--;
        line_width -= width_of(count);
        write_u32(rdram, record(count) + GlyphRecord::kImage, 0);
        const Placed placed = line.back();
        line.pop_back();
        if (counted && placed.real) {
            real_glyphs--;
        }
        return placed;
    }
};

// Ends a line broken inside a word: a blank record (glyph 0 without its image) takes up the
// rest of the box width.
void add_filler(Layout& layout) {
    const uint32_t filler = layout.record(layout.count);
    copy_record(layout.rdram, layout.font.glyph_table, filler);
    write_u32(layout.rdram, filler + GlyphRecord::kImage, 0);
    layout.set_width(layout.count, layout.box_width - layout.line_width);
    layout.count++;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Lays text out into the block's glyph buffer (a0 block, a1 text, a2 font descriptor, a3 box
// width W; on the stack: lines L, end-position address, reveal-counter address, numbers
// address). Every line is filled to exactly W pixels of advance: the space it ends on absorbs
// the remainder. Returns the number of lines used.
GAME_FUNCTION(0x8004667C, func_8004667C) {
    const uint32_t block = a0(ctx);
    const uint32_t text = a1(ctx);
    const uint32_t descriptor = a2(ctx);
    const int32_t box_width = static_cast<int32_t>(a3(ctx));
    const int32_t lines_allowed = static_cast<int32_t>(stack_arg(rdram, ctx, 0x10));
    const uint32_t end_out = stack_arg(rdram, ctx, 0x14);
    const uint32_t counter = stack_arg(rdram, ctx, 0x18);
    const uint32_t numbers = stack_arg(rdram, ctx, 0x1C);

    write_u16(rdram, block + TextBlock::kBoxWidth, static_cast<uint16_t>(box_width));
    write_u16(rdram, block + TextBlock::kBoxHeight, static_cast<uint16_t>(lines_allowed * TextBlock::kLineHeight));
    if (lines_allowed <= 0) {
        write_u16(rdram, block + TextBlock::kCount, 0);
        if (end_out != 0) {
            write_u32(rdram, end_out, text);
        }
        set_v0(ctx, 0);
        return;
    }

    Layout layout{rdram, block, read_u32(rdram, block + TextBlock::kBuffer), Font(rdram, descriptor), box_width, 0, 0, 0, {}};
    uint32_t position = text;   // next byte to read
    char digits[16] = {};
    int digit = -1;             // reading an inserted number when >= 0
    uint32_t escape = 0;        // its '%'
    int32_t lines = 0;
    bool ended = false;         // reached the end of the text

    while (true) {
        uint8_t code;
        Placed info{};
        if (digit >= 0) {
            if (digits[digit] == 0) {
                digit = -1;
                position = escape + 2;
                continue;
            }
            code = static_cast<uint8_t>(digits[digit++]);
            info = {escape, true, false, false};
        } else {
            code = read_u8(rdram, position);
            if (code == 0) {
                ended = true;
                break;
            }
            if (code == '%') {
                const uint8_t next = read_u8(rdram, position + 1);
                if (next == 0) {
                    position++;
                    ended = true;
                    break;
                }
                if (next >= 'A' && next <= 'E') {
                    if (numbers != 0) {
                        format_number(read_s32(rdram, numbers + 4u * static_cast<uint32_t>(next - 'A')), digits);
                    } else {
                        digits[0] = 0;  // no numbers given: the escape inserts nothing instead of reading address 0
                    }
                    escape = position;
                    digit = 0;
                    continue;
                }
                info = {position, false, false, false};
                code = next;
                position += 2;
            } else {
                info = {position, false, false, false};
                position++;
            }
        }
        if (!layout.place(code, info)) {
            // The buffer is full: 960 records, no end record; this byte is the first not laid out.
            if (!info.from_number) {
                position = info.source;
            }
            break;
        }
        if (layout.line_width <= box_width) {
            continue;
        }

        // The line overflows.
        if (info.from_number) {
            // Take the number back; reading restarts at its '%'.
            while (!layout.line.empty() && layout.line.back().from_number && layout.line.back().source == escape) {
                layout.take_back(true);
            }
            digit = -1;
            position = escape;
        }
        if (!layout.line.empty() && layout.line.back().space) {
            // The line ends on a space: it takes up the difference, or goes when nothing is left.
            const uint32_t last = layout.count - 1;
            const int32_t width = layout.width_of(last) + (box_width - layout.line_width);
            if (width <= 0) {
                layout.take_back(false);
            } else {
                layout.line_width = box_width;
                layout.set_width(last, width);
            }
        } else {
            // Take the word back to the space before it, which takes up the difference. The walk
            // back stops at the start of the line (and so of the text): a word with no space
            // before it on its line breaks where it overflows, a blank filler ending the line.
            size_t space = layout.line.size();
            while (space > 0 && !layout.line[space - 1].space) {
                space--;
            }
            if (space > 0) {
                while (layout.line.size() > space) {
                    position = layout.take_back(true).source;
                }
                const uint32_t last = layout.count - 1;
                layout.set_width(last, layout.width_of(last) + (box_width - layout.line_width));
            } else if (info.from_number && !layout.line.empty()) {
                // The overflowing number went back whole and what is left fits: the word breaks
                // before the number. (Taking back more would split the number before it and lay
                // the same start out on every line.)
                add_filler(layout);
            } else if (layout.line.size() > 1) {
                // Break the word: the glyph that overflowed moves on.
                position = layout.take_back(true).source;
                add_filler(layout);
            }
            // Otherwise a single glyph wider than the box stays alone on its line.
        }
        layout.line.clear();
        layout.line_width = 0;
        lines++;
        if (lines >= lines_allowed) {
            break;
        }
    }

    if (ended && layout.count < TextBlock::kCapacity) {
        // End record: a copy of glyph 0 with width -1, not counted. A text that fills the buffer
        // exactly gets none, so nothing is written past it.
        const uint32_t end = layout.record(layout.count);
        copy_record(rdram, layout.font.glyph_table, end);
        layout.set_width(layout.count, GlyphRecord::kEndWidth);
    }
    if (!layout.line.empty() && lines < lines_allowed) {
        lines++;
    }
    write_u16(rdram, block + TextBlock::kCount, static_cast<uint16_t>(layout.count));
    if (end_out != 0) {
        write_u32(rdram, end_out, digit >= 0 ? escape : position);
    }
    if (counter != 0) {
        const int32_t reveal = read_s32(rdram, counter);
        if (reveal >= 0) {
            if (reveal < layout.real_glyphs) {
                int32_t hide = layout.real_glyphs - reveal;
                for (uint32_t i = layout.count; i-- > 0 && hide > 0;) {
                    const uint32_t image = layout.record(i) + GlyphRecord::kImage;
                    if (read_u32(rdram, image) != 0) {
                        write_u32(rdram, image, 0);
                        hide--;
                    }
                }
                write_s32(rdram, counter, 0);
            } else {
                write_s32(rdram, counter, reveal - layout.real_glyphs);
            }
        }
    }
    set_v0(ctx, static_cast<uint32_t>(lines));
}

// Advance width of a byte code's glyph; 6 for a code without one.
GAME_FUNCTION(0x800464AC, func_800464AC) {
    const uint8_t code = static_cast<uint8_t>(a0(ctx));
    const Font font(rdram, FontDescriptor::kAddress);
    set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(glyph_width(rdram, font, code))));
}

// Width of a NUL-terminated text by the same rule; 0 for a null or empty text (no caller).
GAME_FUNCTION(0x80046500, func_80046500) {
    const uint32_t text = a0(ctx);
    int32_t width = 0;
    if (text != 0) {
        const Font font(rdram, FontDescriptor::kAddress);
        for (uint32_t p = text; read_u8(rdram, p) != 0; p++) {
            width += glyph_width(rdram, font, read_u8(rdram, p));
        }
    }
    set_v0(ctx, static_cast<uint32_t>(width));
}

// Writes the decimal digits of 0 to 999 without leading zeros and a terminating 0 (no caller).
GAME_FUNCTION(0x80046578, func_80046578) {
    const uint32_t buffer = a0(ctx);
    const int32_t value = static_cast<int32_t>(a1(ctx));
    char digits[16];
    const int n = format_number(value, digits);
    for (int i = 0; i <= n; i++) {
        write_u8(rdram, buffer + static_cast<uint32_t>(i), static_cast<uint8_t>(digits[i]));
    }
}

// Marks the glyphs of codes 31 down to 21 with 32 - code (no caller).
GAME_FUNCTION(0x80046200, func_80046200) {
    const Font font(rdram, FontDescriptor::kAddress);
    for (int32_t code = 31; code >= 21; code--) {
        const uint32_t glyph = font.glyph(rdram, static_cast<uint8_t>(code));
        if (glyph != 0) {
            write_u16(rdram, glyph + GlyphRecord::kMarker, static_cast<uint16_t>(32 - code));
        }
    }
}
