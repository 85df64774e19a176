// The camera tick, the follow step and the camera update on console RAM: the tick without and
// with requests, the lead's goal along the velocity or the heading, the update's springs with the
// opposite-turn shift, the cut and unsmoothed paths, the blend weights, and the camera-mod
// bridge's contract at its hooks (the frame 280 bytes down with goals and outputs, s0, s1, f22,
// f24, f26), whose replacements the update uses. Obstacle routines and hooks are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Records what the stubbed hooks and routines observed during one call. It is reset in SetUp and
// before each loop case so that call lists and captured values belong to a single run.
struct Seen {
    std::vector<std::string> calls;
    // These hold the stack pointers taken at the mod update hook and at both smoothing hooks, plus
    // s0 and s1 at the begin hook. The bridge case compares the pointers to show the smoothing
    // hooks run in one frame CameraUpdateFrame::kSize bytes below the update's entry.
    uint32_t entry_sp = 0, begin_sp = 0, finish_sp = 0, s0 = 0, s1 = 0;
    // goals are the three floats 104 bytes above the begin hook's stack pointer, and outputs the
    // three floats 168 bytes above the finish hook's. The f22/f24 fields are taken at begin and
    // the f26/f24 fields at finish.
    float goals[3] = {}, f24_begin = 0, f22_begin = 0, outputs[3] = {}, f26_finish = 0, f24_finish = 0;
    // When set, the finish hook writes a replacement distance and zeroes f26 and f24, so a case
    // can check that the update adopts the bridge's values.
    bool replace = false;
    std::vector<uint32_t> behaviour_args, settings_args;
} seen;
} // namespace

extern "C" {
// Only records its call. A tick with no requests expects this to be the single entry in calls.
void quorix_mod_camera_tick(uint8_t*, mivora_context*) { seen.calls.push_back("mod tick"); }
void quorix_mod_camera_update(uint8_t*, mivora_context* ctx) {
    seen.calls.push_back("mod update");
    // r29 at entry is the reference against which the smoothing hooks' frame offset is measured.
    seen.entry_sp = static_cast<uint32_t>(ctx->r29);
}
void quorix_mod_camera_smoothing_begin(uint8_t* rdram, mivora_context* ctx) {
    seen.calls.push_back("smoothing begin");
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    seen.begin_sp = sp;
    seen.s0 = static_cast<uint32_t>(ctx->r16);
    seen.s1 = static_cast<uint32_t>(ctx->r17);
    // Reads the goals at sp+104, sp+108 and sp+112; the bridge case reads index 0 as yaw and index
    // 2 as distance.
    for (uint32_t i = 0; i < 3; i++) seen.goals[i] = mivora::read_f32(rdram, sp + 104 + 4 * i);
    seen.f24_begin = ctx->f24.fl;
    seen.f22_begin = ctx->f22.fl;
}
void quorix_mod_camera_smoothing_finish(uint8_t* rdram, mivora_context* ctx) {
    seen.calls.push_back("smoothing finish");
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    seen.finish_sp = sp;
    // Outputs sit at sp+168 through sp+176; index 2 (sp+176) is the same slot the replacement
    // below overwrites.
    for (uint32_t i = 0; i < 3; i++) seen.outputs[i] = mivora::read_f32(rdram, sp + 168 + 4 * i);
    seen.f26_finish = ctx->f26.fl;
    seen.f24_finish = ctx->f24.fl;
    // Only with replace set: the distance becomes 20 and f26/f24 become 0, which the bridge case
    // then finds in the camera's eye distance and forward vector.
    if (seen.replace) {
        mivora::write_f32(rdram, sp + 176, 20.0f);  // the distance the game then uses
        ctx->f26.fl = 0.0f;
        ctx->f24.fl = 0.0f;
    }
}
// Obstacle recorder: the presence of "obstacles" in calls shows whether the update searched for
// obstructions.
void func_8003A468(uint8_t*, mivora_context*) { seen.calls.push_back("obstacles"); }
// Stub that leaves 0 in r2 on every call.
void func_80039F80(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
void func_80052E3C(uint8_t*, mivora_context*) {}
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace M = CameraMotion;

constexpr uint32_t kCamera = CameraRecord::kAddress;
// Fixed console RAM addresses for the target object, behaviour handler, preset, eye and goal. kEye
// and kGoal are 16 bytes apart, enough for a 12-byte vector each.
constexpr uint32_t kTarget = 0x80480000, kHandler = 0x80481000, kPreset = 0x80481100, kEye = 0x80482000, kGoal = 0x80482010;

void behaviour_tick(uint8_t*, mivora_context* ctx) {
    seen.calls.push_back("behaviour");
    // Captures a0 to a3. The tick case expects the handler, the settings buffer (or 0), the
    // controller and dt's float bits.
    seen.behaviour_args = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                           static_cast<uint32_t>(ctx->r7)};
}
// Both values feed fill_settings; SetUp resets them, and each lead case sets them before its tick.
uint32_t settings_flags = 0;
float settings_heading = 0.0f;
// Stands in for the target class's settings slot. It records r4 (target), r5 (dt bits) and r6
// (buffer), then fills the buffer with the flags, target 1.0, the heading and screen offsets
// 0.25/-0.5.
void fill_settings(uint8_t* rdram, mivora_context* ctx) {
    seen.calls.push_back("settings");
    const uint32_t out = static_cast<uint32_t>(ctx->r6);
    seen.settings_args = {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), out};
    mivora::write_u32(rdram, out + OrbitSettings::kFlags, settings_flags);
    mivora::write_f32(rdram, out + OrbitSettings::kTarget, 1.0f);
    mivora::write_f32(rdram, out + OrbitSettings::kHeading, settings_heading);
    mivora::write_f32(rdram, out + OrbitSettings::kScreenX, 0.25f);
    mivora::write_f32(rdram, out + OrbitSettings::kScreenY, -0.5f);
}

class CameraMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        settings_flags = 0;
        settings_heading = 0.0f;
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // Both lead tables get minimum 2, maximum 10 and scale 1. In the lead cases, velocity
        // (3,4) of length 5 lies inside and is kept, while (12,16) of length 20 is cut to 10,
        // giving 12×10/20 = 6 and 16×10/20 = 8.
        for (const auto& k : {camera_data::kTickLead, camera_data::kFollowLead}) {
            ram.set_f32(k.minimum, 2.0f);
            ram.set_f32(k.heading_offset, 0.0f);
            ram.set_f32(k.maximum, 10.0f);
            ram.set_f32(k.scale, 1.0f);
        }
        const uint32_t unit[] = {camera_data::kWeightBase};
        for (uint32_t a : unit) ram.set_f32(a, 1.0f);
        // With these weights and the update's dt of 0.5, the cut case expects w = 0.25 and a blend
        // of 0.25×0.5 + 0.75×0.9 = 0.8.
        ram.set_f32(camera_data::kUnsmoothedWeight, 0.9f);
        ram.set_f32(camera_data::kTargetWeight, 0.5f);
        ram.set_f32(camera_data::kWeightRate, 0.5f);
        ram.set_f32(camera_data::kCutWeight, 0.2f);
        ram.set_f32(camera_data::kMinimumDivisor, 1.0f);
        ram.set_f32(camera_data::kAngleStep, 1000.0f);
        ram.set_f32(camera_data::kPitchStep, 1000.0f);
        ram.set_f32(camera_data::kDistanceStep, 1000.0f);
        // The four shifts are all different, so each opposite-turn case shows which one was
        // applied: the heading moves up by 2.0 and the yaw down by 3.5.
        ram.set_f32(camera_data::kOppositeTurn, 0.1f);
        ram.set_f32(camera_data::kHeadingShiftUp, 2.0f);
        ram.set_f32(camera_data::kHeadingShiftDown, 2.5f);
        ram.set_f32(camera_data::kYawShiftUp, 3.0f);
        ram.set_f32(camera_data::kYawShiftDown, 3.5f);
        ram.set_f32(camera_data::kFastTurn, 100.0f);
        ram.set_f32(camera_data::kPlaneForwardScale, 1.0f);
        ram.set_f32(camera_data::kViewTranslationScale, 1.0f);
        ram.set_f32(kCamera + CameraRecord::kFieldOfView, 0.8f);
        ram.set_f32(kCamera + CameraRecord::kAspect, 1.25f);
        // The target's class at 0x80483000 has fill_settings in its settings slot, so the tick's
        // settings call on kTarget lands in fill_settings.
        quorix_test::ClassBuilder(ram, 0x80483000).slot(M::kSettingsSlot, fill_settings, 0x80410010);
        ram.set_word(kTarget + GameObject::kClass, 0x80483000);
        // The chain runs handler → preset → preset tick, which makes behaviour_tick the behaviour
        // that the first request's handler runs.
        ram.set_word(kHandler + CameraBehaviour::kPreset, kPreset);
        ram.set_word(kPreset + M::kPresetTick, quorix_test::place_function(0x80410000, behaviour_tick));
    }
    // Writes a one-entry request list whose second and third words are the handler and the target;
    // a target of 0 exercises the no-settings path.
    void request(uint32_t target) {
        ram.set_word(kCamera + CameraRecord::kRequestCount, 1);
        ram.set_words(kCamera + CameraRecord::kRequests, {0, kHandler, target, 0});
    }
    // dt is passed in a1 as its float bit pattern, not converted to an integer.
    void tick(float dt) { Call(ram).args({kCamera, std::bit_cast<uint32_t>(dt)}).run(func_8003AA04); }
    // The camera at the origin looking along heading h, last target along +x at distance 5.
    void place(float heading) {
        // Zeroes the camera's first 12 bytes, its position, so that place() puts the camera at the
        // origin.
        for (uint32_t i = 0; i < 12; i += 4) ram.set_f32(kCamera + i, 0.0f);
        Call(ram).f12(heading).f14(0.0f).a(2, kCamera + CameraRecord::kForward).run(func_80057BAC);
        ram.set_f32(kCamera + M::kLastTarget, -5.0f);
        ram.set_f32(kCamera + M::kLastTarget + 4, 0.0f);
        ram.set_f32(kCamera + M::kLastTarget + 8, 0.0f);
    }
    // The update with eye at yaw `yaw` and distance 5 around the target at the origin-shifted goal.
    void update(uint32_t flags, float yaw, float dt = 1.0f) {
        // The goal is (-5,0,0) and the eye is goal + 5·(cos yaw, sin yaw, 0), so the eye's
        // distance is always 5. For example, yaw 0 puts the eye at the origin.
        ram.set_f32(kGoal, -5.0f);
        ram.set_f32(kGoal + 4, 0.0f);
        ram.set_f32(kGoal + 8, 0.0f);
        ram.set_f32(kEye, -5.0f + 5.0f * std::cos(yaw));
        ram.set_f32(kEye + 4, 5.0f * std::sin(yaw));
        ram.set_f32(kEye + 8, 0.0f);
        // After the four register arguments come seven stack words: 0, 1.0f, four zeros, and dt
        // last.
        Call(ram)
            .args({kCamera, flags, kEye, kGoal, 0, std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 0, std::bit_cast<uint32_t>(dt)})
            .run(func_8003BA40);
    }
    ConsoleRam ram;
};

