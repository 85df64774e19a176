// The leaping creature's behaviour: load and set-up on its base body, the state chosen every
// frame from the flags, the forced-state table and the player's place, the entry actions of a
// leap, the queue of animation requests and the call sound.
#include <utility>

#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/fluids.h"
#include "quorix_game/functions.h"
#include "quorix_game/leaper.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace L = LeapingCreature;
namespace D = leaper_data;

namespace {

int32_t state_of(const uint8_t* rdram, uint32_t creature) { return read_s32(rdram, creature + L::kState); }

// The state's enter, loop and leave animations; states without them give none.
const L::StateAnimations* animations_of(int32_t state) {
    if (state == L::kRest) return &L::kRestAnimations;
    if (state >= L::kFirstForcedState && state <= L::kLastForcedState) return &L::kForcedAnimations[state - L::kFirstForcedState];
    return nullptr;
}
uint32_t animation(const uint8_t* rdram, uint32_t creature, int32_t state, uint32_t L::StateAnimations::*which) {
    const L::StateAnimations* a = animations_of(state);
    return a == nullptr ? 0 : read_u32(rdram, creature + a->*which);
}

void queue(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t definition, uint32_t mode) {
    call(rdram, ctx, func_8007E17C, {creature, definition, mode});
}

// The creature's forced state. Mended: indices outside the game's eight entries read 0 (the
// game read whatever word lay at that distance from the table).
int32_t forced_state(const uint8_t* rdram, uint32_t creature) {
    const int32_t index = read_s32(rdram, creature + L::kForcedIndex);
    if (index < 0 || index >= D::kForcedStateCount) return 0;
    return read_s32(rdram, D::kForcedStates + 4u * static_cast<uint32_t>(index));
}

// The supporting contact of the creature (with `other` only, when given), its side in `side_out`.
uint32_t support(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t other, uint32_t side_out) {
    return call(rdram, ctx, func_800848A4, {creature, other, side_out});
}

// Moves the animation's start onto the contact: the start position is the contact point plus
// the start offset, the start orientation the requested rotation stood upright.
void relocate(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t contact, uint32_t side) {
    const uint32_t half = contact + (side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB);
    kit::store_vec3(rdram, creature + GameObject::kHomePosition,
                    kit::add(kit::load_vec3(rdram, half + ContactRecord::kPoint), kit::load_vec3(rdram, creature + L::kStartOffset)));
    call(rdram, ctx, func_80057D28, {creature + GameObject::kLocalRotation, 0, creature + GameObject::kHomeRotation});
}

// Whether the animation's first key lies farther than the relocation distance from the
// creature. A definition without tracks has no first key.
bool starts_far(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t definition) {
    const uint32_t track = read_u32(rdram, definition + TimelineDefinition::kTracks);
    if (read_s32(rdram, definition + TimelineDefinition::kTrackCount) <= 0 || track == 0) return false;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t first = frame.at(16);
    call(rdram, ctx, func_800221F0, {track, f32_bits(0.0f), first});
    call(rdram, ctx, func_80022928, {definition, creature, first});
    const float d = kit::call_for_f0(rdram, ctx, vec3f_dist, {first, creature + GameObject::kWorldPosition});
    return d > read_f32(rdram, D::kRelocateBeyond);
}

// Starts an animation at the start rate; from its end at the end rate with mode bit 0x1.
void start_animation(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t definition, uint32_t mode) {
    call_with_stack(rdram, ctx, func_80024508,
                    {definition, creature, static_cast<uint32_t>(L::kSelfId), f32_bits(0.0f), read_u32(rdram, D::kStartRate)});
    write_u32(rdram, creature + L::kRunning, definition);
    if ((mode & L::kModeFromEnd) != 0) {
        call_with_stack(rdram, ctx, func_80024938, {definition, creature, 2, f32_bits(0.0f), read_u32(rdram, D::kFromEndRate)});
    }
}

// With no animation running: the head of the queue, else (on support) the state's loop.
void next_animation(uint8_t* rdram, mivora_context* ctx, uint32_t creature) {
    if (read_u32(rdram, creature + L::kRunning) != 0) return;
    StackFrame frame(rdram, ctx, 24);
    const uint32_t side = frame.at(16);
    const int32_t count = read_s32(rdram, creature + L::kQueueCount);
    if (count <= 0) {
        const uint32_t contact = support(rdram, ctx, creature, 0, side);
        if (contact == 0) return;
        const uint32_t loop = animation(rdram, creature, state_of(rdram, creature), &L::StateAnimations::loop);
        if (loop == 0) return;
        if (starts_far(rdram, ctx, creature, loop)) relocate(rdram, ctx, creature, contact, read_u32(rdram, side));
        start_animation(rdram, ctx, creature, loop, 0);
        return;
    }
    const uint32_t head = creature + L::kQueue;
    const uint32_t definition = read_u32(rdram, head + L::kEntryDefinition), mode = read_u32(rdram, head + L::kEntryMode);
    call(rdram, ctx, custom_memmove, {head, head + L::kEntrySize, static_cast<uint32_t>(count - 1) * L::kEntrySize});
    write_s32(rdram, creature + L::kQueueCount, count - 1);
    if ((mode & L::kModeRelocate) != 0) {
        const uint32_t contact = support(rdram, ctx, creature, read_u32(rdram, creature + L::kBase), side);
        if (contact != 0) relocate(rdram, ctx, creature, contact, read_u32(rdram, side));
    }
    start_animation(rdram, ctx, creature, definition, mode);
}

// Entering a leap: a heading away from the player spread at random, random speeds, the launch
// vector bent by the trajectory routine to land on the home circle, and the heading along it.
void prepare_leap(uint8_t* rdram, mivora_context* ctx, uint32_t creature) {
    const kit::Vec3 self = kit::load_vec3(rdram, creature + GameObject::kWorldPosition);
    const kit::Vec3 hero = kit::load_vec3(rdram, player_object(rdram) + GameObject::kWorldPosition);
    const float away = kit::call_ff(rdram, ctx, func_8009990C, self[1] - hero[1], self[0] - hero[0]);
    const float spread = read_f32(rdram, creature + L::kHeadingSpread);
    const float heading = away + kit::call_ff(rdram, ctx, func_80098ED4, -spread, spread);
    write_f32(rdram, creature + L::kHeading, heading);
    const float across = kit::call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, creature + L::kHorizontalLow),
                                      read_f32(rdram, creature + L::kHorizontalHigh));
    const float up = kit::call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, creature + L::kVerticalLow),
                                  read_f32(rdram, creature + L::kVerticalHigh));
    const uint32_t launch = creature + L::kLaunch;
    call(rdram, ctx, func_8009A85C, {launch, f32_bits(heading), f32_bits(across), f32_bits(up)});
    const float flight = read_f32(rdram, creature + L::kLaunchZ) / read_f32(rdram, D::kFlightDivisor);
    call_with_stack(rdram, ctx, func_80038468,
                    {creature + L::kHome, read_u32(rdram, creature + L::kHomeRadius), creature + GameObject::kWorldPosition,
                     f32_bits(flight), launch});
    write_f32(rdram, creature + L::kHeading, kit::call_ff(rdram, ctx, func_8009990C, read_f32(rdram, launch + 4), read_f32(rdram, launch)));
}

