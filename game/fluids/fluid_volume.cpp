// The fluid volume: a fixed body whose collision geometry marks out a region of fluid. Bodies that
// dip into it are listed and told when they enter and leave; a fast downward entry splashes; a
// chosen target staying in long enough changes level; bodies sinking into an anchored exit
// gate's region are carried to its destination; the camera looking through the geometry is
// tinted; the surface material can scroll.
#include "fluids_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kHazardTime = 0x8001DD30, kTargetTime = 0x8001DD34, kQuietHazardTime = 0x8001DDA8,
                          kQuietTargetTime = 0x8001DDAC;
// The least fluid factor a body needs to be noticed; the splash: the vertical speed below which an
// entry splashes (f64), the speed of full strength (f64), the strength cap, the size factor
// (f64), the size below which the small sound plays (f64), the sound's range and parameter.
inline constexpr uint32_t kLeastFactor = 0x8001DD50, kSplashSpeed = 0x8001DD58, kFullStrength = 0x8001DD60,
                          kStrengthCap = 0x8001DD68, kSizeFactor = 0x8001DD70, kSmallSize = 0x8001DD78,
                          kSplashRange = 0x8001DD80, kSplashParameter = 0x8001DD84;
// The surface scroll: the two angle periods, the scale, the second variant's rate (all f64).
inline constexpr uint32_t kScrollPeriodA = 0x8001DD88, kScrollPeriodB = 0x8001DD90, kScrollScale = 0x8001DD98,
                          kScrollRate = 0x8001DDA0;
// Two camera-space points whose segment is tested against the geometry for the tint.
inline constexpr uint32_t kTintNear = 0x800AF7E4, kTintFar = 0x800AF7F0;
} // namespace data

inline constexpr uint32_t kSmallSplash = 45, kLargeSplash = 71;
inline constexpr float kExitTransition = 0.3f;
inline constexpr int32_t kControlledActorId = 2;   // the target id that names the controlled actor
inline constexpr uint32_t kHitRecords = 16;
inline constexpr uint32_t kDisplayListCall = 0xDE000000;

using namespace fluids_detail;

// Shared by both constructors.
void construct(uint8_t* rdram, mivora_context* ctx, uint32_t hazard, uint32_t target) {
    namespace V = FluidVolume;
    const uint32_t volume = a0(ctx);
    call(rdram, ctx, func_8007F580, {volume, a1(ctx), a2(ctx)});
    write_u32(rdram, volume + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    write_u32(rdram, volume + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    write_s32(rdram, volume + V::kExitEntrance, -1);
    write_s32(rdram, volume + V::kExitLevel, -1);
    write_s32(rdram, volume + V::kTargetId, -1);
    const uint8_t tint[4] = {V::kTintRed, V::kTintGreen, V::kTintBlue, V::kTintAlpha};
    for (uint32_t k = 0; k < 4; k++) {
        write_u8(rdram, volume + V::kTint + k, tint[k]);
    }
    write_u32(rdram, volume + V::kTargetTime, read_u32(rdram, target));
    write_u32(rdram, volume + V::kHazardTime, read_u32(rdram, hazard));
}

bool holds_anchors_back(uint8_t* rdram, mivora_context* ctx) {
    const int32_t level = read_s32(rdram, progress::kCurrentLevel);
    return (level == special_levels::kFirst || level == special_levels::kSecond) && call(rdram, ctx, func_80042C04) == 0;
}

// Carries a body that sank into an anchored gate's region to the gate's destination: its start
// marker when the gate leads within this level, out of the world otherwise. True when carried.
bool carry(uint8_t* rdram, mivora_context* ctx, uint32_t volume, uint32_t body) {
    const uint32_t world = world_of(rdram, volume);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t local = frame.at(0x10), rotation = frame.at(0x1C), point = frame.at(0x40);
    for (uint32_t anchor = read_u32(rdram, volume + FluidVolume::kAnchors); anchor != 0;
         anchor = read_u32(rdram, anchor + FlowAnchor::kNext)) {
        const uint32_t gate = read_u32(rdram, anchor + FlowAnchor::kGate);
        if (gate == 0) {
            continue;
        }
        call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, gate + GameObject::kParent), body + GameObject::kWorldPosition, local});
        if (call(rdram, ctx, func_800970B8, {read_u32(rdram, gate + ExitGate::kRegion), local}) == 0) {
            continue;
        }
        call(rdram, ctx, func_8002BA34, {world, body + GameObject::kWorldPosition, read_u32(rdram, body + PhysicsBody::kBoundingRadius), 0});
        const int32_t level = read_s32(rdram, gate + ExitGate::kLevel);
        if (level == -1 || level == read_s32(rdram, progress::kCurrentLevel)) {
            const uint32_t marker = call(rdram, ctx, func_8008BE8C, {world, read_u32(rdram, gate + ExitGate::kEntrance)});
            if (marker != 0) {
                const uint32_t parent = read_u32(rdram, marker + GameObject::kParent);
                call(rdram, ctx, func_8001FF38, {parent, 0, marker + StartMarker::kOrientation, rotation});
                call_class_slot(rdram, ctx, body, ObjectClass::kSetRotation, {rotation});
                call(rdram, ctx, func_8001FDB4, {parent, 0, marker + StartMarker::kPoint, point});
                call(rdram, ctx, func_800819FC, {body, point, kReferenceAxisA});
            }
        } else {
            call(rdram, ctx, func_8008C590, {world, body});
        }
        return true;
    }
    return false;
}