// With no request, the tick clears the request and source flags but keeps the last target object
// and settings words as they were.
TEST_F(CameraMotionTest, ATickWithoutRequestsOnlyEndsTheCut) {
    ram.set_word(kCamera + CameraRecord::kRequestFlag, 1);
    ram.set_word(kCamera + CameraRecord::kSourceFlag, 1);
    ram.set_word(kCamera + M::kLastTargetObject, 0x1234);
    ram.set_word(kCamera + M::kLastSettings, 0x5678);
    tick(0.5f);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"mod tick"}));
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestFlag), 0u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kSourceFlag), 0u);
    EXPECT_EQ(ram.word(kCamera + M::kLastTargetObject), 0x1234u);
    EXPECT_EQ(ram.word(kCamera + M::kLastSettings), 0x5678u);
}

TEST_F(CameraMotionTest, ATickRunsTheFirstBehaviourWithItsTargetsSettings) {
    request(kTarget);
    ram.set_word(kCamera + CameraRecord::kPendingCut, 1);
    ram.set_word(input::kInputModeWord, 1);
    tick(0.5f);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"mod tick", "settings", "behaviour"}));
    // The settings buffer is wherever the tick chose to put it, so its address is captured and
    // then expected as the behaviour's second argument.
    const uint32_t settings = seen.settings_args[2];
    EXPECT_EQ(seen.settings_args[0], kTarget);
    EXPECT_EQ(seen.settings_args[1], std::bit_cast<uint32_t>(0.5f));
    // An input mode word of 1 selects the live controller; the second run sets it to 0 and gets
    // the neutral one.
    EXPECT_EQ(seen.behaviour_args, (std::vector<uint32_t>{kHandler, settings, input::kLiveController, std::bit_cast<uint32_t>(0.5f)}));
    EXPECT_EQ(ram.word(kCamera + M::kLastTargetObject), kTarget);
    EXPECT_EQ(ram.f32(kCamera + M::kLastSettings + OrbitSettings::kTarget), 1.0f);
    EXPECT_EQ(ram.f32(kCamera + M::kLastSettings + OrbitSettings::kLedTarget), 1.0f);  // no lead: the target itself
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kPendingCut), 0u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestFlag), 0u);
    // Without a target the behaviour gets no settings; neutral controls without the camera bit.
    seen = Seen{};
    request(0);
    ram.set_word(input::kInputModeWord, 0);
    tick(0.5f);
    EXPECT_EQ(seen.behaviour_args, (std::vector<uint32_t>{kHandler, 0, input::kNeutralController, std::bit_cast<uint32_t>(0.5f)}));
    EXPECT_EQ(ram.word(kCamera + M::kLastTargetObject), 0u);
}

