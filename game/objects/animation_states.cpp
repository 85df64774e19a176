// Animation states: a part-by-part effect on an object's model. After the model is drawn, each
// render entry it added gets a local time lagging the previous one's, moves and turns along the
// keyed motion of a track, spins by its place in the list, fades near its end and leaves the
// frame when its time is over; the owner hears once when the whole effect has run out.
#include <cstdio>

#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace objects_detail;


// The same pool func_80020050 takes nodes from: it sits inside the object's world, so a node goes
// back to the world of the object that holds it.
uint32_t pool_of(const uint8_t* rdram, uint32_t object) {
    return read_u32(rdram, object + GameObject::kWorld) + GameWorld::kAnimationPool;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// The address of effect definition n (v0) and its byte offset (v1); no range check.
GAME_FUNCTION(0x80020714, func_80020714) {
    (void)rdram;
    // Definition n lies n records into the table. For example, n = 3 gives v0 = kTable + 3 * kSize
    // and v1 = 3 * kSize; a large n just runs past the table.
    const uint32_t n = a0(ctx);
    set_v0(ctx, AnimationDef::kTable + AnimationDef::kSize * n);
    set_v1(ctx, AnimationDef::kSize * n);
}

// Starts an effect on the object (an earlier state's node is not given back). With the pool
// empty nothing is started and nothing written (the game filled the fields at address 0).
GAME_FUNCTION(0x80020050, func_80020050) {
    const uint32_t object = a0(ctx);
    const uint32_t def = a1(ctx);
    const uint32_t flags = a2(ctx);
    // The index picks the effect's timeline object from the world's list (see the write of
    // kDefinition). Index 0 also plays the start sound, and the time-reversed flag picks the
    // reversed sound.
    const uint32_t index = read_u32(rdram, def + AnimationDef::kIndex);
    if (index == 0) {
        call(rdram, ctx, play_sound,
             {(flags & AnimationState::kTimeReversed) == 0 ? animation_state_data::kStartSound
                                                          : animation_state_data::kStartSoundReversed,
              0, timeline_data::kSoundVolume, timeline_data::kSoundPan});
    }
    const uint32_t world = read_u32(rdram, object + GameObject::kWorld);
    const uint32_t node = call(rdram, ctx, func_8007F524, {world + GameWorld::kAnimationPool});
    if (node == 0) {
        // The empty-pool warning prints once per world. Repeated failures in the same world stay
        // quiet, and a failure in another world prints again.
        static uint32_t logged_world = 0;
        if (logged_world != world) {
            logged_world = world;
            std::fprintf(stderr, "The animation-state pool is empty: an animation effect does not start\n");
        }
        // A v0 of 0 tells the caller no effect started; the object's state pointer is left as it
        // was.
        set_v0(ctx, 0);
        return;
    }
    write_u32(rdram, node + AnimationState::kDef, def);
    write_u32(rdram, node + AnimationState::kOwner, object);
    write_u32(rdram, node + AnimationState::kDefinition, read_u32(rdram, world + GameWorld::kAnimationObjects + 4 * index));
    // This start time is the zero of `elapsed` when the parts are posed.
    write_f32(rdram, node + AnimationState::kStartTime, game_time(rdram));
    write_u32(rdram, node + AnimationState::kFlags, flags);
    // This overwrites any node the object already held, without returning it to the pool.
    write_u32(rdram, object + GameObject::kAnimationState, node);
    set_v0(ctx, node);
}

// Stops the object's effect: its node goes back to the pool and the pointer is cleared. A second
// call finds 0 and does nothing.
GAME_FUNCTION(0x800200F4, func_800200F4) {
    const uint32_t object = a0(ctx);
    const uint32_t node = read_u32(rdram, object + GameObject::kAnimationState);
    if (node != 0) {
        call(rdram, ctx, func_8007F55C, {pool_of(rdram, object), node});
        write_u32(rdram, object + GameObject::kAnimationState, 0);
    }
}

// Poses the parts the owner's model draw added from `first` to the end of the render list.
GAME_FUNCTION(0x80020134, func_80020134) {
    const uint32_t state = a0(ctx);
    const uint32_t first = a1(ctx);
    const uint32_t def = read_u32(rdram, state + AnimationState::kDef);
    const uint32_t owner = read_u32(rdram, state + AnimationState::kOwner);
    const uint32_t definition = read_u32(rdram, state + AnimationState::kDefinition);
    const uint32_t track = read_u32(rdram, definition + TimelineDefinition::kTracks);
    const uint32_t flags = read_u32(rdram, state + AnimationState::kFlags);
    const float elapsed = game_time(rdram) - read_f32(rdram, state + AnimationState::kStartTime);
    const float unit = read_f32(rdram, animation_state_data::kUnit);
    const float scale = read_f32(rdram, animation_state_data::kMatrixScale);
    const float stagger = read_f32(rdram, def + AnimationDef::kStagger);
    const float duration = read_f32(rdram, def + AnimationDef::kDuration);
    const float fade = read_f32(rdram, def + AnimationDef::kFade);
    const bool has_position = read_s32(rdram, track + MotionTrack::kPositionKind) != 0;
    const bool has_rotation = read_s32(rdram, track + MotionTrack::kRotationKind) != 0;

    // Scratch space on the console stack, from offset 16: vectors p, v and keyed, then matrices q,
    // r, spin and scratch.
    StackFrame frame(rdram, ctx, 16 + 3 * Vec3f::kSize + 4 * Mtx3f::kSize);
    const uint32_t p = frame.at(16), v = p + Vec3f::kSize, keyed = v + Vec3f::kSize, q = keyed + Vec3f::kSize,
                   r = q + Mtx3f::kSize, spin = r + Mtx3f::kSize, scratch = spin + Mtx3f::kSize;
    // Without a position channel p stays zero, so each part keeps the place the model drew it at.
    // Without a rotation channel q is filled once here and reused for every part.
    if (!has_position) {
        store_vec3(rdram, p, {0.0f, 0.0f, 0.0f});
    }
    if (!has_rotation) {
        call(rdram, ctx, func_80056BD0, {q});
    }
    const uint32_t end = read_u32(rdram, render_list::kCursorWord);
    // The count includes entries with no matrix, so a part's place i and the spin fraction depend
    // on list slots.
    const int32_t count = static_cast<int32_t>((end - first) / RenderEntry::kSize);
    for (uint32_t entry = first; entry < end; entry += RenderEntry::kSize) {
        const uint32_t drawn_matrix = read_u32(rdram, entry + RenderEntry::kMatrix);
        if (drawn_matrix == 0) {
            continue;
        }
        int32_t i = static_cast<int32_t>((entry - first) / RenderEntry::kSize);
        if ((flags & AnimationState::kOrderReversed) != 0) {
            // With the order reversed the last part starts first. For example, with count 5, entry
            // 1 gets i = 3.
            i = count - 1 - i;
        }
        // Each part lags the one before by `stagger`. For example, elapsed 1.0, i 3, stagger 0.2
        // and duration 0.8 give x = (1.0 - 0.6) / 0.8 = 0.5.
        const float x = (elapsed - static_cast<float>(i) * stagger) / duration;
        const float t = (flags & AnimationState::kTimeReversed) != 0 ? unit - x : x;
        // A t below 0 leaves the entry as the model drew it. A t above unit sets alpha 0, so the
        // compaction below drops the entry. With time reversed, parts whose x has passed unit are
        // the ones left as drawn.
        if (t < 0.0f) {
            continue;
        }
        if (t > unit) {
            write_u8(rdram, entry + RenderEntry::kAlpha, 0);
            continue;
        }
        // Past `fade`, alpha is scaled by (t - fade) / (unit - fade). For example, unit 1, fade
        // 0.6, t 0.8 and alpha 200 give 0.2 * 200 / 0.4 = 100. Just past fade the result truncates
        // to 0, so that entry is dropped this frame.
        if (t > fade) {
            const uint8_t alpha = read_u8(rdram, entry + RenderEntry::kAlpha);
            write_u8(rdram, entry + RenderEntry::kAlpha,
                     static_cast<uint8_t>(trunc_w((t - fade) * static_cast<float>(alpha) / (unit - fade))));
            const uint8_t blend = read_u8(rdram, entry + RenderEntry::kMode + 2) == animation_state_data::kFadeBlendFrom
                                      ? animation_state_data::kFadeBlendBright
                                      : animation_state_data::kFadeBlendPlain;
            write_u8(rdram, entry + RenderEntry::kMode, animation_state_data::kFadeMode);
            write_u8(rdram, entry + RenderEntry::kMode + 2, blend);
            write_u8(rdram, entry + RenderEntry::kMode + 3,
                     blend == animation_state_data::kFadeBlendBright ? animation_state_data::kFadeLayerBright
                                                                     : animation_state_data::kFadeLayerPlain);
        }
        const uint32_t next = entry + RenderEntry::kSize;
        // When the next entry shares this matrix, this entry gets a fresh one taken from the
        // display list's matrix cursor. Posing it then leaves the next entry's matrix as drawn, so
        // that entry still reads the original.
        if (next < end && read_u32(rdram, next + RenderEntry::kMatrix) == drawn_matrix) {
            const uint32_t fresh = read_u32(rdram, DisplayListHead::kMatrixCursor) - animation_state_data::kMatrixBytes;
            write_u32(rdram, DisplayListHead::kMatrixCursor, fresh);
            write_u32(rdram, entry + RenderEntry::kMatrix, fresh);
        }
        // The scale goes in f12. func_800578C0 fills v and r from the drawn matrix; p is added to
        // v below, and q is combined with r below.
        ctx->f12.fl = scale;
        call(rdram, ctx, func_800578C0, {0, drawn_matrix, v, r});
        // The spin angle is proportional to the part's place. For example, spin 6.0, count 4 and i
        // 2 give 3.0.
        ctx->f12.fl = static_cast<float>(i) * read_f32(rdram, def + AnimationDef::kSpin) / static_cast<float>(count);
        call(rdram, ctx, mtx3f_rotate_axis, {0, kReferenceAxisA, spin});
        // t is scaled by the timeline definition's duration to give the track time.
        const float k = t * read_f32(rdram, definition + TimelineDefinition::kDuration);
        if (has_position) {
            call(rdram, ctx, func_800221F0, {track, f32_bits(k), keyed});
            call(rdram, ctx, vec3f_rotate, {spin, keyed, p});
        }
        if (has_rotation) {
            call(rdram, ctx, func_8002243C, {track, f32_bits(k), scratch});
            call(rdram, ctx, mtx3f_concat, {spin, scratch, q});
        }
        const Vec3 vv = load_vec3(rdram, v);
        const Vec3 pp = load_vec3(rdram, p);
        store_vec3(rdram, v, {vv[0] + pp[0], vv[1] + pp[1], vv[2] + pp[2]});
        call(rdram, ctx, mtx3f_concat, {q, r, scratch});
        // The result is written into the entry's matrix, which is the fresh one when a copy was
        // made above.
        call(rdram, ctx, func_800577E8, {v, scratch, f32_bits(scale), read_u32(rdram, entry + RenderEntry::kMatrix)});
    }
    // Hidden and faded-out parts leave the frame; the kept entries close up in order.
    uint32_t write = first;
    // The entries kept are those with nonzero alpha, in order. Entries without a matrix keep their
    // drawn alpha and so stay.
    for (uint32_t entry = first; entry < end; entry += RenderEntry::kSize) {
        if (read_u8(rdram, entry + RenderEntry::kAlpha) == 0) {
            continue;
        }
        if (write != entry) {
            copy_words(rdram, write, entry, RenderEntry::kSize / 4);
        }
        write += RenderEntry::kSize;
    }
    write_u32(rdram, render_list::kCursorWord, write);
    const int32_t kept = static_cast<int32_t>((write - first) / RenderEntry::kSize);
    // The effect's length shrinks as parts drop out. For example, 4 kept parts, stagger 0.2,
    // duration 0.8 and tail 0.5 give 0.6 + 0.8 + 0.5 = 1.9.
    const float length = static_cast<float>(kept - 1) * stagger + duration + read_f32(rdram, def + AnimationDef::kTail);
    if (length < elapsed) {
        // The kFinishedSent flag makes the owner hear the finished message only once, although
        // this check runs on every draw after the end.
        if ((read_u32(rdram, state + AnimationState::kFlags) & AnimationState::kFinishedSent) == 0) {
            write_u32(rdram, state + AnimationState::kFlags,
                      read_u32(rdram, state + AnimationState::kFlags) | AnimationState::kFinishedSent);
            call_class_slot(rdram, ctx, owner, ObjectClass::kMessage, {AnimationState::kFinishedMessage, state});
        }
        if ((read_u32(rdram, state + AnimationState::kFlags) & AnimationState::kReleaseWhenDone) != 0) {
            // The node given back is the one the owner currently points at, read from the owner
            // rather than from `state`.
            call(rdram, ctx, func_8007F55C, {pool_of(rdram, owner), read_u32(rdram, owner + GameObject::kAnimationState)});
            write_u32(rdram, owner + GameObject::kAnimationState, 0);
        }
    }
}
