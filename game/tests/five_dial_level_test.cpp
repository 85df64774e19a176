// End to end: a synthetic level holds the five-dial colour puzzle (manager 273, reward timeline
// 274, the alternative-tint marker 168, five dials, five targets, five indicators) and five paint
// projectiles, loaded from the cartridge by the game's own level loader and set up by the level
// set-up. The test plants each member's slot and tinted model (vertex array, colour set with
// weights, base colours, region ranges and one paintable range) where the model builder would
// between load and set-up, launches one projectile at each dial in turn and runs 300 world steps
// of 1/30 s through the game's world step. When a flying projectile comes within reach of its
// dial the test delivers the contact to its contact slot (the collision pipeline's part; the
// models have no collision mesh). Checked: each painted dial's vertex bytes at named steps equal
// the vertex tint computed here from the planted data for progress 2e (spread weights from the
// impact included), message 15 on completion, the best-count cue at the steps it changes (silent
// for the dial already right) and the splash at each hit, each indicator's state at the steps it
// changes, the reward timeline started once, when all five match, and after every step the
// projectiles' shed and spray records in the world's effect pool, as the shed period, the ring
// burst's count and the effects' lifetime give them. The dial class's message slot passes each
// message on to its listeners (as a level's class data may); the manager listens to the dials.
// The sound layer, the effect system and the random generator (planted to repeat one value) are
// the game's; below them the music library is recorded; the level flags, the controlled actor and
// the world step's passes of other subsystems (message prompt, contact sounds, camera, level goal,
// texture table) are stand-ins.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/rom.h"
#include "music_library_recorder.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/contacts.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/level_flow_data.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/paint.h"
#include "tessaline/ultra.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_800914DC) EMPTY(func_8003AA04) EMPTY(func_800750A4) EMPTY(func_80052374)
EMPTY(reset_texture_table)

QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }   // no level flag set
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }   // no controlled actor

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace Mgr = DialPuzzleManager;
namespace Mem = DialPuzzleMember;
namespace S = PaintProjectile;
namespace P = quorix_test::paint;
using Vec = std::array<float, 3>;

constexpr float kDt = 1.0f / 30.0f;
// The game's generator planted to repeat one value: with multiplier 0 every draw leaves the seed
// at the increment and answers increment x 32767 / modulus.
constexpr uint32_t kRandomModulus = 3000, kRandomIncrement = 1000;
constexpr int32_t kRandomValue = static_cast<int32_t>(kRandomIncrement * 32767 / kRandomModulus);
// The spray at a hit: twice a draw from 2 to 4 records of the projectile's effect type.
constexpr int kSprayRecords = 2 * (2 + kRandomValue % 3);
// The projectiles shed one record each time their flight time crosses a multiple of this.
constexpr float kShedPeriod = 0.25f;
// The lifetime of the records of the projectiles' effect type (its descriptor's own constant):
// the effect pass removes a record once more than this has passed since it started.
constexpr uint32_t kPaintRecordLifetime = 0x8001CC38;
constexpr float kLifetime = 1.1f;
constexpr uint32_t kBlockRom = 0x60000;
constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100, kClasses = 0x80701000, kFunctions = 0x80720000,
                   kArena = 0x80780000, kContacts = 0x807C0000, kScratch = 0x807D0000;
constexpr int32_t kProjectileClass = 90, kDialClass = 91, kTargetClass = 92, kIndicatorClass = 93, kManagerClass = 94,
                  kPointClass = 31;
constexpr int32_t kFirstProjectile = 501, kFirstDial = 601, kFirstTarget = 611, kFirstIndicator = 621;
// The tints: dials start 1..5 by slot; with the marker 168 present the targets want 5..1.
constexpr int32_t kStart[5] = {1, 2, 3, 4, 5}, kWanted[5] = {5, 4, 3, 2, 1};
constexpr float kReach = 0.3f, kTopWeight = 100.0f;
constexpr int kLaunchStep[5] = {10, 60, 110, 160, 210};
// Model-space vertex positions of every dial (the impact point lands near the first).
constexpr int16_t kVertexPosition[4][3] = {{0, 0, 0}, {8, 0, 0}, {16, 0, 0}, {0, 0, 24}};