TEST_F(CameraMotionTest, TheLeadFollowsTheVelocityOrTheHeading) {
    struct Case { const char* what; float vx, vy; uint32_t flags; float heading; float x, y, z; };
    const Case cases[] = {
        {"fast: the velocity", 3.0f, 4.0f, 0x40, 0.0f, 3.0f, 4.0f, 0.0f},
        {"too fast: cut to the maximum", 12.0f, 16.0f, 0x40, 0.0f, 6.0f, 8.0f, 0.0f},
        {"slow: the minimum along the heading", 0.5f, 0.0f, 0x40, 0.0f, 2.0f, 0.0f, 0.5f},
        {"bit 3: along the heading", 3.0f, 4.0f, 0x48, 3.14159265f / 2, 0.0f, 2.0f, 5.0f},
        {"bit 8: none", 0.5f, 0.0f, 0x140, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    // Each case clears the last target object, re-requests and raises the request flag, so every
    // tick starts from the same cut.
    for (const Case& c : cases) {
        settings_flags = c.flags;
        settings_heading = c.heading;
        ram.set_f32(kTarget + GameObject::kVelocity, c.vx);
        ram.set_f32(kTarget + GameObject::kVelocity + 4, c.vy);
        request(kTarget);
        ram.set_word(kCamera + CameraRecord::kRequestFlag, 1);  // a cut: the follow step keeps the goal
        ram.set_word(kCamera + M::kLastTargetObject, 0);
        tick(0.5f);
        EXPECT_NEAR(ram.f32(kCamera + M::kLead), c.x, 1e-5f) << c.what;
        EXPECT_NEAR(ram.f32(kCamera + M::kLead + 4), c.y, 1e-5f) << c.what;
        EXPECT_NEAR(ram.f32(kCamera + M::kLead + 8), c.z, 1e-5f) << c.what;
        EXPECT_EQ(ram.f32(kCamera + M::kLeadRate), 0.0f) << c.what;
        // The led target is the settings target 1.0 plus the lead's x component; for example, the
        // clamped case gives 1 + 6 = 7.
        EXPECT_NEAR(ram.f32(kCamera + M::kLastSettings + OrbitSettings::kLedTarget), 1.0f + c.x, 1e-5f) << c.what;
    }
}

TEST_F(CameraMotionTest, OppositeTurnsShiftTheSmallerDifference) {
    struct Case { const char* what; float goal_yaw, heading; float yaw_delta, heading_delta; };
    const Case cases[] = {
        // Δyaw 1.0, ΔH -0.5: ΔH is smaller and moves up by the shift.
        {"heading shifted", 1.0f, 1.5f, 1.0f, -0.5f + 2.0f},
        // Δyaw 0.3, ΔH -1.0: Δyaw is smaller and moves down by its shift.
        {"yaw shifted", 0.3f, 1.3f, 0.3f - 3.5f, -1.0f},
        // Same signs: nothing shifted.
        {"same signs", 0.5f, 0.25f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        seen = Seen{};
        place(c.heading);
        // Zeroes every rate field from kYawRate through kViewPitchRate in 4-byte steps, so each
        // case's springs start at rest.
        for (uint32_t r = M::kYawRate; r <= M::kViewPitchRate; r += 4) ram.set_f32(kCamera + r, 0.0f);
        update(1, c.goal_yaw);
        EXPECT_NEAR(seen.outputs[0], c.yaw_delta, 1e-4f) << c.what;
        EXPECT_NEAR(seen.f26_finish, c.heading + c.heading_delta, 1e-4f) << c.what;
        // With rates starting at 0 and dt 1, the yaw rate after the update equals the shifted yaw
        // difference.
        EXPECT_NEAR(ram.f32(kCamera + M::kYawRate), c.yaw_delta, 1e-4f) << c.what;
    }
}

TEST_F(CameraMotionTest, OppositeTurnsOfEqualSizeShiftTheYaw) {
    // Current yaw and heading 0; the heading offset makes the heading goal exactly -Δyaw.
    place(0.0f);
    // This first run only measures the goal yaw that yaw 0.4 produces, so the heading offset can
    // be set to -2×goal_yaw.
    update(1, 0.4f);
    const float goal_yaw = seen.goals[0];
    ram.set_f32(camera_data::kHeadingOffset, -2.0f * goal_yaw);
    // Rates and placement are restored so the second run starts exactly like the first, differing
    // only in the heading offset.
    for (uint32_t r = M::kYawRate; r <= M::kViewPitchRate; r += 4) ram.set_f32(kCamera + r, 0.0f);
    place(0.0f);
    seen = Seen{};
    update(1, 0.4f);
    // The heading goal now equals -goal_yaw exactly, making both differences equal in size and
    // opposite in sign.
    EXPECT_EQ(seen.f24_begin, -goal_yaw);
    EXPECT_NEAR(seen.outputs[0], goal_yaw - 3.5f, 1e-5f);   // Δyaw shifted down
    EXPECT_NEAR(seen.f26_finish, -goal_yaw, 1e-5f);         // ΔH as it was
}

TEST_F(CameraMotionTest, TheBridgeSeesItsFrameAndRegistersAndItsReplacementsAreUsed) {
    place(0.0f);
    seen.replace = true;
    // The flags evaluate to 1|4 = 5, and the begin hook sees the same 5 in s1.
    update(1 | 4 | 2 * 0, 0.25f);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"mod update", "smoothing begin", "smoothing finish", "obstacles"}));
    EXPECT_EQ(seen.begin_sp, seen.entry_sp - CameraUpdateFrame::kSize);
    EXPECT_EQ(seen.finish_sp, seen.begin_sp);
    // s0 holds the camera record address at the begin hook.
    EXPECT_EQ(seen.s0, kCamera);
    EXPECT_EQ(seen.s1, 5u);
    EXPECT_NEAR(seen.goals[0], 0.25f, 1e-5f);  // goal yaw, pitch, distance
    EXPECT_NEAR(seen.goals[2], 5.0f, 1e-5f);
    EXPECT_NEAR(seen.f24_begin, 0.25f, 1e-5f);  // goal heading (no screen offset)
    EXPECT_NEAR(seen.f22_begin, 0.0f, 1e-5f);
    // The replaced distance and view are the camera's now: the eye 20 from the target.
    const float dx = ram.f32(kCamera) - ram.f32(kGoal), dy = ram.f32(kCamera + 4) - ram.f32(kGoal + 4);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 20.0f, 1e-3f);
    // With f26 zeroed by the finish hook, the forward vector points along +x.
    EXPECT_NEAR(ram.f32(kCamera + CameraRecord::kForward), 1.0f, 1e-5f);
    EXPECT_EQ(ram.f32(kCamera + M::kLastTarget), -5.0f);
    // The obstacle recorder changes nothing, so the obstructed word stays 0.
    EXPECT_EQ(ram.word(kCamera + M::kObstructed), 0u);
}

