// The camera mod's bridge into the game's own camera code. The mod answers an orbit (yaw,
// elevation, distance) through a mod event; the hooks below feed that answer into the game's
// position search as its offset, let the search steepen or shorten the orbit where it collides,
// remember the direction the search settled on for the next frame, optionally scale the game's
// camera smoothing, and carry the same look control into camera volumes and first person.
// Everything here runs on the game's main thread, one console thread at a time; the switches it
// reads are the bridge's atomics (camera_bridge.h).
#include "mods/camera_hooks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "camera_bridge.h"
#include "mivora/rdram.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"

namespace quorix::mods::camera {
namespace {

// ---- game data the hooks read (console addresses) ----
constexpr uint32_t kCameraRecord = game::CameraRecord::kAddress;
constexpr uint32_t kGameTime = 0x8009FE14;          // FrameClock's f32 seconds
constexpr uint32_t kPlayerPointer = game::menu_words::kPlayerObject; // 0 when no player exists
constexpr uint32_t kCameraModePointer = 0x8009F278; // the camera's current mode record
constexpr uint32_t kFirstPersonMode = game::camera_handlers::kFirstPerson;
constexpr uint32_t kSmoothingRates = 0x8009F1BC;    // five f32 accumulators of the camera update
constexpr int kSmoothingRateCount = 5;
constexpr uint32_t kWorldWord = 0x8009F014;         // checked before a special path is adapted

namespace CameraField {
constexpr uint32_t kCurrentTarget = 0x1E4;
}

namespace PlayerField {
constexpr uint32_t kFacing = 0x2BC;
constexpr uint32_t kLookYaw = 0x2D8;
constexpr uint32_t kLookPitch = 0x2DC; // stored negated
constexpr uint32_t kState = 0x3AC;
constexpr uint32_t kFirstPersonAllowed = 0x50C;
constexpr uint32_t kExtent = 0x510;
constexpr uint32_t kStateWithoutLook = 4;
} // namespace PlayerField

// The position search's (0x80036D84) mode record.
namespace ModeRecord {
constexpr uint32_t kCamera = 0x4, kModeId = 0xC, kYaw = 0x10, kExtent = 0x14;
}

// Slots of the position search's stack frame, from its sp.
namespace SearchFrame {
constexpr uint32_t kDistanceBound = 0x10;
constexpr uint32_t kPosition = 0x18; // three f32
constexpr uint32_t kOffsetVector = 0xB0;
constexpr uint32_t kMode = 0x108;
constexpr uint32_t kEye = 0x114;
} // namespace SearchFrame

// The offset block handed to the search: f32 horizontal distance, f32 height, two more words.
constexpr uint32_t kOffsetBlockSize = 16;

// The camera update's (0x8003BA40) frame, from its sp after the prologue (sp − 280 at entry).
namespace UpdateFrame {
constexpr uint32_t kSize = 280;
constexpr uint32_t kGoalYaw = 104, kGoalPitch = 108, kGoalDistance = 112;
constexpr uint32_t kYaw = 168, kPitch = 172, kDistance = 176;
} // namespace UpdateFrame

// The 128-byte mode and settings pair built for the search when a camera volume is adapted.
namespace VolumeBlock {
constexpr uint32_t kSize = 128;
constexpr uint32_t kCamera = 4, kYaw = 16;
constexpr uint32_t kSettings = 32; // the settings record starts here; its first word is the flags
constexpr uint32_t kSettingsFlags = 44; // no heading drift, no lead, heading lock
constexpr uint32_t kDefaultYaw = 48, kRowCount = 60, kRowDistance = 64, kRowHeight = 68;
constexpr uint32_t kTarget = 112;
} // namespace VolumeBlock

// Game functions the hooks call.
constexpr uint32_t kAllocSecondHeap = game::function_address::alloc_second_heap;
constexpr uint32_t kPushSecondHeapState = game::function_address::push_second_heap_state;
constexpr uint32_t kPopSecondHeapState = game::function_address::pop_second_heap_state;
constexpr uint32_t kPositionSearch = game::function_address::func_80036D84;

// ---- limits of the bridge ----
constexpr uint32_t kConsoleRamStart = 0x80000000;
constexpr uint32_t kConsoleRamEnd = mivora::kRdramBase + mivora::kConsoleRamSize;
constexpr uint32_t kLowestStack = 0x80002000;
constexpr uint32_t kHighestStack = 0x807FFEE4; // the search's frame words up to sp + 0x118 stay inside
constexpr uint32_t kLowestVolumeStack = 0x80003000;
constexpr uint32_t kHeadingLockFlag = 0x20;
constexpr uint32_t kVolumeUpdateFlags = 0x1 | 0x4 | 0x8; // smooth, avoid obstacles, fast turn
// Candidate counts above this are not recorded, and the request then stays without a candidate, so
// no retry happens.
constexpr uint32_t kMaxCandidate = 0x8000;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// The time step reported on a reset: one frame at 30 per second.
constexpr float kFrameStep = 1.0f / 30.0f;
constexpr float kMinDistance = 0.25f, kMaxDistance = 2000.0f;
// A gap of more than 0.25 s since the last request, or none at all, counts as a reset.
constexpr float kMaxRequestGap = 0.25f;
// The target moving more than 300 units along any axis between requests counts as a jump, which
// resets the orbit.
constexpr float kTeleportDistance = 300.0f;
// Bounds for the reported time step when there is no reset. For example, a gap of 0.2 s is
// reported as 0.1.
constexpr float kMinStep = 0.001f, kMaxStep = 0.1f;
constexpr float kMinElevation = -0.3f, kMaxElevation = 1.1f;
// The steepening ceiling is the game's own elevation clamped into this range. For example, a
// vanilla elevation of 0.8 gives a ceiling of 0.6.
constexpr float kLowestElevationLimit = 0.35f, kHighestElevationLimit = 0.6f;
// Only a requested elevation below 0.2 is steepened, by 0.12 per retry.
constexpr float kSteepenBelow = 0.2f, kSteepenStep = 0.12f;
constexpr uint32_t kMaxSteps = 5, kMaxRetries = 5;
// Each shrink keeps 75 % of the distance. Shrinking stops at 2 units, or at the requested distance
// when that is smaller.
constexpr float kShrink = 0.75f, kDistanceFloor = 2.0f;
// After a collision the fitted distance is held for 0.45 s of game time before it starts growing
// back.
constexpr float kFitHold = 0.45f;
constexpr float kMinHorizontal = 0.001f;
constexpr float kRecenterPitch = 0.15f;

// ---- event records ----
constexpr uint32_t kRecordVersion = 1;
// The event record sits 256 bytes below the hook's sp, rounded down to 16. The callbacks' stack
// starts 64 bytes below the record. For example, sp 0x801FF3E8 gives record 0x801FF2E0 and
// callback sp 0x801FF2A0.
constexpr uint32_t kRecordBelowStack = 256;
constexpr uint32_t kEventStackBelowRecord = 64;

namespace MouseLookRecord {
constexpr uint32_t kSize = 16, kDeltaX = 8, kDeltaY = 12;
}
namespace CameraUpdateRecord {
constexpr uint32_t kSize = 56;
constexpr uint32_t kTimeStep = 8, kLookX = 12, kLookY = 16, kRecenter = 20, kReset = 24;
constexpr uint32_t kYaw = 28, kElevation = 32, kDistance = 36;
constexpr uint32_t kAnswered = 40, kAnswerYaw = 44, kAnswerElevation = 48, kAnswerDistance = 52;
} // namespace CameraUpdateRecord
namespace FirstPersonRecord {
constexpr uint32_t kSize = 48;
constexpr uint32_t kTimeStep = 8, kLookX = 12, kLookY = 16, kRecenter = 20, kReset = 24;
constexpr uint32_t kYaw = 28, kPitch = 32, kAnswered = 36, kAnswerYaw = 40, kAnswerPitch = 44;
} // namespace FirstPersonRecord

// ---- bridge state (game thread only) ----
struct OrbitRequest {
    // Set once the mod has answered with a usable orbit, and cleared by suspend, clear_request and
    // a refused answer.
    bool active = false;
    uint32_t mode = 0;
    uint32_t eye = 0;
    uint32_t target = 0;
    // The game time of the answer. Hooks compare it with the current game time to tell whether the
    // request belongs to this frame.
    float time = -1.0f;
    float yaw = 0.0f;
    float elevation = 0.0f;
    float distance = 0.0f;
    // The elevation actually written into the offset block; retries raise it above the answered
    // elevation.
    float current_elevation = 0.0f;
    // The distance actually written into the offset block; retries shrink it and the fit history
    // shortens it.
    float current_distance = 0.0f;
    // The direction the search last settled on, or else the yaw sent to the mod. It is offered as
    // the starting yaw when the view switches.
    float continuity_yaw = 0.0f;
    bool continuity_yaw_valid = false;
    float continuity_elevation = 0.0f;
    bool continuity_elevation_valid = false;
    bool adapting = false;
    // The search's sp once it holds its own offset block. Zero otherwise, and valid_stack rejects
    // zero, so request_matches then fails.
    uint32_t sp = 0;
    uint32_t offset = 0;
    // The vanilla candidate count from candidates_begin. While it is −1 no retry is offered.
    int32_t candidate = -1;
    uint32_t retries = 0;
    bool no_fit = false;
    // The mode record's id at the time of the answer. A different id next frame marks the request
    // as stale.
    uint32_t mode_id = 0;
    float elevation_limit = 0.0f;
    uint32_t steps = 0;
};

struct SmoothingFrame {
    bool armed = false;
    bool saved = false;
    uint32_t frame = 0;
    float strength = 1.0f;
    // Captured at smoothing_begin and blended back in at smoothing_finish.
    float goals[3] = {};   // the update's pre-smoothing yaw, pitch, distance
    float view_goals[2] = {}; // f24 and f22 where smoothing starts
};

struct LogCounters {
    bool heading_lock = false;
    bool orbit_prepared = false;
    uint32_t corridor = 0;
    uint32_t closer_orbit = 0;
    uint32_t separate_path = 0;
    uint32_t no_fit = 0;
    bool volume_view = false;
    bool first_person = false;
};

struct HookState {
    OrbitRequest request;
    float last_target[3] = {};
    bool has_last_target = false;
    float previous_time = -1.0f;
    // The distance the last fitting search used. Zero means the full requested distance applies.
    float fitted_distance = 0.0f;
    // The game time before which the fitted distance may not grow; −1 when no hold is set.
    float fit_hold = -1.0f;
    float first_person_time = -1.0f;
    uint32_t first_person_actor = 0;
    SmoothingFrame smoothing;
    // True only while volume_update runs its own search, so that nested hooks know they serve a
    // camera volume.
    bool adapting = false;
    uint32_t active_volume = 0;
    // Mirrors the flag last given to the input layer, so that both stay in step through
    // set_input_owned.
    bool input_owned = false;
    LogCounters logs;
};

HookState g_state;
CameraInputSource g_input_source = nullptr;

// ---- console access ----
uint64_t sign_extend(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
uint32_t reg(uint64_t r) { return static_cast<uint32_t>(r); }

// Inside the console's 8 MiB, word aligned, with `size` bytes of room.
bool valid_pointer(uint32_t addr, uint32_t size) {
    // The test subtracts instead of adding to addr, so a large size cannot wrap around and pass.
    return addr >= kConsoleRamStart && (addr & 3u) == 0 && addr < kConsoleRamEnd && size <= kConsoleRamEnd - addr;
}
bool valid_stack(uint32_t sp) { return sp >= kLowestStack && sp <= kHighestStack && (sp & 3u) == 0; }

using mivora::read_f32;
using mivora::read_u32;
using mivora::write_f32;
using mivora::write_u32;

float game_time(const uint8_t* rdram) { return read_f32(rdram, kGameTime); }
uint32_t player_object(const uint8_t* rdram) { return read_u32(rdram, kPlayerPointer); }
bool player_valid(uint32_t player) { return player != 0 && valid_pointer(player, PlayerField::kExtent); }

bool finite(float v) { return std::isfinite(v); }

// Into (−π, π].
float wrap_angle(float x) {
    float r = std::remainder(x, kTwoPi);
    if (r <= -kPi) r += kTwoPi;
    return r;
}
// The IEEE remainder by a full turn: the game's own angle difference range.
float wrap_turn(float x) { return std::remainder(x, kTwoPi); }

// A register context for a call made from a hook: a copy of the caller's with its odd-float
// view pointing into the copy, so the callee cannot write the caller's registers.
struct ContextCopy {
    // The odd-float pointer is rebased only when it points inside the source context. Otherwise
    // the copy keeps the pointer as it was.
    explicit ContextCopy(const mivora_context* from) : ctx(*from) {
        const auto base = reinterpret_cast<uintptr_t>(from);
        const auto odd = reinterpret_cast<uintptr_t>(from->f_odd);
        if (odd >= base && odd < base + sizeof(mivora_context)) {
            ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + (odd - base));
        }
    }
    mivora_context ctx;
};

// Runs the game function at that console address on ctx and returns its result register r2.
uint32_t call_game(uint8_t* rdram, mivora_context* ctx, uint32_t function) {
    mivora_lookup_function(static_cast<int32_t>(function))(rdram, ctx);
    return reg(ctx->r2);
}

// The event record area: in the free stack below the running game function.
uint32_t record_address(uint32_t sp) { return (sp - kRecordBelowStack) & ~15u; }

// r4 carries the record address as the first argument. r29 is moved below the record so that
// callback frames cannot overwrite it.
void raise_with_record(uint8_t* rdram, const mivora_context* ctx, uint32_t record, Event event) {
    ContextCopy call(ctx);
    call.ctx.r4 = sign_extend(record);
    call.ctx.r29 = sign_extend(record - kEventStackBelowRecord);
    raise_event(rdram, &call.ctx, event);
}

void set_input_owned(bool owned) {
    g_state.input_owned = owned;
    quorix::input::set_camera_input_owned(owned);
}

quorix::platform::CameraInput read_camera_input() {
    return g_input_source != nullptr ? g_input_source() : quorix::platform::camera_input();
}

// Reads the look input and hands a mouse movement to the mod before the main record.
quorix::platform::CameraInput read_input_with_mouse_look(uint8_t* rdram, const mivora_context* ctx, uint32_t record) {
    const quorix::platform::CameraInput input = read_camera_input();
    if (input.mouse_delta_x != 0.0f || input.mouse_delta_y != 0.0f) {
        write_u32(rdram, record, kRecordVersion);
        write_u32(rdram, record + 4, MouseLookRecord::kSize);
        write_f32(rdram, record + MouseLookRecord::kDeltaX, input.mouse_delta_x);
        write_f32(rdram, record + MouseLookRecord::kDeltaY, input.mouse_delta_y);
        raise_with_record(rdram, ctx, record, Event::MouseLook);
    }
    return input;
}

// ---- bridge operations ----
void clear_request() { g_state.request = OrbitRequest{}; }
void clear_smoothing() { g_state.smoothing = SmoothingFrame{}; }

// The bridge lets go: the game's own camera behaviour resumes at the next frame.
void suspend() {
    clear_request();
    clear_smoothing();
    set_input_owned(false);
    g_state.fitted_distance = 0.0f;
    g_state.previous_time = -1.0f;
    g_state.fit_hold = -1.0f;
}

// Follows a live switch of the camera mod and keeps the input layer's runtime flag in step.
bool camera_active() {
    if (g_state.adapting) return enabled();
    if (requested() != enabled()) {
        const bool on = requested();
        set_enabled(on);
        clear_request();
        clear_smoothing();
        g_state.fitted_distance = 0.0f;
        g_state.previous_time = -1.0f;
        g_state.fit_hold = -1.0f;
        g_state.first_person_time = -1.0f;
        set_input_owned(false);
        (void)read_camera_input(); // input gathered under the old state must not leak into the new
        quorix::input::set_camera_actions_active(on);
        quorix::input::set_camera_runtime_enabled(on);
        std::printf("[mods-camera] switched %s during gameplay\n", on ? "on" : "off");
    }
    quorix::input::set_camera_runtime_enabled(enabled() && requested());
    return enabled();
}

// Hooks that receive a camera pointer act only for the game's camera record, and only while the
// bridge is claimed and active.
bool gate(uint32_t camera) { return camera == kCameraRecord && claimed() && camera_active(); }
bool gate_without_camera() { return claimed() && camera_active(); }

// The search running now is the one the request was prepared for.
bool request_matches(const uint8_t* rdram, const mivora_context* ctx) {
    const OrbitRequest& r = g_state.request;
    const uint32_t sp = reg(ctx->r29);
    if (!r.active || r.sp != sp || !valid_stack(sp)) return false;
    return r.target == reg(ctx->r30) && r.time == game_time(rdram) && r.offset == read_u32(rdram, sp + SearchFrame::kOffsetVector);
}

// The block holds horizontal distance then height. For example, elevation 0.5 at distance 10
// writes 8.776 and 4.794.
void write_offset_block(uint8_t* rdram) {
    const OrbitRequest& r = g_state.request;
    if (!valid_pointer(r.offset, kOffsetBlockSize)) return;
    write_f32(rdram, r.offset, std::cos(r.current_elevation) * r.current_distance);
    write_f32(rdram, r.offset + 4, std::sin(r.current_elevation) * r.current_distance);
}

// Armed only for strengths below 1. The hook runs at the update's entry, so the frame the
// smoothing hooks will see is sp − 280.
void arm_smoothing(uint32_t sp) {
    const float strength = smoothing();
    if (strength < 1.0f && valid_stack(sp)) {
        g_state.smoothing.armed = true;
        g_state.smoothing.saved = false;
        g_state.smoothing.frame = sp - UpdateFrame::kSize;
        g_state.smoothing.strength = strength;
    }
}

// Steps 4 to 8 of the orbit request: ask the mod for this frame's orbit. False when the bridge
// was cleared.
bool ask_for_orbit(uint8_t* rdram, const mivora_context* ctx, uint32_t player, uint32_t mode, uint32_t flags_word,
                   float x, float y, float distance, float mode_yaw, float t, const float target[3], uint32_t record) {
    HookState& s = g_state;
    OrbitRequest& r = s.request;

    // Compares each axis of the target with the last request's target. The new target is
    // remembered even when this request is then refused.
    bool jumped = false;
    if (s.has_last_target) {
        for (int i = 0; i < 3; i++) jumped = jumped || std::fabs(target[i] - s.last_target[i]) > kTeleportDistance;
    }
    std::copy(target, target + 3, s.last_target);
    s.has_last_target = true;
    // Example: t 10.0 after 9.9667 gives gap 0.0333 and step 0.0333. A gap of 0.5 resets the orbit
    // with step 1/30.
    const float gap = t - s.previous_time;
    const bool reset = !r.active || !(gap > 0.0f) || gap > kMaxRequestGap || jumped;
    const float step = reset ? kFrameStep : std::clamp(gap, kMinStep, kMaxStep);

    const quorix::platform::CameraInput input = read_input_with_mouse_look(rdram, ctx, record);
    const float base_elevation = std::atan2(y, x);
    const uint32_t mode_id = read_u32(rdram, mode + ModeRecord::kModeId);
    // Stale means the game's mode id changed since the last answer. This is ignored while either
    // the request or this search belongs to an adapted volume.
    const bool stale = r.active && !r.adapting && !s.adapting && r.mode_id != mode_id;
    bool switched;
    // Under the game's heading-lock flag the view counts as switched every frame. Otherwise it
    // counts as switched when this search's volume status differs from the request's.
    if ((read_u32(rdram, flags_word) & kHeadingLockFlag) != 0) {
        switched = true;
        if (!s.adapting && !s.logs.heading_lock) {
            s.logs.heading_lock = true;
            std::printf("[mods-camera] normal heading lock keeps analogue controls\n");
        }
    } else {
        switched = r.adapting != s.adapting;
    }

    const bool recenter = input.recenter != 0;
    const float facing = read_f32(rdram, player + PlayerField::kFacing);
    // Recentering puts the camera behind the player, half a turn from the facing. When the facing
    // is not finite, the mode's yaw is used.
    const float recentered_yaw = finite(facing) ? wrap_angle(facing + kPi) : mode_yaw;
    float yaw;
    float elevation;
    // A reset always starts from the game's own elevation. So do recenter and stale without a
    // switch, which also take the game's yaw unless recentering. With a switch, continuity
    // supplies the yaw. Otherwise the last settled elevation carries on.
    if (reset || ((stale || recenter) && !switched)) {
        elevation = base_elevation;
        yaw = recenter ? recentered_yaw : mode_yaw;
    } else if (stale || recenter) {
        elevation = base_elevation;
        if (recenter) {
            yaw = recentered_yaw;
        } else {
            yaw = r.continuity_yaw_valid ? r.continuity_yaw : mode_yaw;
        }
    } else {
        elevation = r.continuity_elevation_valid ? r.continuity_elevation : base_elevation;
        yaw = switched && r.continuity_yaw_valid ? r.continuity_yaw : mode_yaw;
    }

    namespace R = CameraUpdateRecord;
    write_u32(rdram, record, kRecordVersion);
    write_u32(rdram, record + 4, R::kSize);
    write_f32(rdram, record + R::kTimeStep, step);
    write_f32(rdram, record + R::kLookX, input.look_x);
    write_f32(rdram, record + R::kLookY, input.look_y);
    write_u32(rdram, record + R::kRecenter, recenter ? 1 : 0);
    write_u32(rdram, record + R::kReset, reset ? 1 : 0);
    write_f32(rdram, record + R::kYaw, yaw);
    write_f32(rdram, record + R::kElevation, elevation);
    write_f32(rdram, record + R::kDistance, distance);
    // The answer fields start as the values sent, so a callback that only sets answered accepts
    // them unchanged.
    write_u32(rdram, record + R::kAnswered, 0);
    write_f32(rdram, record + R::kAnswerYaw, yaw);
    write_f32(rdram, record + R::kAnswerElevation, elevation);
    write_f32(rdram, record + R::kAnswerDistance, distance);
    raise_with_record(rdram, ctx, record, Event::CameraUpdate);

    const float answer_yaw = read_f32(rdram, record + R::kAnswerYaw);
    const float answer_elevation = read_f32(rdram, record + R::kAnswerElevation);
    const float answer_distance = read_f32(rdram, record + R::kAnswerDistance);
    // An answer counts only with the answered flag set, all three values finite, and a distance
    // between 0.25 and 2000.
    const bool answered = read_u32(rdram, record + R::kAnswered) != 0 && finite(answer_yaw) && finite(answer_elevation) &&
                          finite(answer_distance) && answer_distance >= kMinDistance && answer_distance <= kMaxDistance;
    if (!answered) {
        // With no usable answer the bridge lets go, and the game keeps its vanilla offset for this
        // search.
        suspend();
        return false;
    }

    r.active = true;
    r.time = t;
    r.yaw = wrap_angle(answer_yaw);
    r.elevation = std::clamp(answer_elevation, kMinElevation, kMaxElevation);
    r.current_elevation = r.elevation;
    r.distance = answer_distance;
    r.continuity_yaw = yaw;
    r.continuity_yaw_valid = true;
    r.continuity_elevation = elevation;
    r.continuity_elevation_valid = true;
    r.elevation_limit = std::clamp(base_elevation, kLowestElevationLimit, kHighestElevationLimit);
    r.mode_id = mode_id;
    r.candidate = -1;
    r.retries = 0;
    r.steps = 0;
    r.no_fit = false;
    // A reset or a mode change drops the collision history, so the new orbit starts at full
    // distance.
    if (reset || stale) {
        s.fit_hold = -1.0f;
        s.fitted_distance = 0.0f;
    }
    if (s.fitted_distance > 0.0f) {
        // After a collision the orbit grows back out gradually, once the hold has passed.
        const float growth = t >= s.fit_hold ? 2.0f * step : 0.0f;
        r.current_distance = std::min(s.fitted_distance + growth, r.distance);
    } else {
        r.current_distance = r.distance;
    }
    s.previous_time = t;
    return true;
}

} // namespace

void reset_hooks() {
    g_state = HookState{};
}

void set_camera_input_source(CameraInputSource source) { g_input_source = source; }

} // namespace quorix::mods::camera