// The state the update chooses: flags first, then the forced state, then the player's place.
int32_t choose_state(uint8_t* rdram, mivora_context* ctx, uint32_t creature) {
    const uint32_t flags = read_u32(rdram, creature + GameObject::kFlags);
    if ((flags & L::kFlagRelease) != 0) return L::kReleased;
    if ((read_u32(rdram, creature + PhysicsBody::kSolverFlags) & L::kFlagGrabbed) != 0) return L::kGrabbed;
    if ((flags & L::kFlagInFluid) != 0) return L::kInFluid;
    const int32_t forced = forced_state(rdram, creature);
    const uint32_t hero = player_object(rdram);
    if (forced != 0 || hero == 0) return forced;

    StackFrame frame(rdram, ctx, 40);
    const uint32_t u = frame.at(16), side = frame.at(28);
    kit::store_vec3(rdram, u, kit::sub(kit::load_vec3(rdram, hero + GameObject::kWorldPosition),
                                       kit::load_vec3(rdram, creature + GameObject::kWorldPosition)));
    const float dist = kit::call_for_f0(rdram, ctx, vec3f_safe_normalize, {u, kit::kUnitX});
    const float t = game_time(rdram) - read_f32(rdram, creature + L::kStateTime);
    const uint32_t base = read_u32(rdram, creature + L::kBase);
    const int32_t state = state_of(rdram, creature);
    switch (state) {
    case L::kPrepare:
        if (t > read_f32(rdram, D::kLeastPrepareTime) && support(rdram, ctx, creature, base, side) != 0) return L::kAirborne;
        return state;
    case L::kAirborne:
        if (t > read_f32(rdram, D::kLeastAirborneTime) && support(rdram, ctx, creature, base, side) != 0) {
            return dist > read_f32(rdram, creature + L::kFaceBeyond) ? L::kFacing : L::kPrepare;
        }
        return state;
    case L::kFacing:
        if (dist < read_f32(rdram, creature + L::kLeapAgainBelow)) return L::kPrepare;
        if (t > read_f32(rdram, creature + L::kFaceTime)) return L::kRest;
        return state;
    case L::kReleased:
        return support(rdram, ctx, creature, 0, side) != 0 ? L::kFacing : state;
    case L::kGrabbed:
        return support(rdram, ctx, creature, 0, side) != 0 ? L::kRest : state;
    default: {
        const float facing = kit::dot(kit::load_vec3(rdram, u), kit::load_vec3(rdram, creature + GameObject::kWorldRotation));
        if (dist < read_f32(rdram, creature + L::kNoticeDistance) && static_cast<double>(facing) > read_f64(rdram, D::kFacingTest)) {
            return L::kPrepare;
        }
        return L::kRest;
    }
    }
}

} // namespace

