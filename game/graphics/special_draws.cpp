// Special draws: untextured, vertex-coloured geometry for object draws without models, written
// straight into the frame's display list: a flat quad spanned by two axes, and a ribbon through a
// list of points that faces a view point, its width and colour running from the first point to
// the last. Vertices go in the list's downward-growing matrix area; commands go through the
// bounded writer.
#include <cmath>
#include <cstdio>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object_draw.h"

namespace quorix::game {
namespace {

constexpr uint32_t kMainHead = DisplayListHead::kAreaSize;
constexpr uint32_t kVertexBytes = 16;
constexpr uint32_t kQuadVertices = 4, kSegmentVertices = 5;
constexpr uint32_t kColourWord = 0xC;  // of a vertex
// Where the presentation layer is told the translation pushes come from.
constexpr uint32_t kQuadTranslationSite = 0x8006F0D4, kRibbonTranslationSite = 0x8006F55C;

// Read-only constants of the game's data.
float quad_half(const uint8_t* rdram) { return read_f32(rdram, 0x8001CAA0); }
float quad_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001CAA4); }
float ribbon_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001CAA8); }
float ribbon_min_span(const uint8_t* rdram) { return read_f32(rdram, 0x8001CAAC); }

using kit::add, kit::cross, kit::length, kit::load_vec3, kit::scale, kit::scale_add, kit::store_vec3, kit::sub, kit::Vec3;

// Takes `bytes` from the matrix area and clears them; 0 when they and the draw's translation
// matrix would reach the commands already written (the draw is then left out, as its commands
// would not fit either).
uint32_t take_vertex_area(uint8_t* rdram, uint32_t bytes) {
    constexpr uint32_t kMatrixBytes = 64;
    const uint32_t top = read_u32(rdram, DisplayListHead::kMatrixCursor);
    const uint32_t cursor = read_u32(rdram, DisplayListHead::kWriteCursor);
    if (top < cursor || top - cursor < bytes + kMatrixBytes) {
        std::fprintf(stderr, "[graphics] No room for %u bytes of vertices in the display list: special draw left out\n", bytes);
        return 0;
    }
    const uint32_t area = top - bytes;
    write_u32(rdram, DisplayListHead::kMatrixCursor, area);
    for (uint32_t i = 0; i < bytes; i += 4) write_u32(rdram, area + i, 0);
    return area;
}

void vertex(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t scratch, Vec3 point, uint32_t rgba) {
    store_vec3(rdram, scratch, point);
    call(rdram, ctx, func_800477D8, {out, scratch, rgba});
}

// The render mode of a direct draw: class 1 (cycle form 2) when opaque, else class 2; the stored
// word changes only when its cycle form or layer differs.
void set_direct_render_mode(uint8_t* rdram, bool opaque) {
    uint32_t mode = (opaque ? 0x12u : 0x22u) << 24 | 1u << 16 | 1u << 8;
    mode |= render_mode::layer_of(mode);
    const uint32_t stored = read_u32(rdram, DisplayListHead::kRenderStateCache);
    if (render_mode::cycle_form(mode) != render_mode::cycle_form(stored) || render_mode::layer(mode) != render_mode::layer(stored)) {
        write_u32(rdram, DisplayListHead::kRenderStateCache, mode);
    }
}

