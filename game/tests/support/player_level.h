// A level for the player on the real loader, for its end-to-end test and its benchmark: a
// synthetic cartridge holds a fixed floor mesh, a crate (and further crates when asked) and the
// player with its auxiliary objects as its children, bound through the binding table at
// 0x800AA8E0; the real loader builds the world (level start, the level block and the set-up
// pass). The world step, physics, membership, transform, timelines, camera requests and sound
// layer are the game's own; actors, effects, rumble and the other subsystems of later issues are
// player_fakes.h's recorders. The grab beam's data is planted; a program that defines
// QUORIX_TEST_LINKS_BEAM before including this links the real beam, others record it. Include it
// once per program (it defines the passes it leaves out).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "mivora/rom.h"
#include "player_fakes.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_player.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/grab_beam.h"
#include "tessaline/ultra.h"

// The passes of subsystems that are not built yet or not under test, as the physics world test
// keeps them: the message prompt, effects, contact sounds, the camera tick, the HUD, sky and
// level hooks of the loader.
#define PLAYER_LEVEL_EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
PLAYER_LEVEL_EMPTY(func_8007B7A0) PLAYER_LEVEL_EMPTY(func_80071120) PLAYER_LEVEL_EMPTY(func_800914DC)
PLAYER_LEVEL_EMPTY(func_8003AA04) PLAYER_LEVEL_EMPTY(func_800750A4) PLAYER_LEVEL_EMPTY(func_800922C4)
PLAYER_LEVEL_EMPTY(func_80052374) PLAYER_LEVEL_EMPTY(func_80074A80) PLAYER_LEVEL_EMPTY(func_8006C870)
PLAYER_LEVEL_EMPTY(func_80091070) PLAYER_LEVEL_EMPTY(func_800942E0) PLAYER_LEVEL_EMPTY(reset_texture_table)
PLAYER_LEVEL_EMPTY(adjust_texture_table)