using namespace quorix::mods::camera;

// Applies a live switch once per frame for the camera record, even on frames where no other hook
// runs.
extern "C" void quorix_mod_camera_tick(uint8_t* /*rdram*/, mivora_context* ctx) {
    if (reg(ctx->r4) != kCameraRecord || !claimed()) return;
    camera_active();
}

// Runs as the game's position search begins. It checks the stack, player, frame pointers and
// offset, and asks the mod for an orbit at most once per game time. It then gives the search a
// private copy of its offset block that holds the answered orbit, and sets the mode's yaw and a
// distance bound that covers it.
extern "C" void quorix_mod_camera_prepare(uint8_t* rdram, mivora_context* ctx) {
    if (!gate(reg(ctx->r4))) return;
    HookState& s = g_state;
    const uint32_t sp = reg(ctx->r29);
    const uint32_t player = player_object(rdram);
    if (!valid_stack(sp) || !player_valid(player)) {
        suspend();
        return;
    }
    const uint32_t mode = read_u32(rdram, sp + SearchFrame::kMode);
    const uint32_t offset = read_u32(rdram, sp + SearchFrame::kOffsetVector);
    const uint32_t eye = read_u32(rdram, sp + SearchFrame::kEye);
    const uint32_t target = reg(ctx->r30);
    const uint32_t flags_word = reg(ctx->r20);
    if (!valid_pointer(mode, ModeRecord::kExtent) || !valid_pointer(offset, kOffsetBlockSize) || !valid_pointer(eye, 12) ||
        !valid_pointer(target, 12) || !valid_pointer(flags_word, 4) ||
        read_u32(rdram, mode + ModeRecord::kCamera) != kCameraRecord) {
        suspend();
        return;
    }

    const float x = read_f32(rdram, offset);
    const float y = read_f32(rdram, offset + 4);
    const float distance = std::hypot(x, y);
    const float mode_yaw = read_f32(rdram, mode + ModeRecord::kYaw);
    const float t = game_time(rdram);
    const float target_position[3] = {read_f32(rdram, target), read_f32(rdram, target + 4), read_f32(rdram, target + 8)};
    // The vanilla offset must point forward (x > 0), and its length must lie in the distance range
    // the answers use.
    if (!finite(x) || !(x > 0.0f) || !finite(y) || !(distance >= kMinDistance && distance <= kMaxDistance) ||
        !finite(mode_yaw) || !finite(t) || !finite(target_position[0]) || !finite(target_position[1]) ||
        !finite(target_position[2])) {
        suspend();
        return;
    }

    const uint32_t record = record_address(sp);
    // A search run again within the same frame keeps the frame's answer.
    const bool same_frame = s.request.active && s.request.time == t;
    if (!same_frame && !ask_for_orbit(rdram, ctx, player, mode, flags_word, x, y, distance, mode_yaw, t,
                                      target_position, record)) {
        return;
    }

    OrbitRequest& r = s.request;
    r.mode = mode;
    r.eye = eye;
    r.target = target;
    r.adapting = s.adapting;
    // Until this search has its own block, no later hook may take an older block for it.
    r.sp = 0;
    r.offset = 0;

    // The allocation runs on the stack below the event record, in a copied context, so the hook's
    // own registers stay intact.
    ContextCopy call(ctx);
    call.ctx.r4 = sign_extend(kOffsetBlockSize);
    call.ctx.r29 = sign_extend(record - kEventStackBelowRecord);
    const uint32_t block = call_game(rdram, &call.ctx, kAllocSecondHeap);
    // An unusable block, or one identical to the vanilla block, leaves the search with its own
    // offset and the request unmatched.
    if (!valid_pointer(block, kOffsetBlockSize) || block == offset) return;

    for (uint32_t i = 0; i < kOffsetBlockSize; i += 4) write_u32(rdram, block + i, read_u32(rdram, offset + i));
    r.sp = sp;
    r.offset = block;
    r.candidate = -1;
    r.no_fit = false;
    r.steps = 0;
    write_offset_block(rdram);
    // The search frame now points at the private block, which is what request_matches checks
    // later.
    write_u32(rdram, sp + SearchFrame::kOffsetVector, block);
    write_f32(rdram, mode + ModeRecord::kYaw, r.yaw);
    // The bound covers the vanilla height and distance and the answered distance, plus 1. For
    // example, height 3, distance 8 and answer 12 give 13.
    const float bound = std::max({std::fabs(y), distance, r.distance}) + 1.0f;
    ctx->r7 = sign_extend(std::bit_cast<uint32_t>(bound));
    write_f32(rdram, sp + SearchFrame::kDistanceBound, bound);
    set_input_owned(true);
    if (!s.logs.orbit_prepared) {
        s.logs.orbit_prepared = true;
        std::printf("[mods] analogue orbit prepared before vanilla obstacle avoidance\n");
    }
}

