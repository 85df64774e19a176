// The render list: draw callbacks queue one entry per model part into a per-frame buffer; the
// scene draw sorts them into an opaque pass (nearest key first) and a translucent pass (farthest
// first) and turns each into matrix, render-mode, alpha and call commands, emitting state only
// when it changes.
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

constexpr uint32_t kMainHead = DisplayListHead::kAreaSize;

uint32_t entry_class(const uint8_t* rdram, uint32_t array, int32_t i) {
    return render_mode::pass_class(read_u32(rdram, read_u32(rdram, array + 4 * static_cast<uint32_t>(i)) + RenderEntry::kMode));
}

float key(const uint8_t* rdram, uint32_t array, int32_t i) {
    return read_f32(rdram, read_u32(rdram, array + 4 * static_cast<uint32_t>(i)) + RenderEntry::kKey);
}

void swap(uint8_t* rdram, uint32_t array, int32_t i, int32_t j) {
    const uint32_t a = array + 4 * static_cast<uint32_t>(i), b = array + 4 * static_cast<uint32_t>(j);
    const uint32_t t = read_u32(rdram, a);
    write_u32(rdram, a, read_u32(rdram, b));
    write_u32(rdram, b, t);
}

void sift_down(uint8_t* rdram, uint32_t array, int32_t p, int32_t last) {
    int32_t c = 2 * p + 1;
    while (c <= last) {
        if (c < last && key(rdram, array, c) < key(rdram, array, c + 1)) {
            c++;
        }
        if (!(key(rdram, array, p) < key(rdram, array, c))) {
            return;
        }
        swap(rdram, array, p, c);
        p = c;
        c = 2 * p + 1;
    }
}

// Opaque-class entries to the front; returns how many lead.
int32_t partition(uint8_t* rdram, uint32_t array, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    int32_t l = 0, r = count - 1;
    for (;;) {
        while (l < r && entry_class(rdram, array, l) == render_mode::kOpaque) {
            l++;
        }
        if (entry_class(rdram, array, r) == render_mode::kTranslucent) {
            while (!(entry_class(rdram, array, r) != render_mode::kTranslucent || r <= l)) {
                r--;
            }
            if (r <= l) {
                break;
            }
        }
        if (l >= r) {
            break;
        }
        swap(rdram, array, l, r);
        l++;
        r--;
    }
    return l + (entry_class(rdram, array, l) == render_mode::kOpaque ? 1 : 0);
}

} // namespace

namespace render_mode {
uint32_t layer_of(uint32_t mode) {
    const uint32_t b0 = mode >> 24, b1 = (mode >> 16) & 0xFF, b2 = (mode >> 8) & 0xFF;
    if (b2 == 5) return 7;
    if (b2 == 3) return 5;
    if (b2 == 4) return 6;
    if ((b0 >> 4) == 2) return 4;
    if (b2 == 2) return 3;
    if (b1 == 2) return 2;
    if (b2 == 1) return 1;
    return 0;
}
} // namespace render_mode

} // namespace quorix::game

using namespace quorix::game;

// Queues one entry (a0 list, a1 matrix, a2 second matrix, a3 key as float bits; mode and alpha
// on the stack) while the buffer is open and has room; alpha 0 queues nothing. A translucent
// alpha turns the mode into the translucent pass's.
MOD_PROTECTED(add_render_entry);
GAME_FUNCTION(0x8008B24C, add_render_entry) {
    quorix_presentation_enter_call(ctx, function_address::add_render_entry);
    quorix_presentation_render_entry(rdram, ctx);
    const uint32_t list = a0(ctx);
    const uint32_t matrix = a1(ctx);
    const uint32_t matrix2 = a2(ctx);
    const uint32_t key_bits = a3(ctx);
    const uint32_t mode = stack_arg(rdram, ctx, 16);
    const uint32_t alpha = stack_arg(rdram, ctx, 20) & 0xFF;

    if (alpha == 0) {
        return;
    }
    const uint32_t cursor = read_u32(rdram, render_list::kCursorWord);
    if ((cursor - render_list::kEntries) / RenderEntry::kSize >= render_list::kCapacity) {
        return;
    }
    write_u32(rdram, render_list::kCursorWord, cursor + RenderEntry::kSize);
    write_u8(rdram, cursor + RenderEntry::kAlpha, static_cast<uint8_t>(alpha));
    write_u32(rdram, cursor + RenderEntry::kDisplayList, list);
    write_u32(rdram, cursor + RenderEntry::kMatrix, matrix);
    write_u32(rdram, cursor + RenderEntry::kMatrix2, matrix2);
    write_u32(rdram, cursor + RenderEntry::kKey, key_bits);
    if (alpha == 0xFF) {
        write_u32(rdram, cursor + RenderEntry::kMode, mode);
        return;
    }
    const uint32_t translucent_decal = 3;
    const uint32_t kind = ((mode >> 8) & 0xFF) == translucent_decal ? 5 : 4;
    const uint32_t bytes = 0x22000000 | (mode & 0x00FF0000) | kind << 8;
    write_u32(rdram, cursor + RenderEntry::kMode, bytes | render_mode::layer_of(bytes));
}