namespace player_level {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace P = Player;
using Vec = std::array<float, 3>;

// Classes and test functions (code space the game never reads as data).
inline constexpr uint32_t kClasses = 0x80600000, kFunctions = 0x80700000;
inline constexpr uint32_t kBaseClass = kClasses, kBodyBase = kClasses + 0x100, kFloorClass = kClasses + 0x200, kCrateClass = kClasses + 0x300,
                   kPlayerClass = kClasses + 0x400, kPartClass = kClasses + 0x500, kAnchorClass = kClasses + 0x600,
                   kModelClass = kClasses + 0x700, kTipClass = kClasses + 0x800, kCopyClass = kClasses + 0x900,
                   kBubbleClass = kClasses + 0xA00;
inline constexpr int32_t kFloorId = 46, kCrateId = 47, kPlayerId = 20, kPartId = 30, kAnchorId = 32, kModelId = 31, kTipId = 34,
                  kCopyId = 35;
inline constexpr uint32_t kHandlers = 0x80701000;
// Object ids of the level.
inline constexpr int32_t kFloorObject = 1, kCrateObject = 5, kPlayerObject = 3;  // (id 2 never pairs with the player)
enum PartId : int32_t {
    kLower = 101, kSpin, kSecond, kUpper, kTail, kLean, kLagged, kHover, kLine, kTip, kTongueLine, kChainLink,
    kPivot, kLineStart, kLineEnd, kMouth, kCopy, kAttachment = player_ids::kAttachmentObjectId,
};
// Property descriptors: a sphere's radius (handed to the sphere setter), the mass, a point at
// +0x18 (the anchors'), the inertia, the two motion modes.
inline constexpr uint32_t kPropSphere = 1, kPropMass = 2, kPropPoint = 3, kPropInertia = 4, kPropLinear = 5, kPropAngular = 6;
inline constexpr int32_t kFirstBoxObject = 200;
inline constexpr float kFloorTop = 0.0f;
inline constexpr Vec kPlayerStart{0.0f, 0.0f, 1.0f}, kCrateStart{2.8f, 0.0f, 0.8f};
inline constexpr int32_t kLevel = 18;

inline void quiet(uint8_t*, mivora_context*) {}
inline void no_model(uint8_t*, mivora_context*) {}
inline void zero(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// The player's lookup slot: an object of its world by id.
inline void lookup(uint8_t* rdram, mivora_context* ctx) {
    ctx->r4 = sign_extend(read_u32(rdram, a0(ctx) + GameObject::kWorld));
    func_8008BE8C(rdram, ctx);
}

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A box as a record's collision mesh: six faces (each plane from three of its corners), their
// twelve edges each kept by the lower-numbered of its two faces, a solid tree.
inline void box(quorix_test::ModelObjectRecord& r, Vec half) {
    for (int i = 0; i < 8; i++) {
        r.vertices.push_back({(i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1], (i & 4) ? half[2] : -half[2]});
    }
    // Counter-clockwise seen from outside: the planes face out.
    const std::array<uint16_t, 4> quads[6] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const auto has = [&](int f, uint16_t v) { return std::find(quads[f].begin(), quads[f].end(), v) != quads[f].end(); };
    r.face_edges.assign(6, {});
    for (int f = 0; f < 6; f++) {
        r.faces.push_back({quads[f][0], quads[f][1], quads[f][2]});
        for (int k = 0; k < 4; k++) {
            const uint16_t a = quads[f][k], b = quads[f][(k + 1) % 4];
            int other = -1;
            for (int g = 0; g < 6; g++) {
                if (g != f && has(g, a) && has(g, b)) other = g;
            }
            if (other > f) {
                r.face_edges[static_cast<size_t>(f)].push_back({std::min(a, b), std::max(a, b), static_cast<uint16_t>(other)});
            }
        }
    }
    r.radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    r.solid = true;
    r.node_capacity = static_cast<uint16_t>(r.faces.size());
}

class PlayerLevel {
public:
    // The player's input slot is control_input when given (else the player's own); extra_boxes
    // further crates stand beside the player's path.
    explicit PlayerLevel(mivora_func_t* control_input = nullptr, int extra_boxes = 0) : extra_boxes_(extra_boxes) {
        player_fakes_reset(ram);
        player_fakes::construct_bodies = true;
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        plant_physics();
        quorix_test::beam::plant(ram);
        quorix_test::player::plant(ram);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
        ram.set_word(input::kInputModeWord, player_bits::kPlayInput);
        ram.set_f32(0x8001D7C8, 1.0f);
        ram.set_f32(0x8001D7CC, 1.0f);
        ram.set_word(player_words::kTongueCameraHandler, kHandlers);
        ram.set_word(player_words::kControlCameraHandler, kHandlers);
        quorix_test::LzScheme{}.place(ram, LzParams::kTable);
        classes(control_input);
        bindings();
        cartridge(extra_boxes);
    }

    // The real loader: a new world, the level start with the common block, the level's block and
    // the set-up pass.
    void load() {
        main_before = ram.word(HeapState::kMainCurrent);
        world = quorix_test::load_level(ram, kLevel);
        player = Call(ram).args({world, kPlayerObject}).run(func_8008BE8C).v0u();
        crate = Call(ram).args({world, kCrateObject}).run(func_8008BE8C).v0u();
        for (int i = 0; i < extra_boxes_; i++) {
            boxes.push_back(Call(ram).args({world, static_cast<uint32_t>(kFirstBoxObject + i)}).run(func_8008BE8C).v0u());
        }
    }

    // The roster's hand-over of control.
    void give_control() {
        player_fakes::controlled_actor = player;
        ram.set_word(player + PhysicsBody::kSolverFlags, ram.word(player + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagPlayer);
        Call(ram).args({player, 1, 0}).run(func_80059F14);
    }
    // One world step to the given game time.
    void step(float time) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time);
        Call(ram).args({world, std::bit_cast<uint32_t>(time)}).run(func_80099F18);
    }

    ConsoleRam ram;
    uint32_t world = 0, main_before = 0, player = 0, crate = 0;
    std::vector<uint32_t> boxes;

private:
    void plant_physics() {
        quorix_test::plant_body_motion(ram);
        ram.set_f32(body_data::kSupportStartHeight, 1e9f);
        // Small free bodies (the crate) rest by themselves: body state 1, which may be carried.
        ram.set_f32(body_data::kServiceClassifyThreshold, 2.0f);
        mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
        mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
        // Dampers may cancel a whole velocity error within a step (the beam's hold is damped).
        ram.set_f32(body_data::kLinearSpringDamper + 8, 1.0f);
        ram.set_f32(body_data::kAngularSpringDamper + 8, 1.0f);
        // The turn drive reaches its wanted rate within a step and looks one step ahead (the
        // player stands upright and keeps its heading).
        ram.set_f32(body_data::kTurnOverspeedGain, 1.0f);
        ram.set_f32(body_data::kTurnLookahead, 1.0f);
        ram.set_f32(body_data::kTurnGain, 1.0f);
        // Crates bounce little.
        ram.set_f32(contact_data::kSecondCoefficientTable + 4, 0.1f);
    }

    void classes(mivora_func_t* control_input) {
        const auto fn = [&](mivora_func_t* f) {
            const uint32_t at = kFunctions + 0x10 * next_function_++;
            return quorix_test::place_function(at, f);
        };
        const uint32_t quiet_at = fn(quiet), model_at = fn(no_model), zero_at = fn(zero);
        namespace F = function_address;
        const std::pair<uint32_t, mivora_func_t*> game[] = {
            {F::func_8007F580, func_8007F580}, {F::func_800875E8, func_800875E8}, {F::func_80087554, func_80087554},
            {F::func_8007F660, func_8007F660}, {F::func_8007F96C, func_8007F96C}, {F::func_8007FB7C, func_8007FB7C},
            {F::func_8007FFB0, func_8007FFB0}, {F::func_80084894, func_80084894}, {F::func_800508A4, func_800508A4},
            {F::func_8008080C, func_8008080C}, {F::func_800801C0, func_800801C0}, {F::func_80081728, func_80081728},
            {F::func_800818D0, func_800818D0}, {F::func_80081CA0, func_80081CA0}, {F::func_80081D60, func_80081D60},
            {F::func_80084030, func_80084030}, {F::func_80058050, func_80058050}, {F::func_8005863C, func_8005863C},
            {F::func_8005809C, func_8005809C}, {F::func_800580E0, func_800580E0}, {F::func_8005F26C, func_8005F26C},
            {F::func_8005F114, func_8005F114}, {F::func_80060794, func_80060794}, {F::func_8005FC44, func_8005FC44},
            {F::func_800611A4, func_800611A4}, {F::func_8005F3CC, func_8005F3CC}, {F::func_8005F28C, func_8005F28C},
            {F::func_8005CF48, func_8005CF48}, {F::func_800607B4, func_800607B4}, {F::func_80059F14, func_80059F14},
            {F::func_8005AAE0, func_8005AAE0}, {F::func_80060E64, func_80060E64}, {F::func_800611D4, func_800611D4},
            {F::func_80061038, func_80061038}, {F::func_80050868, func_80050868}, {F::func_80083734, func_80083734},
        };
        for (const auto& [at, f] : game) quorix_test::place_function(at, f);

        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).slot(ObjectClass::kMessage, quiet_at);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kMessage, quiet_at);
        // A loaded body: the body constructor, the model load with no model, the body routines.
        const auto body = [&](uint32_t at, int32_t id, uint32_t resting) {
            ClassBuilder(ram, at).parent(kBodyBase).id(id).flags(ObjectClass::kFlagBody).instance_size(0x400)
                .slot(ObjectClass::kConstruct, F::func_8007F580)
                .slot(ObjectClass::kLoad, F::func_800875E8)
                .slot(ObjectClass::kModelLoad, model_at)
                .slot(ObjectClass::kUpdate, F::func_8007F660)
                .slot(ObjectClass::kApplyCorrections, F::func_8007F96C)
                .slot(ObjectClass::kPostUpdate, F::func_8007FB7C)
                .slot(ObjectClass::kPlacementHook, F::func_8007FFB0)
                .slot(ObjectClass::kFinal, F::func_80084894)
                .slot(ObjectClass::kPairExclusion, F::func_800508A4)
                .slot(ObjectClass::kMessage, quiet_at)
                .slot(ObjectClass::kUnfreeze, quiet_at)
                .slot(ObjectClass::kSetPosition, F::func_80081728)
                .slot(ObjectClass::kSetRotation, F::func_800818D0)
                .slot(ObjectClass::kSetVelocity, F::func_80081CA0)
                .slot(ObjectClass::kSetAngularVelocity, F::func_80081D60)
                .slot(solver_slots::kResponseRows, F::func_800801C0)
                .slot(player_slots::kHolder, quiet_at)
                .slot(solver_slots::kResting, resting);
        };
        body(kFloorClass, kFloorId, 0);
        body(kCrateClass, kCrateId, F::func_8008080C);
        // The crate classifies itself and keeps its rest through the per-frame body service.
        ram.set_word(kCrateClass + ObjectClass::kTick, F::func_80083734);
        body(kPartClass, kPartId, 0);
        body(kTipClass, kTipId, 0);
        ram.set_word(kTipClass + ObjectClass::kSetUp, F::func_80060E64);
        ram.set_word(kTipClass + ObjectClass::kPreUpdate, F::func_800611D4);
        body(kCopyClass, kCopyId, 0);
        ram.set_word(kCopyClass + ObjectClass::kSetUp, quiet_at);
        ram.set_word(kCopyClass + ObjectClass::kCopy, quiet_at);
        body(kBubbleClass, player_ids::kCaptureBubbleClass, 0);
        ram.set_word(kBubbleClass + ObjectClass::kLoad, 0);
        ram.set_word(kBubbleClass + ObjectClass::kSetUp, quiet_at);
        // Anchors and models: plain objects with a property load; the models' per-frame slot.
        // (A body's passes call these slots of every child without a test.)
        for (const uint32_t at : {kAnchorClass, kModelClass}) {
            ClassBuilder(ram, at).parent(kBaseClass).id(at == kAnchorClass ? kAnchorId : kModelId).instance_size(0x130)
                .slot(ObjectClass::kConstruct, F::func_80050868)
                .slot(ObjectClass::kLoad, F::func_80087554)
                .slot(ObjectClass::kMessage, quiet_at)
                .slot(ObjectClass::kUpdate, zero_at)
                .slot(ObjectClass::kApplyCorrections, zero_at)
                .slot(ObjectClass::kPostUpdate, zero_at)
                .slot(ObjectClass::kPlacementHook, zero_at)
                .slot(ObjectClass::kFinal, zero_at)
                .slot(player_slots::kModelStep, quiet_at);
        }
        // The player: its own class routines with the body routines, the model load and lookup.
        quorix_test::player::write_player_class(ram, kPlayerClass, kBodyBase, kPlayerId);
        ram.set_word(kPlayerClass + ObjectClass::kModelLoad, model_at);
        ram.set_word(kPlayerClass + ObjectClass::kLookup, fn(lookup));
        if (control_input != nullptr) ram.set_word(kPlayerClass + ObjectClass::kControlInput, fn(control_input));
        ram.set_word(kPlayerClass + ObjectClass::kUnfreeze, quiet_at);
        for (const auto& [id, at] : std::vector<std::pair<int32_t, uint32_t>>{
                 {kFloorId, kFloorClass}, {kCrateId, kCrateClass}, {kPlayerId, kPlayerClass}, {kPartId, kPartClass},
                 {kAnchorId, kAnchorClass}, {kModelId, kModelClass}, {kTipId, kTipClass}, {kCopyId, kCopyClass},
                 {player_ids::kCaptureBubbleClass, kBubbleClass}}) {
            ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), at);
        }
        quorix_test::place_property_descriptor(ram, kPropSphere, 3, 0, F::func_80084030);
        quorix_test::place_property_descriptor(ram, kPropMass, 2, PhysicsBody::kMass);
        quorix_test::place_property_descriptor(ram, kPropPoint, 4, 0x18);
        quorix_test::place_property_descriptor(ram, kPropInertia, 4, PhysicsBody::kInertia);
        quorix_test::place_property_descriptor(ram, kPropLinear, 2, PhysicsBody::kLinearMode);
        quorix_test::place_property_descriptor(ram, kPropAngular, 2, PhysicsBody::kAngularMode);
    }

    void bindings() {
        using B = quorix_test::player::Binding;
        const uint32_t keep = quorix_test::player::kKeep;
        quorix_test::player::write_bindings(ram, player_words::kBindingTable,
                                            {B{P::kLowerBody, kLower, keep},   B{P::kSpinPart, kSpin, keep},
                                             B{P::kSecondPart, kSecond, keep}, B{P::kUpperBody, kUpper, keep},
                                             B{P::kTailPart, kTail, keep},     B{P::kLeanPart, kLean, keep},
                                             B{P::kLaggedPart, kLagged, keep}, B{P::kHoverPart, kHover, keep},
                                             B{P::kLineModel, kLine, keep},    B{P::kTongueTip, kTip, keep},
                                             B{P::kTongueLine, kTongueLine, keep}, B{P::kChainLink, kChainLink, keep},
                                             B{P::kPivotAnchor, kPivot, keep}, B{P::kLineStart, kLineStart, keep},
                                             B{P::kLineEnd, kLineEnd, keep},   B{P::kMouthAnchor, kMouth, keep},
                                             B{P::kPoolB, kCopy, keep}},
                                            static_cast<uint32_t>(P::kBindingEntries));
    }

    static std::vector<uint8_t> body_record(Vec position, float mass, Vec inertia, uint32_t children = 0, float sphere = 0.0f,
                                            bool fixed = false, Vec half = {0, 0, 0}) {
        quorix_test::ModelObjectRecord r;
        r.children = children;
        r.position = position;
        r.properties.f32(kPropMass, mass).vec3(kPropInertia, inertia[0], inertia[1], inertia[2]);
        if (sphere > 0.0f) r.properties.f32(kPropSphere, sphere);
        if (fixed) r.properties.word(kPropLinear, PhysicsBody::kModeLocked).word(kPropAngular, PhysicsBody::kModeLocked);
        if (half[0] > 0.0f) box(r, half);
        return r.bytes();
    }
    static std::vector<uint8_t> part(int32_t id, Vec position, float sphere = 0.0f, int32_t class_id = kPartId) {
        return quorix_test::level_object_chunk(static_cast<uint32_t>(class_id), static_cast<uint32_t>(id),
                                               body_record(position, 1.0f, {0.1f, 0.1f, 0.1f}, 0, sphere));
    }
    static std::vector<uint8_t> anchor(int32_t id, Vec point) {
        return quorix_test::level_object_chunk(kAnchorId, static_cast<uint32_t>(id),
                                               quorix_test::PropertyChunk().vec3(kPropPoint, point[0], point[1], point[2]).bytes());
    }
    static std::vector<uint8_t> model(int32_t id) {
        return quorix_test::level_object_chunk(kModelId, static_cast<uint32_t>(id), quorix_test::PropertyChunk().bytes());
    }

    void cartridge(int extra_boxes) {
        // The player's children, depth first after its own record.
        std::vector<std::vector<uint8_t>> children = {
            part(kLower, {0.0f, 0.0f, -0.6f}, 0.4f), part(kUpper, {0.0f, 0.0f, 0.5f}, 0.3f),
            part(kSpin, {0.0f, 0.0f, -0.6f}),       part(kSecond, {0.0f, 0.0f, 0.0f}),
            part(kTail, {-0.3f, 0.0f, 0.0f}),        part(kLean, {0.0f, 0.0f, 0.3f}),
            part(kLagged, {0.0f, 0.0f, 0.8f}),       part(kHover, {0.0f, 0.0f, 0.6f}),
            part(kTip, {0.3f, 0.0f, 0.5f}, 0.05f, kTipId), part(kCopy, {0.0f, 0.0f, 0.0f}, 0.0f, kCopyId),
            anchor(kPivot, {0.3f, 0.0f, -0.3f}),     anchor(kLineStart, {0.6f, 0.0f, -0.1f}),
            anchor(kLineEnd, {1.0f, 0.0f, 0.2f}),    anchor(kMouth, {0.3f, 0.0f, 0.6f}),
            anchor(kAttachment, {0.3f, 0.0f, 0.4f}), model(kLine), model(kTongueLine), model(kChainLink),
        };
        auto level = quorix_test::level_block_header(static_cast<uint32_t>(3 + extra_boxes));
        level = cat(level, quorix_test::level_object_chunk(kFloorId, kFloorObject,
                                                           body_record({0.0f, 0.0f, kFloorTop - 0.5f}, 1000.0f, {1000, 1000, 1000}, 0,
                                                                       0.0f, true, {30.0f, 30.0f, 0.5f})));
        level = cat(level, quorix_test::level_object_chunk(kCrateId, kCrateObject,
                                                           body_record(kCrateStart, 1.0f, {0.06f, 0.06f, 0.06f}, 0, 0.0f, false,
                                                                       {0.3f, 0.3f, 0.3f})));
        level = cat(level, quorix_test::level_object_chunk(kPlayerId, kPlayerObject,
                                                           body_record(kPlayerStart, 4.0f, {1.0f, 1.0f, 1.0f},
                                                                       static_cast<uint32_t>(children.size()))));
        for (const auto& c : children) level = cat(level, c);
        // Further crates in rows beside the player's path, apart from each other.
        for (int i = 0; i < extra_boxes; i++) {
            const Vec at{-6.0f + 1.5f * static_cast<float>(i % 9), 6.0f + 1.5f * static_cast<float>(i / 9), 0.3f};
            level = cat(level, quorix_test::level_object_chunk(kCrateId, static_cast<uint32_t>(kFirstBoxObject + i),
                                                               body_record(at, 1.0f, {0.06f, 0.06f, 0.06f}, 0, 0.0f, false,
                                                                           {0.3f, 0.3f, 0.3f})));
        }

        quorix_test::load_level_cartridge(ram, kLevel, level);
    }

    int extra_boxes_ = 0;
    int next_function_ = 0;
};

} // namespace player_level
