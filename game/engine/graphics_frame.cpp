// The graphics frame: two graphics contexts that alternate per frame, the display-list head all
// drawing code appends through, the list preamble, depth clear, rectangles, translation
// matrices and vertices, and the submission of the frame's task to the SDK scheduler.
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/viewport.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace G = GraphicsContext;
namespace H = DisplayListHead;

// ---- the game's data ----
constexpr uint32_t kViewport = viewport::kAddress;
constexpr uint32_t kInitialList = graphics::kInitialList;
float translation_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001B430); }
float translation_matrix_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001B434); }
float vertex_scale_rgba(const uint8_t* rdram) { return read_f32(rdram, 0x8001B438); }
float vertex_scale_shaded(const uint8_t* rdram) { return read_f32(rdram, 0x8001B43C); }
float vertex_colour_scale(const uint8_t* rdram) { return read_f32(rdram, 0x8001B440); }
float vertex_scale_textured(const uint8_t* rdram) { return read_f32(rdram, 0x8001B448); }
// The blend weights' "one", one per colour byte.
float blend_unit(const uint8_t* rdram, int byte) {
    constexpr uint32_t kUnits[4] = {0x8001B44C, 0x8001B454, 0x8001B45C, 0x8001B464};
    return read_f32(rdram, kUnits[byte]);
}

// ---- the graphics task (microcode and buffers of the game's build) ----
constexpr uint32_t kTaskFlags = SchedulerTask::kNeedsRdp | SchedulerTask::kNeedsRsp | SchedulerTask::kLastTask |
                                SchedulerTask::kSwapBuffer; // 0x63
constexpr uint32_t kUcodeBoot = OSTaskRecord::kBootMicrocode, kUcodeBootSize = OSTaskRecord::kBootMicrocodeSize,
                   kUcodeText = graphics::kMicrocodeText;
constexpr uint32_t kUcodeData = graphics::kMicrocodeData, kUcodeDataSize = graphics::kMicrocodeDataSize;
constexpr uint32_t kDramStack = 0x800C0460, kDramStackSize = 0x400;
constexpr uint32_t kOutputBuffer = 0x800D1770, kOutputBufferEnd = kOutputBuffer + 0x130B0;
constexpr uint32_t kYieldBuffer = 0x800C0860, kYieldBufferSize = 0xC00;
constexpr uint32_t kPastLastContext = G::kContext1 + G::kSize; // 0x800C1770

constexpr uint32_t physical(uint32_t address) { return address - 0x80000000u; }

uint32_t current_context(const uint8_t* rdram) { return read_u32(rdram, graphics::kCurrentContext); }

// The frame's display-list head: its write cursor is the head's cursor and its matrix cursor the
// head's end, as lists grow up from the bottom of the area and matrices down from its top.
constexpr uint32_t kMainHead = H::kAreaSize;
constexpr uint32_t kMatrixBytes = 64, kCommandBytes = DisplayListHeadRecord::kCommandSize;

void emit(uint8_t* rdram, uint32_t w0, uint32_t w1) { append_command(rdram, kMainHead, w0, w1); }

uint32_t coord(uint32_t v) { return v & 0x3FF; } // 10.2 fixed point keeps 10 integer bits