void untextured_set_up(uint8_t* rdram, bool flat) {
    append_command(rdram, kMainHead, 0xE7000000, 0);
    append_command(rdram, kMainHead, 0xD9FFFFFF, 0x00200404);
    append_command(rdram, kMainHead, flat ? 0xD9DDFFFF : 0xD9FDFFFF, 0);
    append_command(rdram, kMainHead, 0xFCFFFFFF, 0xFFFE7838);
    append_command(rdram, kMainHead, 0xD7000000, 0);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Flat quad (a0 centre, a1 axis A, a2 axis B; stack: f32 size along A, f32 size along B, the four
// colour bytes): centred on the point, sized along the two axes, one colour.
MOD_PROTECTED(func_8006EF70);
GAME_FUNCTION(0x8006EF70, func_8006EF70) {
    const uint32_t centre_at = a0(ctx);
    const uint32_t axis_a = a1(ctx);
    const uint32_t axis_b = a2(ctx);
    const float size_a = bits_f32(stack_arg(rdram, ctx, 0x10));
    const float size_b = bits_f32(stack_arg(rdram, ctx, 0x14));
    const uint32_t rgba = stack_arg(rdram, ctx, 0x18);  // the byte at the lowest address is red

    const float h = quad_half(rdram), k = quad_unit(rdram);
    const Vec3 centre = load_vec3(rdram, centre_at), a = load_vec3(rdram, axis_a), b = load_vec3(rdram, axis_b);
    const Vec3 e1 = scale_add(centre, k, a, size_a * h);
    const Vec3 e2 = scale_add(centre, k, a, -(size_a * h));
    const float across = size_b * h;
    const Vec3 corners[kQuadVertices] = {scale_add(e1, k, b, across), scale_add(e1, k, b, -across), scale_add(e2, k, b, across),
                                         scale_add(e2, k, b, -across)};

    const uint32_t area = take_vertex_area(rdram, kQuadVertices * kVertexBytes);
    if (area == 0) return;
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t scratch = frame.at(0x18);
    quorix_presentation_callsite(ctx, function_address::load_translation_mtx, kQuadTranslationSite);
    call(rdram, ctx, load_translation_mtx, {centre_at});
    for (uint32_t i = 0; i < kQuadVertices; i++) vertex(rdram, ctx, area + kVertexBytes * i, scratch, corners[i], rgba);

    set_direct_render_mode(rdram, (rgba & 0xFF) == 0xFF);
    untextured_set_up(rdram, false);
    append_command(rdram, kMainHead, 0x01004008, area);
    append_command(rdram, kMainHead, 0x06000602, 0x00060402);
    call(rdram, ctx, pop_matrix);
}

// Ribbon (a0 view point, a1 point count n, a2 points, a3 width at the first point as f32 bits;
// stack: colour A of the first point, f32 width factor of the last point, colour B of the last):
// each segment a quad across the segment, facing the view point, joined to the last drawn one.
// A segment seen end-on is left out. Fewer than two points draw nothing.
MOD_PROTECTED(func_8006F4A4);
GAME_FUNCTION(0x8006F4A4, func_8006F4A4) {
    const uint32_t view_at = a0(ctx);
    const int32_t n = static_cast<int32_t>(a1(ctx));
    const uint32_t points = a2(ctx);
    const float w0 = bits_f32(a3(ctx));
    const uint32_t colour_a = stack_arg(rdram, ctx, 0x10);
    const float w1 = bits_f32(stack_arg(rdram, ctx, 0x14));
    const uint32_t colour_b = stack_arg(rdram, ctx, 0x18);
    // The game took 5 n - 5 vertices here; with no segment that size is 0 or negative and the
    // area moved up over the matrices above it.
    if (n < 2) return;

    const uint32_t segments = static_cast<uint32_t>(n - 1);
    const uint32_t segment_bytes = kSegmentVertices * kVertexBytes;
    const uint32_t area = take_vertex_area(rdram, segments * segment_bytes);
    if (area == 0) return;
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t scratch = frame.at(0x18), blended = frame.at(0x24);
    quorix_presentation_callsite(ctx, function_address::load_translation_mtx, kRibbonTranslationSite);
    call(rdram, ctx, load_translation_mtx, {points});

    const float unit = ribbon_unit(rdram), min_span = ribbon_min_span(rdram);
    const Vec3 view = load_vec3(rdram, view_at);
    uint32_t c = colour_a;
    float w = w0;
    for (uint32_t i = 0; i < segments; i++) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(segments);
        call(rdram, ctx, func_8004797C, {blended, f32_bits(t), colour_a, colour_b});
        const uint32_t c_next = read_u32(rdram, blended);
        const float w_next = t * w1 + (unit - t) * w0;
        const Vec3 p = load_vec3(rdram, points + 12 * i), q = load_vec3(rdram, points + 12 * (i + 1));
        const Vec3 s = cross(sub(p, view), sub(q, p));
        const float m = length(s);
        if (m > min_span) {
            const Vec3 sa = scale(s, w / (2.0f * m)), sb = scale(s, w_next / (2.0f * m));
            const uint32_t out = area + segment_bytes * i;
            vertex(rdram, ctx, out, scratch, sub(p, sa), c);
            vertex(rdram, ctx, out + kVertexBytes, scratch, add(p, sa), c);
            vertex(rdram, ctx, out + 2 * kVertexBytes, scratch, sub(q, sb), c_next);
            vertex(rdram, ctx, out + 3 * kVertexBytes, scratch, add(q, sb), c_next);
            vertex(rdram, ctx, out + 4 * kVertexBytes, scratch, p, c);
        }
        c = c_next;
        w = w_next;
    }

    set_direct_render_mode(rdram, (colour_a & 0xFF) == 0xFF && (colour_b & 0xFF) == 0xFF);
    untextured_set_up(rdram, colour_a == colour_b);
    uint32_t b = 0, q = 0;
    bool drawn_before = false;
    for (uint32_t i = 0; i < segments; i++) {
        const uint32_t first = area + segment_bytes * i;
        if (read_u32(rdram, first + kColourWord) == 0) continue;  // left out, or drawn in colour 0
        append_command(rdram, kMainHead, 0x01005000 | (b + 5) * 2, first);
        // The game joined a segment after a left-out first one to slots it never loaded.
        if (drawn_before) {
            append_command(rdram, kMainHead, 0x06000000 | ((b + 4) * 2) << 16 | ((q + 3) * 2) << 8 | (b + 1) * 2,
                           ((b + 4) * 2) << 16 | (b * 2) << 8 | (q + 2) * 2);
        }
        append_command(rdram, kMainHead, 0x06000000 | (b * 2) << 16 | ((b + 1) * 2) << 8 | (b + 3) * 2,
                       (b * 2) << 16 | ((b + 3) * 2) << 8 | (b + 2) * 2);
        q = b;
        b = 5 - b;
        drawn_before = true;
    }
    call(rdram, ctx, pop_matrix);
}
