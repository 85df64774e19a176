// Vertex tint by ranges: moves the vertex colours of an object's model, one range or all, from
// the tint they show towards a wanted tint by a progress from 0 to 1, through an intermediate
// tint when the step table names one, and tells the object when a range has taken the tint.
#include <cstdio>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"

using namespace quorix::game;
namespace D = tint_data;

namespace {

struct Rgb {
    float r, g, b;
};

Rgb tint_colour(const uint8_t* rdram, int32_t tint) {
    const uint32_t at = D::kColourTable + 3u * static_cast<uint32_t>(tint);
    return {static_cast<float>(read_u8(rdram, at)), static_cast<float>(read_u8(rdram, at + 1)),
            static_cast<float>(read_u8(rdram, at + 2))};
}

Rgb base_colour(const uint8_t* rdram, uint32_t colour_set, int32_t index) {
    const uint32_t at = read_u32(rdram, colour_set + VertexColourSet::kBaseColours) + 3u * static_cast<uint32_t>(index);
    return {static_cast<float>(read_u8(rdram, at)), static_cast<float>(read_u8(rdram, at + 1)),
            static_cast<float>(read_u8(rdram, at + 2))};
}

// Stores a channel as the game does: unsigned truncation, low 8 bits, no clamp to 255.
void store_channels(uint8_t* rdram, uint32_t vertex, const Rgb& c, float bias) {
    write_u8(rdram, vertex + TintVertex::kRed, static_cast<uint8_t>(trunc_to_u32(c.r, bias)));
    write_u8(rdram, vertex + TintVertex::kGreen, static_cast<uint8_t>(trunc_to_u32(c.g, bias)));
    write_u8(rdram, vertex + TintVertex::kBlue, static_cast<uint8_t>(trunc_to_u32(c.b, bias)));
}

// Recolours the vertices [first, end) of one range whose current tint is `shown`.
void tint_range(uint8_t* rdram, uint32_t object, uint32_t colour_set, int32_t first, int32_t end, int32_t shown,
                int32_t wanted, float progress) {
    const uint32_t vertices = read_u32(rdram, object + TintedModel::kVertexArray);
    const uint32_t weights = colour_set != 0 ? read_u32(rdram, colour_set + VertexColourSet::kWeights) : 0;
    const float bias = read_f32(rdram, D::kUnsignedBias), split = read_f32(rdram, D::kSplit);
    const float divisor = read_f32(rdram, D::kWeightDivisor);
    for (int32_t v = first; v < end; v++) {
        const uint32_t vertex = vertices + TintVertex::kSize * static_cast<uint32_t>(v);
        const int32_t c = read_s16(rdram, vertex + TintVertex::kBaseColour);
        if (c < 0) continue;
        float light = read_f32(rdram, D::kPlainBrightness);
        if (colour_set != 0) {
            const Rgb base = base_colour(rdram, colour_set, c);
            light = (base.r * read_f32(rdram, D::kLumaRed) + base.g * read_f32(rdram, D::kLumaGreen) +
                     base.b * read_f32(rdram, D::kLumaBlue)) *
                    read_f32(rdram, D::kLumaScale);
        }
        if (weights == 0) {
            const Rgb t = tint_colour(rdram, wanted);
            store_channels(rdram, vertex, {t.r * light, t.g * light, t.b * light}, bias);
            continue;
        }
        const int32_t w = read_s8(rdram, weights + static_cast<uint32_t>(v));
        if (w < 0) continue;
        const float wf = static_cast<float>(w);
        float n;
        if (progress <= split) {
            n = 2.0f * progress * wf / divisor;
        } else if (progress <= read_f32(rdram, D::kFixedAbove)) {
            n = (wf + 2.0f * (progress - split) * static_cast<float>(127 - w)) / divisor;
        } else {
            n = read_f32(rdram, D::kFixedFraction);
        }
        int32_t from = shown, to = wanted;
        const int32_t between = read_u8(rdram, D::kStepTable + 8u * static_cast<uint32_t>(wanted) + static_cast<uint32_t>(shown));
        if (from != between && between != wanted) {
            if (n <= split) {
                to = between;
                n = 2.0f * n;
            } else {
                from = between;
                n = 2.0f * (n - split);
            }
        }
        float s = read_f32(rdram, D::kComplementBase) - n;
        Rgb source = base_colour(rdram, colour_set, c), target = source;
        if (from != 0) {
            source = tint_colour(rdram, from);
            s = s * light;
        }
        float t = n;
        if (to != 0) {
            target = tint_colour(rdram, to);
            t = n * light;
        }
        store_channels(rdram, vertex,
                       {source.r * s + target.r * t, source.g * s + target.g * t, source.b * s + target.b * t}, bias);
    }
}

// Message 15 to the object with {object, tint} on the caller's stack.
void report_done(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t tint) {
    StackFrame frame(rdram, ctx, 24);
    write_u32(rdram, frame.at(16), object);
    write_s32(rdram, frame.at(20), tint);
    kit::send_message(rdram, ctx, object, D::kMessageRangeDone, frame.at(16));
}

} // namespace

// Moves the chosen ranges of the object's vertex colours towards the wanted tint by the
// progress, and sends 15 {object, tint} for each range that completes.
GAME_FUNCTION(0x80068E40, func_80068E40) {
    const uint32_t object = a0(ctx);
    const int32_t range = static_cast<int32_t>(a1(ctx));
    const int32_t wanted = static_cast<int32_t>(a2(ctx));
    float progress = bits_f32(a3(ctx));
    // Mended: a tint outside the tables reads past them into unrelated data.
    if (wanted < 0 || wanted >= D::kTintCount) {
        std::fprintf(stderr, "[paint] Tint %d outside 0..%d: object 0x%08X left as it is\n", wanted, D::kTintCount - 1, object);
        return;
    }
    if (progress < 0.0f) {
        progress = 0.0f;
    } else if (static_cast<double>(progress) > read_f64(rdram, D::kProgressLimit)) {
        progress = read_f32(rdram, D::kProgressAbove);
    }
    const bool done = progress >= read_f32(rdram, D::kDoneAt);
    const uint32_t colour_set = read_u32(rdram, object + TintedModel::kColourSet);
    const uint32_t ranges = colour_set != 0 ? read_u32(rdram, colour_set + VertexColourSet::kRanges) : 0;
    if (ranges == 0) {
        // A stand-alone range over the whole model; its tint word lives on the stack and is lost.
        tint_range(rdram, object, colour_set, 0, read_s32(rdram, object + TintedModel::kVertexCount), 0, wanted, progress);
        if (done) report_done(rdram, ctx, object, wanted);
        return;
    }
    const int32_t count = read_s32(rdram, object + TintedModel::kRangeCount);
    int32_t first = range, last = range + 1;
    if (range < 0) {
        first = 0;
        last = count;
    } else if (range >= count) {
        // Mended: a range number past the array recoloured whatever lay behind it.
        std::fprintf(stderr, "[paint] Tint range %d outside the %d of object 0x%08X: nothing recoloured\n", range, count, object);
        return;
    }
    for (int32_t i = first; i < last; i++) {
        const uint32_t entry = ranges + TintRange::kSize * static_cast<uint32_t>(i);
        tint_range(rdram, object, colour_set, read_s32(rdram, entry + TintRange::kFirst), read_s32(rdram, entry + TintRange::kEnd),
                   read_s32(rdram, entry + TintRange::kTint), wanted, progress);
        if (done) {
            write_s32(rdram, entry + TintRange::kTint, wanted);
            report_done(rdram, ctx, object, wanted);
        }
    }
}