std::array<std::array<uint8_t, 3>, 8> tint_colours() {
    return {{{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {200, 200, 10}, {10, 200, 200}, {200, 10, 200}, {90, 90, 90}}};
}
// Step table: one step everywhere except tint 1 on its way to 5, which passes through 7.
std::array<std::array<uint8_t, 8>, 8> step_table() {
    std::array<std::array<uint8_t, 8>, 8> t{};
    for (uint8_t wanted = 0; wanted < 8; wanted++) t[wanted].fill(wanted);
    t[5][1] = 7;
    return t;
}
constexpr std::array<uint8_t, 3> kBase = {128, 64, 32};   // luminance 128 x (1, 0, 0) / 128 = 1

// The tint of one vertex as the game's data defines it: the blend fraction from the weight and
// progress, the two-step path through the step table, source and target weighted by brightness.
std::array<uint8_t, 3> expected_colour(int8_t weight, int32_t shown, int32_t wanted, float progress) {
    const auto colours = tint_colours();
    const auto steps = step_table();
    const float light = (kBase[0] * 1.0f + kBase[1] * 0.0f + kBase[2] * 0.0f) * 0.0078125f;
    if (progress > 1.0f) progress = 1.0f;
    const float w = static_cast<float>(weight), split = 0.5f;
    float n = progress <= split ? 2.0f * progress * w / 127.0f
                                : (progress <= 1.0f ? (w + 2.0f * (progress - split) * static_cast<float>(127 - weight)) / 127.0f : 1.0f);
    int32_t from = shown, to = wanted;
    const int32_t between = steps[static_cast<size_t>(wanted)][static_cast<size_t>(shown)];
    if (from != between && between != wanted) {
        if (n <= split) {
            to = between;
            n = 2.0f * n;
        } else {
            from = between;
            n = 2.0f * (n - split);
        }
    }
    float s = 1.0f - n, t = n;
    std::array<float, 3> source{kBase[0] * 1.0f, kBase[1] * 1.0f, kBase[2] * 1.0f}, target = source;
    if (from != 0) {
        for (int c = 0; c < 3; c++) source[c] = colours[static_cast<size_t>(from)][c];
        s = s * light;
    }
    if (to != 0) {
        for (int c = 0; c < 3; c++) target[c] = colours[static_cast<size_t>(to)][c];
        t = n * light;
    }
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; c++) out[c] = static_cast<uint8_t>(static_cast<uint32_t>(source[c] * s + target[c] * t));
    return out;
}

// The dial class's message slot: the member's own handler, then every listener hears it through
// its listener-notification slot.
void dial_messages(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t dial = static_cast<uint32_t>(ctx->r4), message = static_cast<uint32_t>(ctx->r5), argument = static_cast<uint32_t>(ctx->r6);
    func_80069D28(rdram, ctx);
    for (uint32_t node = mivora::read_u32(rdram, dial + GameObject::kListeners); node != 0; node = mivora::read_u32(rdram, node + 0x10)) {
        const uint32_t notify = mivora::read_u32(rdram, node), listener = mivora::read_u32(rdram, node + 4);
        if (notify == 0) continue;
        ctx->r4 = listener;
        ctx->r5 = message;
        ctx->r6 = argument;
        mivora_lookup_function(static_cast<int32_t>(notify))(rdram, ctx);
    }
}
void nothing(uint8_t*, mivora_context*) {}

std::vector<uint8_t> append(std::vector<uint8_t> out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
    return out;
}
std::vector<uint8_t> model_at(Vec position) {
    quorix_test::ModelObjectRecord r;
    r.position = position;
    return r.bytes();
}

