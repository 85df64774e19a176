// Sounds placed in the world: an emitter plays an effect at a point or on an object, with a volume
// that falls off linearly from its near to its far distance from the listener and a pan that
// follows the source's direction from the camera. Looping emitters stop while out of range and
// start again on return. Every world step runs the sound tick: the song state machine, then the
// update of every emitter.
#include <cmath>

#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/console_float.h"
#include "quorix_game/animation.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/music.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace E = SoundEmitter;
namespace S = SongState;

// The constants of one user of the volume and pan law (game data): f64 D1, D2, D3; f32 K for the
// sloped part and K' within the near distance.
struct LawConstants {
    uint32_t d1, d2, d3, k, k_near;
};
constexpr LawConstants kGivenDistanceLaw{0x8001D770, 0x8001D778, 0x8001D780, 0x8001D788, 0x8001D78C};
constexpr LawConstants kListenerLaw{0x8001D790, 0x8001D798, 0x8001D7A0, 0x8001D7A8, 0x8001D7AC};
constexpr LawConstants kStartLaw{0x8001D7B0, 0x8001D7B8, 0x8001D7C0, 0x8001D7C8, 0x8001D7CC};
constexpr uint32_t kTickSlope = 0x8001D7D4;
constexpr LawConstants kRestartLaw{0x8001D7D8, 0x8001D7E0, 0x8001D7E8, kTickSlope, kTickSlope};
constexpr LawConstants kStepLaw{0x8001D7F0, 0x8001D7F8, 0x8001D800, kTickSlope, kTickSlope};
// The base volume a fade starts from when the emitter's is exactly 0.
constexpr uint32_t kFadeFromZero = 0x8001D7D0;
constexpr int32_t kCentre = 128;

struct Vec3 {
    float x, y, z;
};
Vec3 read_vec(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}

// The listener: the controlled actor, or the camera when no actor is controlled.
Vec3 listener(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    return actor != 0 ? read_vec(rdram, actor + GameObject::kWorldPosition)
                      : read_vec(rdram, CameraRecord::kAddress + CameraRecord::kEye);
}

