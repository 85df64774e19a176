// Level flow end to end on a synthetic cartridge of two levels, in one process: the game data
// header, level blocks read through the cartridge DMA, the real level change (world teardown,
// block load, set-up, placement), the real scene transition, the world step, the exit gate, start
// markers, collectible tokens, the effect pool with its HUD-bound rewards and the save's progress
// records are the game's own. The player and the mount host walk by a test script from their tick
// slots; the HUD's elements are the game's own records and classes (the progress counter hears of
// each token and counts its rewards up as they arrive). The controllable-actor roster, the mount
// mode change, point-object positions, rumble and the music library (which records the sounds
// asked for) are test-only recorders of other issues' code. Game time and OS time advance by
// 1/30 s per step, as the clock does at 30 frames a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/rom.h"
#include "mivora/save.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/hud_records.h"
#include "quorix_test/level_flow_data.h"
#include "tessaline/ultra.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace G = quorix::game::ExitGate;
namespace T = quorix::game::CollectibleToken;
namespace v = quorix_test::level_flow_values;

namespace {

uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }

// What the recorders see.
uint32_t g_controlled = 0;                       // the roster's controlled actor
std::vector<uint32_t> sounds;                    // sound effects the music library was asked for
std::vector<std::pair<uint32_t, int32_t>> modes; // mount mode changes (record, mode)

} // namespace