// The render-list pass: opens the buffer, resets the per-frame drawn bits where the class asks,
// and calls the draw callback of every root object, then the effects' draws.
GAME_FUNCTION(0x8008B594, func_8008B594) {
    const uint32_t world = a0(ctx);
    const uint32_t camera = a1(ctx);

    write_u32(rdram, render_list::kCursorWord, render_list::kEntries);
    const uint32_t objects = world + GameWorld::kObjects;
    for (int32_t i = 0; i < read_s32(rdram, objects + ListRecord::kCount); i++) {
        const uint32_t object = read_u32(rdram, read_u32(rdram, objects + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
        const uint32_t object_class = read_u32(rdram, object + GameObject::kClass);
        if (read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagResetDrawn) {
            write_u32(rdram, object + GameObject::kFlags,
                      read_u32(rdram, object + GameObject::kFlags) & ~(GameObject::kFlagCulledInReach | GameObject::kFlagDrawn));
        }
    }
    const uint32_t roots = world + GameWorld::kRootObjects;
    for (int32_t i = 0; i < read_s32(rdram, roots + ListRecord::kCount); i++) {
        const uint32_t object = read_u32(rdram, read_u32(rdram, roots + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
        if (class_slot(rdram, object, ObjectClass::kDraw) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kDraw, {camera});
        }
    }
    call(rdram, ctx, func_8007125C, {world, camera});
}

// Sorts a0 entry addresses at a1 in place, ascending by key, by the game's heap sort (equal keys
// end in the order this sort leaves them, which the draw order shows).
GAME_FUNCTION(0x8008B4BC, func_8008B4BC) {
    const int32_t count = static_cast<int32_t>(a0(ctx));
    const uint32_t array = a1(ctx);
    if (count <= 1) {
        return;
    }
    for (int32_t node = count / 2 - 1; node >= 0; node--) {
        sift_down(rdram, array, node, count - 1);
    }
    for (int32_t end = count - 1; end >= 1; end--) {
        swap(rdram, array, 0, end);
        if (end == 1) {
            break;
        }
        sift_down(rdram, array, 0, end - 1);
    }
}

// Partitions a0 entry addresses at a1 into opaque-class then the rest; the opening count to a2.
GAME_FUNCTION(0x8008B3DC, func_8008B3DC) {
    const int32_t count = static_cast<int32_t>(a0(ctx));
    const uint32_t array = a1(ctx);
    const uint32_t opening_out = a2(ctx);
    write_s32(rdram, opening_out, partition(rdram, array, count));
}

// The scene draw: opening state, texture scrolling and the sky, then every queued entry (opaque
// nearest first, then translucent farthest first), the colour band and the music scene hook;
// the buffer closes.
GAME_FUNCTION(0x8008B694, func_8008B694) {
    const uint32_t world = a0(ctx);
    const uint32_t camera = a1(ctx);

    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t cycle_word = frame.at(0x20), mode1_word = frame.at(0x24), mode2_word = frame.at(0x28);
    // The render-mode words start defined (the game left them as whatever its stack held).
    write_u32(rdram, cycle_word, 0);
    write_u32(rdram, mode1_word, 0);
    write_u32(rdram, mode2_word, 0);
    uint32_t current_mode = 0, last_matrix = 0, last_matrix2 = 0, current_alpha = 0xFF;
    uint32_t cycle_seen = 0xFFFFFFFF, mode1_seen = 0xFFFFFFFF, mode2_seen = 0xFFFFFFFF;

    append_command(rdram, kMainHead, 0xE7000000, 0);
    append_command(rdram, kMainHead, 0xFA000000, 0x000000FF);
    call(rdram, ctx, func_80092050);
    call(rdram, ctx, func_8008AEA0, {world, camera});

    // A closed buffer (cursor 0) holds nothing (the game computed some 89 million entries).
    const uint32_t cursor = read_u32(rdram, render_list::kCursorWord);
    const int32_t n = cursor == 0 ? 0 : static_cast<int32_t>(cursor - render_list::kEntries) / static_cast<int32_t>(RenderEntry::kSize);
    int32_t opening = 0;
    if (n >= 1) {
        for (int32_t i = 0; i < n; i++) {
            write_u32(rdram, render_list::kSortArray + 4 * static_cast<uint32_t>(i),
                      render_list::kEntries + RenderEntry::kSize * static_cast<uint32_t>(i));
        }
        opening = partition(rdram, render_list::kSortArray, n);
        call(rdram, ctx, func_8008B4BC, {static_cast<uint32_t>(opening), render_list::kSortArray});
        call(rdram, ctx, func_8008B4BC,
             {static_cast<uint32_t>(n - opening), render_list::kSortArray + 4 * static_cast<uint32_t>(opening)});
    }
    for (int32_t i = 0; i < n; i++) {
        const int32_t at = i < opening ? i : n - 1 - (i - opening);
        const uint32_t entry = read_u32(rdram, render_list::kSortArray + 4 * static_cast<uint32_t>(at));
        const uint32_t matrix = read_u32(rdram, entry + RenderEntry::kMatrix);
        const uint32_t matrix2 = read_u32(rdram, entry + RenderEntry::kMatrix2);
        if (matrix != last_matrix || matrix2 != last_matrix2) {
            if (matrix2 == 0) {
                if (matrix != 0) append_command(rdram, kMainHead, 0xDA380003, matrix);
            } else {
                append_command(rdram, kMainHead, 0xDA380003, matrix);
                append_command(rdram, kMainHead, 0xDA380001, matrix2);
            }
            last_matrix = matrix;
            last_matrix2 = matrix2;
        }
        const uint32_t mode = read_u32(rdram, entry + RenderEntry::kMode);
        if (render_mode::cycle_form(mode) != render_mode::cycle_form(current_mode) ||
            render_mode::layer(mode) != render_mode::layer(current_mode)) {
            call(rdram, ctx, func_80047B60, {mode, cycle_word, mode1_word, mode2_word});
            const uint32_t cycle = read_u32(rdram, cycle_word), mode1 = read_u32(rdram, mode1_word),
                           mode2 = read_u32(rdram, mode2_word);
            if (cycle != cycle_seen || mode1 != mode1_seen || mode2 != mode2_seen) {
                append_command(rdram, kMainHead, 0xE7000000, 0);
                if (cycle != cycle_seen) append_command(rdram, kMainHead, 0xE3000A01, cycle);
                if (mode1 != mode1_seen || mode2 != mode2_seen) {
                    append_command(rdram, kMainHead, 0xE200001C, mode1 | mode2);
                }
            }
            current_mode = mode;
            cycle_seen = cycle;
            mode1_seen = mode1;
            mode2_seen = mode2;
        }
        const uint32_t alpha = read_u8(rdram, entry + RenderEntry::kAlpha);
        if (alpha != current_alpha) {
            append_command(rdram, kMainHead, 0xE7000000, 0);
            append_command(rdram, kMainHead, 0xFA000000, alpha);
            current_alpha = alpha;
        }
        append_command(rdram, kMainHead, 0xDE000000, read_u32(rdram, entry + RenderEntry::kDisplayList));
    }

    const uint32_t flags = read_u32(rdram, camera + CameraRecord::kSceneFlags);
    const uint32_t band = CameraRecord::kFlagBand | CameraRecord::kFlagSceneBit;
    if ((flags & band) == band) {
        const int32_t y0 = trunc_w(read_f32(rdram, camera + CameraRecord::kBandTop) * read_f32(rdram, render_list::kBandTopScale));
        const int32_t y1 =
            trunc_w(read_f32(rdram, camera + CameraRecord::kBandBottom) * read_f32(rdram, render_list::kBandBottomScale));
        if (y0 < y1) {
            call_with_stack(rdram, ctx, draw_rectangle,
                            {read_u8(rdram, camera + CameraRecord::kBandColour), read_u8(rdram, camera + CameraRecord::kBandColour + 1),
                             read_u8(rdram, camera + CameraRecord::kBandColour + 2), read_u8(rdram, camera + CameraRecord::kBandAlpha),
                             scene_screen::kLeft, static_cast<uint32_t>(y0) + scene_screen::kTop, scene_screen::kRight,
                             static_cast<uint32_t>(y1) + scene_screen::kTop - 1});
        }
    }
    if (flags & CameraRecord::kFlagSceneHook) {
        call(rdram, ctx, func_80091F54, {(flags & CameraRecord::kFlagSceneBit) ? 0xFFFFFFFFu : 0u});
    }
    write_u32(rdram, render_list::kCursorWord, 0);
}
