// Camera regions: solids (plane trees in an object's frame) that take the camera over while the
// controlled actor is inside them. A region inserts its request on entry and removes it on exit;
// while first, the region camera rides the camera along the region's path, placing the eye and
// the look point by polynomials of the target's offset from the path, and hands the camera back
// at the path's ends. The built-in camera mod may adapt the result just before the camera update
// (s1 the region, s4 the region behaviour object).
#include "camera_orbit_private.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace CR = CameraRegion;
namespace RB = RegionBehaviour;

using kit::dot, kit::load_vec3;

constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kCurrentRegionWord = CameraRecord::kAddress + CameraBehaviour::kRegion + RB::kRegion;
// The player fields the entry test reads.
constexpr uint32_t kPlayerBusy = 0x2E4, kPlayerState = 0x3AC;
constexpr int32_t kPlayerStateNormalLook = 2;
constexpr int32_t kFirstPersonPriority = 6;
constexpr uint32_t kSoundAccepted = 41, kSoundRefused = 42, kSoundVolume = 128, kSoundPan = 128;
constexpr uint16_t kCameraButtons = 0x000F, kButtonFirstPerson = 0x0008, kButtonsTurn = 0x0003;
constexpr uint32_t kDelegateActivate = 0x00, kDelegateTick = 0x10;

// Game data of the regions (f32 unless marked f64).
constexpr uint32_t kZeroVector = math_data::kZeroVector;
constexpr uint32_t kDefaultCoefficients = 0x800AF6F8, kPolarRow0 = 0x800AF704, kPolarRow1 = 0x800AF710;
constexpr uint32_t kSpeedScaleRange = math_data::kDistanceValueLow;  // {low, high}
constexpr uint32_t kDefaultEndMargin = 0x8001DAB0, kSourceHeadingOffset = 0x8001DAB4, kDirectionSplit = 0x8001DAB8,
                   kActivationEndSplit = 0x8001DABC;
constexpr uint32_t kLeaveMargin = 0x8001DAC0, kReturnSplit = 0x8001DAC4, kLeavingSpeed = 0x8001DAC8,
                   kSpeedGain = 0x8001DACC, kSpeedFloor = 0x8001DAD0, kLeavingSplit = 0x8001DAD4, kRampShape = 0x8001DAD8,
                   kAccelerationLimit = 0x8001DADC, kBlendLimit = 0x8001DAE0 /* f64 */, kBlendMaximum = 0x8001DAE8,
                   kBlend[6] = {0x8001DAEC, 0x8001DAF0, 0x8001DAF4, 0x8001DAF8, 0x8001DAFC, 0x8001DB00};

// The region's path arrays as the path routines take them.
struct Path {
    uint32_t count, points, lengths, loop;
};
Path path_of(const uint8_t* rdram, uint32_t region) {
    return {read_u32(rdram, region + CR::kPointCount), read_u32(rdram, region + CR::kPoints),
            read_u32(rdram, region + CR::kLengths), read_u8(rdram, region + CR::kClosed)};
}

// A world point carried into the region's frame, and the solid's test of a world point.
void to_region(uint8_t* rdram, mivora_context* ctx, uint32_t region, uint32_t point, uint32_t out) {
    call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, region + CR::kFrame), point, out});
}
bool inside(uint8_t* rdram, mivora_context* ctx, uint32_t region, uint32_t point, uint32_t local) {
    to_region(rdram, ctx, region, point, local);
    return call(rdram, ctx, func_800970B8, {read_u32(rdram, region + CR::kSolid), local}) != 0;
}

uint32_t priority_of(const uint8_t* rdram, uint32_t region) {
    return static_cast<uint32_t>(read_s32(rdram, region + CR::kPriority) + CR::kPriorityAbove);
}

// The region's request, keyed by the controlled actor and valued by the region; the request
// state follows it.
void insert_request(uint8_t* rdram, mivora_context* ctx, uint32_t region) {
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    call_with_stack(rdram, ctx, func_8003C434,
                    {kCamera, priority_of(rdram, region), kCamera + CameraBehaviour::kRegion, actor, region});
    write_s32(rdram, region + CR::kState, CR::kStateIn);
}
// Removed by priority and region (the fourth word), whoever the actor was.
void remove_request(uint8_t* rdram, mivora_context* ctx, uint32_t region) {
    call_with_stack(rdram, ctx, func_8003C584,
                    {kCamera, camera_match::kPriority | camera_match::kValue, priority_of(rdram, region), 0u, 0u, region});
    write_s32(rdram, region + CR::kState, CR::kStateOut);
}

