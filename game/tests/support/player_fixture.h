// A player on the real memory map for the player's tests: the world fixture, the player's game
// data planted, a player object of the player's class with its auxiliary objects (sub-bodies,
// posed parts, line models, tongue tip, anchors, pools, sequence hosts) made directly, without
// the level's loader. Tests set the fields a case needs and run the player's routines.
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "player_fakes.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/contacts.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_player.h"

namespace player_test {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = std::array<float, 3>;
namespace P = Player;

// Class records sit 0x100 apart in code space. The base class is the root and kBodyBase derives
// from it. The constructor derives the part and player classes from kBodyBase and the model class
// from the base.
inline constexpr uint32_t kBaseClass = 0x80600000, kBodyBase = 0x80600100, kPartClass = 0x80600200, kPlayerClass = 0x80600300,
                          kModelClass = 0x80600400, kTipClass = 0x80600500, kHudClass = 0x80600600;
// Recording slot routines are placed at 0x10 steps from here (+0x00 to +0x50), and +0x100 serves
// as a callback table for the camera handlers.
inline constexpr uint32_t kRecorders = 0x80700000;
// Anchors take 0x40 bytes each and hosts 0x60 bytes each. The contact writer gets 0x8000 bytes at
// kContactArea.
inline constexpr uint32_t kAnchors = 0x80720000, kHosts = 0x80721000, kContactArea = 0x80730000, kController = 0x80740000,
                          kModeRecords = 0x80741000;
// kPlayerClassId goes to write_player_class; kPartClassId tags the part class that every sub-body
// and the tongue tip share.
inline constexpr int32_t kPlayerClassId = 20, kPartClassId = 30;

// Reads the shared frame clock, so advance works from whatever time the last call or routine left
// there.
inline float game_time_of(const quorix_test::ConsoleRam& ram) { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }

// Records of the model slots and the lookup.
inline void model_step(uint8_t*, mivora_context* ctx) {
    // Records the model and the float passed in r5, so a test can see each model's per-frame step
    // and its argument.
    player_fakes::calls.push_back("model step " + player_fakes::hex(ctx->r4) + " " + player_fakes::flt(ctx->r5));
}
// Records both arguments of a part's holder slot: the part in r4 and the word in r5.
inline void holder_slot(uint8_t*, mivora_context* ctx) {
    player_fakes::calls.push_back("holder " + player_fakes::hex(ctx->r4) + " " + player_fakes::hex(ctx->r5));
}
// The parts' message slot swallows messages without a record.
inline void quiet(uint8_t*, mivora_context*) {}
inline void health_notice(uint8_t*, mivora_context* ctx) {
    player_fakes::calls.push_back("health display " + player_fakes::flt(ctx->r5));
}
inline void release_slot(uint8_t*, mivora_context* ctx) { player_fakes::calls.push_back("release " + player_fakes::hex(ctx->r4)); }
// The player's lookup slot: an object of the world by id (0 for none).
inline void lookup_by_id(uint8_t* rdram, mivora_context* ctx) {
    // Swaps the first argument for the current world word and leaves the id in r5, then runs the
    // world's lookup by id.
    ctx->r4 = sign_extend(mivora::read_u32(rdram, world::kCurrentWorldWord));
    func_8008BE8C(rdram, ctx);
}

class PlayerFixture : public quorix_test::WorldFixture {
public:
    // Order matters. The fakes are reset first, which also places the effect set-up slot. Then the
    // game data is planted and the classes are written. build runs last because new_object needs
    // the class records in place.
    PlayerFixture() : contacts(ram, kContactArea, 0x8000) {
        player_fakes_reset(ram);
        quorix_test::player::plant(ram);
        // Plain objects use 0x130 bytes and bodies 0x400 bytes. The part class and the model class
        // keep the same sizes.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x400);
        // Parts and sub-bodies: bodies with the body setters and a recording holder slot.
        ClassBuilder(ram, kPartClass).parent(kBodyBase).id(kPartClassId).flags(ObjectClass::kFlagBody).instance_size(0x400)
            .slot(ObjectClass::kSetPosition, function_address::func_80081728)
            .slot(ObjectClass::kSetRotation, function_address::func_800818D0)
            .slot(ObjectClass::kSetVelocity, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, function_address::func_80081D60)
            .slot(player_slots::kHolder, holder_slot, kRecorders)
            .slot(ObjectClass::kMessage, quiet, kRecorders + 0x10)
            .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
            .slot(CaptureObject::kReleaseSlot, release_slot, kRecorders + 0x20);
        // Line and chain models: their per-frame slot records.
        ClassBuilder(ram, kModelClass).parent(kBaseClass).id(31).instance_size(0x130).slot(player_slots::kModelStep, model_step,
                                                                                                   kRecorders + 0x30);
        // The player class derives from kBodyBase, so its body slots fall back to the body base.
        quorix_test::player::write_player_class(ram, kPlayerClass, kBodyBase, kPlayerClassId);
        place_class_functions();
        // place_function returns the address it placed at, and that address becomes the class's
        // lookup slot.
        ram.set_word(kPlayerClass + ObjectClass::kLookup, quorix_test::place_function(kRecorders + 0x40, lookup_by_id));
        // The health display: its notice slot records.
        ClassBuilder(ram, kHudClass).slot(HudElement::kSlotShowFor, health_notice, kRecorders + 0x50);
        // The health-display word points at the HUD class record, and the player reaches the
        // recording notice slot through it.
        ram.set_word(player_words::kHealthDisplay, kHudClass);
        ram.set_word(input::kInputModeWord, player_bits::kPlayInput);
        // The sound layer's start law: full volume within the near distance, a linear fall beyond.
        ram.set_f32(0x8001D7C8, 1.0f);
        ram.set_f32(0x8001D7CC, 1.0f);
        // The player's camera request handlers: callback tables with no callbacks.
        ram.set_word(player_words::kTongueCameraHandler, kRecorders + 0x100);
        ram.set_word(player_words::kControlCameraHandler, kRecorders + 0x100);
        // Game time starts at 1.0. advance adds to it, so advance(0.25) leaves 1.25.
        set_time(1.0f);
        build();
    }

    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void advance(float dt) { set_time(game_time_of(ram) + dt); }

