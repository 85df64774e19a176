// Helpers the grab beam's routines share: vectors read and written field by field in console
// RAM, calls with a float first argument, and the attachment point the beam hangs from.
#pragma once

#include <cmath>

#include "quorix_game/class_slots.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/object.h"

namespace quorix::game::beam_detail {

struct V3 {
    float x, y, z;
};
inline V3 load(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}
inline void store(uint8_t* rdram, uint32_t at, V3 v) {
    write_f32(rdram, at, v.x);
    write_f32(rdram, at + 4, v.y);
    write_f32(rdram, at + 8, v.z);
}
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
}
inline V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 scale(float s, V3 v) { return {s * v.x, s * v.y, s * v.z}; }
// x, y, z summed in order, as the game does.
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 v) { return std::sqrt(dot(v, v)); }
// Divides by the length (a zero vector becomes non-finite, as the game's routine does).
inline V3 normalize(V3 v) {
    const float l = length(v);
    return {v.x / l, v.y / l, v.z / l};
}


// A call whose first argument is a float (f12); word arguments follow from a1. Returns f0.
template <size_t N>
float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, const uint32_t (&words_from_a1)[N]) {
    static_assert(N <= 3, "after a float in f12 at most three word arguments travel in registers (a1-a3)");
    load_word_args<5>(ctx, words_from_a1);
    ctx->f12.fl = first;
    func(rdram, ctx);
    return ctx->f0.fl;
}
inline float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first) {
    ctx->f12.fl = first;
    func(rdram, ctx);
    return ctx->f0.fl;
}
inline float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, float second) {
    ctx->f12.fl = first;
    ctx->f14.fl = second;
    func(rdram, ctx);
    return ctx->f0.fl;
}

// Attachment point 0, or 0 when the beam was made without one (a count of 0, or the owner's
// lookup found nothing and passed 0).
inline uint32_t first_attachment(const uint8_t* rdram, uint32_t beam) {
    if (read_s32(rdram, beam + GrabBeam::kAttachmentCount) <= 0) return 0;
    return read_u32(rdram, beam + GrabBeam::kAttachments);
}
// The object the beam's frame hangs on: the parent of attachment point 0. Without that point
// the owner stands in, so nothing is read through a missing record.
inline uint32_t anchor_object(const uint8_t* rdram, uint32_t beam) {
    const uint32_t point = first_attachment(rdram, beam);
    return point != 0 ? read_u32(rdram, point + BeamAttachment::kParent) : read_u32(rdram, beam + GrabBeam::kOwner);
}

inline uint32_t owner_of(const uint8_t* rdram, uint32_t beam) { return read_u32(rdram, beam + GrabBeam::kOwner); }
inline uint32_t held_of(const uint8_t* rdram, uint32_t beam) { return read_u32(rdram, beam + GrabBeam::kHeld); }
inline int32_t mode_of(const uint8_t* rdram, uint32_t beam) { return read_s32(rdram, beam + GrabBeam::kMode); }

// Clears bit 31 of a body's solver flags: its links or link forces changed.
inline void unsettle(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags,
              read_u32(rdram, body + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagContactsCurrent);
}

// A segment-1 address as a console address, through the game's segment table.
inline uint32_t segment_to_console(const uint8_t* rdram, uint32_t address) {
    return read_u32(rdram, beam_data::kSegmentTable + 4 * ((address >> 24) & 0xF)) + (address & 0xFFFFFF);
}

} // namespace quorix::game::beam_detail