void play(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, kSoundVolume, kSoundPan}); }

// Orientation frame of a path segment, into out (3 x 3).
void segment_frame(uint8_t* rdram, mivora_context* ctx, const Path& p, int32_t segment, uint32_t out) {
    call_with_stack(rdram, ctx, func_8007DEF8, {p.count, p.points, p.lengths, static_cast<uint32_t>(segment), out});
}
// The tracking search of the closest path point from a start segment.
void track(uint8_t* rdram, mivora_context* ctx, const Path& p, uint32_t query, int32_t start, uint32_t point_out,
           uint32_t segment_out, uint32_t remainder_out, uint32_t direction_out) {
    call_with_stack(rdram, ctx, func_8007D6E8,
                    {p.count, p.points, p.lengths, p.loop, query, static_cast<uint32_t>(start), point_out, segment_out,
                     remainder_out, direction_out});
}
float distance_along(uint8_t* rdram, mivora_context* ctx, const Path& p, int32_t segment, float remainder) {
    call_with_stack(rdram, ctx, func_8007CDA0, {p.count, p.points, p.lengths, static_cast<uint32_t>(segment), f32_bits(remainder)});
    return f0(ctx);
}
int32_t cursor_at(uint8_t* rdram, mivora_context* ctx, const Path& p, float distance, uint32_t remainder_out) {
    return static_cast<int32_t>(
        call_with_stack(rdram, ctx, func_8007CC78, {p.count, p.points, p.lengths, f32_bits(distance), remainder_out}));
}

// The eye and look point of the region camera from the target's offset o (in the base point's
// segment frame) and the two cursors; the direction word negates the path offsets.
void place_pair(uint8_t* rdram, mivora_context* ctx, uint32_t behaviour, uint32_t region, uint32_t o, int32_t camera_segment,
                float camera_remainder, uint32_t position, uint32_t look) {
    const float sign = read_s32(rdram, behaviour + RB::kBackward) == 1 ? -1.0f : 1.0f;
    call_with_stack(rdram, ctx, func_800974E0,
                    {region, o, read_u32(rdram, behaviour + RB::kSegment), read_u32(rdram, behaviour + RB::kRemainder),
                     f32_bits(sign * read_f32(rdram, region + CR::kLookAhead)), region + CR::kLookRows, region + CR::kLookBounds, look});
    call_with_stack(rdram, ctx, func_800974E0,
                    {region, o, static_cast<uint32_t>(camera_segment), f32_bits(camera_remainder),
                     f32_bits(sign * read_f32(rdram, region + CR::kCameraAhead)), region + CR::kCameraRows, region + CR::kCameraBounds,
                     position});
}

// The speed scale from the distance between the eye asked for and the eye reached.
void update_speed_scale(uint8_t* rdram, mivora_context* ctx, uint32_t region, uint32_t asked) {
    call(rdram, ctx, vec3f_dist, {asked, kCamera + CameraRecord::kEye});
    const float d = f0(ctx);
    const uint32_t c = region + CR::kDistanceCoefficients;
    const float value = read_f32(rdram, c) + (read_f32(rdram, c + 4) + read_f32(rdram, c + 8) * d) * d;
    call(rdram, ctx, func_80099C00, {kSpeedScaleRange, f32_bits(value)});
    write_f32(rdram, region + CR::kSpeedScale, f0(ctx));
}

// The behaviour object the delegated regions use.
uint32_t delegate() { return kCamera + CameraBehaviour::kOrbit; }
uint32_t delegate_slot(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, read_u32(rdram, delegate()) + slot); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace CR = quorix::game::CameraRegion;
namespace RB = quorix::game::RegionBehaviour;

// v0 = the region's request priority.
GAME_FUNCTION(0x80097010, func_80097010) { set_v0(ctx, priority_of(rdram, a0(ctx))); }