// r2 holds the search's candidate count here. It is remembered so that retries can restart at that
// candidate.
extern "C" void quorix_mod_camera_candidates_begin(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera() || !request_matches(rdram, ctx)) return;
    const uint32_t count = reg(ctx->r2);
    if (count <= kMaxCandidate) g_state.request.candidate = static_cast<int32_t>(count);
}

// Acts only inside the bridge's own volume search, for the volume being adapted. A non-zero result
// is cleared so that region counts as permitting the camera.
extern "C" void quorix_mod_camera_volume_check(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera()) return;
    HookState& s = g_state;
    if (!s.adapting || reg(ctx->r16) != s.active_volume || !request_matches(rdram, ctx)) return;
    if (ctx->r2 == 0) return;
    ctx->r2 = 0; // the region being adapted permits its own camera
    if (s.logs.corridor < 3) {
        s.logs.corridor++;
        std::printf("[mods-camera] active corridor region permits its own camera; geometry checks retained\n");
    }
}

// Returning true makes the search retry with r2 reset to the remembered candidate count. Returning
// false leaves the search to its own handling of the failed candidate.
extern "C" bool quorix_mod_camera_retry(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera() || !request_matches(rdram, ctx)) return false;
    HookState& s = g_state;
    OrbitRequest& r = s.request;
    if (r.candidate < 0) return false;

    // A low orbit first tries a steeper view over the obstacle before moving closer.
    if (r.elevation < kSteepenBelow && r.retries == 0 && r.steps <= kMaxSteps &&
        r.current_elevation < r.elevation_limit - 0.001f) {
        float next = r.current_elevation + kSteepenStep;
        // On the first step the elevation the search settled on last frame is taken, when it is
        // higher.
        if (r.steps == 0 && r.continuity_elevation_valid && r.continuity_elevation > r.current_elevation + 0.001f) {
            next = r.continuity_elevation;
        }
        r.current_elevation = std::min(r.elevation_limit, next);
        r.steps++;
        write_offset_block(rdram);
        ctx->r2 = sign_extend(static_cast<uint32_t>(r.candidate));
        return true;
    }

    // Shrinking starts from the answered elevation again and starts the hold before the orbit may
    // grow back.
    r.current_elevation = r.elevation;
    write_offset_block(rdram);
    s.fit_hold = r.time + kFitHold;
    const float floor = std::min(r.distance, kDistanceFloor);
    // Example: from distance 10 the shrinks go 7.5, 5.625, 4.219, 3.164, 2.373, then the floor of
    // 2.0. A remembered fitted distance below the current one is taken directly.
    if (r.retries <= kMaxRetries && r.current_distance > floor + 0.001f) {
        float next = std::max(floor, kShrink * r.current_distance);
        if (s.fitted_distance >= floor && s.fitted_distance < r.current_distance - 0.001f) next = s.fitted_distance;
        r.current_distance = next;
        r.retries++;
        write_offset_block(rdram);
        ctx->r2 = sign_extend(static_cast<uint32_t>(r.candidate));
        return true;
    }
    return false;
}

