// Helpers the grab beam's routines share: the behaviour kit's vectors and float calls, a
// vector's direction, and the attachment point the beam hangs from.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/object.h"

namespace quorix::game::beam_detail {

// The behaviour kit's helpers these files call.
using kit::add, kit::call_f, kit::call_ff, kit::copy_words, kit::cross, kit::dot, kit::length, kit::load_vec3,
    kit::scale, kit::store_vec3, kit::sub, kit::Vec3;

// Divides by the length (a zero vector becomes non-finite, as the game's routine does).
inline Vec3 normalize(const Vec3& v) {
    const float l = length(v);
    return {v[0] / l, v[1] / l, v[2] / l};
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