// The splash of a body entering downward: where its path from the previous position crossed into
// the geometry, a sound by its size and a type-2 effect scaled by size and speed.
void splash(uint8_t* rdram, mivora_context* ctx, uint32_t volume, uint32_t body) {
    StackFrame frame(rdram, ctx, 0x30 + kHitRecords * SegmentHit::kSize);
    const uint32_t end = frame.at(0x10), cursor = frame.at(0x1C), hits = frame.at(0x20);
    store_vec3(rdram, end, {read_f32(rdram, body + GameObject::kWorldPosition), read_f32(rdram, body + GameObject::kWorldPosition + 4),
                            read_f32(rdram, body + PhysicsBody::kBoundsLow + 8)});
    write_u32(rdram, cursor, hits);
    call_with_stack(rdram, ctx, segment_query_bounded,
                    {read_u32(rdram, volume + PhysicsBody::kGeometryNodes), body + PhysicsBody::kPreviousPosition, end, 0, cursor,
                     hits + kHitRecords * SegmentHit::kSize});
    if (read_u32(rdram, cursor) == hits || read_u32(rdram, hits + SegmentHit::kEntryPlane) == 0) {
        return;
    }
    const float vz = read_f32(rdram, body + GameObject::kVelocity + 8);
    const double full = read_f64(rdram, data::kFullStrength);
    const float strength = static_cast<double>(-vz) > full ? read_f32(rdram, data::kStrengthCap)
                                                           : static_cast<float>(static_cast<double>(-vz) / full);
    const Vec3 low = load_vec3(rdram, body + PhysicsBody::kBoundsLow), high = load_vec3(rdram, body + PhysicsBody::kBoundsHigh);
    const auto size = static_cast<float>(static_cast<double>((high[0] - low[0]) + (high[1] - low[1])) * read_f64(rdram, data::kSizeFactor));
    if (!(vz < 0.0f)) {
        return;
    }
    const uint32_t sound = static_cast<double>(size) < read_f64(rdram, data::kSmallSize) ? kSmallSplash : kLargeSplash;
    call_with_stack(rdram, ctx, func_8009067C,
                    {world_of(rdram, body), sound, 0, body, read_u32(rdram, data::kSplashRange),
                     read_u32(rdram, data::kSplashParameter), f32_bits(strength)});
    const uint32_t effect = call(rdram, ctx, func_80070A64, {world_of(rdram, volume), effect_types::kSplash});
    const uint32_t type = read_u32(rdram, effect + EffectRecord::kType);
    call_address(rdram, ctx, read_u32(rdram, type + EffectType::kInit),
                 {effect, hits + SegmentHit::kEntryPoint, f32_bits(size * strength), volume});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::fluids_detail;

// Constructor of fluid volumes: a fixed body that never collides, no exit, no target, the default
// tint and times.
GAME_FUNCTION(0x8009C730, func_8009C730) {
    const uint32_t volume = a0(ctx);
    construct(rdram, ctx, data::kHazardTime, data::kTargetTime);
    set_body_flags(rdram, volume, body_flags(rdram, volume) | PhysicsBody::kFlagUnfiltered | PhysicsBody::kFlagStateOne);
}

// Constructor of the quiet variant: other times, no splashes, and not resting.
GAME_FUNCTION(0x8009DC8C, func_8009DC8C) {
    const uint32_t volume = a0(ctx);
    construct(rdram, ctx, data::kQuietHazardTime, data::kQuietTargetTime);
    write_u8(rdram, volume + FluidVolume::kNoSplash, 1);
    set_body_flags(rdram, volume, (body_flags(rdram, volume) | PhysicsBody::kFlagUnfiltered) & ~PhysicsBody::kFlagStateOne);
}

// Set-up notice of fluid volumes: the base body set-up, the target by id, the exit level defaulted
// to this level, the anchors (in the children's order) and the flow mesh taken from the children
// (every child leaves the world), each anchor's gate by id.
GAME_FUNCTION(0x8009C7C4, func_8009C7C4) {
    namespace V = FluidVolume;
    const uint32_t volume = a0(ctx);
    const uint32_t world = world_of(rdram, volume);
    call(rdram, ctx, func_80083734, {volume});
    write_u32(rdram, volume + V::kTarget, call(rdram, ctx, func_8008BE8C, {world, read_u32(rdram, volume + V::kTargetId)}));
    if (read_s32(rdram, volume + V::kExitLevel) == -1 && read_s32(rdram, volume + V::kExitEntrance) != -1) {
        write_u32(rdram, volume + V::kExitLevel, read_u32(rdram, progress::kCurrentLevel));
    }
    for (int32_t i = read_s32(rdram, volume + GameObject::kChildCount) - 1; i >= 0; i--) {
        const uint32_t child = read_u32(rdram, read_u32(rdram, volume + GameObject::kChildren) + 4u * static_cast<uint32_t>(i));
        const int32_t class_id = read_s32(rdram, read_u32(rdram, child + GameObject::kClass) + ObjectClass::kClassId);
        if (class_id == fluid_classes::kFlowAnchor) {
            write_u32(rdram, child + FlowAnchor::kNext, read_u32(rdram, volume + V::kAnchors));
            write_u32(rdram, volume + V::kAnchors, child);
        } else if (class_id == fluid_classes::kFlowMesh) {
            write_u32(rdram, volume + V::kFlowMesh, child);
        }
        call(rdram, ctx, func_8008C590, {world, child});
    }
    for (uint32_t anchor = read_u32(rdram, volume + V::kAnchors); anchor != 0; anchor = read_u32(rdram, anchor + FlowAnchor::kNext)) {
        if (read_s32(rdram, anchor + FlowAnchor::kGateId) != -1) {
            write_u32(rdram, anchor + FlowAnchor::kGate, call(rdram, ctx, func_8008BE8C, {world, read_u32(rdram, anchor + FlowAnchor::kGateId)}));
        }
    }
}

// Update of fluid volumes: the base body update and the volume's own step; then every body with
// enough fluid factor whose lowest point lies in the geometry: the target drives the exit (posted
// after its time, at once ending the update), other bodies may be carried through an anchored
// gate, the rest are listed (a new downward entry splashes); enter and leave messages; clean-up.
GAME_FUNCTION(0x8009CFF4, func_8009CFF4) {
    namespace V = FluidVolume;
    const uint32_t volume = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    call(rdram, ctx, func_80080E80, {volume, dt_bits, a2(ctx)});
    if (read_u32(rdram, volume + PhysicsBody::kGeometryNodes) == 0) {
        return;
    }
    call_class_slot(rdram, ctx, volume, fluid_slots::kVolumeStep, {dt_bits});
    const uint32_t head_at = volume + V::kTouchList;
    mark_listed(rdram, head_at);
    const float now = game_time(rdram);
    bool target_in = false;
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t lowest = frame.at(0x10), request = frame.at(0x20);
    for (uint32_t pair = first_pair(rdram, volume); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        const uint32_t body = read_u32(rdram, pair + PairRecord::kOther);
        if (read_f32(rdram, body + PhysicsBody::kFluidFactor) < read_f32(rdram, data::kLeastFactor)) {
            continue;
        }
        store_vec3(rdram, lowest, {read_f32(rdram, body + GameObject::kWorldPosition), read_f32(rdram, body + GameObject::kWorldPosition + 4),
                                   read_f32(rdram, body + PhysicsBody::kBoundsLow + 8)});
        if (call(rdram, ctx, func_8002D6AC, {lowest, read_u32(rdram, volume + PhysicsBody::kGeometryNodes)}) == 0) {
            continue;
        }
        const int32_t id = read_s32(rdram, body + GameObject::kId);
        if (id == read_s32(rdram, volume + V::kTargetId)) {
            target_in = true;
            if (now - read_f32(rdram, volume + V::kLastOutside) > read_f32(rdram, volume + V::kTargetTime) &&
                !player_blocks_exits(rdram)) {
                write_s32(rdram, request + GateRequest::kKind, 1);
                write_u32(rdram, request + GateRequest::kLevel, read_u32(rdram, volume + V::kExitLevel));
                write_u32(rdram, request + GateRequest::kEntrance, read_u32(rdram, volume + V::kExitEntrance));
                write_s32(rdram, request + GateRequest::kMount, id == kControlledActorId ? -1 : read_s32(rdram, volume + V::kTargetId));
                call(rdram, ctx, func_80077BF8, {SceneRequest::kAddress, request, f32_bits(kExitTransition), 0});
                return;
            }
        }
        const uint32_t flags = body_flags(rdram, body);
        if ((flags & PhysicsBody::kFlagPlayer) == 0 && !holds_anchors_back(rdram, ctx) && carry(rdram, ctx, volume, body)) {
            continue;
        }
        set_body_flags(rdram, body, flags | touch_flags::kTouching);
        if ((flags & touch_flags::kWasListed) != 0) {
            continue;
        }
        link_new(rdram, ctx, volume, head_at, body);
        if (read_u8(rdram, volume + V::kNoSplash) == 0 &&
            static_cast<double>(read_f32(rdram, body + GameObject::kVelocity + 8)) < read_f64(rdram, data::kSplashSpeed)) {
            splash(rdram, ctx, volume, body);
        }
    }
    if (!target_in) {
        write_f32(rdram, volume + V::kLastOutside, now);
    }
    for (uint32_t node = read_u32(rdram, head_at); node != 0; node = read_u32(rdram, node + TouchLink::kNext)) {
        const uint32_t body = read_u32(rdram, node + TouchLink::kBody);
        const uint32_t flags = body_flags(rdram, body);
        if (!touch_changed(flags)) {
            continue;
        }
        const bool entered = (flags & touch_flags::kTouching) != 0;
        const uint32_t object_flags = read_u32(rdram, body + GameObject::kFlags);
        write_u32(rdram, body + GameObject::kFlags, entered ? object_flags | touch_flags::kInFluid : object_flags & ~touch_flags::kInFluid);
        tell(rdram, ctx, body, entered ? TouchMessage::kEntered : TouchMessage::kLeft, volume);
    }
    call(rdram, ctx, func_8009CEF8, {world_of(rdram, volume), head_at});
}

// Message handler of fluid volumes: a body leaving the world (5) that the volume lists is taken
// off the list and hears that it left (21); the volume itself gives its whole list back. Every
// message then goes to the base body handler.
GAME_FUNCTION(0x8009D64C, func_8009D64C) {
    const uint32_t volume = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t object = a2(ctx);
    if (message == ObjectMessage::kLeavingWorld) {
        const uint32_t head_at = volume + FluidVolume::kTouchList;
        if (object == volume) {
            release_all(rdram, ctx, volume, head_at);
        } else if (unlink_body(rdram, ctx, volume, head_at, object)) {
            tell(rdram, ctx, object, TouchMessage::kLeft, volume);
        }
    }
    call(rdram, ctx, func_80084704, {volume, message, object});
}

// Attachment slot: the touching body's own fluid handler (body, volume) computes what the fluid
// does to it.
GAME_FUNCTION(0x8009D61C, func_8009D61C) {
    const uint32_t volume = a0(ctx);
    const uint32_t link = a1(ctx);
    const uint32_t body = read_u32(rdram, link + TouchLink::kBody);
    call_class_slot(rdram, ctx, body, fluid_slots::kBodyHandler, {volume});
}

// Joins the volume and its listed bodies into one simulation group.
GAME_FUNCTION(0x8009D84C, func_8009D84C) {
    const uint32_t volume = a0(ctx);
    join_group(rdram, ctx, volume, volume + FluidVolume::kTouchList);
}

// Draw of fluid volumes: the standard draw; then, when drawn and near enough, the camera looking
// through the geometry takes the volume's tint, with the smaller entry and exit fractions when
// another volume tinted it this frame.
GAME_FUNCTION(0x8009D898, func_8009D898) {
    namespace V = FluidVolume;
    namespace C = CameraRecord;
    const uint32_t volume = a0(ctx);
    const uint32_t camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {volume, camera});
    const uint32_t geometry = read_u32(rdram, volume + PhysicsBody::kGeometryNodes);
    if ((read_u32(rdram, volume + GameObject::kFlags) & GameObject::kFlagDrawn) == 0 || geometry == 0) {
        return;
    }
    call(rdram, ctx, vec3f_dist_sq, {volume + GameObject::kWorldPosition, camera + C::kEye});
    const float reach = read_f32(rdram, volume + PhysicsBody::kBoundingRadius) + read_f32(rdram, camera + C::kNear);
    if (ctx->f0.fl > reach * reach) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x40 + kHitRecords * SegmentHit::kSize);
    const uint32_t a = frame.at(0x10), b = frame.at(0x1C), cursor = frame.at(0x28), hits = frame.at(0x30);
    call(rdram, ctx, func_8003AF94, {camera, data::kTintNear, a});
    call(rdram, ctx, func_8003AF94, {camera, data::kTintFar, b});
    write_u32(rdram, cursor, hits);
    call_with_stack(rdram, ctx, segment_query_bounded, {geometry, a, b, 0, cursor, hits + kHitRecords * SegmentHit::kSize});
    if (read_u32(rdram, cursor) == hits) {
        return;
    }
    for (uint32_t k = 0; k < 4; k++) {
        write_u8(rdram, camera + C::kBandColour + k, read_u8(rdram, volume + V::kTint + k));
    }
    uint32_t flags = read_u32(rdram, camera + C::kSceneFlags) & ~(C::kFlagBand | C::kFlagSceneHook);
    if (read_u8(rdram, volume + V::kNoTintRange) == 0) {
        flags |= C::kFlagBand;
    }
    if (read_u8(rdram, volume + V::kNoSecondTint) == 0) {
        flags |= C::kFlagSceneHook;
    }
    write_u32(rdram, camera + C::kSceneFlags, flags);
    if ((flags & C::kFlagBand) != 0) {
        const float entry = read_f32(rdram, hits + SegmentHit::kEntryParameter);
        const float exit = read_f32(rdram, hits + SegmentHit::kExitParameter);
        if ((flags & C::kFlagSceneBit) != 0) {
            const float top = read_f32(rdram, camera + C::kBandTop), bottom = read_f32(rdram, camera + C::kBandBottom);
            write_f32(rdram, camera + C::kBandTop, entry < top ? entry : top);
            write_f32(rdram, camera + C::kBandBottom, exit < bottom ? exit : bottom);
        } else {
            write_f32(rdram, camera + C::kBandTop, entry);
            write_f32(rdram, camera + C::kBandBottom, exit);
        }
    }
    write_u32(rdram, camera + C::kSceneFlags, read_u32(rdram, camera + C::kSceneFlags) | C::kFlagSceneBit);
}