// The search ran out of candidates, so finish records nothing, and volume_update restores the
// saved eye and target.
extern "C" void quorix_mod_camera_candidates_exhausted(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera() || !request_matches(rdram, ctx)) return;
    g_state.request.no_fit = true;
}

// Records the distance that fit, for next frame's growth. Also records the direction from the
// target to the search's final position, for continuity.
extern "C" void quorix_mod_camera_candidates_finish(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera() || !request_matches(rdram, ctx)) return;
    HookState& s = g_state;
    OrbitRequest& r = s.request;
    if (r.no_fit) return;
    s.fitted_distance = r.current_distance;
    if (r.retries > 0 && s.logs.closer_orbit < 4) {
        s.logs.closer_orbit++;
        std::printf("[mods-camera] closer orbit checked by vanilla: retries=%u distance=%.3f requested=%.3f\n", r.retries,
                    static_cast<double>(r.current_distance), static_cast<double>(r.distance));
    }
    // The direction the search settled on carries into the next frame.
    const uint32_t sp = reg(ctx->r29);
    // Example: offsets (3, 4, 5) give yaw atan2(4, 3) = 0.927 and elevation atan2(5, 5) = 0.785.
    const float dx = read_f32(rdram, sp + SearchFrame::kPosition) - read_f32(rdram, r.target);
    const float dy = read_f32(rdram, sp + SearchFrame::kPosition + 4) - read_f32(rdram, r.target + 4);
    const float dz = read_f32(rdram, sp + SearchFrame::kPosition + 8) - read_f32(rdram, r.target + 8);
    const float horizontal = std::hypot(dx, dy);
    if (horizontal > kMinHorizontal) {
        r.continuity_yaw = std::atan2(dy, dx);
        r.continuity_elevation = std::clamp(std::atan2(dz, horizontal), kMinElevation, kMaxElevation);
        r.continuity_yaw_valid = true;
        r.continuity_elevation_valid = true;
    }
}