// Vtx position: (point - last translation) x scale, truncated to s16.
void write_vertex_position(uint8_t* rdram, uint32_t vertex, uint32_t point, float scale) {
    for (uint32_t axis = 0; axis < 3; axis++) {
        const float delta = read_f32(rdram, point + 4 * axis) - read_f32(rdram, graphics::kLastTranslation + 4 * axis);
        write_u16(rdram, vertex + 2 * axis, static_cast<uint16_t>(trunc_w(delta * scale)));
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace G = quorix::game::GraphicsContext;
namespace H = quorix::game::DisplayListHead;

// Switches to the other graphics context and takes segment 1 from the world's per-context
// table when the world has an entry for it.
GAME_FUNCTION(0x80046CBC, func_80046CBC) {
    uint32_t next = current_context(rdram) + G::kSize;
    if (next > kPastLastContext - 1) {
        next = G::kContext0;
    }
    write_u32(rdram, graphics::kCurrentContext, next);
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    if (world != 0) {
        const int32_t index = read_s16(rdram, next + G::kIndex);
        const uint32_t base = read_u32(rdram, world + world::kSegmentPerContext + 4 * static_cast<uint32_t>(index));
        if (base != 0) {
            write_u32(rdram, graphics::kSegment1Base, base);
        }
    }
}

// Loads the display-list head from the current context: every frame's list starts afresh at
// the bottom of the area, its matrices at the top. Carries the presentation layer's frame-begin
// hook: once its address is known it gets MOD_PROTECTED (until then no mod can reach it, as
// mods find every function through the function table).
GAME_FUNCTION_UNPLACED(update_gfx_context) {
    quorix_presentation_frame_begin(rdram, ctx);
    const uint32_t current = current_context(rdram);
    write_u32(rdram, H::kAreaSize, read_u32(rdram, current + G::kAreaSize));
    write_u32(rdram, H::kAreaStart, read_u32(rdram, current + G::kAreaStart));
    write_u32(rdram, H::kWriteCursor, read_u32(rdram, current + G::kFirstWriteCursor));
    write_u32(rdram, H::kMatrixCursor, read_u32(rdram, current + G::kFirstMatrixCursor));
}

// Starts the frame's list: records its start in the context and writes the preamble.
GAME_FUNCTION(0x80046D58, func_80046D58) {
    const uint32_t current = current_context(rdram);
    write_u32(rdram, H::kRenderStateCache, 0);
    write_u32(rdram, current + G::kListStart, read_u32(rdram, H::kWriteCursor));
    emit(rdram, 0xDB060000, 0);
    const uint32_t segment1 = read_u32(rdram, graphics::kSegment1Base);
    if (segment1 != 0) {
        emit(rdram, 0xDB060004, physical(segment1));
    }
    emit(rdram, 0xDC080008, kViewport);
    emit(rdram, 0xD9DEF9FA, 0);
    emit(rdram, 0xD9FFFFFF, 1);
    emit(rdram, 0xD7000000, 0);
    emit(rdram, 0xE3001801, 0x40);
    emit(rdram, 0xE3001A01, 0x30);
    emit(rdram, 0xFF10013F, physical(read_u32(rdram, current + G::kFramebuffer)));
}

// Clears the rectangle 18..301 x 14..225 of the depth buffer and restores the render state.
GAME_FUNCTION_UNPLACED(clear_depth_buffer) {
    const uint32_t depth = physical(read_u32(rdram, graphics::kDepthBufferWord));
    const uint32_t framebuffer = physical(read_u32(rdram, current_context(rdram) + G::kFramebuffer));
    emit(rdram, 0xFE000000, depth);
    emit(rdram, 0xE7000000, 0);
    emit(rdram, 0xE200001C, 0);
    emit(rdram, 0xE3000A01, 0x00300000);
    emit(rdram, 0xFF10013F, depth);
    emit(rdram, 0xF7000000, 0xFFFCFFFC);
    emit(rdram, 0xF64B4384, 0x00048038);
    emit(rdram, 0xE7000000, 0);
    emit(rdram, 0xFF10013F, framebuffer);
    emit(rdram, 0xE3001700, 0);
    emit(rdram, 0xE2001E01, 1);
    emit(rdram, 0xE3000D01, 0);
    emit(rdram, 0xE3000C00, 0x00080000);
    emit(rdram, 0xE3001402, 0x00000C00);
    emit(rdram, 0xE3000800, 0);
}

// A filled rectangle: a0-a3 red, green, blue, alpha; stack x0, y0, x1, y1 (inclusive corners).
// Opaque ones are fill rectangles; translucent ones texture rectangles, which exclude the far
// edge, so they are drawn one pixel larger to cover the same corners.
GAME_FUNCTION_UNPLACED(draw_rectangle) {
    const uint32_t red = a0(ctx) & 0xFF, green = a1(ctx) & 0xFF, blue = a2(ctx) & 0xFF, alpha = a3(ctx) & 0xFF;
    const uint32_t x0 = stack_arg(rdram, ctx, 16), y0 = stack_arg(rdram, ctx, 20);
    const uint32_t x1 = stack_arg(rdram, ctx, 24), y1 = stack_arg(rdram, ctx, 28);
    emit(rdram, 0xE7000000, 0);
    if (alpha == 255) {
        const uint32_t c = (red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3) << 1 | 1;
        emit(rdram, 0xE200001C, 0);
        emit(rdram, 0xE3000A01, 0x00300000);
        emit(rdram, 0xF7000000, c << 16 | c);
        emit(rdram, 0xF6000000 | coord(x1) << 14 | coord(y1) << 2, coord(x0) << 14 | coord(y0) << 2);
    } else {
        emit(rdram, 0xE200001C, 0x00504240);
        emit(rdram, 0xE3000A01, 0);
        emit(rdram, 0xFA000000, red << 24 | green << 16 | blue << 8 | alpha);
        emit(rdram, 0xFCFFFFFF, 0xFFFDF6FB);
        emit(rdram, 0xE4000000 | coord(x1 + 1) << 14 | coord(y1 + 1) << 2, coord(x0) << 14 | coord(y0) << 2);
        emit(rdram, 0xE1000000, 0);
        emit(rdram, 0xF1000000, 0);
    }
}

// Pushes a translation (a0 = Vec3f position) onto the model-view stack as one matrix taken from
// the top of the frame's area. Carries the presentation layer's matrix hooks, so mods may not
// replace or hook it.
MOD_PROTECTED(load_translation_mtx);
GAME_FUNCTION(0x800476CC, load_translation_mtx) {
    const uint32_t position = a0(ctx);
    quorix_presentation_enter_call(ctx, function_address::load_translation_mtx);
    quorix_presentation_direct_begin(rdram, ctx, 1);
    for (uint32_t i = 0; i < 3; i++) {
        write_u32(rdram, graphics::kLastTranslation + 4 * i, read_u32(rdram, position + 4 * i));
    }
    const uint32_t slot = take_from_end(rdram, kMainHead, kMatrixBytes, kCommandBytes);
    if (slot == 0) {
        quorix_presentation_direct_end(rdram, ctx, 1);
        return;
    }
    const float k1 = translation_scale(rdram);
    call(rdram, ctx, guTranslate,
         {slot, f32_bits(read_f32(rdram, position) * k1), f32_bits(read_f32(rdram, position + 4) * k1),
          f32_bits(read_f32(rdram, position + 8) * k1)});
    {
        StackFrame frame(rdram, ctx, 0x58);
        const uint32_t scale = frame.at(0x18);
        const uint32_t k2 = f32_bits(translation_matrix_scale(rdram));
        call(rdram, ctx, guScale, {scale, k2, k2, k2});
        call(rdram, ctx, guMtxCatL, {scale, slot, slot});
    }
    emit(rdram, 0xDA380002, slot);
    quorix_presentation_direct_end(rdram, ctx, 1);
}

// Pops one model-view matrix.
GAME_FUNCTION_UNPLACED(pop_matrix) { emit(rdram, 0xD8380002, 0x40); }

// Closes the frame's list and hands its task to the SDK scheduler; the done notice goes to the
// pacer. Carries the presentation layer's task hook: once its address is known it gets
// MOD_PROTECTED, like update_gfx_context.
GAME_FUNCTION_UNPLACED(schedule_gfx_task) {
    namespace T = SchedulerTask;
    namespace O = OSTaskRecord;
    quorix_presentation_task_submitted(rdram, ctx);
    const uint32_t current = current_context(rdram);
    const uint32_t list_start = read_u32(rdram, current + G::kListStart);
    close_display_list(rdram, kMainHead, list_start, 0xE9000000, 0, 0xDF000000, 0);

    const uint32_t task = current + G::kTask;
    const uint32_t os_task = task + T::kTask;
    const uint32_t cursor = read_u32(rdram, H::kWriteCursor);
    write_u32(rdram, task + T::kNext, 0);
    write_u32(rdram, task + T::kFlags, kTaskFlags);
    write_u32(rdram, task + T::kFramebuffer, read_u32(rdram, current + G::kFramebuffer));
    write_u32(rdram, os_task + O::kType, O::kGraphics);
    write_u32(rdram, os_task + O::kFlags, 0);
    write_u32(rdram, os_task + O::kUcodeBoot, kUcodeBoot);
    write_u32(rdram, os_task + O::kUcodeBootSize, kUcodeBootSize);
    write_u32(rdram, os_task + O::kUcode, kUcodeText);
    write_u32(rdram, os_task + O::kUcodeData, kUcodeData);
    write_u32(rdram, os_task + O::kUcodeDataSize, kUcodeDataSize);
    write_u32(rdram, os_task + O::kDramStack, kDramStack);
    write_u32(rdram, os_task + O::kDramStackSize, kDramStackSize);
    write_u32(rdram, os_task + O::kOutputBuffer, kOutputBuffer);
    write_u32(rdram, os_task + O::kOutputBufferEnd, kOutputBufferEnd);
    write_u32(rdram, os_task + O::kDataPtr, list_start);
    write_u32(rdram, os_task + O::kDataSize, cursor - list_start);
    write_u32(rdram, os_task + O::kYieldData, kYieldBuffer);
    write_u32(rdram, os_task + O::kYieldDataSize, kYieldBufferSize);
    write_u32(rdram, task + T::kDoneQueue, boot::kPacerQueue);
    write_u32(rdram, task + T::kDoneMessage, current + G::kDoneRecord);

    const uint32_t area_end = read_u32(rdram, H::kAreaStart) + read_u32(rdram, H::kAreaSize);
    const uint32_t matrices = read_u32(rdram, H::kMatrixCursor);
    call(rdram, ctx, osWritebackDCache_mivora, {current, G::kSize});
    call(rdram, ctx, osWritebackDCache_mivora, {list_start, cursor - list_start});
    call(rdram, ctx, osWritebackDCache_mivora, {matrices, area_end - matrices});
    call(rdram, ctx, osWritebackDCache_mivora,
         {read_u32(rdram, graphics::kSegment1Base), read_u32(rdram, graphics::kSegment1BytesUsed)});
    call(rdram, ctx, osSendMesg_mivora, {read_u32(rdram, boot::kSchedulerCommandQueueWord), task, 1});
}

// The one-time graphics initialisation (reached from the start-up list of the game's data):
// sets up both contexts and submits a black first frame, the task the pacer counts as in
// flight before the first frame.
GAME_FUNCTION(0x80046B40, func_80046B40) {
    call(rdram, ctx, osViSetSpecialFeatures_mivora, {0x42});
    const uint32_t contexts[2] = {G::kContext0, G::kContext1};
    const uint32_t framebuffer_words[2] = {graphics::kFramebuffer0Word, graphics::kFramebuffer1Word};
    const uint32_t areas[2] = {G::kArea0, G::kArea1};
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t c = contexts[i];
        const uint32_t framebuffer = read_u32(rdram, framebuffer_words[i]);
        write_u32(rdram, c + G::kFramebuffer, framebuffer);
        call(rdram, ctx, bzero_mivora, {framebuffer, graphics::kFramebufferBytes});
        write_u32(rdram, c + G::kAreaSize, G::kAreaBytes);
        write_u32(rdram, c + G::kAreaStart, areas[i]);
        write_u32(rdram, c + G::kFirstWriteCursor, areas[i]);
        write_u32(rdram, c + G::kFirstMatrixCursor, areas[i] + G::kAreaBytes);
        write_u16(rdram, c + G::kIndex, static_cast<uint16_t>(i));
        write_u16(rdram, c + G::kDoneRecord, static_cast<uint16_t>(notice::kTaskDone));
        write_u32(rdram, c + G::kDoneRecordSelf, c);
    }
    write_u32(rdram, graphics::kCurrentContext, kPastLastContext); // the next switch selects context 0
    write_u32(rdram, graphics::kSegmentTable, 0x80000000);
    call(rdram, ctx, func_80046CBC);
    call(rdram, ctx, update_gfx_context);
    call(rdram, ctx, func_80046D58);
    emit(rdram, 0xDE000000, kInitialList);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.stack_out(4, 18);
        frame.stack_out(5, 14);
        frame.stack_out(6, 301);
        frame.stack_out(7, 225);
        call(rdram, ctx, draw_rectangle, {0, 0, 0, 255});
    }
    call(rdram, ctx, schedule_gfx_task);
}

