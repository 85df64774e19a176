// The display list that sets the graphics state for one material instance: a plain colour lit
// by the scene's lights, or texture loads and tiles (frames, mip chains and several textures,
// with the instance's scroll), scale, colours, combiner, geometry and filter modes.
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/graphics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

// The combiner descriptors each selector of the material flags uses, as indices into the game's
// descriptor table (first cycle, second cycle); other selectors use descriptor 0 for both.
struct CombinerChoice {
    // Compared with the material flags masked by MaterialRecord::kCombinerSelector; every selector
    // in the table below appears only once, so at most one entry matches.
    uint16_t selector;
    uint8_t first, second;
};
// For example selector 0x040 picks descriptors 13 and 14, read at kCombiners + 104 and kCombiners
// + 112; a selector missing here keeps 0 and 0.
constexpr CombinerChoice kCombinerChoices[] = {
    {0x004, 1, 1},   {0x008, 2, 2},   {0x00C, 3, 3},   {0x040, 13, 14}, {0x044, 13, 15}, {0x048, 13, 15},
    {0x080, 9, 10},  {0x088, 9, 10},  {0x188, 9, 10},  {0x108, 4, 4},   {0x10C, 5, 5},   {0x148, 13, 18},
    {0x200, 6, 6},   {0x208, 7, 7},   {0x20C, 7, 7},   {0x240, 13, 16}, {0x248, 13, 17}, {0x280, 9, 11},
    {0x288, 9, 11},  {0x308, 8, 8},   {0x30C, 8, 8},   {0x348, 13, 19}, {0x388, 9, 12},
};

// Eight one-byte fields read in order; the defaulted equality compares all eight, which is how
// emit_combiner spots two identical cycles.
struct Descriptor {
    uint32_t a, b, c, d, aa, ab, ac, ad;
    bool operator==(const Descriptor&) const = default;
};

// Descriptor N starts at kCombiners + 8 * N, so consecutive descriptors never overlap.
Descriptor descriptor_at(const uint8_t* rdram, uint32_t address) {
    return {read_u8(rdram, address),     read_u8(rdram, address + 1), read_u8(rdram, address + 2),
            read_u8(rdram, address + 3), read_u8(rdram, address + 4), read_u8(rdram, address + 5),
            read_u8(rdram, address + 6), read_u8(rdram, address + 7)};
}

// Packs both cycles' descriptors into one 0xFC command: a and c (4 and 5 bits) with aa and ac (3
// bits each) fill the first word, and b, d, ab and ad fill the second, first cycle in the higher
// bits of each group.
void emit_combiner(uint8_t* rdram, uint32_t head, uint32_t material) {
    const uint32_t selector = read_u16(rdram, material + MaterialRecord::kFlags) & MaterialRecord::kCombinerSelector;
    uint32_t first = 0, second = 0;
    for (const CombinerChoice& choice : kCombinerChoices) {
        if (choice.selector == selector) {
            first = choice.first;
            second = choice.second;
        }
    }
    const Descriptor c0 = descriptor_at(rdram, material_data::kCombiners + 8 * first);
    Descriptor c1 = descriptor_at(rdram, material_data::kCombiners + 8 * second);
    // When the mode's cycle form is 2 and both cycles would be identical, the second cycle is
    // replaced by the pass-through descriptor.
    if (render_mode::cycle_form(read_u32(rdram, material + MaterialRecord::kMode)) == 2 && c0 == c1) {
        c1 = descriptor_at(rdram, material_data::kCombinerPassThrough);
    }
    const uint32_t w0 = 0xFC000000 | (c0.a & 0xF) << 20 | (c0.c & 0x1F) << 15 | (c0.aa & 7) << 12 | (c0.ac & 7) << 9 |
                        (c1.a & 0xF) << 5 | (c1.c & 0x1F);
    const uint32_t w1 = (c0.b & 0xF) << 28 | (c1.b & 0xF) << 24 | (c1.aa & 7) << 21 | (c1.ac & 7) << 18 |
                        (c0.d & 7) << 15 | (c0.ab & 7) << 12 | (c0.ad & 7) << 9 | (c1.d & 7) << 6 | (c1.ab & 7) << 3 |
                        (c1.ad & 7);
    append_command(rdram, head, w0, w1);
}

