// The orbit camera: each frame it reads the camera buttons (rotate in steps, cycle the zoom
// rows, reset the heading, switch to first person), asks the position search for a camera
// position on a circle around the target point that no exclusion volume holds and from which
// the target can be seen, and hands it to the camera update. The built-in camera mod hooks into
// the search; its console stack frame and registers s0, s4 and s8 are the contract with those
// hooks, so the search keeps them exactly as the game lays them out.
#include "camera_orbit_private.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace O = OrbitCameraState;
namespace L = CameraLimits;
namespace od = orbit_data;

using kit::call_f, kit::copy_words;

float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }

// Sounds of the camera buttons.
constexpr uint32_t kSoundAccepted = 41, kSoundRefused = 42, kSoundVolume = 128, kSoundPan = 128;
void play(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, kSoundVolume, kSoundPan}); }

// Camera buttons of the ControllerState words.
constexpr uint16_t kButtonRight = 0x0001, kButtonLeft = 0x0002, kButtonZoom = 0x0004, kButtonFirstPerson = 0x0008,
                   kButtonResetA = 0x0010, kButtonResetB = 0x2000;
constexpr int32_t kFirstPersonPriority = 6;

} // namespace

namespace orbit_internal {

int32_t zoom_row_index(const uint8_t* rdram, uint32_t orbit, uint32_t settings, uint32_t limits) {
    int32_t z = read_s32(rdram, orbit + O::kZoomRow);
    const int32_t rows = read_s32(rdram, settings + OrbitFlags::kZoomRowCount);
    if (z >= rows) z = rows - 1;
    if (limits != 0) {
        const int32_t limit = read_s32(rdram, limits + L::kRowLimit);
        const int32_t lowest = read_s32(rdram, limits + L::kLowestRowPlusOne) - 1;
        if (z >= limit) z = limit - 1;
        if (lowest > z) z = lowest;
    }
    return z;
}

float snapped_heading(uint8_t* rdram, mivora_context* ctx, float heading, uint32_t limits, const od::SnapConstants& k) {
    const float origin = limits != 0 ? read_f32(rdram, limits + L::kHeadingOrigin) : 0.0f;
    const float rel = heading - origin;
    const float q = rel / read_f32(rdram, k.divisor);
    const double addend = read_f64(rdram, rel < 0.0f ? k.negative : k.non_negative);
    const int32_t n = trunc_w(static_cast<double>(q) + addend);
    return wrap(rdram, ctx, origin + static_cast<float>(n) * read_f32(rdram, k.multiplier));
}

void place_candidate(uint8_t* rdram, mivora_context* ctx, uint32_t centre, float heading, uint32_t row, uint32_t limits,
                     uint32_t out) {
    call(rdram, ctx, func_8009A85C, {out, f32_bits(heading), read_u32(rdram, row + OrbitFlags::kRowDistance),
                                     read_u32(rdram, row + OrbitFlags::kRowHeight)});
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, out + i, read_f32(rdram, centre + i) + read_f32(rdram, out + i));
    if (limits != 0) {
        call(rdram, ctx, func_80099C00, {limits + L::kLowestHeight, read_u32(rdram, out + 8)});
        write_f32(rdram, out + 8, f0(ctx));
    }
}

bool inside_entry(uint8_t* rdram, mivora_context* ctx, uint32_t entry, uint32_t point, uint32_t local) {
    call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, entry + CameraRegion::kFrame), point, local});
    return call(rdram, ctx, func_800970B8, {read_u32(rdram, entry + CameraRegion::kSolid), local}) != 0;
}

bool probes_clear(uint8_t* rdram, mivora_context* ctx, uint32_t origin, float heading, uint32_t candidate, int32_t count,
                  uint32_t list, const od::ProbeSet& set, uint32_t probe) {
    const float angle = heading + read_f32(rdram, set.heading_offset);
    for (uint32_t i = 0; i < od::kProbeCount; i++) {
        const uint32_t row = od::kProbeTable + od::kProbeSize * i;
        call(rdram, ctx, func_8009A85C, {probe, f32_bits(angle), read_u32(rdram, row), read_u32(rdram, row + 4)});
        for (uint32_t c = 0; c < 12; c += 4) write_f32(rdram, probe + c, read_f32(rdram, origin + c) + read_f32(rdram, probe + c));
        call(rdram, ctx, func_8003CAAC, {probe, candidate, static_cast<uint32_t>(count), list});
        if (read_f32(rdram, set.threshold) < f0(ctx)) {
            return true;
        }
    }
    return false;
}