// Vertex with a packed colour: a0 Vtx, a1 Vec3f point, a2 RGBA word.
GAME_FUNCTION(0x800477D8, func_800477D8) {
    const uint32_t vertex = a0(ctx), point = a1(ctx), rgba = a2(ctx);
    write_vertex_position(rdram, vertex, point, vertex_scale_rgba(rdram));
    write_u32(rdram, vertex + 0xC, rgba);
}

// Vertex with a float colour: a0 Vtx, a1 point, a2 Vec3f colour, a3 alpha. No caller.
GAME_FUNCTION(0x80047844, func_80047844) {
    const uint32_t vertex = a0(ctx), point = a1(ctx), colour = a2(ctx), alpha = a3(ctx);
    write_vertex_position(rdram, vertex, point, vertex_scale_shaded(rdram));
    write_u16(rdram, vertex + 0x8, 0);
    write_u16(rdram, vertex + 0xA, 0);
    const float scale = vertex_colour_scale(rdram);
    for (uint32_t i = 0; i < 3; i++) {
        write_u8(rdram, vertex + 0xC + i, static_cast<uint8_t>(trunc_to_u32(read_f32(rdram, colour + 4 * i) * scale)));
    }
    write_u8(rdram, vertex + 0xF, static_cast<uint8_t>(alpha));
}