TEST_F(CameraMotionTest, ACutTakesTheGoalsUnsmoothedAndTheWeightsBlend) {
    place(0.0f);
    ram.set_word(kCamera + CameraRecord::kRequestFlag, 1);
    ram.set_f32(kCamera + M::kYawRate, 7.0f);
    update(1 | 4, 0.75f, 0.5f);
    // s1 is 4, which is the flags 5 with bit 0 cleared.
    EXPECT_EQ(seen.s1, 4u);  // smoothing cleared on a cut, obstacles not searched
    EXPECT_EQ(std::count(seen.calls.begin(), seen.calls.end(), "obstacles"), 0);
    EXPECT_NEAR(seen.outputs[0], 0.75f, 1e-5f);
    // On a cut the springs are bypassed, so the preset yaw rate of 7 stays untouched.
    EXPECT_EQ(ram.f32(kCamera + M::kYawRate), 7.0f);
    // Weights: 0.9 unsmoothed, then w = 0.25: 0.25 x 0.5 + 0.75 x 0.9.
    for (uint32_t i = 0; i < 12; i += 4) EXPECT_FLOAT_EQ(ram.f32(kCamera + camera_data::kWeights + i), 0.25f * 0.5f + 0.75f * 0.9f);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kPendingCut), 0u);
    // Weights falling below the cut weight ask for a cut next tick.
    ram.set_word(kCamera + CameraRecord::kRequestFlag, 0);
    for (uint32_t i = 0; i < 12; i += 4) ram.set_f32(kCamera + camera_data::kWeights + i, 0.0f);
    // A target weight of 0 keeps the blend from lifting the zeroed weights above the cut weight
    // 0.2.
    ram.set_f32(camera_data::kTargetWeight, 0.0f);
    update(1, 0.75f, 0.5f);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kPendingCut), 1u);
}

} // namespace