// colour1 goes to offsets 0 and 4 and colour2 to offsets 0x18 and 0x1C, so each colour is written
// twice.
void emit_light_colours(uint8_t* rdram, uint32_t head, uint32_t colour1, uint32_t colour2) {
    append_command(rdram, head, 0xDB0A0000, colour1);
    append_command(rdram, head, 0xDB0A0004, colour1);
    append_command(rdram, head, 0xDB0A0018, colour2);
    append_command(rdram, head, 0xDB0A001C, colour2);
}

// A colour reference lit by the two scene light colours, channel by channel.
void plain_colour_form(uint8_t* rdram, uint32_t head, uint32_t reference) {
    append_command(rdram, head, 0xFCFFFFFF, 0xFF0E783F);
    append_command(rdram, head, 0xD9FFFFFF, 0x00200404);
    append_command(rdram, head, 0xD7000000, 0);
    // The low byte starts at 0xFF and the channels are only ORed into the upper three bytes, so it
    // stays 0xFF.
    uint32_t colours[2] = {0xFF, 0xFF};
    const uint32_t lights[2] = {material_data::kLight1Colour, material_data::kLight2Colour};
    for (uint32_t c = 0; c < 2; c++) {
        for (uint32_t channel = 0; channel < 3; channel++) {
            // Channel 0 takes reference bits 16 to 23, channel 1 bits 8 to 15 and channel 2 bits 0
            // to 7, each times the matching byte of the light colour; for example 0x80 times 0xFF
            // gives 32640 before scaling.
            const int32_t product = static_cast<int32_t>(((reference >> (16 - 8 * channel)) & 0xFF) *
                                                         read_u8(rdram, lights[c] + channel));
            // Six scale and threshold pairs, one per light and channel, eight bytes apart: the
            // float scale first, then the threshold.
            const uint32_t scale = material_data::kColourScales + 8 * (3 * c + channel);
            const float value = static_cast<float>(product) * read_f32(rdram, scale);
            const float threshold = read_f32(rdram, scale + 4);
            // At or above the threshold the threshold is subtracted before truncating and bit 31
            // is set; only the low byte is kept below, so bit 31 never reaches the colour.
            const uint32_t converted = value >= threshold
                                           ? static_cast<uint32_t>(trunc_w(value - threshold)) | 0x80000000u
                                           : static_cast<uint32_t>(trunc_w(value));
            colours[c] |= (converted & 0xFF) << (24 - 8 * channel);
        }
    }
    emit_light_colours(rdram, head, colours[0], colours[1]);
}

// Passes its arguments in ctx's f12 and f14 and returns f0, so it overwrites those registers in
// the caller's context.
float positive_mod(uint8_t* rdram, mivora_context* ctx, float a, float b) {
    ctx->f12.fl = a;
    ctx->f14.fl = b;
    positive_fmodf(rdram, ctx);
    return f0(ctx);
}