// Textured vertex: a0 Vtx, a1 point, a2 RGBA word, a3 s, stack t. No caller.
GAME_FUNCTION(0x80047908, func_80047908) {
    const uint32_t vertex = a0(ctx), point = a1(ctx), rgba = a2(ctx), s = a3(ctx);
    const uint32_t t = stack_arg(rdram, ctx, 16);
    write_vertex_position(rdram, vertex, point, vertex_scale_textured(rdram));
    write_u32(rdram, vertex + 0xC, rgba);
    write_u16(rdram, vertex + 0x8, static_cast<uint16_t>(s));
    write_u16(rdram, vertex + 0xA, static_cast<uint16_t>(t));
}

// Writes a vertex-load command at a0: a1 vertices, a2 count, a3 first index. No caller.
GAME_FUNCTION(0x800476A0, func_800476A0) {
    const uint32_t where = a0(ctx), vertices = a1(ctx), count = a2(ctx), first = a3(ctx);
    write_u32(rdram, where, 0x01000000 | count << 12 | ((first + count) & 0x7F) << 1);
    write_u32(rdram, where + 4, vertices);
}

// Blends two colours byte by byte: out = A x (u - t) + B x t (a0 out, a1 t bits, a2 A, a3 B).
GAME_FUNCTION(0x8004797C, func_8004797C) {
    const uint32_t out = a0(ctx);
    const float t = bits_f32(a1(ctx));
    const uint32_t a = a2(ctx), b = a3(ctx);
    for (int i = 0; i < 4; i++) {
        const int shift = 24 - 8 * i;
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const float mixed = ca * (blend_unit(rdram, i) - t) + cb * t;
        write_u8(rdram, out + static_cast<uint32_t>(i), static_cast<uint8_t>(trunc_to_u32(mixed)));
    }
}