    uint32_t part(uint32_t parent = 0) { return new_object(kPartClass, parent, 0, 8); }
    uint32_t model() { return new_object(kModelClass); }
    // An anchor: a point fixed to a parent object.
    uint32_t anchor(uint32_t parent, Vec point) {
        // The n-th anchor sits at kAnchors + 0x40·n, so the third is at kAnchors + 0x80. Only the
        // parent word and the point at +0x18 are written, which are the two words the anchor fake
        // func_8006B430 reads.
        const uint32_t at = kAnchors + 0x40 * anchors_++;
        ram.set_word(at + GameObject::kParent, parent);
        vec(at + 0x18, point);
        return at;
    }
    // A timeline definition with no tracks or events (a sequence host).
    uint32_t host() {
        // Zeroing all 0x60 bytes leaves the host with no tracks or events; only its world word is
        // set.
        const uint32_t at = kHosts + 0x60 * hosts_++;
        for (uint32_t k = 0; k < 0x60; k += 4) ram.set_word(at + k, 0);
        ram.set_word(at + GameObject::kWorld, world);
        return at;
    }

    void vec(uint32_t at, Vec v) {
        // Writes three consecutive floats, x at +0, y at +4 and z at +8.
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    Vec vec_at(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void identity(uint32_t at) {
        // Writes a row-major 3×3 matrix with rows 12 bytes apart: 1.0 on the diagonal, 0.0
        // elsewhere.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) ram.set_f32(at + 12 * r + 4 * c, r == c ? 1.0f : 0.0f);
    }
    void place(uint32_t object, Vec position) {
        // World and local positions get the same point, so this suits objects placed in world
        // space.
        vec(object + GameObject::kWorldPosition, position);
        vec(object + GameObject::kLocalPosition, position);
    }
    // Reinterprets the stored word as signed, so a stored 0xFFFFFFFF reads as -1.
    int32_t s32(uint32_t object, uint32_t field) const { return static_cast<int32_t>(ram.word(object + field)); }
    float f32(uint32_t object, uint32_t field) const { return ram.f32(object + field); }
    int32_t state() const { return s32(player, P::kState); }

    // Runs a player routine with word arguments.
    Call run(mivora_func_t* f, std::initializer_list<uint32_t> args) {
        // The Call is returned so the test can read its results after the run.
        Call c(ram);
        c.args(args).run(f);
        return c;
    }
    // Changes state through the player's own routine, func_800592B4, passing the player and the
    // state.
    void set_state(int32_t s) { run(func_800592B4, {player, static_cast<uint32_t>(s)}); }

    // All of these are zero until build fills them in the constructor.
    uint32_t player = 0, lower = 0, upper = 0, spin = 0, second = 0, tail = 0, lean = 0, lagged = 0, hover = 0, line = 0,
             tongue_line = 0, chain = 0, tip = 0;
    quorix_test::ContactListWriter contacts;

private:
    // The routines the classes name by console address, placed in the function table.
    static void place_class_functions() {
        namespace F = function_address;
        // Class slots name routines by console address. This table binds those addresses to the
        // compiled functions so that dispatch through a slot reaches them.
        const std::pair<uint32_t, mivora_func_t*> functions[] = {
            {F::func_80058050, func_80058050}, {F::func_8005863C, func_8005863C}, {F::func_8005809C, func_8005809C},
            {F::func_800580E0, func_800580E0}, {F::func_8005F26C, func_8005F26C}, {F::func_8007F660, func_8007F660},
            {F::func_8007F96C, func_8007F96C}, {F::func_8007FB7C, func_8007FB7C}, {F::func_8007FFB0, func_8007FFB0},
            {F::func_8005F114, func_8005F114}, {F::func_80060794, func_80060794}, {F::func_8005FC44, func_8005FC44},
            {F::func_80081728, func_80081728}, {F::func_800818D0, func_800818D0}, {F::func_80081CA0, func_80081CA0},
            {F::func_80081D60, func_80081D60}, {F::func_800801C0, func_800801C0}, {F::func_800611A4, func_800611A4},
            {F::func_8005F3CC, func_8005F3CC}, {F::func_8005F28C, func_8005F28C}, {F::func_8005CF48, func_8005CF48},
            {F::func_80084894, func_80084894}, {F::func_800607B4, func_800607B4}, {F::func_80059F14, func_80059F14},
            {F::func_8005AAE0, func_8005AAE0},
        };
        for (const auto& [address, function] : functions) {
            quorix_test::place_function(address, function);
        }
    }
    void build() {
        player = new_object(kPlayerClass, 0, 1, 16);
        // The player gets identity rotations, a mass of 4 and unit inertia. The parts below get a
        // mass of 1.
        identity(player + GameObject::kLocalRotation);
        identity(player + GameObject::kWorldRotation);
        ram.set_f32(player + PhysicsBody::kMass, 4.0f);
        vec(player + PhysicsBody::kInertia, {1.0f, 1.0f, 1.0f});
        // All nine sub-bodies, the tongue tip included, are part-class children of the player.
        lower = part(player);
        upper = part(player);
        spin = part(player);
        second = part(player);
        tail = part(player);
        lean = part(player);
        lagged = part(player);
        hover = part(player);
        tip = part(player);
        for (uint32_t o : {lower, upper, spin, second, tail, lean, lagged, hover, tip}) {
            identity(o + GameObject::kLocalRotation);
            identity(o + GameObject::kWorldRotation);
            ram.set_f32(o + PhysicsBody::kMass, 1.0f);
            vec(o + PhysicsBody::kInertia, {1.0f, 1.0f, 1.0f});
            // Each part gets a 0.5 sphere radius on top of its mass and inertia.
            ram.set_f32(o + PhysicsBody::kSphereRadius, 0.5f);
        }
        // The three models are made with no parent.
        line = model();
        tongue_line = model();
        chain = model();
        const std::pair<uint32_t, uint32_t> fields[] = {
            {P::kLowerBody, lower}, {P::kSpinPart, spin},   {P::kSecondPart, second}, {P::kUpperBody, upper},
            {P::kTailPart, tail},   {P::kLeanPart, lean},   {P::kLaggedPart, lagged}, {P::kHoverPart, hover},
            {P::kLineModel, line},  {P::kTongueTip, tip},   {P::kTongueLine, tongue_line}, {P::kChainLink, chain},
        };
        // Writes each sub-body's and model's address into the player field that names it.
        for (const auto& [field, object] : fields) ram.set_word(player + field, object);
        // Each anchor hangs from a part with a local point; for example, the mouth anchor sits on
        // the upper body at (0.5, 0, 0.5).
        ram.set_word(player + P::kMouthAnchor, anchor(upper, {0.5f, 0.0f, 0.5f}));
        ram.set_word(player + P::kPivotAnchor, anchor(spin, {0.0f, 0.0f, 0.5f}));
        ram.set_word(player + P::kLineStart, anchor(upper, {0.0f, 0.0f, 1.0f}));
        ram.set_word(player + P::kLineEnd, anchor(second, {0.0f, 0.0f, -0.5f}));
        // With the player as the beam's owner, the hold-point fake adds the player's world
        // position to the offset.
        ram.set_word(player + P::kBeam + CarryingBody::kOwner, player);
        ram.set_word(tip + TongueTip::kOwner, player);
        // Each sequence field gets its own host, so no two sequences share a record.
        for (uint32_t field : {P::kHoverTimeline, P::kThrowSequence, P::kSeekSequence, P::kHurtSequence, P::kDyingSequence,
                               P::kImpactSequence, P::kCaptureTimeline}) {
            ram.set_word(player + field, host());
        }
        // The eight idle-sequence words sit 4 bytes apart, each with a fresh host.
        for (uint32_t i = 0; i < 8; i++) ram.set_word(player + P::kIdleSequences + 4 * i, host());
        // The player-object word is what game code reads to find the player.
        ram.set_word(player_words::kPlayerObject, player);
    }
    // Both counters start at zero for each fixture and advance one step per anchor or host.
    uint32_t anchors_ = 0, hosts_ = 0;
};

} // namespace player_test