class FiveDialLevel : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        music_library::reset(ram);
        quorix_test::plant_level_flow(ram);
        quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
        quorix_test::place_effect_functions();
        quorix_test::game_data::plant_sound_law(ram);
        ram.set_f32(kPaintRecordLifetime, kLifetime);
        ram.set_word(math_data::kRandomModulus, kRandomModulus);
        ram.set_word(math_data::kRandomMultiplier, 0);
        ram.set_word(math_data::kRandomIncrement, kRandomIncrement);
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        plant_physics();
        plant_paint();
        ram.set_f32(world + GameWorld::kGravity, 0.0f);
        ram.set_f32(world + GameWorld::kGravity + 4, 0.0f);
        ram.set_f32(world + GameWorld::kGravity + 8, 0.0f);
        plant_classes();
    }

    // The physics constants of a world without losses, as the world step reads them.
    void plant_physics() { quorix_test::plant_body_integration(ram); }

    // The vertex tint's constants and tables, the projectile's, the puzzle's.
    void plant_paint() {
        P::write_tint_tables(ram, tint_data::kColourTable, tint_colours(), tint_data::kStepTable, step_table());
        mivora::write_f64(ram, tint_data::kProgressLimit, 1.0);
        ram.set_f32(tint_data::kProgressAbove, 1.0f);
        ram.set_f32(tint_data::kUnsignedBias, 2147483648.0f);
        ram.set_f32(tint_data::kSplit, 0.5f);
        ram.set_f32(tint_data::kWeightDivisor, 127.0f);
        ram.set_f32(tint_data::kLumaRed, 1.0f);
        ram.set_f32(tint_data::kLumaGreen, 0.0f);
        ram.set_f32(tint_data::kLumaBlue, 0.0f);
        ram.set_f32(tint_data::kLumaScale, 0.0078125f);
        ram.set_f32(tint_data::kPlainBrightness, 1.0f);
        ram.set_f32(tint_data::kFixedAbove, 1.0f);
        ram.set_f32(tint_data::kFixedFraction, 1.0f);
        ram.set_f32(tint_data::kComplementBase, 1.0f);
        ram.set_f32(tint_data::kDoneAt, 1.0f);
        namespace PD = paint_projectile_data;
        ram.set_f32(PD::kFlightTime, 100.0f);
        ram.set_f32(PD::kShedPeriod, kShedPeriod);
        ram.set_f32(PD::kSplashFar, 100.0f);
        ram.set_f32(PD::kSplashNear, 1.0f);
        ram.set_f32(PD::kSplatTime, 1.0f);
        ram.set_f32(PD::kPaintingEnd, 1.0f);
        ram.set_f32(PD::kSmallestStart, 1e9f);
        ram.set_f32(PD::kTopWeight, kTopWeight);
        ram.set_f32(dial_puzzle_data::kAlignment, 2.0f);
        for (int k = 0; k < 5; k++) {
            ram.set_word(dial_puzzle_data::kStartTints + 4 * k, static_cast<uint32_t>(kStart[k]));
            ram.set_word(dial_puzzle_data::kAlternativeTints + 4 * k, static_cast<uint32_t>(kWanted[k]));
        }
    }

    uint32_t function(mivora_func_t* f) {
        for (const auto& [fn, at] : placed_) {
            if (fn == f) return at;
        }
        const uint32_t at = kFunctions + 0x10u * static_cast<uint32_t>(placed_.size());
        placed_.emplace_back(f, at);
        return quorix_test::place_function(at, f);
    }
    static uint32_t class_at(int index) { return kClasses + 0x100u * static_cast<uint32_t>(index); }

    // Body classes loaded as model objects; their own slots on top of the stock body slots.
    void plant_classes() {
        auto body = [&](int index, int32_t id, uint32_t flags) {
            ClassBuilder c = quorix_test::lower::body_class(ram, class_at(index), kAnyBody, id, flags, 0x460);
            c.slot(ObjectClass::kConstruct, func_8007F580, 0x8007F580)
                .slot(ObjectClass::kLoad, func_800875E8, 0x800875E8)
                .slot(ObjectClass::kModelLoad, function(nothing));
            ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), c.address());
            return c;
        };
        body(0, kProjectileClass, 0)
            .slot(ObjectClass::kTick, func_800693C0, 0x800693C0)
            .slot(ObjectClass::kContactReport, func_80069678, 0x80069678);
        body(1, kDialClass, paint_class_flags::kPaintable)
            .slot(ObjectClass::kSetUp, func_80069D88, 0x80069D88)
            .slot(ObjectClass::kMessage, dial_messages, function(dial_messages));
        body(2, kTargetClass, 0).slot(ObjectClass::kSetUp, func_80069E50, 0x80069E50).slot(ObjectClass::kMessage, func_80069D28, 0x80069D28);
        body(3, kIndicatorClass, 0).slot(ObjectClass::kSetUp, func_80069DF8, 0x80069DF8).slot(ObjectClass::kMessage, func_80069D28, 0x80069D28);
        body(4, kManagerClass, 0)
            .slot(ObjectClass::kSetUp, func_8006A004, 0x8006A004)
            .slot(ObjectClass::kTick, func_8006A0C0, 0x8006A0C0)
            .slot(ObjectClass::kMessage, func_80069EE0, 0x80069EE0)
            .slot(ObjectClass::kEvent, func_80069EE0, 0x80069EE0);
        const uint32_t point = ClassBuilder(ram, class_at(5)).parent(kAnyObject).id(kPointClass).instance_size(0x130)
                                   .slot(ObjectClass::kConstruct, func_80050868, 0x80050868)
                                   .slot(ObjectClass::kLoad, func_80087E88, 0x80087E88)
                                   .slot(ObjectClass::kMessage, function(nothing))
                                   .address();
        ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(kPointClass), point);
    }

    static Vec dial_position(int k) { return {10.0f * static_cast<float>(k), 0.0f, 0.0f}; }

    std::vector<uint8_t> level_block() {
        std::vector<uint8_t> objects;
        uint32_t count = 0;
        auto object = [&](int32_t class_id, int32_t id, const std::vector<uint8_t>& record) {
            objects = append(objects, quorix_test::level_object_chunk(static_cast<uint32_t>(class_id), static_cast<uint32_t>(id), record));
            count++;
        };
        for (int k = 0; k < 5; k++) object(kProjectileClass, kFirstProjectile + k, model_at({10.0f * k, -50.0f, 0.0f}));
        for (int k = 0; k < 5; k++) object(kDialClass, kFirstDial + k, model_at(dial_position(k)));
        for (int k = 0; k < 5; k++) object(kTargetClass, kFirstTarget + k, model_at({10.0f * k, 1.0f, 0.0f}));
        for (int k = 0; k < 5; k++) object(kIndicatorClass, kFirstIndicator + k, model_at({10.0f * k, 5.0f, 0.0f}));
        object(kPointClass, Mgr::kAlternativeId, quorix_test::lower::point_record({0, 0, 0}));
        object(kPointClass, Mgr::kRewardId, quorix_test::lower::point_record({0, 0, 0}));
        object(kManagerClass, Mgr::kId, model_at({0, 20.0f, 0}));
        return append(quorix_test::level_block_header(count), objects);
    }

    uint32_t find(int32_t id) { return Call(ram).args({world, static_cast<uint32_t>(id)}).run(func_8008BE8C).v0u(); }

    // A member's slot and tinted model, as the model builder leaves them: four vertices of base
    // colour 0, one paintable range over all four, a region table, weights to be written.
    void plant_member(uint32_t member, int k, bool model) {
        ram.set_word(member + Mem::kSlot, static_cast<uint32_t>(k));
        if (!model) return;
        P::ColourSet set;
        set.weights = {0, 0, 0, 0};
        set.base_colours = {kBase};
        set.region_ranges = {0};
        set.ranges = {P::Range{0, 1, 0, 4}};
        const auto m = P::write_tinted_model(ram, arena, member, {{0, {0, 0, 0}}, {0, {0, 0, 0}}, {0, {0, 0, 0}}, {0, {0, 0, 0}}}, &set);
        for (uint32_t v = 0; v < 4; v++) {
            for (uint32_t c = 0; c < 3; c++) ram.set_half(m.vertices + TintVertex::kSize * v + 2 * c, static_cast<uint16_t>(kVertexPosition[v][c]));
        }
        if (member == dials[k]) weights[k] = m.weights;
    }

    void load_level() {
        quorix_test::CartridgeImage image;
        image.put_bytes(kBlockRom, level_block());
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
        Call(ram).args({world, 0xB0000000 + kBlockRom, 0}).run(func_800882B8);
        manager = find(Mgr::kId);
        reward = find(Mgr::kRewardId);
        ASSERT_NE(manager, 0u);
        ASSERT_NE(reward, 0u);
        for (int k = 0; k < 5; k++) {
            projectiles[k] = find(kFirstProjectile + k);
            dials[k] = find(kFirstDial + k);
            targets[k] = find(kFirstTarget + k);
            indicators[k] = find(kFirstIndicator + k);
            ASSERT_NE(projectiles[k] * dials[k] * targets[k] * indicators[k], 0u) << k;
            plant_member(dials[k], k, true);
            plant_member(targets[k], k, true);
            plant_member(indicators[k], k, false);
        }
        // The reward definition: no tracks, no keys, a long end so a started timeline stays listed.
        ram.set_f32(reward + 0x18, 1000.0f);
        Call(ram).args({world}).run(func_80088150);
        for (int k = 0; k < 5; k++) Call(ram).args({dials[k], manager}).run(func_80050B78);
    }

    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t c = 0; c < 3; c++) ram.set_f32(at + 4 * c, v[c]);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void world_step() {
        now += kDt;
        set_time(now);
        Call(ram).args({world, std::bit_cast<uint32_t>(now)}).run(func_80099F18);
    }
    int32_t s32(uint32_t at) const { return static_cast<int32_t>(ram.word(at)); }
    bool shown(int k) const { return (ram.word(indicators[k] + GameObject::kFlags) & GameObject::kFlagHidden) == 0; }
    std::array<uint8_t, 3> vertex_bytes(int k, uint32_t v) const {
        const uint32_t at = ram.word(dials[k] + TintedModel::kVertexArray) + TintVertex::kSize * v;
        return {static_cast<uint8_t>(ram.byte(at + TintVertex::kRed)), static_cast<uint8_t>(ram.byte(at + TintVertex::kGreen)),
                static_cast<uint8_t>(ram.byte(at + TintVertex::kBlue))};
    }
    int running_rewards() const {
        int n = 0;
        for (uint32_t r = ram.word(reward + TimelineDefinition::kRecords); r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) n++;
        return n;
    }

    // Launches projectile k at dial k: flying, 1.5 in front of it, at 3 per second towards it.
    void launch(int k) {
        const uint32_t p = projectiles[k];
        ram.set_word(p + S::kTint, static_cast<uint32_t>(kWanted[k]));
        Call(ram).args({p, static_cast<uint32_t>(S::kFlying), 0, 0}).run(func_800699D0);
        Vec from = dial_position(k);
        from[1] -= 1.5f;
        // A free body, moved through its own setters as a thrower would.
        ram.set_word(p + PhysicsBody::kLinearMode, PhysicsBody::kModeFree);
        ram.set_word(p + PhysicsBody::kAngularMode, PhysicsBody::kModeFree);
        set_vec(kScratch, from);
        set_vec(kScratch + 12, {0.0f, 3.0f, 0.0f});
        Call(ram).args({p, kScratch}).run(mivora_lookup_function(static_cast<int32_t>(class_slot(ram, p, ObjectClass::kSetPosition))));
        Call(ram).args({p, kScratch + 12}).run(mivora_lookup_function(static_cast<int32_t>(class_slot(ram, p, ObjectClass::kSetVelocity))));
    }
    // The hit: the projectile's half 0, the dial's half 1 with the contact point at the projectile.
    void hit(int k) {
        quorix_test::ContactSpec fields;
        fields.a.root = fields.a.body = projectiles[k];
        fields.b.root = fields.b.body = dials[k];
        fields.b.point = vec(projectiles[k] + GameObject::kWorldPosition);
        fields.normal = {0.0f, 1.0f, 0.0f};
        const uint32_t record = quorix_test::ContactListWriter(ram, kContacts, 0x1000).record(fields);
        Call(ram).args({projectiles[k], record, 0}).run(func_80069678);
    }

    // The projectiles' records in the world's effect pool (their effect type, modelled on a
    // projectile), each as its node and start time (a node taken again is another record).
    using Record = std::pair<uint32_t, uint32_t>;
    std::set<Record> paint_records() const {
        const uint32_t type = Call(ram).args({S::kEffectType}).run(func_80070950).v0u();
        std::set<Record> out;
        for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + EffectRecord::kNext)) {
            const uint32_t model = ram.word(e + EffectRecord::kModel);
            if (ram.word(e + EffectRecord::kType) == type && std::find(std::begin(projectiles), std::end(projectiles), model) != std::end(projectiles)) {
                out.emplace(e, ram.word(e + EffectRecord::kStart));
            }
        }
        return out;
    }
    // The effects the sound layer started since the last look, with the step.
    void note_sounds(int step) {
        for (; heard_ < music_library::started.size(); heard_++) sounds.emplace_back(step, music_library::started[heard_].effect);
    }

    P::Arena arena{kArena};
    std::vector<std::pair<int, uint32_t>> sounds;   // (step, effect) in the order the library started them
    size_t heard_ = 0;
    uint32_t manager = 0, reward = 0;
    uint32_t projectiles[5]{}, dials[5]{}, targets[5]{}, indicators[5]{}, weights[5]{};
    float now = 10.0f;
    std::vector<std::pair<mivora_func_t*, uint32_t>> placed_;
};