// Cycle type and render modes of a render-state descriptor (a0 by value) into the words at a1
// (cycle type), a2 and a3 (render modes of the two cycles).
GAME_FUNCTION(0x80047B60, func_80047B60) {
    const uint32_t descriptor = a0(ctx), cycle_out = a1(ctx), mode1_out = a2(ctx), mode2_out = a3(ctx);
    const uint32_t cycle_mode = (descriptor >> 24) & 0xF;
    const uint32_t blend = descriptor & 0xFF;
    write_u32(rdram, cycle_out, cycle_mode == 1 ? 0 : 0x00100000);
    switch (blend) {
    case 1:
    case 2: write_u32(rdram, mode1_out, 0x00442078); write_u32(rdram, mode2_out, 0x00112078); break;
    case 3: write_u32(rdram, mode1_out, 0x00443078); write_u32(rdram, mode2_out, 0x00113078); break;
    case 4:
    case 6: write_u32(rdram, mode1_out, 0x004049D8); write_u32(rdram, mode2_out, 0x001049D8); break;
    case 5:
    case 7: write_u32(rdram, mode1_out, 0x00404DD8); write_u32(rdram, mode2_out, 0x00104DD8); break;
    default: break;
    }
    if (cycle_mode == 2) {
        write_u32(rdram, mode1_out, 0x0C080000);
    }
}

// Clears a six-word geometry record.
GAME_FUNCTION(0x80046A90, func_80046A90) {
    const uint32_t record = a0(ctx);
    for (uint32_t i = 0; i < 6; i++) {
        write_u32(rdram, record + 4 * i, 0);
    }
}

// Copies a geometry record with copies of its two arrays (12- and 24-byte elements) in new
// main-pool blocks.
GAME_FUNCTION(0x80046AAC, func_80046AAC) {
    const uint32_t dest = a0(ctx), source = a1(ctx);
    const uint32_t n = read_u32(rdram, source);
    write_u32(rdram, dest, n);
    write_u32(rdram, dest + 4, call(rdram, ctx, main_alloc_copy, {n * 12, read_u32(rdram, source + 4)}));
    const uint32_t m = read_u32(rdram, source + 8);
    write_u32(rdram, dest + 8, m);
    write_u32(rdram, dest + 12, call(rdram, ctx, main_alloc_copy, {m * 24, read_u32(rdram, source + 12)}));
    write_u32(rdram, dest + 16, read_u32(rdram, source + 16));
    write_u32(rdram, dest + 20, read_u32(rdram, source + 20));
}