// Load: no home marker, the tuning defaults, the model, then the bindings.
GAME_FUNCTION(0x8007E0D0, func_8007E0D0) {
    const uint32_t creature = a0(ctx), record = a1(ctx);
    write_s32(rdram, creature + L::kHomeMarker, L::kNoMarker);
    const std::pair<uint32_t, uint32_t> defaults[] = {
        {L::kHomeRadius, D::kDefaultHomeRadius},         {L::kHeadingSpread, D::kDefaultSpread},
        {L::kHorizontalLow, D::kDefaultHorizontalLow},   {L::kHorizontalHigh, D::kDefaultHorizontalHigh},
        {L::kVerticalLow, D::kDefaultVerticalLow},       {L::kVerticalHigh, D::kDefaultVerticalHigh},
        {L::kNoticeDistance, D::kDefaultNotice},         {L::kFaceBeyond, D::kDefaultHorizontalHigh},
        {L::kLeapAgainBelow, D::kDefaultHorizontalLow},  {L::kFaceTime, D::kDefaultFaceTime}};
    for (const auto& [field, constant] : defaults) write_u32(rdram, creature + field, read_u32(rdram, constant));
    call(rdram, ctx, func_800875E8, {creature, record});
    call(rdram, ctx, func_80050E24, {creature, static_cast<uint32_t>(L::kBindingCount), D::kBindings});
}

// Queues an animation request; a null definition or a full queue is refused silently.
GAME_FUNCTION(0x8007E17C, func_8007E17C) {
    const uint32_t creature = a0(ctx), definition = a1(ctx), mode = a2(ctx);
    const int32_t count = read_s32(rdram, creature + L::kQueueCount);
    if (definition == 0 || count >= L::kQueueCapacity) return;
    const uint32_t entry = creature + L::kQueue + L::kEntrySize * static_cast<uint32_t>(count);
    write_u32(rdram, entry + L::kEntryDefinition, definition);
    write_u32(rdram, entry + L::kEntryMode, mode);
    write_s32(rdram, creature + L::kQueueCount, count + 1);
}

// Set-up: the body's set-up, the base body, state 0, the start offset above B and the weight
// ratio, and the home point (the marker's place when it exists).
GAME_FUNCTION(0x8007E1C0, func_8007E1C0) {
    const uint32_t creature = a0(ctx);
    call(rdram, ctx, func_80083734, {creature});
    const uint32_t base = call_class_slot(rdram, ctx, creature, ObjectClass::kLookup, {static_cast<uint32_t>(L::kBaseId)});
    write_u32(rdram, creature + L::kBase, base);
    write_s32(rdram, creature + L::kState, L::kNone);
    call(rdram, ctx, func_8007E2A8, {creature, static_cast<uint32_t>(L::kRest)});
    if (base != 0) {
        ctx->f12.fl = read_f32(rdram, D::kStartOffsetFactor);
        call_with_stack(rdram, ctx, vec3f_scale_add,
                        {0, base + GameObject::kLocalPosition, read_u32(rdram, base + PhysicsBody::kSphereRadius), kit::kUnitZ,
                         creature + L::kStartOffset});
        write_f32(rdram, D::kWeightRatio, read_f32(rdram, creature + PhysicsBody::kMass) / read_f32(rdram, base + PhysicsBody::kMass));
    }
    kit::copy_words(rdram, creature + L::kHome, creature + GameObject::kWorldPosition, 3);
    const int32_t marker_id = read_s32(rdram, creature + L::kHomeMarker);
    if (marker_id != L::kNoMarker) {
        const uint32_t marker = call(rdram, ctx, func_8008BE8C, {kit::world_of(rdram, creature), static_cast<uint32_t>(marker_id)});
        if (marker != 0) call(rdram, ctx, func_8006B430, {marker, creature + L::kHome});
    }
}