// Walks the tiles one loop pass at a time: f is the frame (the first texture used), l the mip
// level, t the tile, w the running load offset in 8-byte units and p the count of 4-bit textures
// seen so far, which goes into each tile command.
void textured_form(uint8_t* rdram, mivora_context* ctx, uint32_t head, uint32_t instance, uint32_t material) {
    const uint32_t state = read_u32(rdram, instance + TextureTableEntry::kScrollState);
    const uint32_t textures = read_u32(rdram, material + MaterialRecord::kTextures);
    const auto texture = [&](int32_t i) { return read_u32(rdram, textures + 4 * static_cast<uint32_t>(i)); };
    const int32_t count = read_u8(rdram, material + MaterialRecord::kTextureCount);
    const uint16_t flags = read_u16(rdram, material + MaterialRecord::kFlags);
    const uint32_t wrap_s = read_u8(rdram, material + MaterialRecord::kWrapS) & 3;
    const uint32_t wrap_t = read_u8(rdram, material + MaterialRecord::kWrapT) & 3;
    const uint32_t mask_s = read_u8(rdram, material + MaterialRecord::kMaskS);
    const uint32_t mask_t = read_u8(rdram, material + MaterialRecord::kMaskT);
    const uint32_t scale_s = read_u16(rdram, material + MaterialRecord::kScaleS);
    const uint32_t scale_t = read_u16(rdram, material + MaterialRecord::kScaleT);
    const float c1 = read_f32(rdram, material_data::kTileScale1), c2 = read_f32(rdram, material_data::kTileScale2);

    // With no scroll state the list starts at frame 0 and both scrolls are 0, so no scroll is
    // added.
    int32_t f = state != 0 ? read_s32(rdram, state + MaterialScrollState::kFrame) : 0;
    int32_t l = 0;
    uint32_t t = 0, w = 0, p = 0;
    float s = state != 0 ? read_f32(rdram, state + MaterialScrollState::kScrollS0) : 0.0f;
    float u = state != 0 ? read_f32(rdram, state + MaterialScrollState::kScrollT0) : 0.0f;
    uint32_t reference_texture;
    for (;;) {
        // For a mip chain, level l reads texture f + l, the next texture in the array.
        const uint32_t tex = texture(f + l);
        call_with_stack(rdram, ctx, func_800923E8,
                        {head, material, static_cast<uint32_t>(f), static_cast<uint32_t>(l), w, p, 0});
        const uint32_t level = static_cast<uint32_t>(l);
        // Mask minus level shrinks each axis mask by one per mip level: mask_s 5 at level 2 gives
        // 3.
        append_command(rdram, head,
             0xF5000000 | (read_u8(rdram, tex + TextureRecord::kFormat) & 7u) << 21 |
                 (read_u8(rdram, tex + TextureRecord::kSizeCode) & 3u) << 19 |
                 ((read_u16(rdram, tex + TextureRecord::kRowBytes) >> 3) & 0x1FFu) << 9 | (w & 0x1FF),
             (t & 7) << 24 | (p & 0xF) << 20 | wrap_t << 18 | ((mask_t - level) & 0xF) << 14 | (level & 0xF) << 10 |
                 wrap_s << 8 | ((mask_s - level) & 0xF) << 4 | (level & 0xF));

        // The tile's size comes from the frame's texture, for deeper mip levels too.
        const uint32_t frame_texture = texture(f);
        const float width = static_cast<float>(read_u16(rdram, frame_texture + TextureRecord::kWidth));
        const float height = static_cast<float>(read_u16(rdram, frame_texture + TextureRecord::kHeight));
        const float a = static_cast<float>(scale_s) * c1 * c2;
        const float b = static_cast<float>(scale_t) * c1 * c2;
        // Span is the scaled size and extent the scaled size minus one texel; with width 32 and a
        // = 4, the span is 128 and the extent 124.
        const int32_t width_span = trunc_w(width * a), height_span = trunc_w(height * b);
        const int32_t width_extent = trunc_w(a * (width - 1.0f)), height_extent = trunc_w(b * (height - 1.0f));
        int32_t uls = read_u16(rdram, material + MaterialRecord::kTexelOffset), ult = uls;
        // The scroll adds a share of the span: a remainder of 0.25 with a span of 128 moves uls by
        // 32.
        if (s != 0.0f) {
            uls += trunc_w(static_cast<float>(width_span) *
                           positive_mod(rdram, ctx, s, read_f32(rdram, material_data::kScrollModulusS)));
        }
        if (u != 0.0f) {
            ult += trunc_w(static_cast<float>(height_span) *
                           positive_mod(rdram, ctx, u, read_f32(rdram, material_data::kScrollModulusT)));
        }
        // Only 12 bits per coordinate are kept, so a negative or oversized coordinate wraps within
        // the field.
        const auto field = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFF; };
        append_command(rdram, head, 0xF2000000 | field(uls) << 12 | field(ult),
             (t & 7) << 24 | field(uls + width_extent) << 12 | field(ult + height_extent));

        int32_t k;
        if (flags & MaterialRecord::kFlagMipChain) {
            // Each mip level but the last moves w past this texture's data and goes on to the next
            // tile and level.
            if (f + l < count - 1) {
                w += read_u32(rdram, tex + TextureRecord::kPixelBytes) >> 3;
                if (read_u8(rdram, tex + TextureRecord::kSizeCode) == TextureRecord::kSize4Bit) p++;
                t++;
                l++;
                continue;
            }
            // After the last mip level the scale below uses texture 0, and t restarts at 0 for the
            // several-textures test.
            t = 0;
            reference_texture = texture(0);
            k = 0;
        } else {
            reference_texture = tex;
            k = f + l;
        }
        // Later textures load as the next tiles with the second scroll pair; never one past
        // the array (the game's loop did not end for a mip chain that also has several textures).
        if ((flags & MaterialRecord::kFlagSeveralTextures) && k < count - 1 && f + 1 + l <= count - 1) {
            w += read_u32(rdram, reference_texture + TextureRecord::kPixelBytes) >> 3;
            if (read_u8(rdram, reference_texture + TextureRecord::kSizeCode) == TextureRecord::kSize4Bit) p++;
            // l is not reset, so the next pass reads texture(f + l) one place further on.
            f++;
            t++;
            if (state != 0) {
                s = read_f32(rdram, state + MaterialScrollState::kScrollS1);
                u = read_f32(rdram, state + MaterialScrollState::kScrollT1);
            }
            continue;
        }
        break;
    }

    const float c3 = read_f32(rdram, material_data::kTextureScale);
    // Bit 0 of the wrap mode picks the multiplier 0x400 rather than 0x200.
    const uint32_t ms = (wrap_s & 1) ? 0x400 : 0x200, mt = (wrap_t & 1) ? 0x400 : 0x200;
    const auto scale_field = [&](uint32_t size, uint32_t scale, uint32_t m) {
        // size * scale is multiplied in integers, then times c3, truncated, times the multiplier
        // and clamped to 0xFFFF so it fits its 16-bit half.
        const uint32_t v = static_cast<uint32_t>(trunc_w(static_cast<float>(size * scale) * c3)) * m;
        return v > 0xFFFF ? 0xFFFFu : v;
    };
    const uint32_t s_scale = scale_field(read_u16(rdram, reference_texture + TextureRecord::kWidth), scale_s, ms);
    const uint32_t t_scale = scale_field(read_u16(rdram, reference_texture + TextureRecord::kHeight), scale_t, mt);
    // For a single texture l is 0, so l - 1 puts 7 in the 3-bit field; for a mip chain the field
    // holds the last level reached.
    append_command(rdram, head, 0xD7000002 | (static_cast<uint32_t>(l - 1) & 7) << 11, s_scale << 16 | t_scale);
    append_command(rdram, head, 0xFB000000, read_u32(rdram, material + MaterialRecord::kEnvColour));
    emit_combiner(rdram, head, material);
    append_command(rdram, head, 0xD9FFFFFF, 0x00200004);
    // The two-sided case sends a mask without bit 0x400 and sets nothing; the other case keeps the
    // full mask and sets 0x400.
    if (flags & MaterialRecord::kFlagTwoSided) {
        append_command(rdram, head, 0xD9FFFBFF, 0);
    } else {
        append_command(rdram, head, 0xD9FFFFFF, 0x00000400);
    }
    append_command(rdram, head, 0xE3001201, (flags & MaterialRecord::kFlagPointSampled) ? 0 : 0x00002000);
    append_command(rdram, head, 0xE3000F00, (flags & MaterialRecord::kFlagMipChain) ? 0x00010000 : 0);
    // The textured form sends the two light colours unchanged, whereas the plain colour form sends
    // them scaled by the reference colour.
    emit_light_colours(rdram, head, read_u32(rdram, material_data::kLight1Colour),
                       read_u32(rdram, material_data::kLight2Colour));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Appends the display list of material instance a1 at head a0, loading the material first when
// the instance still holds its ROM reference.
GAME_FUNCTION(0x800926B8, func_800926B8) {
    const uint32_t head = a0(ctx);
    const uint32_t instance = a1(ctx);

    // Every list opens with 0xE7 and closes with 0xDF, whichever form is chosen in between.
    append_command(rdram, head, 0xE7000000, 0);
    uint32_t reference = read_u32(rdram, instance + TextureTableEntry::kMaterial);
    // A colour reference needs no material record; any other kind that is not yet loaded is loaded
    // first, and the address that load returns is then used as the material.
    if (reference_kind(reference) == kReferenceColour) {
        plain_colour_form(rdram, head, reference);
    } else {
        if (reference_kind(reference) != kReferenceLoaded) {
            reference = call(rdram, ctx, load_textured_material, {instance});
        }
        textured_form(rdram, ctx, head, instance, reference);
    }
    append_command(rdram, head, 0xDF000000, 0);
}