// Adapts a camera volume's path view. It builds a one-row orbit around that view in a second-heap
// block and runs the game's position search on it, on a stack 1024 bytes below, between push and
// pop of the second heap's state. The nested hooks steer that search. If the search did not run
// through this frame's request, or found no fit, the path's eye and target are restored.
extern "C" void quorix_mod_camera_volume_update(uint8_t* rdram, mivora_context* ctx) {
    if (!gate(reg(ctx->r4))) return;
    HookState& s = g_state;
    const uint32_t path = reg(ctx->r20);
    const uint32_t volume = reg(ctx->r17);
    if (!valid_pointer(path, 12) || read_u32(rdram, path + 4) != kCameraRecord || read_u32(rdram, path + 8) != volume) {
        return;
    }
    const uint32_t flags = reg(ctx->r5);
    const uint32_t eye = reg(ctx->r6);
    const uint32_t target = reg(ctx->r7);
    const uint32_t sp = reg(ctx->r29);
    // Only updates with the smooth, avoid-obstacles and fast-turn flags all set are adapted. The
    // stack must also be deep enough for the nested search.
    if ((flags & kVolumeUpdateFlags) != kVolumeUpdateFlags || !player_valid(player_object(rdram)) ||
        !valid_pointer(eye, 12) || !valid_pointer(target, 12) || !valid_stack(sp) || sp < kLowestVolumeStack ||
        !valid_pointer(read_u32(rdram, kCameraRecord + CameraField::kCurrentTarget), 4) ||
        !valid_pointer(read_u32(rdram, kWorldWord), 4)) {
        return;
    }

    float saved_eye[3];
    float saved_target[3];
    for (uint32_t i = 0; i < 3; i++) {
        saved_eye[i] = read_f32(rdram, eye + 4 * i);
        saved_target[i] = read_f32(rdram, target + 4 * i);
        if (!finite(saved_eye[i]) || !finite(saved_target[i])) return;
    }
    const float dx = saved_eye[0] - saved_target[0];
    const float dy = saved_eye[1] - saved_target[1];
    const float dz = saved_eye[2] - saved_target[2];
    const float horizontal = std::hypot(dx, dy);
    const float length = std::hypot(horizontal, dz);
    // A view straight down, or one outside the distance range, is left to the game.
    if (!(horizontal >= kMinHorizontal) || !(length >= kMinDistance && length <= kMaxDistance)) return;
    const auto restore = [&] {
        for (uint32_t i = 0; i < 3; i++) {
            write_f32(rdram, eye + 4 * i, saved_eye[i]);
            write_f32(rdram, target + 4 * i, saved_target[i]);
        }
    };

    const uint32_t search_sp = (sp - 1024) & ~15u;
    ContextCopy heap(ctx);
    heap.ctx.r29 = sign_extend(search_sp);
    call_game(rdram, &heap.ctx, kPushSecondHeapState);
    heap.ctx.r4 = sign_extend(VolumeBlock::kSize);
    const uint32_t block = call_game(rdram, &heap.ctx, kAllocSecondHeap);
    if (valid_pointer(block, VolumeBlock::kSize)) {
        // A one-row orbit mode around the path's own view, for the game's search to check.
        const float yaw = std::atan2(dy, dx);
        for (uint32_t i = 0; i < VolumeBlock::kSize; i += 4) write_u32(rdram, block + i, 0);
        write_u32(rdram, block + VolumeBlock::kCamera, kCameraRecord);
        write_f32(rdram, block + VolumeBlock::kYaw, yaw);
        write_u32(rdram, block + VolumeBlock::kSettings, VolumeBlock::kSettingsFlags);
        write_f32(rdram, block + VolumeBlock::kDefaultYaw, yaw);
        write_u32(rdram, block + VolumeBlock::kRowCount, 1);
        write_f32(rdram, block + VolumeBlock::kRowDistance, horizontal);
        write_f32(rdram, block + VolumeBlock::kRowHeight, dz);
        for (uint32_t i = 0; i < 3; i++) write_f32(rdram, block + VolumeBlock::kTarget + 4 * i, saved_target[i]);

        ContextCopy search(ctx);
        // The search's arguments are the block, its settings, the frame step as raw float bits and
        // the eye. The target goes in the stack slot at sp + 16.
        search.ctx.r4 = sign_extend(block);
        search.ctx.r5 = sign_extend(block + VolumeBlock::kSettings);
        search.ctx.r6 = sign_extend(std::bit_cast<uint32_t>(kFrameStep));
        search.ctx.r7 = sign_extend(eye);
        search.ctx.r29 = sign_extend(search_sp);
        write_u32(rdram, search_sp + 16, target);
        // adapting and active_volume tell the nested prepare, volume-check and switch logic that
        // this search belongs to the volume. They are cleared as soon as it returns.
        s.adapting = true;
        s.active_volume = volume;
        call_game(rdram, &search.ctx, kPositionSearch);
        s.adapting = false;
        s.active_volume = 0;

        OrbitRequest& r = s.request;
        r.sp = 0; // the search is over; later hooks must not take this request for a running one
        // The result counts as the bridge's only if this frame's answered request drove this
        // search's eye and target and input is still owned.
        const bool ours = r.active && r.eye == eye && r.target == target && r.time == game_time(rdram) && s.input_owned;
        if (ours) {
            if (r.no_fit) {
                restore();
                if (s.logs.no_fit < 3) {
                    s.logs.no_fit++;
                    std::printf("[mods-camera] no orbit fits; using moving corridor view with analogue input retained\n");
                }
            }
            if (!s.logs.volume_view) {
                s.logs.volume_view = true;
                std::printf("[mods-camera] camera-volume view uses analogue input and vanilla obstacle avoidance\n");
            }
        } else {
            restore();
        }
    }
    // The heap state is popped even when allocation failed, keeping the push and pop paired.
    heap.ctx.r29 = sign_extend(search_sp);
    call_game(rdram, &heap.ctx, kPopSecondHeapState);
}