// Material hook of fluid volumes: a volume that keeps its model's material, or whose surface was
// built already, takes the default; otherwise the level's texture slot becomes the volume's own
// animated instance and the command calls its display list.
GAME_FUNCTION(0x8009DA54, func_8009DA54) {
    namespace V = FluidVolume;
    const uint32_t volume = a0(ctx);
    const uint32_t index = a1(ctx);
    const uint32_t command = a2(ctx);
    if (read_u8(rdram, volume + V::kPlainMaterial) != 0 || read_u32(rdram, volume + V::kMaterialList) != 0) {
        call(rdram, ctx, func_80086310, {volume, index, command});
        return;
    }
    const uint32_t entry = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * index;
    write_u32(rdram, volume + V::kMaterial, read_u32(rdram, entry + TextureTableEntry::kMaterial));
    write_u32(rdram, command, kDisplayListCall);
    write_u32(rdram, command + 4, call(rdram, ctx, func_800922C4, {volume + V::kMaterial, 1}));
}

// Surface scroll of the first kind: two angles turning with the game time give the two scroll
// pairs, the second shifted and scaled.
GAME_FUNCTION(0x8009DAD0, func_8009DAD0) {
    namespace V = FluidVolume;
    namespace S = MaterialScrollState;
    const uint32_t volume = a0(ctx);
    if (read_u8(rdram, volume + V::kPlainMaterial) != 0 || read_u32(rdram, volume + V::kMaterialList) == 0) {
        return;
    }
    const uint32_t state = read_u32(rdram, volume + V::kMaterialState);
    const float t = game_time(rdram);
    const auto turn = [&](uint32_t period, uint32_t sine, uint32_t cosine) {
        ctx->f12.fl = static_cast<float>(static_cast<double>(t) / read_f64(rdram, period));
        func_80098900(rdram, ctx);
        ctx->f12.fl = ctx->f0.fl;
        load_word_args<5>(ctx, {sine, cosine});
        sincosf_mivora(rdram, ctx);
    };
    turn(data::kScrollPeriodA, state + S::kScrollS0, state + S::kScrollT0);
    turn(data::kScrollPeriodB, state + S::kScrollS1, state + S::kScrollT1);
    const double k = read_f64(rdram, data::kScrollScale);
    for (const uint32_t offset : {S::kScrollS1, S::kScrollT1}) {
        write_f32(rdram, state + offset, static_cast<float>(k * (static_cast<double>(read_f32(rdram, state + offset)) + 1.0)));
    }
}

// Surface scroll of the second kind: a steady scroll with the game time.
GAME_FUNCTION(0x8009DC20, func_8009DC20) {
    namespace V = FluidVolume;
    namespace S = MaterialScrollState;
    const uint32_t volume = a0(ctx);
    if (read_u8(rdram, volume + V::kPlainMaterial) != 0 || read_u32(rdram, volume + V::kMaterialList) == 0) {
        return;
    }
    const uint32_t state = read_u32(rdram, volume + V::kMaterialState);
    const float t = game_time(rdram);
    write_f32(rdram, state + S::kScrollS0, 0.0f);
    write_f32(rdram, state + S::kScrollT0, -t);
    write_f32(rdram, state + S::kScrollS1, 0.0f);
    write_f32(rdram, state + S::kScrollT1, static_cast<float>(static_cast<double>(t) * read_f64(rdram, data::kScrollRate)));
}

// Lets the volume splash again.
GAME_FUNCTION(0x8009DC84, func_8009DC84) {
    const uint32_t volume = a0(ctx);
    write_u8(rdram, volume + FluidVolume::kNoSplash, 0);
}