// Sets the region's request state: 0 removes its request, 1 inserts it, others are stored.
GAME_FUNCTION(0x8009701C, func_8009701C) {
    const uint32_t region = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state == read_s32(rdram, region + CR::kState)) return;
    if (state == CR::kStateOut) {
        remove_request(rdram, ctx, region);
    } else if (state == CR::kStateIn) {
        insert_request(rdram, ctx, region);
    } else {
        write_s32(rdram, region + CR::kState, state);
    }
}

// The region's entry and exit test of the controlled actor (or, by its fallback, the camera).
GAME_FUNCTION(0x80097134, func_80097134) {
    const uint32_t region = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) return;
    const bool cut = read_u32(rdram, kCamera + CameraRecord::kRequestFlag) != 0;
    if (read_u8(rdram, region + CR::kIgnorePlayer) != 0 && actor == read_u32(rdram, menu_words::kPlayerObject) &&
        read_u32(rdram, actor + kPlayerBusy) == 0 && read_s32(rdram, actor + kPlayerState) != kPlayerStateNormalLook && !cut) {
        return;
    }
    if (read_s32(rdram, region + CR::kState) == CR::kStateRelease) {
        remove_request(rdram, ctx, region);
    }
    const int32_t ignored = read_s32(rdram, region + CR::kIgnoredId);
    if (ignored != 0 && ignored == read_s32(rdram, actor + GameObject::kId)) return;
    const bool current = read_u32(rdram, kCurrentRegionWord) == region;
    if (read_s32(rdram, region + CR::kKind) != CR::kKindDelegated && read_s32(rdram, region + CR::kPointCount) >= 2 &&
        read_u8(rdram, region + CR::kKeepCamera) != 0 && current && !cut) {
        return;  // the region keeps the camera until its state or a higher request lets go
    }
    StackFrame frame(rdram, ctx, 0x18 + 12);
    const uint32_t local = frame.at(0x18);
    bool in = inside(rdram, ctx, region, actor + GameObject::kWorldPosition, local);
    const int32_t fallback = read_s32(rdram, region + CR::kOutsideFallback);
    if (!in && !cut && (fallback == 1 || (fallback == 0 && current))) {
        in = inside(rdram, ctx, region, kCamera + CameraRecord::kEye, local);
    }
    if ((in ? 1 : 0) != read_s32(rdram, region + CR::kState)) {
        if (in) {
            insert_request(rdram, ctx, region);
        } else {
            remove_request(rdram, ctx, region);
        }
    }
}

// Schedules the region's entry and exit test as a deferred call on its world.
GAME_FUNCTION(0x80097404, func_80097404) {
    const uint32_t region = a0(ctx);
    call_with_stack(rdram, ctx, func_8008CCE8,
                    {read_u32(rdram, region + CR::kWorld), function_address::func_80097134, region, 0u, 0u});
}

// out (fifth argument) := (point - origin) in the orientation frame of a segment of the path.
GAME_FUNCTION(0x80097438, func_80097438) {
    const uint32_t region = a0(ctx), point = a1(ctx), origin = a3(ctx);
    const int32_t segment = static_cast<int32_t>(a2(ctx));
    const uint32_t out = stack_arg(rdram, ctx, 16);
    StackFrame frame(rdram, ctx, 0x18 + 36 + 12);
    const uint32_t basis = frame.at(0x18), d = frame.at(0x3C);
    segment_frame(rdram, ctx, path_of(rdram, region), segment, basis);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, d + i, read_f32(rdram, point + i) - read_f32(rdram, origin + i));
    call(rdram, ctx, vec3f_transpose_rotate, {basis, d, out});
}