TEST_F(FiveDialLevel, FiveProjectilesPaintTheDialsAndTheRewardStartsOnce) {
    set_time(now);
    load_level();
    ram.set_f32(world + GameWorld::kLastStepTime, now);
    // After set-up: dials in their starting tints, targets in the alternative ones; best 1.
    for (int k = 0; k < 5; k++) {
        ASSERT_EQ(ram.word(manager + Mgr::kDials + 4 * k), dials[k]);
        ASSERT_EQ(ram.word(manager + Mgr::kTargets + 4 * k), targets[k]);
        ASSERT_EQ(ram.word(manager + Mgr::kIndicators + 4 * k), indicators[k]);
        EXPECT_EQ(s32(dials[k] + Mem::kTint), kStart[k]);
        EXPECT_EQ(s32(targets[k] + Mem::kTint), kWanted[k]);
        EXPECT_EQ(vertex_bytes(k, 0), expected_colour(0, 0, kStart[k], 1.0f)) << k;
    }
    EXPECT_EQ(s32(manager + Mgr::kBest), 1);
    EXPECT_TRUE(music_library::started.empty());
    EXPECT_TRUE(paint_records().empty());

    int hit_step[5] = {-1, -1, -1, -1, -1}, done_step[5] = {-1, -1, -1, -1, -1};
    int due_step[5] = {-1, -1, -1, -1, -1};   // the first step whose progress 2e reaches 1
    float hit_time[5]{};
    Vec impact[5]{};
    std::map<int, std::vector<bool>> indicator_changes;   // step -> indicators after it
    std::vector<bool> last(5, false);
    int reward_step = -1, checked_vertices = 0;
    std::vector<std::array<uint8_t, 3>> mid_bytes;   // dial 0's vertex 1 five and ten steps after its hit
    // The projectiles' records: those that appeared in a world step (shed in flight) and those that
    // appeared at a hit (the spray), and how many of each the pool holds after every step.
    std::set<Record> shed, spray, seen;
    std::vector<int> shed_alive{0}, spray_alive{0};
    std::vector<float> times{now};
    const auto newcomers = [&](std::set<Record>& into) {
        for (const Record& r : paint_records()) {
            if (seen.insert(r).second) into.insert(r);
        }
    };
    for (int step_now = 1; step_now <= 300; step_now++) {
        for (int k = 0; k < 5; k++) {
            if (step_now == kLaunchStep[k]) launch(k);
        }
        int32_t tints_before[5];
        for (int k = 0; k < 5; k++) tints_before[k] = s32(dials[k] + Mem::kTint);
        const int32_t painted_before[5] = {s32(projectiles[0] + S::kState), s32(projectiles[1] + S::kState), s32(projectiles[2] + S::kState),
                                           s32(projectiles[3] + S::kState), s32(projectiles[4] + S::kState)};
        world_step();
        times.push_back(now);
        note_sounds(step_now);
        newcomers(shed);
        for (int k = 0; k < 5; k++) {
            // Painting: at every step from the hit to completion the dial's bytes equal the tint
            // for progress 2e.
            if (hit_step[k] >= 0 && done_step[k] < 0 && painted_before[k] == S::kPainting) {
                const float progress = 2.0f * (now - hit_time[k]);
                for (uint32_t v = 0; v < 4; v++) {
                    const auto w = static_cast<int8_t>(ram.byte(weights[k] + v));
                    EXPECT_EQ(vertex_bytes(k, v), expected_colour(w, kStart[k], kWanted[k], progress))
                        << "dial " << k << " vertex " << v << " step " << step_now << " progress " << progress;
                    checked_vertices++;
                    if (k == 0 && v == 1 && (step_now == hit_step[0] + 5 || step_now == hit_step[0] + 10)) mid_bytes.push_back(vertex_bytes(k, v));
                }
            }
            if (done_step[k] < 0 && (s32(dials[k] + Mem::kTint) != tints_before[k] ||
                                     (hit_step[k] >= 0 && painted_before[k] == S::kPainting && s32(projectiles[k] + S::kState) != S::kPainting))) {
                done_step[k] = step_now;
            }
            if (hit_step[k] >= 0 && due_step[k] < 0 && 2.0f * (now - hit_time[k]) >= 1.0f) due_step[k] = step_now;
            // The test's collision: a flying projectile within reach of its dial hits it.
            if (hit_step[k] < 0 && s32(projectiles[k] + S::kState) == S::kFlying) {
                const Vec p = vec(projectiles[k] + GameObject::kWorldPosition), d = dial_position(k);
                const float dy = p[1] - d[1];
                if (std::fabs(p[0] - d[0]) < kReach && std::fabs(dy) < kReach) {
                    impact[k] = p;
                    hit(k);
                    note_sounds(step_now);
                    newcomers(spray);
                    hit_step[k] = step_now;
                    hit_time[k] = now;
                    EXPECT_EQ(s32(projectiles[k] + S::kState), S::kPainting) << k;
                    EXPECT_EQ(ram.word(projectiles[k] + S::kTarget), dials[k]);
                }
            }
        }
        std::vector<bool> states(5);
        for (int k = 0; k < 5; k++) states[k] = shown(k);
        if (states != last) indicator_changes[step_now] = states;
        last = states;
        if (reward_step < 0 && running_rewards() > 0) reward_step = step_now;
        const std::set<Record> alive = paint_records();
        shed_alive.push_back(static_cast<int>(std::count_if(alive.begin(), alive.end(), [&](const Record& r) { return shed.count(r) != 0; })));
        spray_alive.push_back(static_cast<int>(std::count_if(alive.begin(), alive.end(), [&](const Record& r) { return spray.count(r) != 0; })));
    }

    // Every projectile flew, hit within reach and painted its dial to completion.
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        ASSERT_GT(hit_step[k], kLaunchStep[k]);
        ASSERT_GT(done_step[k], hit_step[k]);
        EXPECT_EQ(done_step[k], due_step[k]) << "completion at the first step whose progress 2e reaches 1";
        EXPECT_GE(done_step[k] - hit_step[k], 15);
        EXPECT_EQ(s32(dials[k] + Mem::kTint), kWanted[k]) << "message 15 gave the dial its tint";
        for (uint32_t v = 0; v < 4; v++) EXPECT_EQ(vertex_bytes(k, v), expected_colour(static_cast<int8_t>(ram.byte(weights[k] + v)), kStart[k], kWanted[k], 1.0f));
        // Spread weights from the impact point in the dial's frame (model units): W at the
        // nearest vertex falling to 0 at the farthest, truncated.
        const float scale = static_cast<float>(ram.half(dials[k] + GameObject::kScaleDivisor));
        float d[4], smallest = 1e9f, largest = 0.0f;
        for (int v = 0; v < 4; v++) {
            float sum = 0.0f;
            for (int c = 0; c < 3; c++) {
                const float e = static_cast<float>(kVertexPosition[v][c]) - (impact[k][c] - dial_position(k)[c]) * scale;
                sum += e * e;
            }
            d[v] = std::sqrt(sum);
            smallest = std::min(smallest, d[v]);
            largest = std::max(largest, d[v]);
        }
        for (uint32_t v = 0; v < 4; v++) {
            const auto w = static_cast<int8_t>(static_cast<int32_t>(kTopWeight - kTopWeight * (d[v] - smallest) / (largest - smallest)));
            EXPECT_EQ(static_cast<int8_t>(ram.byte(weights[k] + v)), w) << "vertex " << v;
        }
        EXPECT_EQ(static_cast<int8_t>(ram.byte(weights[k] + 0)), static_cast<int8_t>(kTopWeight));
        EXPECT_EQ(static_cast<int8_t>(ram.byte(weights[k] + 3)), 0);
    }
    int painted_steps = 0;
    for (int k = 0; k < 5; k++) painted_steps += done_step[k] - hit_step[k];
    EXPECT_EQ(checked_vertices, 4 * painted_steps);
    // Named steps of dial 0 (tint 1 to 5 through 7): a third of the way its middle vertex is
    // neither the start nor the end colour, and the bytes then were the ones computed above.
    ASSERT_EQ(mid_bytes.size(), 2u);
    EXPECT_NE(mid_bytes[0], expected_colour(static_cast<int8_t>(ram.byte(weights[0] + 1)), kStart[0], kWanted[0], 0.0f));
    EXPECT_NE(mid_bytes[0], expected_colour(static_cast<int8_t>(ram.byte(weights[0] + 1)), kStart[0], kWanted[0], 1.0f));
    EXPECT_NE(mid_bytes[0], mid_bytes[1]) << "the path bends through the intermediate tint";
    // The sounds: a splash at each hit (the ground point's emitter, well within its reach), and the
    // best-count cue rising for dials 0, 1 and 3, silent for dial 2 (already right), all five for
    // dial 4.
    std::vector<std::pair<int, uint32_t>> cues, splashes, expected_splashes;
    for (const auto& heard : sounds) (heard.second == S::kSplashSound ? splashes : cues).push_back(heard);
    for (int k = 0; k < 5; k++) expected_splashes.emplace_back(hit_step[k], S::kSplashSound);
    EXPECT_EQ(splashes, expected_splashes);
    EXPECT_EQ(cues, (std::vector<std::pair<int, uint32_t>>{{done_step[0], Mgr::kCueMore},
                                                         {done_step[1], Mgr::kCueMore},
                                                         {done_step[3], Mgr::kCueMore},
                                                         {done_step[4], Mgr::kCueAll}}));
    // The shed and spray records after every step. A projectile sheds in the ticks from its
    // launch to its hit, whenever its flight time (from the game time of the launch) crosses a
    // multiple of the shed period within the step; a shed record is first updated in the effect
    // pass of the step that made it, a spray record (made after the step) in the next one; the
    // pass removes a record once more than its lifetime has passed since it started.
    std::vector<int> expected_shed(times.size(), 0), expected_spray(times.size(), 0);
    const auto count_alive = [&](std::vector<int>& into, int made, size_t first_pass, int records) {
        size_t removed = first_pass;
        while (removed < times.size() && !(times[removed] - times[static_cast<size_t>(made)] > kLifetime)) removed++;
        for (size_t n = static_cast<size_t>(made); n < removed && n < times.size(); n++) into[n] += records;
        return removed;
    };
    int sheds = 0;
    for (int k = 0; k < 5; k++) {
        const float launched = times[static_cast<size_t>(kLaunchStep[k] - 1)];
        for (int c = kLaunchStep[k]; c <= hit_step[k]; c++) {
            const float e = times[static_cast<size_t>(c)] - launched, dt = times[static_cast<size_t>(c)] - times[static_cast<size_t>(c - 1)];
            if (static_cast<int32_t>(e / kShedPeriod) != static_cast<int32_t>((e + dt) / kShedPeriod)) {
                count_alive(expected_shed, c, static_cast<size_t>(c), 1);
                sheds++;
            }
        }
        const size_t gone = count_alive(expected_spray, hit_step[k], static_cast<size_t>(hit_step[k]) + 1, kSprayRecords);
        // Named steps: the spray's whole count right after its hit, still there on the last step
        // within its lifetime, gone on the step after.
        SCOPED_TRACE(k);
        EXPECT_GE(spray_alive[static_cast<size_t>(hit_step[k])], kSprayRecords);
        ASSERT_LT(gone, times.size());
        EXPECT_EQ(spray_alive[gone] + kSprayRecords, spray_alive[gone - 1]) << "step " << gone;
    }
    EXPECT_GT(sheds, 0) << "the flights are long enough to shed";
    EXPECT_EQ(static_cast<int>(shed.size()), sheds);
    EXPECT_EQ(static_cast<int>(spray.size()), 5 * kSprayRecords);
    EXPECT_EQ(shed_alive, expected_shed);
    EXPECT_EQ(spray_alive, expected_spray);
    EXPECT_EQ(shed_alive.back() + spray_alive.back(), 0);
    EXPECT_EQ(s32(manager + Mgr::kBest), 5);
    // Indicators: slot 2 shows from the first update; each other slot from its dial's completion.
    std::map<int, std::vector<bool>> expected_changes;
    std::vector<bool> on(5, false);
    on[2] = true;
    expected_changes[1] = on;
    for (int k : {0, 1, 3, 4}) {
        on[static_cast<size_t>(k)] = true;
        expected_changes[done_step[k]] = on;
    }
    EXPECT_EQ(indicator_changes, expected_changes);
    // The reward timeline started once, when the fifth indicator showed.
    EXPECT_EQ(reward_step, done_step[4]);
    EXPECT_EQ(running_rewards(), 1);
    EXPECT_EQ(s32(manager + Mgr::kSolved), 1);
}

} // namespace
