// The roaming follower's state setter, its message handler (which learns the volume it lives
// in) and its two contact callbacks: touching the player sends it off at once, bumping into
// something ahead while roaming makes it decide anew, and every contact pushes it about at
// random while it idles out of the volume.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/follower.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
namespace F = RoamingFollower;
namespace D = follower_data;
namespace C = ContactRecord;

namespace {

constexpr uint32_t kHalfSize = C::kSideB - C::kSideA;

uint32_t own_half(uint32_t contact, uint32_t side) { return contact + kHalfSize * side; }
uint32_t other_half(uint32_t contact, uint32_t side) { return contact + kHalfSize - kHalfSize * side; }

} // namespace

// State setter: a new state is stamped with the game time; the same state changes nothing.
GAME_FUNCTION(0x800451D0, func_800451D0) {
    const uint32_t follower = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state == read_s32(rdram, follower + F::kState)) return;
    write_s32(rdram, follower + F::kState, state);
    write_f32(rdram, follower + F::kStateTime, game_time(rdram));
}

// Messages: the parent's handler, then a volume naming this follower as the body that entered
// it becomes its volume.
GAME_FUNCTION(0x800451F0, func_800451F0) {
    const uint32_t follower = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80027124, {follower, message, argument});
    if (message == F::kVolumeMessage && read_u32(rdram, argument + 4) == follower) {
        write_u32(rdram, follower + F::kVolume, read_u32(rdram, argument));
    }
}

// Contact: touching the player (when not held and in a volume) ends the follower's business at
// once: state 6 with its time limit already used up. Otherwise, while roaming, a contact ahead
// makes the next roaming decision due now.
GAME_FUNCTION(0x80045250, func_80045250) {
    const uint32_t follower = a0(ctx), contact = a1(ctx), side = a2(ctx);
    call(rdram, ctx, func_8002716C, {follower, contact, side});
    const uint32_t flags = read_u32(rdram, follower + GameObject::kFlags);
    const uint32_t hero = read_u32(rdram, menu_words::kPlayerObject);
    if ((flags & (F::kFlagInVolume | F::kFlagHeld)) == 0 && hero != 0) {
        const uint32_t other = read_u32(rdram, other_half(contact, side) + C::kRoot);
        if (other == call(rdram, ctx, func_800508B4, {hero})) {
            call(rdram, ctx, func_800451D0, {follower, static_cast<uint32_t>(F::kTooLong)});
            write_f32(rdram, follower + F::kStateTime,
                      read_f32(rdram, follower + F::kStateTime) -
                          (read_f32(rdram, follower + F::kFaceTime) + read_f32(rdram, D::kPlayerTouchExtra)));
            return;
        }
    }
    if (read_s32(rdram, follower + F::kState) != F::kRoam) return;
    const float f = kit::dot(kit::load_vec3(rdram, contact + C::kNormal), kit::load_vec3(rdram, follower + GameObject::kWorldRotation));
    if ((side == 0 && f < 0.0f) || (side == 1 && f >= 0.0f)) {
        write_f32(rdram, follower + F::kNextDecision, game_time(rdram));
    }
}

// Contact while idling out of the volume: a random push, drawn anew for every contact, added to
// the follower's half of the contact in the frame of the contact normal.
GAME_FUNCTION(0x80045370, func_80045370) {
    const uint32_t follower = a0(ctx), contact = a1(ctx), side = a2(ctx);
    if (read_s32(rdram, follower + F::kState) != F::kIdle) return;
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t basis = frame.at(0x20), pushed = frame.at(0x44), push = frame.at(0x50);
    kit::Vec3 n = kit::load_vec3(rdram, contact + C::kNormal);
    if (side == 1) n = kit::scale(n, -1.0f);
    kit::store_vec3(rdram, basis + 24, n);
    call(rdram, ctx, func_8009AC68, {basis + 24, basis});
    const float low = read_f32(rdram, D::kPushLow), high = read_f32(rdram, D::kPushHigh);
    const float a = kit::call_ff(rdram, ctx, func_80098ED4, low, high);
    const float b = kit::call_ff(rdram, ctx, func_80098ED4, low, high);
    const float c = kit::call_ff(rdram, ctx, func_80098ED4, low, 0.0f);
    kit::store_vec3(rdram, pushed, {a, b, c});
    call(rdram, ctx, vec3f_rotate, {basis, pushed, push});
    const uint32_t accumulator = own_half(contact, side) + C::kPointVelocity;
    kit::store_vec3(rdram, accumulator, kit::add(kit::load_vec3(rdram, accumulator), kit::load_vec3(rdram, push)));
}