// Placement along the path: the cursor moved by the path offset (no wrap), three clamped
// polynomials of the offset's components (kind 1: of its heading, horizontal distance and
// height) in that segment's frame, from the path point there, into world coordinates.
GAME_FUNCTION(0x800974E0, func_800974E0) {
    const uint32_t region = a0(ctx), offset = a1(ctx);
    const int32_t segment = static_cast<int32_t>(a2(ctx));
    const uint32_t remainder = a3(ctx);
    const uint32_t ahead = stack_arg(rdram, ctx, 16), rows = stack_arg(rdram, ctx, 20), bounds = stack_arg(rdram, ctx, 24),
                   out = stack_arg(rdram, ctx, 28);
    const Path p = path_of(rdram, region);
    StackFrame frame(rdram, ctx, 0x28 + 8 + 12 * 3 + 36);
    const uint32_t moved_segment = frame.at(0x28), moved_remainder = frame.at(0x2C), x = frame.at(0x30), v = frame.at(0x3C),
                   rotated = frame.at(0x48), basis = frame.at(0x54);
    call_with_stack(rdram, ctx, func_8007CE28,
                    {p.count, p.lengths, 0u, static_cast<uint32_t>(segment), remainder, ahead, moved_segment, moved_remainder});
    const bool polar = read_s32(rdram, region + CR::kKind) == CR::kKindPolar;
    if (polar) {
        call_with_stack(rdram, ctx, func_8003C8EC, {offset, kZeroVector, x, x + 4, x + 8});
    } else {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, x + i, read_u32(rdram, offset + i));
    }
    float q[3];
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t c = rows + CR::kRowSize * i, b = bounds + CR::kBoundsSize * i;
        const float xi = read_f32(rdram, x + 4 * i);
        q[i] = read_f32(rdram, c) + (read_f32(rdram, c + 4) + read_f32(rdram, c + 8) * xi) * xi;
        if (q[i] < read_f32(rdram, b)) {
            q[i] = read_f32(rdram, b);
        } else if (q[i] > read_f32(rdram, b + 4)) {
            q[i] = read_f32(rdram, b + 4);
        }
    }
    if (polar) {
        call(rdram, ctx, func_8009A85C, {v, f32_bits(q[0]), f32_bits(q[1]), f32_bits(q[2])});
    } else {
        for (uint32_t i = 0; i < 3; i++) write_f32(rdram, v + 4 * i, q[i]);
    }
    const int32_t s = read_s32(rdram, moved_segment);
    segment_frame(rdram, ctx, p, s, basis);
    call(rdram, ctx, vec3f_rotate, {basis, v, rotated});
    call_with_stack(rdram, ctx, func_8007D154,
                    {p.count, p.points, p.lengths, static_cast<uint32_t>(s), read_u32(rdram, moved_remainder), v, 0u});
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, v + i, read_f32(rdram, v + i) + read_f32(rdram, rotated + i));
    call(rdram, ctx, func_8001FDB4, {read_u32(rdram, region + CR::kFrame), 0, v, out});
}

// Region presets: mode 0 keeps the camera and gives the default distance coefficients and end
// margin; mode 2 makes the placement polar with its two default rows.
GAME_FUNCTION(0x800976D0, func_800976D0) {
    const uint32_t region = a0(ctx);
    const int32_t mode = static_cast<int32_t>(a1(ctx));
    const auto copy = [&](uint32_t to, uint32_t from) {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, to + i, read_u32(rdram, from + i));
    };
    if (mode == 0) {
        write_u8(rdram, region + CR::kKeepCamera, 1);
        write_u8(rdram, region + CR::kFlag60, 1);
        copy(region + CR::kDistanceCoefficients, kDefaultCoefficients);
        write_u8(rdram, region + CR::kIgnorePlayer, 0);
        write_u8(rdram, region + CR::kExclusion, 1);
        write_u32(rdram, region + CR::kEndMargin, read_u32(rdram, kDefaultEndMargin));
    } else if (mode == 2) {
        write_s32(rdram, region + CR::kKind, CR::kKindPolar);
        copy(region + CR::kCameraRows, kPolarRow0);
        copy(region + CR::kCameraRows + CR::kRowSize, kPolarRow1);
    }
}

// Sets the camera's path offset and the constant terms of its second and third rows.
GAME_FUNCTION(0x8009778C, func_8009778C) {
    const uint32_t region = a0(ctx), v = a1(ctx);
    write_u32(rdram, region + CR::kCameraAhead, read_u32(rdram, v));
    write_u32(rdram, region + CR::kCameraRow1Constant, read_u32(rdram, v + 4));
    write_u32(rdram, region + CR::kCameraRow2Constant, read_u32(rdram, v + 8));
}

// The region no longer ignores the player.
GAME_FUNCTION(0x800977A8, func_800977A8) { write_u8(rdram, a0(ctx) + CR::kIgnorePlayer, 0); }