// Decides each frame whether the bridge keeps control. First-person mode and a request prepared
// this frame for this eye and target arm smoothing. Any other camera path suspends the bridge and
// resets first person.
extern "C" void quorix_mod_camera_update(uint8_t* rdram, mivora_context* ctx) {
    if (!gate(reg(ctx->r4))) return;
    HookState& s = g_state;
    clear_smoothing();
    const uint32_t sp = reg(ctx->r29);
    const uint32_t player = player_object(rdram);
    const uint32_t flags = reg(ctx->r5);
    const uint32_t eye = reg(ctx->r6);
    const uint32_t target = reg(ctx->r7);

    if (first_person_enabled() && player_valid(player) &&
        read_u32(rdram, player + PlayerField::kFirstPersonAllowed) != 0 &&
        read_u32(rdram, kCameraModePointer) == kFirstPersonMode) {
        set_input_owned(true);
        arm_smoothing(sp);
        return;
    }
    const OrbitRequest& r = s.request;
    if (r.active && flags != 0 && player != 0 && r.time == game_time(rdram) && r.eye == eye && r.target == target) {
        arm_smoothing(sp);
        return;
    }
    // A camera path the bridge did not prepare keeps the game's own controls.
    if (s.input_owned && s.logs.separate_path < 8) {
        s.logs.separate_path++;
        std::printf("[mods-camera] original controls for a separate camera path: flags=%X eye=%08X target=%08X\n", flags,
                    eye, target);
    }
    suspend();
    s.first_person_time = -1.0f;
}