// The roster (a sibling's): one controlled actor.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_controlled); }
QUORIX_TEST_FAKE void func_8006C870(uint8_t*, mivora_context* ctx) {
    if (static_cast<int32_t>(r(ctx->r4)) < 0) g_controlled = 0;
}
QUORIX_TEST_FAKE void func_8006CAF8(uint8_t*, mivora_context* ctx) { g_controlled = r(ctx->r4); }
QUORIX_TEST_FAKE void func_8006CA6C(uint8_t*, mivora_context*) {}
// The mount mode change (a sibling's): mode 3 seats the player and gives control to the host, the
// object whose mount record this is (the test keeps it at host + kMountRecordAt).
constexpr uint32_t kMountRecordAt = 0x300;
QUORIX_TEST_FAKE void func_80084AC4(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t record = r(ctx->r4);
    const auto mode = static_cast<int32_t>(r(ctx->r5));
    modes.emplace_back(record, mode);
    mivora::write_u32(rdram, record + HolderRecord::kKind, static_cast<uint32_t>(mode));
    Call(rdram).args({7, 0, 128, 128}).run(play_sound);
    if (mode == 3) g_controlled = record - kMountRecordAt;
}
// Point objects (a sibling's): the world point is the local point of a top-level object.
QUORIX_TEST_FAKE void func_8006B430(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, r(ctx->r5) + k, mivora::read_u32(rdram, r(ctx->r4) + 0x18 + k));
}
QUORIX_TEST_FAKE void func_8006B76C(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, r(ctx->r4) + FlagCollectible::kState, r(ctx->r5));
}
// Rumble, the health display and the placement effect (siblings').
QUORIX_TEST_FAKE void func_80074A80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80074ADC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80074C88(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80074C30(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002A86C(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002A780(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002BA34(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002B7D4(uint8_t*, mivora_context*) {}
// The front end's presentation and camera-mod hooks change nothing the game reads.
#define HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
HOOK(quorix_presentation_frame_begin) HOOK(quorix_presentation_task_submitted)
HOOK(quorix_presentation_render_entry)
HOOK(quorix_presentation_sky_end) HOOK(quorix_presentation_sky_rows) HOOK(quorix_presentation_sky_uv)
HOOK(quorix_presentation_camera_matrices) HOOK(quorix_graphics_camera_begin) HOOK(quorix_graphics_camera_end)
HOOK(quorix_mod_camera_smoothing_begin) HOOK(quorix_mod_camera_smoothing_finish) HOOK(quorix_mod_camera_tick)
HOOK(quorix_mod_camera_update) HOOK(quorix_presentation_model_range_begin) HOOK(quorix_presentation_model_range_end)
HOOK(quorix_presentation_shared_mode0_begin) HOOK(quorix_presentation_submodel_matrix_begin)
HOOK(quorix_presentation_submodel_matrix_end) HOOK(quorix_presentation_zarnet_token_matrix)
HOOK(quorix_graphics_frustum_begin) HOOK(quorix_widescreen_frustum_begin)
HOOK(quorix_mod_camera_candidates_begin) HOOK(quorix_mod_camera_candidates_exhausted) HOOK(quorix_mod_camera_candidates_finish)
HOOK(quorix_mod_camera_prepare) HOOK(quorix_mod_camera_volume_check) HOOK(quorix_mod_camera_volume_update)
QUORIX_TEST_FAKE bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
// Camera behaviour objects (a later issue's): camera and mode words.
QUORIX_TEST_FAKE void func_800356F0(uint8_t* rdram, mivora_context* ctx) { mivora::write_u32(rdram, r(ctx->r4) + 4, r(ctx->r5)); }
QUORIX_TEST_FAKE void func_800356F8(uint8_t* rdram, mivora_context* ctx) { mivora::write_u32(rdram, r(ctx->r4) + 8, r(ctx->r5)); }
// The music library stops quietly.
QUORIX_TEST_FAKE void MusStop(uint8_t*, mivora_context*) {}
// Area music and its master volume (the music requests, not linked).
QUORIX_TEST_FAKE void func_80091070(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800914A8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091474(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091F54(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
// Positional sounds: the world's emitters and contact sounds (the audio folder's, not linked).
QUORIX_TEST_FAKE void func_8009099C(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800914DC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// The emitters' silence while the game pauses (the HUD's panel asks for it).
QUORIX_TEST_FAKE void func_80091024(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091054(uint8_t*, mivora_context*) {}
// The music library: records the sound effects asked for.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.push_back(r(ctx->r4));
    ctx->r2 = 1;
}

namespace {

constexpr int32_t kLevelA = 3, kLevelB = 4;
constexpr int32_t kMarkerClassId = StartMarker::kClassId, kGateClassId = G::kClassId, kPlayerClassId = 40,
                  kHostClassId = 41, kTokenClassId = 42, kPlainClassId = 43;
constexpr uint32_t kClasses = 0x80600000, kBase = kClasses, kBodyBase = kClasses + 0x100, kMarkerClass = kClasses + 0x200,
                   kGateClass = kClasses + 0x300, kPlayerClass = kClasses + 0x400, kHostClass = kClasses + 0x500,
                   kTokenClass = kClasses + 0x600, kPlainClass = kClasses + 0x800, kSlots = 0x80700000;
constexpr int32_t kPlayerId = 1, kHostId = 30, kGateId = 60, kBackGateId = 61, kEntrance = 7;
// Property descriptors: marker default flag and mount id, marker no-snap flag, gate target level,
// entrance and arming time, token number and kind.
constexpr uint32_t kPropDefault = 40, kPropMount = 41, kPropNoSnap = 42, kPropLevel = 43, kPropEntrance = 44,
                   kPropArm = 45, kPropNumber = 46, kPropKind = 47;
constexpr float kStep = 1.0f / 30.0f;
constexpr uint64_t kTicksPerStep = 1562500;   // 1/30 s of OS ticks
constexpr float kArmTime = 1.0f;
// Level A's gate: the box x in [10, 12] (tall and wide enough that height never matters).
constexpr quorix_test::Vec3 kGateLow{10, -5, -50}, kGateHigh{12, 5, 50};
// Level B: marker 7 at (5, 0, 0) seating the player in host 30; three kind-0 tokens, numbered
// 0, 80 and 96: worth 1, 5 and 10.
constexpr float kTokenX[3] = {12.0f, 15.0f, 18.0f};
constexpr uint32_t kTokenNumber[3] = {0, 80, 96};
constexpr int32_t kTokenValue[3] = {1, 5, 10};
// A progress counter keeps the value it shows in its word +0x48.
constexpr uint32_t kCounterShown = HudElement::kWord48;

// The walk: x of the controlled actor at step n of a level's visit (the visit's own step count).
// Level A: from the default marker at 0 out to x = 3 (outside the gate), stays until armed, then
// walks into the gate. Level B: from 5 along the tokens.
float walk_a(int n) {
    return n < 60 ? 0.05f * static_cast<float>(n) : (n < 90 ? 3.0f : 3.0f + 0.5f * static_cast<float>(n - 90));
}
float walk_b(int n) { return 5.0f + 0.1f * static_cast<float>(n); }

int32_t current_level(const uint8_t* rdram) { return mivora::read_s32(rdram, progress::kCurrentLevel); }
int visit_steps = 0;   // steps since the current level was entered

// The tick of the player and the host: the controlled one walks by the script through its own
// set-position slot (the body's real setter); a seated player moves with his mount's host.
void walker_tick(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t self = r(ctx->r4);
    const uint32_t seat = read_u32(rdram, self + FlowPlayer::kMount);
    float x = 0.0f;
    if (self == read_u32(rdram, menu_words::kPlayerObject) && seat != 0) {
        x = read_f32(rdram, seat - kMountRecordAt + GameObject::kWorldPosition);   // a seated player rides along
    } else if (self == g_controlled) {
        x = current_level(rdram) == kLevelA ? walk_a(visit_steps) : walk_b(visit_steps);
    } else {
        return;
    }
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t p = frame.at(0x10);
    write_f32(rdram, p, x);
    write_f32(rdram, p + 4, 0.0f);
    write_f32(rdram, p + 8, 0.0f);
    call_class_slot(rdram, ctx, self, ObjectClass::kSetPosition, {p});
}
// The player's set-up: it is the player of the world just built.
void player_set_up(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, menu_words::kPlayerObject, r(ctx->r4));
}
// The host's set-up: its mount record lives in its own instance (mode and orientation vector 0).
void host_set_up(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t host = r(ctx->r4);
    mivora::write_u32(rdram, host + PhysicsBody::kHolder, host + kMountRecordAt);
}
void quiet(uint8_t*, mivora_context*) {}
void no_pair(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// The tick of tokens: their update slot.
void token_tick(uint8_t* rdram, mivora_context* ctx) { func_8006BC4C(rdram, ctx); }
void gate_tick(uint8_t* rdram, mivora_context* ctx) { func_8009EA40(rdram, ctx); }

// Load slot of the walkers: the record's point as their local and world position.
void body_load(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t body = r(ctx->r4), record = r(ctx->r6);
    for (uint32_t k = 0; k < 12; k += 4) {
        const uint32_t w = mivora::read_u32(rdram, record + k);
        mivora::write_u32(rdram, body + GameObject::kLocalPosition + k, w);
        mivora::write_u32(rdram, body + GameObject::kWorldPosition + k, w);
    }
    call(rdram, ctx, pop_second_heap_state);
}

class LevelFlowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        g_controlled = 0;
        sounds.clear();
        modes.clear();
        visit_steps = 0;
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        quorix_test::game_data::plant_hud(ram);
        // The HUD's elements with the game's classes.
        quorix_test::plant_hud_records(ram);
        quorix_test::place_hud_functions();
        quorix_test::plant_level_flow(ram);
        quorix_test::collision_data::plant(ram);
        quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
        quorix_test::place_effect_functions();
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        for (const uint32_t w : {LevelRequest::kKind, LevelRequest::kLevel, LevelRequest::kEntrance, LevelRequest::kExtra,
                                 progress::kLastLevelIndex, progress::kCurrentLevel}) {
            ram.set_word(w, 0xFFFFFFFF);
        }
        for (uint32_t a = SceneRequest::kAddress; a < SceneRequest::kAddress + 0x40; a += 4) ram.set_word(a, 0xFFFFFFFF);
        ram.set_word(SceneRequest::kAddress + SceneRequest::kState, 0);
        for (uint32_t a = progress::kBlock; a < progress::kBlock + progress::kBlockSize; a += 4) ram.set_word(a, 0);
        for (uint32_t i = 0; i < 12; i++) ram.set_word(gate_data::kSetThisRun + 4 * i, 0);
        ram.set_word(progress::kHealth, 3);
        ram.set_word(progress::kMaxHealth, 3);
        ram.set_word(SoundLayer::kMute, 0);
        ram.set_word(menu_words::kPlayerObject, 0);
        ram.set_word(placement_data::kCarriedHealth, 0);
        camera();
        classes();
        cartridge();
        Call(ram).run(func_800856AC);
        // The message box's empty slot and the menu panel on the pause page, as a game in play
        // has them; then the HUD's initialisation pass lays its elements out.
        ram.set_words(hud::kMessageQueueState, {static_cast<uint32_t>(MessageSlot::kNone), 0, 0, 0, 0});
        ram.set_word(MenuPanel::kAddress + MenuPanel::kPage, static_cast<uint32_t>(MenuPanel::kPause));
        Call(ram).run(func_80075040);
        // The cartridge's EEPROM takes the saves the collection makes (nothing here reads them).
        mivora::set_save_type(mivora::SaveType::Eep4k);
    }
    void TearDown() override { mivora::set_save_type(mivora::SaveType::None); }

    // The camera's data as the level test of the frame plants it, then its first initialisation.
    void camera() {
        const uint32_t camera = CameraRecord::kAddress;
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (uint32_t row = 0; row < 3; row++)
            for (uint32_t k = 0; k < 3; k++) ram.set_f32(camera + CameraRecord::kForward + 12 * row + 4 * k, axes[row][k]);
        ram.set_f32(camera + CameraRecord::kFieldOfView, 0.8f);
        ram.set_f32(camera + CameraRecord::kAspect, 1.25f);
        ram.set_f32(camera + CameraRecord::kNear, 2.0f);
        ram.set_f32(camera + CameraRecord::kFar, 500.0f);
        ram.set_f32(camera_data::kFovDegrees, 57.29578f);
        ram.set_f32(camera_data::kDepthScale, 1.0f);
        ram.set_f32(camera_data::kPerspectiveScale, 1.0f);
        ram.set_f32(camera_data::kInitialFov, 0.8f);
        ram.set_f32(camera_data::kHalfFovFactor, 0.5f);
        ram.set_f32(camera_data::kInitialNear, 2.0f);
        ram.set_f32(camera_data::kInitialFar, 500.0f);
        ram.set_f32(camera_data::kInitialAspect, 1.25f);
        ram.set_f32(camera_data::kClearanceMargin, 0.1f);
        ram.set_f32(camera_data::kResetWeight, 1.0f);
        ram.set_f32(camera_data::kResetEye, 70.0f);
        ram.set_f32(camera_data::kResetEye + 4, 12.0f);
        ram.set_f32(camera_data::kResetEye + 8, 10.0f);
        ram.set_f32(camera_data::kResetTarget, 12.0f);
        ram.set_f32(camera_data::kResetTarget + 4, 12.0f);
        Call(ram).args({camera}).run(func_80039C34);
    }

    void classes() {
        using F = mivora_func_t*;
        uint32_t next = kSlots;
        const auto at = [&](F f) {
            const uint32_t a = next;
            next += 8;
            return quorix_test::place_function(a, f);
        };
        const auto game = [](F f, uint32_t address) { return quorix_test::place_function(address, f); };
        const uint32_t quiet_at = at(quiet), no_pair_at = at(no_pair);
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80).slot(ObjectClass::kMessage, quiet_at);
        ClassBuilder(ram, kBodyBase).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x400);
        const uint32_t light = game(func_8001DFD0, function_address::func_8001DFD0);
        ClassBuilder(ram, kMarkerClass).parent(kBase).id(kMarkerClassId).instance_size(0x80)
            .slot(ObjectClass::kConstruct, light)
            .slot(ObjectClass::kLoad, game(func_8009E05C, function_address::func_8009E05C))
            .slot(ObjectClass::kSetUp, game(func_8009E13C, function_address::func_8009E13C))
            .slot(ObjectClass::kMessage, quiet_at);
        ClassBuilder(ram, kGateClass).parent(kBase).id(kGateClassId).instance_size(0x80)
            .slot(ObjectClass::kConstruct, light)
            .slot(ObjectClass::kLoad, game(func_8009E6D4, function_address::func_8009E6D4))
            .slot(ObjectClass::kSetUp, game(func_8009E7CC, function_address::func_8009E7CC))
            .slot(ObjectClass::kTick, at(gate_tick))
            .slot(G::kFireSlot, game(func_8009E86C, function_address::func_8009E86C))
            .slot(ObjectClass::kMessage, quiet_at);
        ClassBuilder(ram, kTokenClass).parent(kBase).id(kTokenClassId).instance_size(0x80)
            .slot(ObjectClass::kConstruct, light)
            .slot(ObjectClass::kLoad, game(func_8006BBE4, function_address::func_8006BBE4))
            .slot(ObjectClass::kPlacementHook, game(func_8006BEE4, function_address::func_8006BEE4))
            .slot(ObjectClass::kTick, at(token_tick))
            .slot(ObjectClass::kMessage, quiet_at);
        const uint32_t body_constructor = game(func_8007F580, function_address::func_8007F580), load = at(body_load),
                       walker = at(walker_tick);
        const auto walker_class = [&](uint32_t c, int32_t id, uint32_t set_up) {
            ClassBuilder(ram, c).parent(kBodyBase).id(id).flags(ObjectClass::kFlagBody).instance_size(0xA00)
                .slot(ObjectClass::kConstruct, body_constructor)
                .slot(ObjectClass::kLoad, load)
                .slot(ObjectClass::kSetUp, set_up)
                .slot(ObjectClass::kTick, walker)
                .slot(ObjectClass::kUpdate, game(func_8007F660, function_address::func_8007F660))
                .slot(ObjectClass::kApplyCorrections, game(func_8007F96C, function_address::func_8007F96C))
                .slot(ObjectClass::kPlacementHook, game(func_8001E504, function_address::func_8001E504))
                .slot(ObjectClass::kControlInput, quiet_at)
                .slot(ObjectClass::kPostUpdate, no_pair_at)
                .slot(ObjectClass::kFinal, game(func_80084894, function_address::func_80084894))
                .slot(ObjectClass::kPairExclusion, no_pair_at)
                .slot(ObjectClass::kMessage, quiet_at)
                .slot(ObjectClass::kUnfreeze, quiet_at)
                .slot(ObjectClass::kSetPosition, game(func_80081728, function_address::func_80081728))
                .slot(ObjectClass::kSetRotation, game(func_800818D0, function_address::func_800818D0))
                .slot(ObjectClass::kSetVelocity, quiet_at)
                .slot(ObjectClass::kSetAngularVelocity, quiet_at)
                .slot(carry_slots::kSave, game(func_8008388C, function_address::func_8008388C))
                .slot(carry_slots::kRestore, game(func_8008392C, function_address::func_8008392C));
        };
        walker_class(kPlayerClass, kPlayerClassId, at(player_set_up));
        walker_class(kHostClass, kHostClassId, at(host_set_up));
        ClassBuilder(ram, kPlainClass).parent(kBase).id(kPlainClassId).instance_size(0x80)
            .slot(ObjectClass::kConstruct, light)
            .slot(ObjectClass::kLoad, game(func_80087554, function_address::func_80087554))
            .slot(ObjectClass::kMessage, quiet_at);
        for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) ram.set_word(level_start::kFixedSlotIds + 4 * i, 500 + i);
        for (uint32_t i = 0; i < level_start::kAnimationSlotCount; i++) ram.set_word(level_start::kAnimationSlotIds + 4 * i, 530 + i);
        for (const auto& [id, c] : std::vector<std::pair<int32_t, uint32_t>>{
                 {kPlainClassId, kPlainClass},
                 {kMarkerClassId, kMarkerClass}, {kGateClassId, kGateClass}, {kTokenClassId, kTokenClass},
                 {kPlayerClassId, kPlayerClass}, {kHostClassId, kHostClass}}) {
            ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), c);
        }
        quorix_test::place_property_descriptor(ram, kPropDefault, 0, StartMarker::kDefault);
        quorix_test::place_property_descriptor(ram, kPropNoSnap, 0, StartMarker::kNoGroundSnap);
        quorix_test::place_property_descriptor(ram, kPropMount, 2, StartMarker::kMountId);
        quorix_test::place_property_descriptor(ram, kPropLevel, 2, G::kLevel);
        quorix_test::place_property_descriptor(ram, kPropEntrance, 2, G::kEntrance);
        quorix_test::place_property_descriptor(ram, kPropArm, 2, G::kArmTime);
        quorix_test::place_property_descriptor(ram, kPropNumber, 2, T::kNumber);
        quorix_test::place_property_descriptor(ram, kPropKind, 2, T::kKind);
    }

    void cartridge() {
        using quorix_test::level_object_chunk;
        using quorix_test::PropertyChunk;
        const auto walker = [](int32_t cls, int32_t id, const quorix_test::Vec3& p) {
            return level_object_chunk(static_cast<uint32_t>(cls), static_cast<uint32_t>(id), quorix_test::point_record(p));
        };
        const auto marker = [](int32_t id, const quorix_test::Vec3& p, const PropertyChunk& props) {
            return level_object_chunk(kMarkerClassId, static_cast<uint32_t>(id), quorix_test::start_marker_record(0, p, {0, 0, 0}, props));
        };
        // The common block: object 83 (taken out again), the fixed and animation slots' objects.
        std::vector<std::vector<uint8_t>> common, a, b;
        const auto plain = [](uint32_t id) { return level_object_chunk(kPlainClassId, id, PropertyChunk().bytes()); };
        common.push_back(plain(level_start::kRemovedObjectId));
        for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) common.push_back(plain(500 + i));
        for (uint32_t i = 0; i < level_start::kAnimationSlotCount; i++) common.push_back(plain(530 + i));
        a.push_back(walker(kPlayerClassId, kPlayerId, {-3, 0, 0}));
        a.push_back(marker(5, {-8, 0, 0}, PropertyChunk().flag(static_cast<uint16_t>(kPropNoSnap))));
        a.push_back(marker(0, {0, 0, 0}, PropertyChunk().flag(static_cast<uint16_t>(kPropDefault)).flag(static_cast<uint16_t>(kPropNoSnap))));
        a.push_back(level_object_chunk(kGateClassId, kGateId,
                                       quorix_test::gate_record(0, quorix_test::box_region(kGateLow, kGateHigh),
                                                                PropertyChunk()
                                                                    .word(static_cast<uint16_t>(kPropLevel), kLevelB)
                                                                    .word(static_cast<uint16_t>(kPropEntrance), kEntrance)
                                                                    .f32(static_cast<uint16_t>(kPropArm), kArmTime))));
        b.push_back(walker(kHostClassId, kHostId, {-6, 0, 0}));
        b.push_back(walker(kPlayerClassId, kPlayerId, {-3, 0, 0}));
        // Level B's gate back to A lies beyond the walk.
        b.push_back(level_object_chunk(kGateClassId, kBackGateId,
                                       quorix_test::gate_record(0, quorix_test::box_region({200, -5, -50}, {202, 5, 50}),
                                                                PropertyChunk()
                                                                    .word(static_cast<uint16_t>(kPropLevel), kLevelA)
                                                                    .word(static_cast<uint16_t>(kPropEntrance), 0xFFFFFFFF)
                                                                    .f32(static_cast<uint16_t>(kPropArm), kArmTime))));
        b.push_back(marker(0, {-10, 0, 0}, PropertyChunk().flag(static_cast<uint16_t>(kPropDefault)).flag(static_cast<uint16_t>(kPropNoSnap))));
        b.push_back(marker(kEntrance, {5, 0, 0},
                           PropertyChunk().word(static_cast<uint16_t>(kPropMount), kHostId).flag(static_cast<uint16_t>(kPropNoSnap))));
        for (uint32_t i = 0; i < 3; i++) {
            b.push_back(level_object_chunk(kTokenClassId, 300 + i,
                                           quorix_test::point_record({kTokenX[i], 0, 0}, PropertyChunk()
                                                                                          .word(static_cast<uint16_t>(kPropNumber), kTokenNumber[i])
                                                                                          .word(static_cast<uint16_t>(kPropKind), 0))));
        }
        quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
        quorix_test::GameDataHeaderWriter header;
        header.texture_slots = {0x80336699};
        size_t offset = kBlocksRom;
        for (const auto& [id, chunks] : std::vector<std::pair<int32_t, std::vector<std::vector<uint8_t>>*>>{
                 {static_cast<int32_t>(level_start::kCommonLevelId), &common}, {kLevelA, &a}, {kLevelB, &b}}) {
            auto bytes = quorix_test::level_block_header(static_cast<uint32_t>(chunks->size()));
            for (const auto& c : *chunks) bytes.insert(bytes.end(), c.begin(), c.end());
            image.put_bytes(offset, bytes);
            header.levels.push_back({static_cast<uint32_t>(id), static_cast<uint32_t>(offset - quorix_test::kGameDataRomOffset)});
            offset = (offset + bytes.size() + 0xFFF) & ~size_t{0xFFF};
        }
        image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    }

    uint32_t world() const { return ram.word(world::kCurrentWorldWord); }
    float game_time() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }
    // One frame at 30 a second: the clock, the HUD pass with the scene transition, the world step, then the level
    // change when a request is pending (the frame message the game thread acts on).
    // What a step leaves behind (the request words as the level change is about to read them).
    struct Snapshot {
        int32_t level, gate_state, transition;
        std::array<int32_t, 4> request, scene;
        uint32_t seat, controlled, effects_free, hud_bound;
        int32_t counter;
        uint64_t counter_display;   // the progress counter's display time: renewed by each notice
        int32_t counter_state, counter_shown, total;
        float actor_x;
    };
    Snapshot snapshot() const {
        Snapshot out{};
        out.level = current_level(ram);
        const uint32_t gate = find(kGateId);
        out.gate_state = gate != 0 ? static_cast<int32_t>(ram.word(gate + G::kState)) : -1;
        out.transition = static_cast<int32_t>(ram.word(SceneRequest::kAddress + SceneRequest::kState));
        for (uint32_t i = 0; i < 4; i++) {
            out.request[i] = static_cast<int32_t>(ram.word(LevelRequest::kKind + 4 * i));
            out.scene[i] = static_cast<int32_t>(ram.word(SceneRequest::kAddress + SceneRequest::kKind + 4 * i));
        }
        const uint32_t player = ram.word(menu_words::kPlayerObject);
        out.seat = player != 0 ? ram.word(player + FlowPlayer::kMount) : 0;
        out.controlled = g_controlled;
        out.effects_free = free_effects();
        for (uint32_t e = ram.word(world() + GameWorld::kEffectHead); e != 0; e = ram.word(e + EffectRecord::kNext)) {
            if (ram.word(e + EffectRecord::kHudElement) == hud::kProgressD00) out.hud_bound++;
        }
        out.counter = static_cast<int32_t>(ram.word(progress::kGroupValue));
        out.counter_display = mivora::read_u64(ram, hud::kProgressD00 + HudElement::kDisplayTime);
        out.counter_state = static_cast<int32_t>(ram.word(hud::kProgressD00 + HudElement::kState));
        out.counter_shown = static_cast<int32_t>(ram.word(hud::kProgressD00 + kCounterShown));
        out.total = static_cast<int32_t>(ram.word(progress::kTotalValue));
        out.actor_x = g_controlled != 0 ? x_of(g_controlled) : 0.0f;
        return out;
    }
    std::vector<Snapshot> steps;   // one per frame
    std::pair<int32_t, float> back_gate_on_arrival{-1, -1.0f};
    float host_x_on_arrival = 0.0f;   // where the placement put the mount   // level B's gate right after the placement

    void frame() {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, game_time() + kStep);
        mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime,
                          mivora::read_u64(ram, FrameClock::kAddress + FrameClock::kOsTime) + kTicksPerStep);
        Call(ram).f12(kStep).run(func_80075100);   // the HUD pass runs the scene transition
        if (world() != 0) Call(ram).args({world(), std::bit_cast<uint32_t>(game_time())}).run(func_80099F18);
        visit_steps++;
        steps.push_back(snapshot());
        if (static_cast<int32_t>(ram.word(LevelRequest::kKind)) != LevelRequest::kNone) change_level();
    }
    void change_level() {
        Call(ram).run(func_800954FC);
        const uint32_t back = find(kBackGateId);
        if (const uint32_t host = find(kHostId); host != 0) host_x_on_arrival = x_of(host);
        if (back != 0) back_gate_on_arrival = {static_cast<int32_t>(ram.word(back + G::kState)), ram.f32(back + G::kStateTime)};
        visit_steps = 0;
    }
    uint32_t find(int32_t id) const {
        const uint32_t w = world();
        const auto n = static_cast<int32_t>(ram.word(w + GameWorld::kObjects + ListRecord::kCount));
        for (int32_t i = 0; i < n; i++) {
            const uint32_t o = ram.word(ram.word(w + GameWorld::kObjects + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
            if (static_cast<int32_t>(ram.word(o + GameObject::kId)) == id) return o;
        }
        return 0;
    }
    uint32_t free_effects() const {
        uint32_t n = 0;
        for (uint32_t node = ram.word(world() + GameWorld::kEffectPool + NodePool::kFreeHead); node != 0; node = ram.word(node)) n++;
        return n;
    }
    float x_of(uint32_t object) const { return ram.f32(object + GameObject::kWorldPosition); }

    static constexpr size_t kBlocksRom = 0x120000;
    quorix_test::ConsoleRam ram;
};

} // namespace