// The region camera's activation (a0 behaviour, a1 region): chooses the travel direction, puts
// the camera's path parameter where the camera stands and re-aims the camera at the look point.
GAME_FUNCTION(0x800977B0, func_800977B0) {
    const uint32_t behaviour = a0(ctx), region = a1(ctx);
    const uint32_t camera = read_u32(rdram, behaviour + RB::kCamera);
    const bool cut = read_u32(rdram, camera + CameraRecord::kRequestFlag) != 0;
    write_u32(rdram, behaviour + RB::kRegion, region);
    if (read_u8(rdram, region + CR::kCutOnActivation) != 0 && !cut) {
        call(rdram, ctx, func_8003CA8C, {camera, 0});
    }
    if (read_s32(rdram, region + CR::kKind) == CR::kKindDelegated) {
        call_address(rdram, ctx, delegate_slot(rdram, kDelegateActivate), {delegate(), region});
        write_s32(rdram, region + CR::kDirectionFromCamera, 1);
        return;
    }
    const Path p = path_of(rdram, region);
    const float travel = read_f32(rdram, region + CR::kTravel);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    StackFrame frame(rdram, ctx, 0x30 + OrbitSettings::kSize + 12 * 9 + 36 + 8);
    const uint32_t settings = frame.at(0x30), base = settings + OrbitSettings::kSize, nearest = base + 12,
                   direction = nearest + 12, eye = direction + 12, scratch = eye + 12, o = scratch + 12,
                   position = o + 12, look = position + 12, u = look + 12, basis = u + 12, cursor = basis + 36;
    call(rdram, ctx, func_80039A40, {camera, target, 0, settings});
    to_region(rdram, ctx, region, settings + OrbitSettings::kTarget, base);
    call_with_stack(rdram, ctx, func_8007D3B0,
                    {p.count, p.points, p.lengths, base, nearest, behaviour + RB::kSegment, behaviour + RB::kRemainder, direction});
    const bool in = inside(rdram, ctx, region, camera + CameraRecord::kEye, eye);

    // The travel direction.
    const int32_t initial = read_s32(rdram, region + CR::kInitialDirection);
    int32_t backward;
    if (initial == 1) {
        backward = 0;
    } else if (initial == 2) {
        backward = 1;
    } else if (read_u32(rdram, camera + CameraRecord::kSourceFlag) != 0) {
        const float angle = read_f32(rdram, camera + CameraRecord::kSource) + read_f32(rdram, kSourceHeadingOffset);
        call(rdram, ctx, func_8009A85C, {u, f32_bits(angle), f32_bits(1.0f), f32_bits(0.0f)});
        call(rdram, ctx, func_8001FEA0, {0, read_u32(rdram, region + CR::kFrame), u, scratch});
        backward = dot(load_vec3(rdram, scratch), load_vec3(rdram, direction)) < 0.0f ? 1 : 0;
    } else if (read_s32(rdram, region + CR::kDirectionFromCamera) != 0 || in) {
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, scratch + i, read_f32(rdram, nearest + i) - read_f32(rdram, eye + i));
        backward = dot(load_vec3(rdram, scratch), load_vec3(rdram, direction)) < 0.0f ? 1 : 0;
    } else {
        const float along = distance_along(rdram, ctx, p, read_s32(rdram, behaviour + RB::kSegment),
                                           read_f32(rdram, behaviour + RB::kRemainder));
        backward = travel * read_f32(rdram, kDirectionSplit) < along ? 1 : 0;
    }
    write_s32(rdram, behaviour + RB::kBackward, backward);

    // The camera's path parameter: where the camera stands, or an end of the travel when the
    // base point's segment (not the camera's) is the path's first or last.
    const int32_t base_segment = read_s32(rdram, behaviour + RB::kSegment);
    track(rdram, ctx, p, eye, base_segment, scratch, cursor, cursor + 4, u);
    const float stands = distance_along(rdram, ctx, p, read_s32(rdram, cursor), read_f32(rdram, cursor + 4));
    float parameter = stands;
    if (read_u8(rdram, region + CR::kFlag60) != 0 && !in && !cut && read_s32(rdram, region + CR::kDirectionFromCamera) == 0) {
        if (travel * read_f32(rdram, kActivationEndSplit) < stands) {
            if (stands < travel && base_segment == static_cast<int32_t>(p.count) - 2) parameter = travel;
        } else if (stands > 0.0f && base_segment == 0) {
            parameter = 0.0f;
        }
    }
    write_f32(rdram, region + CR::kCameraParameter, parameter);
    segment_frame(rdram, ctx, p, base_segment, basis);
    write_f32(rdram, region + CR::kSpeed, dot(load_vec3(rdram, target + GameObject::kVelocity), load_vec3(rdram, basis)));

    // The pair placed from there; the camera turns to the look point at once.
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, scratch + i, read_f32(rdram, base + i) - read_f32(rdram, nearest + i));
    call(rdram, ctx, vec3f_transpose_rotate, {basis, scratch, o});
    const int32_t segment = cursor_at(rdram, ctx, p, parameter, cursor + 4);
    place_pair(rdram, ctx, behaviour, region, o, segment, read_f32(rdram, cursor + 4), position, look);
    update_speed_scale(rdram, ctx, region, position);
    call(rdram, ctx, func_8003B89C, {camera, look});
    write_s32(rdram, region + CR::kDirectionFromCamera, 1);
}