extern "C" void quorix_mod_camera_smoothing_begin(uint8_t* rdram, mivora_context* ctx) {
    if (!claimed()) return;
    SmoothingFrame& f = g_state.smoothing;
    const uint32_t sp = reg(ctx->r29);
    // Only the update frame armed this frame is handled, and only for the camera record with the
    // low bit of r17 set.
    if (!f.armed || f.frame != sp || reg(ctx->r16) != kCameraRecord || (reg(ctx->r17) & 1u) == 0 || !enabled() ||
        !requested()) {
        return;
    }
    f.goals[0] = read_f32(rdram, sp + UpdateFrame::kGoalYaw);
    f.goals[1] = read_f32(rdram, sp + UpdateFrame::kGoalPitch);
    f.goals[2] = read_f32(rdram, sp + UpdateFrame::kGoalDistance);
    f.view_goals[0] = ctx->f24.fl;
    f.view_goals[1] = ctx->f22.fl;
    f.saved = true;
}

// The saved frame is cleared before the switch checks, so each arming applies at most once.
extern "C" void quorix_mod_camera_smoothing_finish(uint8_t* rdram, mivora_context* ctx) {
    if (!claimed()) return;
    SmoothingFrame& f = g_state.smoothing;
    const uint32_t sp = reg(ctx->r29);
    if (!f.saved || f.frame != sp || reg(ctx->r16) != kCameraRecord) return;
    const float k = f.strength;
    const SmoothingFrame saved = f;
    f = SmoothingFrame{};
    if (!enabled() || !requested()) return;

    const float yaw = read_f32(rdram, sp + UpdateFrame::kYaw);
    const float pitch = read_f32(rdram, sp + UpdateFrame::kPitch);
    const float distance = read_f32(rdram, sp + UpdateFrame::kDistance);
    const float heading = ctx->f26.fl;
    const float view = ctx->f24.fl;
    const float values[] = {yaw, pitch, distance, heading, view, saved.goals[0], saved.goals[1], saved.goals[2],
                            saved.view_goals[0], saved.view_goals[1]};
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return finite(v); })) return;
    if (!(distance > 0.0f) || !(saved.goals[2] > 0.0f)) return;

    // Strength k keeps k of the game's smoothing: the outputs move 1 − k of the way back to the
    // unsmoothed goals, and the game's rates shrink to k so no glide builds up behind them.
    const float d = 1.0f - k;
    write_f32(rdram, sp + UpdateFrame::kYaw, wrap_turn(yaw + d * wrap_turn(saved.goals[0] - yaw)));
    write_f32(rdram, sp + UpdateFrame::kPitch, pitch + d * (saved.goals[1] - pitch));
    write_f32(rdram, sp + UpdateFrame::kDistance, distance + d * (saved.goals[2] - distance));
    ctx->f26.fl = wrap_turn(heading + d * wrap_turn(saved.view_goals[0] - heading));
    ctx->f24.fl = view + d * (saved.view_goals[1] - view);
    // The game's rates are scaled by k, so the smoothing glide does not keep building frame after
    // frame.
    for (int i = 0; i < kSmoothingRateCount; i++) {
        const uint32_t rate = kSmoothingRates + 4u * static_cast<uint32_t>(i);
        write_f32(rdram, rate, read_f32(rdram, rate) * k);
    }
}