// The player starts at level A's default marker, walks out, waits for the gate to arm and walks
// in; the gate fires, posts through the transition and the level change loads level B, where he
// sits in marker 7's mount and the host, given control, walks over three kind-0 tokens. Every
// step named below is computed from the planted data: the walk, the gate's box and arming time,
// the transition length and the OS tick rate, the tokens' points and the actor's proximity limit.
TEST_F(LevelFlowEndToEnd, ThePlayerLeavesThroughAnArmedGateArrivesSeatedAndCollectsThreeTokens) {
    Call(ram).args({LevelRequest::kPlain, static_cast<uint32_t>(kLevelA), 0xFFFFFFFF, 0xFFFFFFFF}).run(func_80095440);
    change_level();
    ASSERT_EQ(current_level(ram), kLevelA);
    const uint32_t player_a = ram.word(menu_words::kPlayerObject);
    ASSERT_NE(player_a, 0u);
    EXPECT_EQ(find(kPlayerId), player_a);
    EXPECT_EQ(g_controlled, player_a);
    // The default marker, not the earlier marker 5 nor the record's own point.
    EXPECT_FLOAT_EQ(x_of(player_a), 0.0f);
    EXPECT_EQ(ram.word(player_a + FlowPlayer::kMount), 0u);
    const uint32_t gate = find(kGateId);
    ASSERT_NE(gate, 0u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(gate + G::kState)), G::kWaiting);
    EXPECT_EQ(static_cast<int32_t>(ram.word(gate + G::kLevel)), kLevelB);
    EXPECT_EQ(static_cast<int32_t>(ram.word(gate + G::kEntrance)), kEntrance);
    EXPECT_EQ(ram.f32(gate + G::kTransitionLength), v::kTransition);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kKind)), LevelRequest::kNone);
    EXPECT_EQ(game_time(), 0.0f);
    EXPECT_EQ(free_effects(), 128u);

    // Level A's steps: game time as the clock adds it; the gate leaves state 0 on the first step
    // (the walk starts outside), arms once more than kArmTime has passed since, fires on the
    // first step the walk is strictly inside the box, and posts on the next.
    std::vector<float> time_a{kStep};
    while (time_a.size() < 200) time_a.push_back(time_a.back() + kStep);
    int armed = 1;
    while (!(time_a[static_cast<size_t>(armed)] - time_a[0] > kArmTime)) armed++;
    int fired = armed + 1;
    while (!(walk_a(fired) > kGateLow[0] && walk_a(fired) < kGateHigh[0])) fired++;
    ASSERT_LT(walk_a(armed), kGateLow[0]);   // still outside when it arms
    const int posted = fired + 1;
    // The transition goes dark once more than its length has passed in OS ticks (64/3000 us each).
    // In play (the menu panel on the pause page), the dark screen fades in at the next frame,
    // once the level change has read the request, and for the fade-in's stretched length.
    const auto after = [](int stamp, float seconds) {
        int k = stamp + 1;
        while (!(static_cast<float>(static_cast<uint64_t>(k - stamp) * kTicksPerStep * 64 / 3000) / 1e6f > seconds)) k++;
        return k;
    };
    const int dark = after(posted, v::kTransition);
    const float fade_in = v::kTransition * quorix_test::game_data::kSceneFadeInFactor;
    const int fading_in = dark + 1, idle = after(fading_in, fade_in);

    for (int step = 0; step < 900; step++) frame();
    ASSERT_GT(steps.size(), static_cast<size_t>(dark));

    const auto& first = steps[0];
    EXPECT_EQ(first.level, kLevelA);
    EXPECT_EQ(first.gate_state, G::kArming);
    EXPECT_EQ(steps[static_cast<size_t>(armed - 1)].gate_state, G::kArming);
    EXPECT_EQ(steps[static_cast<size_t>(armed)].gate_state, G::kReady);
    EXPECT_EQ(steps[static_cast<size_t>(fired - 1)].gate_state, G::kReady);
    EXPECT_EQ(steps[static_cast<size_t>(fired)].gate_state, G::kFired);
    EXPECT_EQ(steps[static_cast<size_t>(fired)].transition, SceneRequest::kIdle);
    // Posted: the transition holds {kind 1, level B, entrance 7, no mount} and fades out.
    const auto& post = steps[static_cast<size_t>(posted)];
    EXPECT_EQ(post.transition, SceneRequest::kFadingOut);
    EXPECT_EQ(post.scene, (std::array<int32_t, 4>{LevelRequest::kWithinGroup, kLevelB, kEntrance, -1}));
    EXPECT_EQ(post.request[0], LevelRequest::kNone);
    EXPECT_EQ(steps[static_cast<size_t>(dark - 1)].transition, SceneRequest::kFadingOut);
    EXPECT_EQ(steps[static_cast<size_t>(dark - 1)].level, kLevelA);
    // Dark: the request words are posted and the level change reads them after the step.
    const auto& dark_step = steps[static_cast<size_t>(dark)];
    EXPECT_EQ(dark_step.transition, SceneRequest::kDark);
    EXPECT_EQ(dark_step.request, (std::array<int32_t, 4>{LevelRequest::kWithinGroup, kLevelB, kEntrance, -1}));
    EXPECT_EQ(dark_step.level, kLevelA);
    EXPECT_EQ(dark_step.seat, 0u);
    for (int n = 0; n <= dark; n++) {
        EXPECT_EQ(steps[static_cast<size_t>(n)].level, kLevelA) << n;
        EXPECT_EQ(steps[static_cast<size_t>(n)].controlled, player_a) << n;
        EXPECT_EQ(steps[static_cast<size_t>(n)].actor_x, walk_a(n)) << n;
    }

    // Level B: the player sits in marker 7's mount (mode 3 through the mode change, silently),
    // the host placed at the marker has control; the transition fades in.
    const uint32_t host = find(kHostId), player_b = ram.word(menu_words::kPlayerObject);
    ASSERT_NE(host, 0u);
    ASSERT_EQ(find(kPlayerId), player_b);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], std::make_pair(host + kMountRecordAt, 3));
    EXPECT_EQ(ram.word(host + kMountRecordAt + HolderRecord::kKind), 3u);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 7u), 0);   // the seating sound is muted
    const size_t b0 = static_cast<size_t>(dark) + 1;
    const auto& arrival = steps[b0];
    EXPECT_EQ(arrival.level, kLevelB);
    EXPECT_EQ(arrival.seat, host + kMountRecordAt);
    EXPECT_EQ(arrival.controlled, host);
    EXPECT_EQ(host_x_on_arrival, 5.0f);   // marker 7's point, not the host's record (-6) nor the default marker
    EXPECT_FLOAT_EQ(x_of(host), walk_b(static_cast<int>(steps.size() - 1 - b0)));
    // The placement left level B's gate waiting with its load-time stamp: it must see the actor
    // leave first.
    EXPECT_EQ(back_gate_on_arrival, std::make_pair(G::kWaiting, 0.0f));
    EXPECT_EQ(arrival.request[0], LevelRequest::kNone);
    EXPECT_EQ(arrival.transition, SceneRequest::kFadingIn) << "the first frame of level B fades in";
    EXPECT_EQ(steps[static_cast<size_t>(fading_in - 1)].transition, SceneRequest::kDark);
    EXPECT_EQ(steps[static_cast<size_t>(fading_in)].transition, SceneRequest::kFadingIn);
    EXPECT_EQ(steps[static_cast<size_t>(idle - 1)].transition, SceneRequest::kFadingIn);
    EXPECT_EQ(steps[static_cast<size_t>(idle)].transition, SceneRequest::kIdle);
    EXPECT_EQ(steps.back().transition, SceneRequest::kIdle);
    EXPECT_EQ(steps.back().gate_state, -1);   // level A's gate went with its world

    // Tokens: each is collected on the first step the host (with the rider) comes within the
    // actor's limit; the group value and the total rise by the token's worth (1, 5 and 10 for
    // numbers 0, 80 and 96), a HUD-bound effect flies to the progress counter, which hears of the
    // collection at once (its display time renewed, open) and of the reward when the effect
    // arrives (the first step more than the flight's lifetime later), counting the value it shows
    // up by one, and leaves the pool.
    std::vector<float> time_b{kStep};
    while (time_b.size() < steps.size()) time_b.push_back(time_b.back() + kStep);
    std::map<size_t, int> collected, arrived;   // step -> value collected, effects arriving
    int value = 0;
    size_t from = b0;
    for (uint32_t i = 0; i < 3; i++) {
        size_t n = from;
        while (n < steps.size()) {
            const float d = walk_b(static_cast<int>(n - b0)) - kTokenX[i];
            if (d * d < v::kActorNear) break;
            n++;
        }
        ASSERT_LT(n, steps.size()) << "token " << i;
        size_t arrives = n + 1;
        while (arrives < steps.size() && !(time_b[arrives - b0] - time_b[n - b0] > v::kHudLifetime)) arrives++;
        ASSERT_LT(arrives, steps.size()) << "token " << i;
        collected[n] += kTokenValue[i];
        arrived[arrives]++;
        value += kTokenValue[i];
        from = n + 1;
    }
    ASSERT_EQ(value, 16);
    const int32_t shown_on_arrival = steps[b0].counter_shown;
    EXPECT_EQ(steps[b0].counter_state, HudElement::kHidden);
    EXPECT_EQ(shown_on_arrival, steps[b0].total) << "the level start's set-up shows the total";
    for (size_t n = b0 + 1; n < steps.size(); n++) {
        const int got = collected.count(n) != 0 ? 1 : 0, gone = arrived.count(n) != 0 ? arrived[n] : 0;
        const auto& s0 = steps[n - 1];
        const auto& s1 = steps[n];
        EXPECT_EQ(s1.counter, s0.counter + (got != 0 ? collected[n] : 0)) << n;
        EXPECT_EQ(s1.total, s0.total + (got != 0 ? collected[n] : 0)) << n;
        EXPECT_EQ(static_cast<int>(s1.hud_bound), static_cast<int>(s0.hud_bound) + got - gone) << n;
        EXPECT_EQ(static_cast<int>(s1.effects_free), static_cast<int>(s0.effects_free) - got + gone) << n;
        EXPECT_EQ(s1.counter_display != s0.counter_display, got + gone != 0) << "a notice renews the display time, step " << n;
        if (got != 0) {
            EXPECT_TRUE(s1.counter_state == HudElement::kOpening || s1.counter_state == HudElement::kShown) << n;
        }
        if (gone != 0) {
            EXPECT_EQ(s1.counter_state, HudElement::kShown) << n;
            EXPECT_EQ(s1.counter_shown, s0.counter_shown + gone) << "counted up by one per reward, step " << n;
        } else {
            EXPECT_EQ(s1.counter_shown, s0.counter_shown) << n;
        }
    }
    EXPECT_EQ(steps.back().counter_shown, shown_on_arrival + 3);
    EXPECT_EQ(steps.back().total, steps[b0].total + value);
    EXPECT_EQ(static_cast<int32_t>(ram.word(progress::kGroupValue)), value);
    EXPECT_EQ(steps.back().effects_free, 128u);
    EXPECT_EQ(steps.back().hud_bound, 0u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(find(300 + static_cast<int32_t>(i)), 0u);
    for (size_t n = b0; n < steps.size(); n++) {
        EXPECT_EQ(steps[n].seat, host + kMountRecordAt) << n;
        EXPECT_EQ(steps[n].controlled, host) << n;
        EXPECT_EQ(steps[n].actor_x, walk_b(static_cast<int>(n - b0))) << n;
    }
    // Sounds: each token's 56 + kind, then the reward's pick-up sound as its effect starts.
    constexpr uint32_t kPickUpSound = 103;
    EXPECT_EQ(sounds, (std::vector<uint32_t>{56, kPickUpSound, 56, kPickUpSound, 56, kPickUpSound}));
}