// The region camera's per-frame slot: a0 behaviour, a1 settings, a2 pad, a3 dt bits.
GAME_FUNCTION(0x80097D7C, func_80097D7C) {
    const uint32_t behaviour = a0(ctx), settings = a1(ctx), pad = a2(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t region = read_u32(rdram, behaviour + RB::kRegion);
    const uint32_t camera = read_u32(rdram, behaviour + RB::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    if (read_s32(rdram, region + CR::kKind) == CR::kKindDelegated) {
        call_address(rdram, ctx, delegate_slot(rdram, kDelegateTick), {delegate(), settings, pad, f32_bits(dt)});
        return;
    }
    const Path p = path_of(rdram, region);
    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    const uint16_t pressed = read_u16(rdram, pad + ControllerState::kPressed);
    if (read_u32(rdram, menu_words::kPlayerObject) != 0 && (flags & OrbitFlags::kNoFirstPerson) == 0 &&
        (pressed & kButtonFirstPerson) != 0) {
        call(rdram, ctx, clear_buttons_pressed, {pad, kButtonFirstPerson});
        play(rdram, ctx, kSoundAccepted);
        call_with_stack(rdram, ctx, func_8003C434,
                        {camera, static_cast<uint32_t>(kFirstPersonPriority), camera + CameraBehaviour::kFirstPerson, target, 0u});
        return;
    }
    if (p.count >= 2 && (pressed & kButtonsTurn) != 0) {
        call(rdram, ctx, clear_buttons_pressed, {pad, kButtonsTurn});
        write_s32(rdram, behaviour + RB::kBackward, read_s32(rdram, behaviour + RB::kBackward) == 0 ? 1 : 0);
        play(rdram, ctx, kSoundAccepted);
    }
    if ((read_u16(rdram, pad + ControllerState::kPressed) & kCameraButtons) != 0) {
        call(rdram, ctx, clear_buttons_pressed, {pad, kCameraButtons});
        play(rdram, ctx, kSoundRefused);
    }

    // The frame: outgoing arguments of the camera update at +0x10 .. +0x2C, then locals.
    StackFrame frame(rdram, ctx, 0x30 + 12 * 8 + 36 + 16);
    const uint32_t local = frame.at(0x30), base = local + 12, point = base + 12, nearest = point + 12, direction = nearest + 12,
                   scratch = direction + 12, o = scratch + 12, position = o + 12, look = position + 12, basis = look + 12,
                   cursor = basis + 36;
    const bool target_inside = inside(rdram, ctx, region, target + GameObject::kWorldPosition, local);
    const float travel = read_f32(rdram, region + CR::kTravel);

    // The base point's and the target point's cursors; the camera's path parameter runs after
    // the target point's, within the speed the target gives it.
    to_region(rdram, ctx, region, settings + OrbitSettings::kTarget, base);
    to_region(rdram, ctx, region, settings + OrbitSettings::kLedTarget, point);
    track(rdram, ctx, p, base, read_s32(rdram, behaviour + RB::kSegment), nearest, behaviour + RB::kSegment,
          behaviour + RB::kRemainder, direction);
    track(rdram, ctx, p, point, read_s32(rdram, behaviour + RB::kSegment), scratch, cursor, cursor + 4, o);
    int32_t camera_segment = read_s32(rdram, cursor);
    float camera_remainder = read_f32(rdram, cursor + 4);
    const int32_t state = read_s32(rdram, region + CR::kState);
    const bool keep = read_u8(rdram, region + CR::kKeepCamera) != 0;
    if (p.count >= 2) {
        const float dT = distance_along(rdram, ctx, p, camera_segment, camera_remainder);
        const float margin = read_f32(rdram, kLeaveMargin);
        if (!target_inside && keep && margin < dT && dT < travel - margin && state != CR::kStateLeaving) {
            write_s32(rdram, region + CR::kState, CR::kStateLeaving);
        }
        const bool leaving = read_s32(rdram, region + CR::kState) == CR::kStateLeaving;
        const float end_margin = read_f32(rdram, region + CR::kEndMargin);
        float s = dT;
        if (end_margin != 0.0f) {
            if (!target_inside && keep && 0.0f < dT && dT < travel) {
                s = travel * read_f32(rdram, kReturnSplit) > read_f32(rdram, region + CR::kCameraParameter) ? 0.0f : travel;
            }
            const auto beyond = [&](uint32_t path_point) {
                call(rdram, ctx, vec3f_dist, {point, path_point});
                return f0(ctx) - end_margin;
            };
            if (s >= travel) {
                s = s < travel + end_margin ? s : travel + end_margin;
                const float extra = beyond(p.points + 12u * (p.count - 1));
                if (extra > 0.0f) s += extra;
            } else if (s <= 0.0f) {
                s = s > -end_margin ? s : -end_margin;
                const float extra = beyond(p.points);
                if (extra > 0.0f) s -= extra;
            }
        }
        float w = dot(load_vec3(rdram, target + GameObject::kVelocity), load_vec3(rdram, direction));
        w = w < 0.0f ? -w : w;
        if (leaving && w < read_f32(rdram, kLeavingSpeed)) w = read_f32(rdram, kLeavingSpeed);
        float y = w * read_f32(rdram, kSpeedGain);
        if (y < read_f32(rdram, kSpeedFloor)) y = read_f32(rdram, kSpeedFloor);
        y = y * read_f32(rdram, region + CR::kSpeedScale);
        if (w > y) w = y;
        const float parameter = read_f32(rdram, region + CR::kCameraParameter);
        float wanted;
        if (leaving) {
            wanted = parameter > travel * read_f32(rdram, kLeavingSplit) ? y : -y;
        } else {
            ctx->f12.fl = parameter;
            ctx->f14.fl = s;
            call_with_stack(rdram, ctx, func_80098AE0,
                            {0u, 0u, f32_bits(dt), f32_bits(y), f32_bits(w), read_u32(rdram, kRampShape)});
            wanted = (f0(ctx) - parameter) / dt;
        }
        const float speed = read_f32(rdram, region + CR::kSpeed);
        ctx->f12.fl = (wanted - speed) / dt;
        ctx->f14.fl = read_f32(rdram, kAccelerationLimit);
        clampf_abs(rdram, ctx);
        const float new_speed = speed + dt * f0(ctx);
        write_f32(rdram, region + CR::kSpeed, new_speed);
        write_f32(rdram, region + CR::kCameraParameter, parameter + dt * new_speed);
        camera_segment = cursor_at(rdram, ctx, p, read_f32(rdram, region + CR::kCameraParameter), cursor + 4);
        camera_remainder = read_f32(rdram, cursor + 4);
    }

    // Placement from the target's offset from its nearest path point.
    segment_frame(rdram, ctx, p, read_s32(rdram, behaviour + RB::kSegment), basis);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, scratch + i, read_f32(rdram, base + i) - read_f32(rdram, nearest + i));
    call(rdram, ctx, vec3f_transpose_rotate, {basis, scratch, o});
    place_pair(rdram, ctx, behaviour, region, o, camera_segment, camera_remainder, position, look);

    // Weights over the time since the request became first.
    float n = game_time(rdram) - read_f32(rdram, camera + CameraRecord::kHeadChangeTime);
    if (static_cast<double>(n) < 0.0) {
        n = 0.0f;
    } else if (static_cast<double>(n) > read_f64(rdram, kBlendLimit)) {
        n = read_f32(rdram, kBlendMaximum);
    }
    const float rest = read_f32(rdram, kBlend[3]) - n;
    const float wa = n * read_f32(rdram, kBlend[0]) + rest * read_f32(rdram, kBlend[4]);
    const float wb = n * read_f32(rdram, kBlend[1]) + rest * read_f32(rdram, kBlend[5]);
    const float wc = n * read_f32(rdram, kBlend[2]) + rest;
    const uint32_t mode = (flags & OrbitFlags::kSmoothUpdate) != 0 ? 13 : 15;

    // The camera mod sees the update's arguments (s1 the region, s4 this behaviour) and may
    // change them; the tenth argument is stored after it.
    const uint64_t saved_s1 = ctx->r17, saved_s4 = ctx->r20;
    load_word_args(ctx, {camera, mode, position, look});
    frame.stack_out(4, target);
    frame.stack_out(5, f32_bits(wa));
    frame.stack_out(6, f32_bits(wb));
    frame.stack_out(7, f32_bits(wc));
    frame.stack_out(8, read_u32(rdram, settings + OrbitSettings::kScreenX));
    frame.stack_out(10, f32_bits(dt));
    ctx->r17 = sign_extend(region);
    ctx->r20 = sign_extend(behaviour);
    quorix_mod_camera_volume_update(rdram, ctx);
    frame.stack_out(9, read_u32(rdram, settings + OrbitSettings::kScreenY));
    func_8003BA40(rdram, ctx);
    ctx->r17 = saved_s1;
    ctx->r20 = saved_s4;
    update_speed_scale(rdram, ctx, region, position);

    // Hand-over at the path's ends.
    const int32_t now = read_s32(rdram, region + CR::kState);
    bool end_test;
    if (p.count < 2 || !keep) {
        end_test = now == CR::kStateLeaving;
    } else if (now == CR::kStateLeaving) {
        end_test = true;
    } else if (target_inside) {
        end_test = false;
    } else if (read_s32(rdram, camera + CameraRecord::kRequestCount) < 2) {
        end_test = true;  // no request below to hand over to: nothing stale is read
    } else {
        const uint32_t second = camera + CameraRecord::kRequests + CameraRequest::kSize;
        const uint32_t handler = read_u32(rdram, second + CameraRequest::kHandler);
        const uint32_t key = read_u32(rdram, second + CameraRequest::kKey);
        const uint32_t value = read_u32(rdram, second + CameraRequest::kValue);
        if (handler == camera + CameraBehaviour::kOrbit) {
            end_test = call(rdram, ctx, func_80037BC8, {camera + CameraBehaviour::kOrbit, key, 0}) != 0;
        } else if (handler == camera + CameraBehaviour::kRegion && read_s32(rdram, value + CR::kKind) == CR::kKindDelegated) {
            end_test = call(rdram, ctx, func_80037BC8, {camera + CameraBehaviour::kOrbit, key, value}) != 0;
        } else {
            end_test = true;
        }
    }
    if (!end_test) return;
    to_region(rdram, ctx, region, camera + CameraRecord::kEye, local);
    track(rdram, ctx, p, local, read_s32(rdram, behaviour + RB::kSegment), scratch, cursor, cursor + 4, o);
    const int32_t sc = read_s32(rdram, cursor);
    const float rc = read_f32(rdram, cursor + 4);
    const int32_t last = static_cast<int32_t>(p.count) - 2;
    if (sc != 0 && sc != last) return;
    call(rdram, ctx, func_8001FEA0, {0, read_u32(rdram, region + CR::kFrame), camera + CameraRecord::kForward, o});
    segment_frame(rdram, ctx, p, sc, basis);
    const float along = dot(load_vec3(rdram, o), load_vec3(rdram, basis));
    const float near = read_f32(rdram, camera + CameraRecord::kNear), clearance = read_f32(rdram, camera + CameraRecord::kNearClearance);
    bool release = false;
    if (sc == 0 && along * near - clearance > rc) release = true;
    if (sc == last && along * near + read_f32(rdram, p.lengths + 4u * static_cast<uint32_t>(last)) + clearance < rc) release = true;
    if (release) write_s32(rdram, region + CR::kState, CR::kStateRelease);
}