// Carries the look control into first person, at most once per frame per actor. The stored pitch
// is negated on read and on write. Recentering looks along the facing with pitch 0.15. An accepted
// answer is written back with pitch clamped to ±1.
extern "C" void quorix_mod_camera_first_person(uint8_t* rdram, mivora_context* ctx) {
    if (!gate_without_camera() || !first_person_enabled()) return;
    HookState& s = g_state;
    const uint32_t actor = reg(ctx->r4);
    if (actor != player_object(rdram) || !player_valid(actor)) return;
    if (read_u32(rdram, actor + PlayerField::kFirstPersonAllowed) == 0 ||
        read_u32(rdram, kCameraModePointer) != kFirstPersonMode ||
        read_u32(rdram, actor + PlayerField::kState) == PlayerField::kStateWithoutLook) {
        return;
    }
    const uint32_t sp = reg(ctx->r29);
    const float t = game_time(rdram);
    const float stored_yaw = read_f32(rdram, actor + PlayerField::kLookYaw);
    const float stored_pitch = read_f32(rdram, actor + PlayerField::kLookPitch);
    if (!valid_stack(sp) || !finite(t) || !finite(stored_yaw) || !finite(stored_pitch)) return;

    // Once per frame per actor.
    if (actor == s.first_person_actor && t == s.first_person_time) return;
    const float gap = t - s.first_person_time;
    // A new actor, no earlier first-person time, or a gap outside (0, 0.25] s reports a reset with
    // step 1/30.
    const bool reset = actor != s.first_person_actor || s.first_person_time < 0.0f || !(gap > 0.0f) || gap > kMaxRequestGap;
    const float step = reset ? kFrameStep : std::clamp(gap, kMinStep, kMaxStep);

    const uint32_t record = record_address(sp);
    const quorix::platform::CameraInput input = read_input_with_mouse_look(rdram, ctx, record);
    float yaw = stored_yaw;
    float pitch = -stored_pitch;
    const float facing = read_f32(rdram, actor + PlayerField::kFacing);
    if (input.recenter != 0 && finite(facing)) {
        yaw = facing;
        pitch = kRecenterPitch;
    }

    namespace R = FirstPersonRecord;
    write_u32(rdram, record, kRecordVersion);
    write_u32(rdram, record + 4, R::kSize);
    write_f32(rdram, record + R::kTimeStep, step);
    write_f32(rdram, record + R::kLookX, input.look_x);
    write_f32(rdram, record + R::kLookY, input.look_y);
    write_u32(rdram, record + R::kRecenter, input.recenter != 0 ? 1 : 0);
    write_u32(rdram, record + R::kReset, reset ? 1 : 0);
    write_f32(rdram, record + R::kYaw, yaw);
    write_f32(rdram, record + R::kPitch, pitch);
    write_u32(rdram, record + R::kAnswered, 0);
    write_f32(rdram, record + R::kAnswerYaw, yaw);
    write_f32(rdram, record + R::kAnswerPitch, pitch);
    raise_with_record(rdram, ctx, record, Event::FirstPersonUpdate);

    const float answer_yaw = read_f32(rdram, record + R::kAnswerYaw);
    const float answer_pitch = read_f32(rdram, record + R::kAnswerPitch);
    if (read_u32(rdram, record + R::kAnswered) == 0 || !finite(answer_yaw) || !finite(answer_pitch)) return;
    write_f32(rdram, actor + PlayerField::kLookYaw, wrap_angle(answer_yaw));
    write_f32(rdram, actor + PlayerField::kLookPitch, -std::clamp(answer_pitch, -1.0f, 1.0f));
    // Dropping the orbit request makes the next orbit after first person start as a reset.
    clear_request();
    s.first_person_time = t;
    s.first_person_actor = actor;
    set_input_owned(true);
    if (!s.logs.first_person) {
        s.logs.first_person = true;
        std::printf("[mods-camera] first-person analogue look uses the original camera view\n");
    }
}