// State setter: the sounds of leaving and entering the grabbed state, the animations (cancelled
// on leaving rest or entering states 1 to 6, else the leave then the enter animation queued),
// the leap's entry actions, then the state and its time.
GAME_FUNCTION(0x8007E2A8, func_8007E2A8) {
    const uint32_t creature = a0(ctx);
    const int32_t next = static_cast<int32_t>(a1(ctx));
    const int32_t current = state_of(rdram, creature);
    if (next == current) return;
    if (current == L::kGrabbed) object_sound(rdram, ctx, creature, L::kReleaseSound, 0, D::kReleaseSoundRange,
                                             D::kReleaseSoundParameter, D::kReleaseSoundParameter);
    if (next == L::kGrabbed && static_cast<double>(game_time(rdram)) > read_f64(rdram, D::kGrabSoundAfter)) {
        call(rdram, ctx, play_sound, {L::kGrabSound, 0, 128, 128});
    }
    if (current == L::kRest || (next >= L::kPrepare && next <= L::kInFluid)) {
        const uint32_t running = read_u32(rdram, creature + L::kRunning);
        if (running != 0) call(rdram, ctx, func_80024BF8, {running, creature});
        write_u32(rdram, creature + L::kRunning, 0);
        write_s32(rdram, creature + L::kQueueCount, 0);
    } else {
        queue(rdram, ctx, creature, animation(rdram, creature, current, &L::StateAnimations::leave), 0);
    }
    queue(rdram, ctx, creature, animation(rdram, creature, next, &L::StateAnimations::enter), L::kModeRelocate);
    // Forced into a leap with no player there is nothing to leap away from: the launch vector
    // stays as it was (the game read the player's place from address 0).
    if (next == L::kPrepare && player_object(rdram) != 0) {
        prepare_leap(rdram, ctx, creature);
    } else if (next == L::kAirborne) {
        call_class_slot(rdram, ctx, creature, ObjectClass::kSetVelocity, {creature + L::kLaunch});
        const uint32_t base = read_u32(rdram, creature + L::kBase);
        if (base != 0) call_class_slot(rdram, ctx, base, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    }
    write_s32(rdram, creature + L::kState, next);
    write_f32(rdram, creature + L::kStateTime, game_time(rdram));
}

// Messages: an ended timeline stops the running animation, message 15 addressed to the creature
// sets its forced-state index, 20 and 21 set and clear the volume flag; all then go to the body.
GAME_FUNCTION(0x8007E854, func_8007E854) {
    const uint32_t creature = a0(ctx), message = a1(ctx), argument = a2(ctx);
    switch (message) {
    case TimelineMessage::kStopped: {
        const uint32_t running = read_u32(rdram, creature + L::kRunning);
        if (running != 0) call(rdram, ctx, func_80024BF8, {running, creature});
        write_u32(rdram, creature + L::kRunning, 0);
        break;
    }
    case L::kMessageForce:   // a null argument addresses no creature
        if (argument != 0 && read_u32(rdram, argument) == creature) write_u32(rdram, creature + L::kForcedIndex, read_u32(rdram, argument + 4));
        break;
    case TouchMessage::kEntered:
        write_s32(rdram, creature + L::kInVolume, 1);
        break;
    case TouchMessage::kLeft:
        write_s32(rdram, creature + L::kInVolume, 0);
        break;
    default:
        break;
    }
    call(rdram, ctx, func_80084704, {creature, message, argument});
}

// Update: the body update, the state of this frame, the next animation, facing the player in
// state 3, and the call sound at random intervals.
GAME_FUNCTION(0x8007EBA8, func_8007EBA8) {
    const uint32_t creature = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {creature, step});
    call(rdram, ctx, func_8007E2A8, {creature, static_cast<uint32_t>(choose_state(rdram, ctx, creature))});
    next_animation(rdram, ctx, creature);
    const int32_t state = state_of(rdram, creature);
    const uint32_t hero = player_object(rdram);
    if (state == L::kFacing && hero != 0) {
        const kit::Vec3 d = kit::sub(kit::load_vec3(rdram, hero + GameObject::kWorldPosition),
                                     kit::load_vec3(rdram, creature + GameObject::kWorldPosition));
        write_f32(rdram, creature + L::kHeading, kit::call_ff(rdram, ctx, func_8009990C, d[1], d[0]));
    }
    const float now = game_time(rdram);
    if (now > read_f32(rdram, creature + L::kNextCall)) {
        object_sound(rdram, ctx, creature, state == L::kAirborne ? L::kAirborneCallSound : L::kCallSound, 0, D::kCallRange,
                     D::kCallParameterA, D::kCallParameterB);
        const uint32_t r = call(rdram, ctx, func_80099A34);
        write_f32(rdram, creature + L::kNextCall,
                  static_cast<float>(static_cast<double>(now) + read_f64(rdram, D::kCallBase) +
                                     static_cast<double>(r % 256u) * read_f64(rdram, D::kCallScale) / read_f64(rdram, D::kCallDivisor)));
    }
}