float distance(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct VolumePan {
    int32_t volume, pan;
};

// The law for distance d, far F, near N, base volume B, source P: silent beyond F, full and
// centred within N, between them the volume falls linearly and the pan moves from the source's
// direction seen by the camera at N to the constant D3 at F.
VolumePan sound_law(const uint8_t* rdram, const LawConstants& c, float d, Vec3 source, float base, float far,
                    float near) {
    if (d > far) {
        return {0, 0};
    }
    if (d <= near) {
        return {trunc_w(base * read_f32(rdram, c.k_near)), kCentre};
    }
    const Vec3 eye = read_vec(rdram, CameraRecord::kAddress + CameraRecord::kEye);
    const Vec3 row = read_vec(rdram, CameraRecord::kAddress + CameraRecord::kLeft);
    Vec3 u{source.x - eye.x, source.y - eye.y, source.z - eye.z};
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (length != 0.0f) {
        u = {u.x / length, u.y / length, u.z / length};
    }
    const float s = u.x * row.x + u.y * row.y + u.z * row.z;
    const double p0 = static_cast<double>(static_cast<float>(static_cast<double>(-s) * mivora::read_f64(rdram, c.d1))) +
                      mivora::read_f64(rdram, c.d2);
    const float to_far = far - d, from_near = d - near, span = far - near;
    const double pan = (p0 * static_cast<double>(to_far) + static_cast<double>(from_near)) * mivora::read_f64(rdram, c.d3) /
                       static_cast<double>(span);
    const float volume = base * (to_far * read_f32(rdram, c.k)) / span;
    return {trunc_w(volume), trunc_w(pan)};
}

uint32_t emitter_pool(uint32_t world) { return world + GameWorld::kEmitterPool; }

// Pushes a node back to its world's pool.
void push_node(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t node) {
    call(rdram, ctx, func_8007F55C, {emitter_pool(world), node});
}

// The source of an emitter: its object's position or its fixed point.
Vec3 source_of(const uint8_t* rdram, uint32_t node) {
    const uint32_t object = read_u32(rdram, node + E::kFollowed);
    return object != 0 ? read_vec(rdram, object + GameObject::kWorldPosition) : read_vec(rdram, node + E::kPoint);
}

VolumePan law_for(const uint8_t* rdram, const LawConstants& c, uint32_t node, float d) {
    return sound_law(rdram, c, d, source_of(rdram, node), read_f32(rdram, node + E::kBaseVolume),
                     read_f32(rdram, node + E::kFar), read_f32(rdram, node + E::kNear));
}

bool playing(uint8_t* rdram, mivora_context* ctx, uint32_t handle) {
    return call(rdram, ctx, MusHandleAsk, {handle}) != 0;
}

// Creation shared by the object and point forms: one-shots beyond their far distance are not
// made; looping ones always are (they wait for the listener).
uint32_t create(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t id, uint32_t loop, Vec3 source,
                float far, float near, float base) {
    if (loop == 0 && distance(listener(rdram, ctx), source) > far) {
        return 0;
    }
    const uint32_t node = call(rdram, ctx, func_80090134, {world});
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t point = frame.at(0x20);
    write_f32(rdram, point, source.x);
    write_f32(rdram, point + 4, source.y);
    write_f32(rdram, point + 8, source.z);
    call_with_stack(rdram, ctx, func_800901D4, {node, point, id, loop, f32_bits(far), f32_bits(near), f32_bits(base)});
    return node;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The listener's distance to a point.
GAME_FUNCTION(0x8008FEB4, func_8008FEB4) {
    const Vec3 point = read_vec(rdram, a0(ctx));
    set_f0(ctx, distance(listener(rdram, ctx), point));
}

// Volume and pan for a given distance (results through the two addresses).
GAME_FUNCTION(0x8008FD18, func_8008FD18) {
    const float d = f12(ctx);
    const uint32_t source = a1(ctx);
    const uint32_t volume_out = a2(ctx);
    const uint32_t pan_out = a3(ctx);
    const float base = bits_f32(stack_arg(rdram, ctx, 16));
    const float far = bits_f32(stack_arg(rdram, ctx, 20));
    const float near = bits_f32(stack_arg(rdram, ctx, 24));
    const VolumePan r = sound_law(rdram, kGivenDistanceLaw, d, read_vec(rdram, source), base, far, near);
    write_s32(rdram, volume_out, r.volume);
    write_s32(rdram, pan_out, r.pan);
}

// Volume and pan for a source at the listener's distance.
GAME_FUNCTION(0x8008FF30, func_8008FF30) {
    const uint32_t source = a0(ctx);
    const uint32_t volume_out = a1(ctx);
    const uint32_t pan_out = a2(ctx);
    const float base = bits_f32(a3(ctx));
    const float far = bits_f32(stack_arg(rdram, ctx, 16));
    const float near = bits_f32(stack_arg(rdram, ctx, 20));
    const Vec3 p = read_vec(rdram, source);
    const VolumePan r = sound_law(rdram, kListenerLaw, distance(listener(rdram, ctx), p), p, base, far, near);
    write_s32(rdram, volume_out, r.volume);
    write_s32(rdram, pan_out, r.pan);
}

// Starts a fresh emitter node (nothing for node 0): its effect at the law's volume and pan.
GAME_FUNCTION(0x800901D4, func_800901D4) {
    const uint32_t node = a0(ctx);
    const uint32_t source = a1(ctx);
    const uint32_t id = a2(ctx);
    const uint32_t loop = a3(ctx);
    const float far = bits_f32(stack_arg(rdram, ctx, 16));
    const float near = bits_f32(stack_arg(rdram, ctx, 20));
    const float base = bits_f32(stack_arg(rdram, ctx, 24));
    if (node == 0) {
        return;
    }
    write_u32(rdram, node + E::kEffect, id);
    write_f32(rdram, node + E::kFar, far);
    write_f32(rdram, node + E::kNear, near);
    write_u32(rdram, node + E::kFlags, read_u32(rdram, node + E::kFlags) | E::kStarted);
    const Vec3 p = read_vec(rdram, source);
    const VolumePan r = sound_law(rdram, kStartLaw, distance(listener(rdram, ctx), p), p, base, far, near);
    write_s32(rdram, node + E::kVolume, r.volume);
    write_s32(rdram, node + E::kPan, r.pan);
    const uint32_t handle =
        call(rdram, ctx, play_sound, {id, loop, static_cast<uint32_t>(r.volume), static_cast<uint32_t>(r.pan)});
    write_u32(rdram, node + E::kHandle, handle);
    uint32_t flags = read_u32(rdram, node + E::kFlags) & ~(E::kRestart | E::kLoop | E::kStopRequested);
    if (handle == 0) {
        flags |= E::kRestart;
    }
    if ((loop & 1) != 0) {
        flags |= E::kLoop;
    }
    write_u32(rdram, node + E::kFlags, flags);
    write_f32(rdram, node + E::kBaseVolume, base);
    write_f32(rdram, node + E::kFadeStep, 0.0f);
    write_f32(rdram, node + E::kFrequency, 0.0f);
    write_f32(rdram, node + E::kStartTime, game_time(rdram));
}

// A zeroed node from the world's pool, linked at the head of its emitter list; 0 when empty.
GAME_FUNCTION(0x80090134, func_80090134) {
    const uint32_t world = a0(ctx);
    const uint32_t node = call(rdram, ctx, func_8007F524, {emitter_pool(world)});
    if (node != 0) {
        for (uint32_t b = 0; b < E::kSize; b += 4) {
            write_u32(rdram, node + b, 0);
        }
        write_u32(rdram, node + E::kNext, read_u32(rdram, world + E::kListHead));
        write_u32(rdram, world + E::kListHead, node);
    }
    set_v0(ctx, node);
}

// Releases a node that is off the list: its effect stopped at once, the node back in the pool.
GAME_FUNCTION(0x8009018C, func_8009018C) {
    const uint32_t node = a0(ctx);
    const uint32_t world = a1(ctx);
    call(rdram, ctx, func_80091AA8, {read_u32(rdram, node + E::kHandle), 0});
    push_node(rdram, ctx, world, node);
}

// An emitter that follows an object.
GAME_FUNCTION(0x8009067C, func_8009067C) {
    const uint32_t world = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t loop = a2(ctx);
    const uint32_t object = a3(ctx);
    const float far = bits_f32(stack_arg(rdram, ctx, 16));
    const float near = bits_f32(stack_arg(rdram, ctx, 20));
    const float base = bits_f32(stack_arg(rdram, ctx, 24));
    const uint32_t node =
        create(rdram, ctx, world, id, loop, read_vec(rdram, object + GameObject::kWorldPosition), far, near, base);
    if (node != 0) {
        write_u32(rdram, node + E::kFollowed, object);
    }
    set_v0(ctx, node);
}

// An emitter at a fixed point (copied into the node).
GAME_FUNCTION(0x80090538, func_80090538) {
    const uint32_t world = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t loop = a2(ctx);
    const uint32_t point = a3(ctx);
    const float far = bits_f32(stack_arg(rdram, ctx, 16));
    const float near = bits_f32(stack_arg(rdram, ctx, 20));
    const float base = bits_f32(stack_arg(rdram, ctx, 24));
    const Vec3 p = read_vec(rdram, point);
    const uint32_t node = create(rdram, ctx, world, id, loop, p, far, near, base);
    if (node != 0) {
        write_f32(rdram, node + E::kPoint, p.x);
        write_f32(rdram, node + E::kPoint + 4, p.y);
        write_f32(rdram, node + E::kPoint + 8, p.z);
    }
    set_v0(ctx, node);
}

// Fades the holder's emitter out over n steps and lets it go; the update releases it once its
// base volume drops below 0.
GAME_FUNCTION(0x80090494, func_80090494) {
    const uint32_t holder = a0(ctx);
    const auto steps = static_cast<int32_t>(a1(ctx));
    const uint32_t node = read_u32(rdram, holder);
    if (node == 0) {
        return;
    }
    const float base = read_f32(rdram, node + E::kBaseVolume);
    if (base == 0.0f) {
        write_f32(rdram, node + E::kBaseVolume, read_f32(rdram, kFadeFromZero));
    } else {
        write_f32(rdram, node + E::kFadeStep, base / static_cast<float>(steps));
    }
    write_u32(rdram, holder, 0);
}

// Stops the holder's emitter now and lets it go; the next update finishes the node.
GAME_FUNCTION(0x800904E4, func_800904E4) {
    const uint32_t holder = a0(ctx);
    const uint32_t node = read_u32(rdram, holder);
    if (node == 0) {
        return;
    }
    call(rdram, ctx, func_80091AA8, {read_u32(rdram, node + E::kHandle), 0});
    write_u32(rdram, node + E::kFlags, read_u32(rdram, node + E::kFlags) | E::kStopRequested);
    write_u32(rdram, holder, 0);
}

GAME_FUNCTION(0x80091068, func_80091068) { write_u32(rdram, a0(ctx) + E::kBaseVolume, a1(ctx)); }
GAME_FUNCTION(0x80091060, func_80091060) { write_u32(rdram, a0(ctx) + E::kFrequency, a1(ctx)); }

// Silences every emitter: looping ones stop and wait, one-shots are released.
GAME_FUNCTION(0x80091024, func_80091024) {
    write_s32(rdram, E::kSilence, 1);
    call(rdram, ctx, func_8009099C, {read_u32(rdram, world::kCurrentWorldWord)});
}

GAME_FUNCTION(0x80091054, func_80091054) { write_s32(rdram, E::kSilence, 0); }

// The per-step sound tick: the song state machine, then every emitter's update.
GAME_FUNCTION(0x8009099C, func_8009099C) {
    const uint32_t world = a0(ctx);

    switch (read_s32(rdram, S::kState)) {
    case S::kLoading:
        if (read_s32(rdram, S::kCopyDone) != 0) {
            call(rdram, ctx, func_800907B0, {static_cast<uint32_t>(S::kStarted)});
        }
        break;
    case S::kReload: call(rdram, ctx, func_800907B0, {static_cast<uint32_t>(S::kLoading)}); break;
    case S::kStopping: {
        const uint32_t handle = read_u32(rdram, S::kHandle);
        if (handle == 0 || !playing(rdram, ctx, handle)) {
            write_u32(rdram, S::kHandle, 0);
            call(rdram, ctx, func_800907B0, {static_cast<uint32_t>(S::kLoading)});
        }
        break;
    }
    default: break;
    }

    uint32_t link = world + E::kListHead; // the word that points at the node
    for (uint32_t node = read_u32(rdram, link); node != 0;) {
        const uint32_t next = read_u32(rdram, node + E::kNext);
        const uint32_t object = read_u32(rdram, node + E::kFollowed);
        const uint32_t flags = read_u32(rdram, node + E::kFlags);
        const uint32_t handle = read_u32(rdram, node + E::kHandle);
        const auto unlink = [&] {
            write_u32(rdram, link, next);
            push_node(rdram, ctx, world, node);
        };
        const auto finish = [&] {
            if (object != 0) {
                call_class_slot(rdram, ctx, object, ObjectClass::kMessage, {E::kEndedMessage, node});
            }
            unlink();
        };
        const auto release = [&] {
            call(rdram, ctx, func_80091AA8, {handle, 0});
            unlink();
        };

        if ((flags & E::kStopRequested) != 0 ||
            ((flags & E::kRestart) == 0 && !playing(rdram, ctx, handle))) {
            finish();
            node = next;
            continue;
        }
        if (object != 0 &&
            (read_u32(rdram, read_u32(rdram, object + GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0 &&
            call(rdram, ctx, func_800830C0, {object}) == 0) {
            release();
            node = next;
            continue;
        }
        if (const float step = read_f32(rdram, node + E::kFadeStep); step != 0.0f) {
            const float base = read_f32(rdram, node + E::kBaseVolume) - step;
            write_f32(rdram, node + E::kBaseVolume, base);
            if (base < 0.0f) {
                release();
                node = next;
                continue;
            }
        }
        const float d = distance(listener(rdram, ctx), source_of(rdram, node));
        if (d > read_f32(rdram, node + E::kFar) || read_s32(rdram, E::kSilence) != 0) {
            if ((flags & E::kLoop) == 0) {
                release();
                node = next;
                continue;
            }
            if ((flags & E::kRestart) == 0) {
                if (playing(rdram, ctx, handle)) {
                    call(rdram, ctx, func_80091AA8, {handle, 0});
                }
                write_u32(rdram, node + E::kHandle, 0);
                write_u32(rdram, node + E::kFlags, flags | E::kRestart);
            }
        } else {
            if ((flags & E::kRestart) != 0) {
                const VolumePan r =
                    law_for(rdram, kRestartLaw, node, distance(listener(rdram, ctx), source_of(rdram, node)));
                const uint32_t loop = (flags & E::kLoop) != 0 ? 0xFFFFFFFF : 0;
                const uint32_t started = call(rdram, ctx, play_sound,
                                              {read_u32(rdram, node + E::kEffect), loop, static_cast<uint32_t>(r.volume),
                                               static_cast<uint32_t>(r.pan)});
                write_u32(rdram, node + E::kHandle, started);
                write_u32(rdram, node + E::kFlags,
                          started == 0 ? (flags | E::kRestart) : (flags & ~E::kRestart));
            }
            const VolumePan r = law_for(rdram, kStepLaw, node, d);
            write_s32(rdram, node + E::kVolume, r.volume);
            write_s32(rdram, node + E::kPan, r.pan);
            const uint32_t now = read_u32(rdram, node + E::kHandle);
            call(rdram, ctx, MusHandleSetPan, {now, static_cast<uint32_t>(r.pan)});
            call(rdram, ctx, MusHandleSetVolume, {now, static_cast<uint32_t>(r.volume)});
            call(rdram, ctx, MusHandleSetFreqOffset, {now, read_u32(rdram, node + E::kFrequency)});
        }
        link = node + E::kNext;
        node = next;
    }
}