float direction_from(uint8_t* rdram, mivora_context* ctx, uint32_t camera, uint32_t point) {
    ctx->f12.fl = read_f32(rdram, camera + CameraRecord::kEye + 4) - read_f32(rdram, point + 4);
    ctx->f14.fl = read_f32(rdram, camera + CameraRecord::kEye) - read_f32(rdram, point);
    func_8009990C(rdram, ctx);
    return f0(ctx);
}

} // namespace orbit_internal

namespace {

using namespace orbit_internal;

// The position search's frame (0x108 bytes), laid out as the camera-mod hooks read it.
namespace Frame {
inline constexpr uint32_t kSize = 0x108;
inline constexpr uint32_t kFifth = 0x10, kSixth = 0x14, kCandidate = 0x18, kLocal = 0x28, kProbe = 0x38,
                          kOffset = 0x48, kSide = 0x58, kLead = 0x68, kCamera = 0xA8, kTarget = 0xAC, kRow = 0xB0,
                          kCount = 0xB4, kList = 0xB8, kSavedS0 = 0xBC, kSavedS4 = 0xC0, kSavedS8 = 0xC4;
// The caller's argument home words and fifth argument, seen from the search's sp.
inline constexpr uint32_t kOrbit = 0x108, kOutPosition = 0x114, kOutPoint = 0x118;
} // namespace Frame

// The exclusion volumes' test of a point, as the search runs it: s0 names each entry at its
// volume-check hook, which may clear the answer. True when a volume holds the point.
bool inside_any_volume(uint8_t* rdram, mivora_context* ctx, uint32_t point, uint32_t local) {
    for (uint32_t entry = read_u32(rdram, world_data::kCameraSearchObjects); entry != 0;
         entry = read_u32(rdram, entry + CameraRegion::kNext)) {
        inside_entry(rdram, ctx, entry, point, local);
        ctx->r16 = sign_extend(entry);
        quorix_mod_camera_volume_check(rdram, ctx);
        if (v0(ctx) != 0) {
            return true;
        }
    }
    return false;
}

// The same test without hooks (the validity test and the one-candidate test).
bool inside_any_volume_quiet(uint8_t* rdram, mivora_context* ctx, uint32_t point, uint32_t local) {
    for (uint32_t entry = read_u32(rdram, world_data::kCameraSearchObjects); entry != 0;
         entry = read_u32(rdram, entry + CameraRegion::kNext)) {
        if (inside_entry(rdram, ctx, entry, point, local)) {
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::orbit_internal;
namespace O = quorix::game::OrbitCameraState;
namespace od = quorix::game::orbit_data;

// Plane-tree point test: walks from the root, behind a plane (n . p - d < 0) to the behind
// child, on or in front of it to the front child; a missing behind child is inside, a missing
// front child outside. An empty tree holds nothing.
GAME_FUNCTION(0x800970B8, func_800970B8) {
    uint32_t node = a0(ctx);
    const uint32_t p = a1(ctx);
    uint32_t inside = 0;
    while (node != 0) {
        const uint32_t plane = read_u32(rdram, node + BspNode::kPlane);
        const float s = read_f32(rdram, plane + 4) * read_f32(rdram, p) + read_f32(rdram, plane + 8) * read_f32(rdram, p + 4) +
                        read_f32(rdram, plane + 12) * read_f32(rdram, p + 8) - read_f32(rdram, plane);
        if (s < 0.0f) {
            node = read_u32(rdram, node + BspNode::kBehind);
            inside = 1;
        } else {
            node = read_u32(rdram, node + BspNode::kFront);
            inside = 0;
        }
    }
    set_v0(ctx, inside);
}

// The camera position search: a0 orbit state, a1 settings, a2 dt bits, a3 out position, fifth
// out target point. Places the candidate at the heading and zoom row, rejects it inside an
// exclusion volume or out of sight of the target, keeps a blocked view for a grace time, then
// turns to the camera's own direction or sweeps eight directions; with none usable the camera
// stays where it is.
GAME_FUNCTION(0x80036D84, func_80036D84) {
    const uint32_t orbit = a0(ctx), settings = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    const uint32_t out_position = a3(ctx);
    StackFrame frame(rdram, ctx, Frame::kSize);
    const uint32_t sp = frame.at(0);
    write_u32(rdram, sp + Frame::kOrbit, orbit);
    write_u32(rdram, sp + Frame::kOutPosition, out_position);
    const uint32_t point = read_u32(rdram, sp + Frame::kOutPoint);
    // The callee-saved registers the search uses for the hooks.
    write_u32(rdram, sp + Frame::kSavedS0, static_cast<uint32_t>(ctx->r16));
    write_u32(rdram, sp + Frame::kSavedS4, static_cast<uint32_t>(ctx->r20));
    write_u32(rdram, sp + Frame::kSavedS8, static_cast<uint32_t>(ctx->r30));
    ctx->r20 = sign_extend(settings);
    ctx->r30 = sign_extend(point);

    call(rdram, ctx, push_second_heap_state);
    const uint32_t limits = read_u32(rdram, orbit + O::kLimits);
    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    write_u32(rdram, sp + Frame::kRow, zoom_row(settings, zoom_row_index(rdram, orbit, settings, limits)));
    copy_words(rdram, point, settings + OrbitSettings::kLedTarget, 3);
    const uint32_t camera = read_u32(rdram, orbit + O::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    write_u32(rdram, sp + Frame::kCamera, camera);
    write_u32(rdram, sp + Frame::kTarget, target);

    // The heading drifts with the target's sideways motion, as seen from the camera.
    if (read_s32(rdram, orbit + O::kMode) == O::kFollowing &&
        (limits == 0 || read_u8(rdram, limits + CameraLimits::kNoHeadingDrift) == 0) &&
        (flags & OrbitFlags::kNoHeadingDrift) == 0) {
        const uint32_t d = frame.at(Frame::kOffset), side = frame.at(Frame::kSide);
        for (uint32_t i = 0; i < 8; i += 4) {
            write_f32(rdram, d + i, read_f32(rdram, point + i) - read_f32(rdram, camera + CameraRecord::kEye + i));
        }
        write_f32(rdram, d + 8, 0.0f);
        call(rdram, ctx, vec3f_safe_normalize, {d, camera_data::kBillboardFallback});
        const float length = f0(ctx);
        call(rdram, ctx, vec3f_cross_product, {od::kSidewaysAxis, d, side});
        float sideways = 0.0f;
        for (uint32_t i = 0; i < 12; i += 4) sideways += read_f32(rdram, target + GameObject::kVelocity + i) * read_f32(rdram, side + i);
        write_f32(rdram, orbit + O::kHeading, wrap(rdram, ctx, read_f32(rdram, orbit + O::kHeading) + (sideways / length) * dt));
    }
    if ((flags & OrbitFlags::kFixedHeading) != 0) {
        write_u32(rdram, orbit + O::kHeading, read_u32(rdram, settings + OrbitSettings::kHeading));
    }

    // The blockers, listed once for every probe of this search.
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const uint32_t list =
        call(rdram, ctx, alloc_second_heap, {4u * read_u32(rdram, world + GameWorld::kBodies + ListRecord::kCount)});
    write_u32(rdram, sp + Frame::kList, list);
    {
        const uint32_t row = read_u32(rdram, sp + Frame::kRow);
        load_word_args(ctx, {camera, target, 0u, read_u32(rdram, row + OrbitFlags::kRowDistance)});
        write_u32(rdram, sp + Frame::kFifth, read_u32(rdram, row + OrbitFlags::kRowHeight));
        write_u32(rdram, sp + Frame::kSixth, list);
        quorix_mod_camera_prepare(rdram, ctx);
        ctx->r6 = sign_extend(settings + OrbitSettings::kLedTarget);
        func_80039E28(rdram, ctx);
        quorix_mod_camera_candidates_begin(rdram, ctx);
    }

    const uint32_t candidate = frame.at(Frame::kCandidate), local = frame.at(Frame::kLocal), probe = frame.at(Frame::kProbe);
    const uint32_t position = target + GameObject::kWorldPosition;
    const float time = game_time(rdram);
    enum class Outcome { kClear, kKeep, kBlocked };
    Outcome outcome;
    int32_t count;
    uint32_t row;
    float h;
    // The first candidate; the camera mod may ask for it again with another row.
    for (;;) {
        count = static_cast<int32_t>(v0(ctx));
        write_s32(rdram, sp + Frame::kCount, count);
        row = read_u32(rdram, sp + Frame::kRow);
        h = read_f32(rdram, orbit + O::kHeading);
        place_candidate(rdram, ctx, point, h, row, limits, candidate);
        if (inside_any_volume(rdram, ctx, candidate, local)) {
            if (quorix_mod_camera_retry(rdram, ctx)) continue;
            outcome = Outcome::kBlocked;
            break;
        }
        if (probes_clear(rdram, ctx, position, h, candidate, count, list, od::kFirstProbes, probe)) {
            outcome = Outcome::kClear;
            break;
        }
        if (quorix_mod_camera_retry(rdram, ctx)) continue;
        outcome = Outcome::kBlocked;
        break;
    }

    if (outcome == Outcome::kClear) {
        write_f32(rdram, orbit + O::kLastClearView, time);
        if (read_s32(rdram, orbit + O::kMode) == O::kRelocating) {
            const float a = direction_from(rdram, ctx, camera, point);
            const float off = wrap(rdram, ctx, read_f32(rdram, orbit + O::kHeading) - a);
            if ((off < 0.0f ? -off : off) < read_f32(rdram, od::kRelocationDone)) {
                write_s32(rdram, orbit + O::kMode, O::kFollowing);
            }
        }
    } else {
        // Blocked: a fast target is given a second look from where it is heading.
        const uint32_t velocity = target + GameObject::kVelocity;
        call(rdram, ctx, vec3f_magnitude, {velocity});
        const float speed = f0(ctx);
        bool relocate;
        if (speed > read_f32(rdram, od::kLeadSpeed) && (flags & OrbitFlags::kNoLead) == 0) {
            const uint32_t lead = frame.at(Frame::kLead);
            const float kp = read_f32(rdram, od::kLeadPositionFactor), kv = read_f32(rdram, od::kLeadVelocityFactor);
            ctx->f12.fl = kp;
            call_with_stack(rdram, ctx, vec3f_scale_add, {0u, position, f32_bits(kv), velocity, lead});
            call(rdram, ctx, func_8003CAAC, {position, lead, static_cast<uint32_t>(count), list});
            const float reach = f0(ctx);
            ctx->f12.fl = kp;
            call_with_stack(rdram, ctx, vec3f_scale_add, {0u, position, f32_bits(reach * kv), velocity, lead});
            place_candidate(rdram, ctx, point, h, row, limits, candidate);
            relocate = inside_any_volume(rdram, ctx, candidate, local) ||
                       !probes_clear(rdram, ctx, lead, h, candidate, count, list, od::kLeadProbes, probe);
        } else {
            relocate = read_s32(rdram, orbit + O::kMode) != O::kFollowing ||
                       !(time - read_f32(rdram, orbit + O::kLastClearView) < read_f32(rdram, od::kGraceTime));
        }
        outcome = relocate ? Outcome::kBlocked : Outcome::kKeep;

        if (relocate) {
            write_s32(rdram, orbit + O::kMode, O::kRelocating);
            const float a = direction_from(rdram, ctx, camera, point);
            if ((flags & OrbitFlags::kTurnOnlyWhenBlocked) != 0) {
                write_f32(rdram, orbit + O::kHeading, a);
                outcome = Outcome::kKeep;
            } else {
                place_candidate(rdram, ctx, point, a, row, limits, candidate);
                if (!inside_any_volume(rdram, ctx, candidate, local) &&
                    probes_clear(rdram, ctx, position, a, candidate, count, list, od::kRelocateProbes, probe)) {
                    write_f32(rdram, orbit + O::kHeading, a);
                    outcome = Outcome::kClear;
                }
            }
        }
        if (outcome == Outcome::kBlocked) {
            // The sweep: eight directions around a snapped base, nearest first.
            const bool from_default = speed > read_f32(rdram, od::kSweepFromDefaultSpeed) && (flags & OrbitFlags::kNoLead) == 0;
            const float base = read_f32(rdram, from_default ? settings + OrbitSettings::kHeading : orbit + O::kHeading);
            const float b = snapped_heading(rdram, ctx, base, limits, od::kSweepSnap);
            static constexpr int32_t kOrder[8] = {0, -1, 1, -2, 2, -3, 3, -4};
            for (int32_t k : kOrder) {
                const float direction = wrap(rdram, ctx, b + static_cast<float>(k) * read_f32(rdram, od::kSweepStep));
                place_candidate(rdram, ctx, point, direction, row, limits, candidate);
                if (inside_any_volume(rdram, ctx, candidate, local)) continue;
                if (probes_clear(rdram, ctx, position, direction, candidate, count, list, od::kSweepProbes, probe)) {
                    write_f32(rdram, orbit + O::kHeading, direction);
                    outcome = Outcome::kClear;
                    break;
                }
            }
        }
        if (outcome == Outcome::kBlocked) {
            quorix_mod_camera_candidates_exhausted(rdram, ctx);
            copy_words(rdram, candidate, camera + CameraRecord::kEye, 3);
        }
    }

    quorix_mod_camera_candidates_finish(rdram, ctx);
    copy_words(rdram, read_u32(rdram, sp + Frame::kOutPosition), candidate, 3);
    call(rdram, ctx, pop_second_heap_state);
    ctx->r16 = sign_extend(read_u32(rdram, sp + Frame::kSavedS0));
    ctx->r20 = sign_extend(read_u32(rdram, sp + Frame::kSavedS4));
    ctx->r30 = sign_extend(read_u32(rdram, sp + Frame::kSavedS8));
}

// Whether the orbit view of a target from the camera's current direction is usable: the
// candidate lies in no exclusion volume and one probe from the target sees it.
GAME_FUNCTION(0x80037BC8, func_80037BC8) {
    const uint32_t orbit = a0(ctx), target = a1(ctx), limits = a2(ctx);
    StackFrame frame(rdram, ctx, 0x18 + OrbitSettings::kSize + 3 * 12);
    const uint32_t settings = frame.at(0x18), candidate = frame.at(0x18 + OrbitSettings::kSize),
                   local = candidate + 12, probe = candidate + 24;
    const uint32_t camera = read_u32(rdram, orbit + O::kCamera);
    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_80039A40, {camera, target, 0, settings});
    const uint32_t row = zoom_row(settings, zoom_row_index(rdram, orbit, settings, limits));
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const uint32_t list =
        call(rdram, ctx, alloc_second_heap, {4u * read_u32(rdram, world + GameWorld::kBodies + ListRecord::kCount)});
    const int32_t count = static_cast<int32_t>(call_with_stack(
        rdram, ctx, func_80039E28,
        {camera, target, settings + OrbitSettings::kLedTarget, read_u32(rdram, row + OrbitFlags::kRowDistance),
         read_u32(rdram, row + OrbitFlags::kRowHeight), list}));
    const uint32_t position = target + GameObject::kWorldPosition;
    const float a = direction_from(rdram, ctx, camera, position);
    place_candidate(rdram, ctx, settings + OrbitSettings::kLedTarget, a, row, limits, candidate);
    uint32_t usable = 0;
    if (!inside_any_volume_quiet(rdram, ctx, candidate, local)) {
        usable = probes_clear(rdram, ctx, position, a, candidate, count, list, od::kValidityProbes, probe) ? 1 : 0;
    }
    call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, usable);
}

// The orbit camera's per-frame slot: a0 state, a1 settings, a2 pad, a3 dt bits. Reads the
// camera buttons, searches the position and runs the camera update; v0 = 1 (the first-person
// button returns at once, before the search).
GAME_FUNCTION(0x80037844, func_80037844) {
    const uint32_t orbit = a0(ctx), settings = a1(ctx), pad = a2(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, orbit + O::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    const uint32_t limits = read_u32(rdram, orbit + O::kLimits);
    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    StackFrame frame(rdram, ctx, 0x30 + 24);
    const uint32_t position = frame.at(0x30), look = frame.at(0x3C);

    const bool reset = read_u32(rdram, camera + CameraRecord::kRequestFlag) != 0;
    if (reset) {
        const bool sourced = read_u32(rdram, camera + CameraRecord::kSourceFlag) != 0;
        write_u32(rdram, orbit + O::kHeading,
                  read_u32(rdram, sourced ? camera + CameraRecord::kSource : settings + OrbitSettings::kHeading));
        write_s32(rdram, orbit + O::kZoomRow, 1);
    }
    const uint32_t mode = (flags & OrbitFlags::kSmoothUpdate) != 0 ? 5 : 7;
    if (!reset) {
        const uint16_t held = read_u16(rdram, pad + ControllerState::kHeld);
        const uint16_t pressed = read_u16(rdram, pad + ControllerState::kPressed);
        if (read_u32(rdram, menu_words::kPlayerObject) != 0 && (flags & OrbitFlags::kNoFirstPerson) == 0 &&
            (pressed & kButtonFirstPerson) != 0) {
            call(rdram, ctx, clear_buttons_pressed, {pad, kButtonFirstPerson});
            play(rdram, ctx, kSoundAccepted);
            call_with_stack(rdram, ctx, func_8003C434,
                            {camera, static_cast<uint32_t>(kFirstPersonPriority), camera + CameraBehaviour::kFirstPerson,
                             target, 0u});
            return;
        }
        if ((held & kButtonResetB) != 0 && (held & kButtonResetA) != 0) {
            write_u32(rdram, orbit + O::kHeading, read_u32(rdram, settings + OrbitSettings::kHeading));
            if ((pressed & (kButtonResetB | kButtonResetA)) != 0) {
                call(rdram, ctx, clear_buttons_pressed, {pad, kButtonResetB | kButtonResetA});
                play(rdram, ctx, kSoundAccepted);
            }
        } else if ((pressed & (kButtonRight | kButtonLeft)) != 0) {
            if ((flags & OrbitFlags::kFixedHeading) != 0) {
                play(rdram, ctx, kSoundRefused);
            } else {
                float h = snapped_heading(rdram, ctx, read_f32(rdram, orbit + O::kHeading), limits, od::kButtonSnap);
                h = wrap(rdram, ctx, h + read_f32(rdram, (pressed & kButtonLeft) != 0 ? od::kLeftStep : od::kRightStep));
                write_f32(rdram, orbit + O::kHeading, h);
                call(rdram, ctx, clear_buttons_pressed, {pad, kButtonRight | kButtonLeft});
                play(rdram, ctx, kSoundAccepted);
            }
        }
        if ((read_u16(rdram, pad + ControllerState::kPressed) & kButtonZoom) != 0) {
            call(rdram, ctx, clear_buttons_pressed, {pad, kButtonZoom});
            const int32_t current = zoom_row_index(rdram, orbit, settings, limits);
            int32_t next = current + 1;
            if (next >= read_s32(rdram, settings + OrbitFlags::kZoomRowCount) ||
                (limits != 0 && next >= read_s32(rdram, limits + CameraLimits::kRowLimit))) {
                next = 0;
            }
            if (limits != 0 && next < read_s32(rdram, limits + CameraLimits::kLowestRowPlusOne) - 1) {
                next = read_s32(rdram, limits + CameraLimits::kLowestRowPlusOne) - 1;
            }
            if (next == current) {
                play(rdram, ctx, kSoundRefused);
            } else {
                write_s32(rdram, orbit + O::kZoomRow, next);
                play(rdram, ctx, kSoundAccepted);
            }
        }
    }

    frame.stack_out(4, look);
    call(rdram, ctx, func_80036D84, {orbit, settings, f32_bits(dt), position});
    call_with_stack(rdram, ctx, func_8003BA40,
                    {camera, mode, position, look, target, read_u32(rdram, od::kUpdateWeights[0]),
                     read_u32(rdram, od::kUpdateWeights[1]), read_u32(rdram, od::kUpdateWeights[2]),
                     read_u32(rdram, settings + OrbitSettings::kScreenX), read_u32(rdram, settings + OrbitSettings::kScreenY),
                     f32_bits(dt)});
    if (read_u32(rdram, camera + CameraMotion::kObstructed) != 0) {
        write_s32(rdram, orbit + O::kMode, O::kRelocating);
    }
    set_v0(ctx, 1);
}

// Orbit camera set-up: its camera and the first zoom row; v0 = 1.
GAME_FUNCTION(0x8003698C, func_8003698C) {
    const uint32_t orbit = a0(ctx), camera = a1(ctx);
    write_u32(rdram, orbit + O::kCamera, camera);
    write_s32(rdram, orbit + O::kZoomRow, 1);
    set_v0(ctx, 1);
}

// Orbit activation (a1 the limits or 0): the camera turns to the target point; without a cut a
// target point nearer than the near distance pushes the eye back; the heading starts from the
// limits' origin or from where the camera stands.
GAME_FUNCTION(0x8003699C, func_8003699C) {
    const uint32_t orbit = a0(ctx), limits = a1(ctx);
    const uint32_t camera = read_u32(rdram, orbit + O::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    StackFrame frame(rdram, ctx, 0x18 + OrbitSettings::kSize + 24);
    const uint32_t settings = frame.at(0x18), view = frame.at(0x18 + OrbitSettings::kSize), eye = view + 12;
    const uint32_t point = settings + OrbitSettings::kLedTarget;
    write_u32(rdram, orbit + O::kLimits, limits);
    call(rdram, ctx, func_80039A40, {camera, target, 0, settings});
    call(rdram, ctx, func_8003B89C, {camera, point});
    if (read_u32(rdram, camera + CameraRecord::kRequestFlag) == 0) {
        call(rdram, ctx, func_8003B068, {camera, point, view});
        const float depth = read_f32(rdram, view + 8), near = read_f32(rdram, camera + CameraRecord::kNear);
        if (depth < near) {
            const float back = (near - depth) * read_f32(rdram, od::kActivationPushScale);
            for (uint32_t i = 0; i < 12; i += 4) {
                write_f32(rdram, eye + i, read_f32(rdram, camera + CameraRecord::kEye + i) -
                                              back * read_f32(rdram, camera + CameraRecord::kForward + i));
            }
            call(rdram, ctx, func_8003B544, {camera, eye, 0});
        }
    }
    if (limits != 0 && read_u8(rdram, limits + CameraLimits::kKeepHeadingFlag) != 0 &&
        read_u32(rdram, limits + CameraLimits::kHeadingWord) == 0) {
        write_u32(rdram, orbit + O::kHeading, read_u32(rdram, limits + CameraLimits::kHeadingOrigin));
    } else if ((read_u32(rdram, settings + OrbitSettings::kFlags) & OrbitFlags::kFixedHeading) == 0) {
        write_f32(rdram, orbit + O::kHeading, direction_from(rdram, ctx, camera, point));
    }
}

// The orbit camera's limits are removed.
GAME_FUNCTION(0x80036AEC, func_80036AEC) { write_u32(rdram, a0(ctx) + O::kLimits, 0); }

// f0 = a heading (a1 bits) snapped to the activation steps from the limits' origin.
GAME_FUNCTION(0x80036AF4, func_80036AF4) {
    const uint32_t orbit = a0(ctx);
    const float heading = bits_f32(a1(ctx));
    set_f0(ctx, snapped_heading(rdram, ctx, heading, read_u32(rdram, orbit + O::kLimits), od::kActivationSnap));
}

// One-candidate test: a0 count, a1 blockers, a2 centre, a3 probe origin; on the stack the row,
// the heading bits, the limits and the out candidate. v0 = 1 when the candidate is in no
// exclusion volume and a probe sees it.
GAME_FUNCTION(0x80036B80, func_80036B80) {
    const int32_t count = static_cast<int32_t>(a0(ctx));
    const uint32_t list = a1(ctx), centre = a2(ctx), origin = a3(ctx);
    const uint32_t row = stack_arg(rdram, ctx, 16), limits = stack_arg(rdram, ctx, 24), out = stack_arg(rdram, ctx, 28);
    const float heading = bits_f32(stack_arg(rdram, ctx, 20));
    StackFrame frame(rdram, ctx, 0x18 + 24);
    const uint32_t local = frame.at(0x18), probe = frame.at(0x24);
    place_candidate(rdram, ctx, centre, heading, row, limits, out);
    uint32_t usable = 0;
    if (!inside_any_volume_quiet(rdram, ctx, out, local)) {
        usable = probes_clear(rdram, ctx, origin, heading, out, count, list, od::kCandidateProbes, probe) ? 1 : 0;
    }
    set_v0(ctx, usable);
}

// v0 = the zoom row index of the orbit state for the settings and limits.
GAME_FUNCTION(0x80036D3C, func_80036D3C) {
    set_v0(ctx, static_cast<uint32_t>(zoom_row_index(rdram, a0(ctx), a1(ctx), a2(ctx))));
}
