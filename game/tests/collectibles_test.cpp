// Collectibles and progress on the real memory map with the save's progress records in place:
// tokens (sounds by kind and counter, HUD effects and spinners, the zone-masked draw with its
// token hooks), flag collectibles, the level goal and its held-back objects, the three-piece
// pick-up set, the stage keeper and the progress switch. The save's queries and setters, the
// effect pool and kinds, the world's lists, deferred calls and listeners are the game's own;
// sounds, texts, the model draws and shadows, timelines, the point-object services and the
// player's hold routines (siblings') and the save write are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <utility>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace T = quorix::game::CollectibleToken;
namespace K = quorix::game::StageKeeper;
namespace v = quorix_test::level_flow_values;

namespace {

// Keeps the low 32 bits of a 64-bit register, the form in which addresses and arguments appear in
// the recorded strings and in the stores below.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Every fake and class slot appends one string here, in call order. Some tests compare whole
// sequences, so the order of notes matters as much as their content.
std::vector<std::string> calls;   // sounds, texts, timelines, draws, hooks, player routines
// The actor that func_8006C7F4 returns. SetUp points it at the player; the token tests swap in a
// second body or 0 to see how spinners pick their target.
uint32_t g_actor = 0;
void note(const std::string& s) { calls.push_back(s); }
// Hands back the log and leaves it empty, so each step of a test sees only the calls it caused
// itself.
std::vector<std::string> taken() { return std::exchange(calls, {}); }
// Exact string match only: "sound 5" does not match "sound 56", so expected strings must be
// complete.
bool has(const std::vector<std::string>& log, const std::string& what) {
    return std::find(log.begin(), log.end(), what) != log.end();
}

} // namespace

// Records the sound id from the first argument register, for example "sound 56".
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { note("sound " + std::to_string(r(ctx->r4))); }
// Records the text id from r5. When r7 is non-zero it also records the signed word r7 points at,
// so a count of 3 shows as "text 255 3" and a null pointer as plain "text 218".
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t* rdram, mivora_context* ctx) {
    note("text " + std::to_string(r(ctx->r5)) + (r(ctx->r7) != 0 ? " " + std::to_string(mivora::read_s32(rdram, r(ctx->r7))) : ""));
}
// Always answers 1.
QUORIX_TEST_FAKE void func_80043EF0(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
// Records the id passed in r5 as "sound at N" and returns 0.
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) {
    note("sound at " + std::to_string(r(ctx->r5)));
    ctx->r2 = 0;
}
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
// Records the timeline object in r4. The tests read "start X" as the timeline X having been
// started.
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) { note("start " + std::to_string(r(ctx->r4))); }
// r7 carries a float's bits. It is bit-cast and truncated to int, so 1.0f is recorded as "play X
// 1".
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) {
    note("play " + std::to_string(r(ctx->r4)) + " " + std::to_string(static_cast<int>(std::bit_cast<float>(r(ctx->r7)))));
}
QUORIX_TEST_FAKE void func_80024A7C(uint8_t*, mivora_context* ctx) { note("finish " + std::to_string(r(ctx->r4))); }
// Records the object in r4 as put straight into its end state.
QUORIX_TEST_FAKE void func_80024B0C(uint8_t*, mivora_context* ctx) { note("end state " + std::to_string(r(ctx->r4))); }
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context*) {}
// Besides recording, it writes r4 through the pointer held in the stack slot at sp+20 (the sixth
// argument, the same slot the shadow fake reads), so the caller's out-word receives the timeline.
QUORIX_TEST_FAKE void func_80024C80(uint8_t* rdram, mivora_context* ctx) {
    note("mode timeline " + std::to_string(r(ctx->r4)));
    mivora::write_u32(rdram, mivora::read_u32(rdram, r(ctx->r29) + 20), r(ctx->r4));
}
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t*, mivora_context* ctx) { note("draw " + std::to_string(r(ctx->r4))); }
// The kept shadow's draw: the shadow record it is handed (its sixth argument).
QUORIX_TEST_FAKE void func_8007C52C(uint8_t* rdram, mivora_context* ctx) {
    // Reads the pointer from the stack slot at sp+0x14 and records it, so tests can check which
    // record the shadow was drawn from.
    note("shadow " + std::to_string(mivora::read_u32(rdram, r(ctx->r29) + 0x14)));
}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    // Records both the callee and the call-site address in decimal, so a test can pin down which
    // draw call went through the presentation hook.
    note("site " + std::to_string(callee) + " " + std::to_string(site));
}
QUORIX_TEST_FAKE void quorix_presentation_zarnet_token_draw_begin(uint8_t*, mivora_context* ctx) {
    // Records r16, which the draw test expects to hold the token being drawn.
    note("token begin " + std::to_string(r(ctx->r16)));
}
// Pairs with the begin hook. The draw test expects exactly one model draw between the two.
QUORIX_TEST_FAKE void quorix_presentation_zarnet_token_draw_end() { note("token end"); }
QUORIX_TEST_FAKE void quorix_graphics_frustum_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_widescreen_frustum_begin(uint8_t*, mivora_context*) {}
// Returns g_actor sign-extended to a 64-bit register value, the way a 32-bit address is held in a
// register.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_actor); }
// Point objects (a sibling's): the world point is the local point; the state rule of the word
// at +0x114.
QUORIX_TEST_FAKE void func_8006B430(uint8_t* rdram, mivora_context* ctx) {
    // Copies the three words at +0x18 of the object in r4 to the output in r5. k steps 0, 4, 8, so
    // exactly three 4-byte words move.
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, r(ctx->r5) + k, mivora::read_u32(rdram, r(ctx->r4) + 0x18 + k));
}
QUORIX_TEST_FAKE void func_8006B76C(uint8_t* rdram, mivora_context* ctx) {
    // Stores the requested state in the object's kState word as well as recording it, so later
    // checks can read the state back from memory.
    const uint32_t object = r(ctx->r4);
    note("state " + std::to_string(r(ctx->r5)));
    mivora::write_u32(rdram, object + FlagCollectible::kState, r(ctx->r5));
}
QUORIX_TEST_FAKE void func_80058F68(uint8_t*, mivora_context*) { note("drop"); }
QUORIX_TEST_FAKE void func_80058EC0(uint8_t*, mivora_context* ctx) { note("hold " + std::to_string(r(ctx->r5))); }
QUORIX_TEST_FAKE void func_8002ADE4(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8001E044(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8001E954(uint8_t*, mivora_context*) {}
// The HUD-bound effects' own services.
QUORIX_TEST_FAKE void func_8002B7D4(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8003B068(uint8_t*, mivora_context*) {}

namespace {

// Class records live at fixed addresses 0x100 apart. kSlots is where ClassBuilder places the slot
// functions, 8 bytes apart, and the offsets used below keep each function at its own address.
constexpr uint32_t kBase = 0x80600000, kBodyBase = 0x80600100, kTokenClass = 0x80600200, kFlagClass = 0x80600300,
                   kBodyClass = 0x80600400, kHudClass = 0x80600500, kSlots = 0x80700000;
// Token kind k uses the template at kModels + 0x200 * k. For example, kind 2 is kModels + 0x400,
// the model the draw test expects.
constexpr uint32_t kModels = 0x80500000;
// The save's progress block starts with group 0's record, so this address and progress::kBlock are
// the same.
constexpr uint32_t kRecord = progress::kBlock;   // group 0's LevelProgress record

// A slot body that does nothing, for messages and setters whose effect no test checks.
void quiet(uint8_t*, mivora_context*) {}
// Records the HUD element that received the notice, letting the flag test see which page was told.
void hud_notice(uint8_t*, mivora_context* ctx) { note("notice " + std::to_string(r(ctx->r4))); }

class Collectibles : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Runs before each test and builds a fresh world: level data, collision, effect descriptors,
    // classes, progress and camera, then the player.
    void SetUp() override {
        calls.clear();
        quorix_test::plant_level_flow(ram);
        quorix_test::collision_data::plant(ram);
        quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
        quorix_test::place_effect_functions();
        // These four are the game's own routines, placed at their addresses so calls made through
        // those addresses (including deferred calls) reach the real code.
        quorix_test::place_function(function_address::func_8006B030, func_8006B030);
        quorix_test::place_function(function_address::func_8009532C, func_8009532C);
        quorix_test::place_function(function_address::func_800951A0, func_800951A0);
        quorix_test::place_function(function_address::func_80094574, func_80094574);
        // The base class every other class here derives from. Its message slot is quiet so
        // messages sent to plain objects do nothing.
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x160).slot(ObjectClass::kMessage, quiet, kSlots);
        ClassBuilder(ram, kBodyBase).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x300);
        // Token class 100, with the game's placement hook, so placing a token runs the real setup.
        ClassBuilder(ram, kTokenClass).parent(kBase).id(100).instance_size(0x80).slot(ObjectClass::kMessage, kSlots)
            .slot(ObjectClass::kPlacementHook, quorix_test::place_function(function_address::func_8006BEE4, func_8006BEE4));
        ClassBuilder(ram, kFlagClass).parent(kBase).id(101).instance_size(0x160).slot(ObjectClass::kMessage, kSlots);
        // Body class 102 used for the player, keepers and pick-ups. Pair exclusion answers 0, and
        // slot 0x2C records "parent N" from r5 so reparenting can be observed. Each lambda gets
        // its own address in kSlots.
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(102).flags(ObjectClass::kFlagBody).instance_size(0x300)
            .slot(ObjectClass::kMessage, kSlots)
            .slot(ObjectClass::kPairExclusion, [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }, kSlots + 8)
            .slot(0x2C, [](uint8_t*, mivora_context* ctx) { note("parent " + std::to_string(r(ctx->r5))); }, kSlots + 16)
            .slot(ObjectClass::kSetPosition, quiet, kSlots + 24)
            .slot(ObjectClass::kSetRotation, quiet, kSlots + 32);
        // A class with only a notice slot. Each HUD element below points at it, so a notice to any
        // of them is recorded with its element's address.
        ClassBuilder(ram, kHudClass).slot(HudElement::kSlotNotice, hud_notice, kSlots + 40);
        // The first word of each of these four HUD elements is set to the class, which makes them
        // objects of that class.
        for (const uint32_t e : {hud::kProgressD00, hud::kProgressC40, hud::kLevelPage, hud::kProgressBF0}) ram.set_word(e, kHudClass);
        // Group 0's record and flag byte are current; the counters start at 0.
        ram.set_word(progress::kCurrentRecordWord, kRecord);
        ram.set_word(progress::kCurrentFlagByteWord, progress::kBlock + progress::kFlagBytes);
        // Clears the whole progress block, so no token, flag or stage bit starts set.
        for (uint32_t a = progress::kBlock; a < progress::kBlock + progress::kBlockSize; a += 4) ram.set_word(a, 0);
        ram.set_word(progress::kGroupValue, 0);
        ram.set_word(progress::kCurrentLevel, 3);
        // The camera sees zone 1 and has no distance limit marker of -1; the token templates.
        for (uint32_t a = CameraRecord::kAddress; a < CameraRecord::kAddress + 0x100; a += 4) ram.set_word(a, 0);
        ram.set_word(CameraRecord::kAddress + CameraRecord::kVisibleRoomMask, 0x2);
        ram.set_f32(0x8001AE74, -1.0f);
        ram.set_f32(0x8001AE7C, 1.0f);
        ram.set_f32(0x8001AE80, 1.0f);
        // Four token templates, one per kind 0 to 3, each with a render distance of 50. The draw
        // test relies on this value when it moves a token to 80.
        for (uint32_t kind = 0; kind < 4; kind++) {
            ram.set_word(world + kWorldTokenModels + 4 * kind, kModels + 0x200 * kind);
            ram.set_f32(kModels + 0x200 * kind + GameObject::kRenderDistance, 50.0f);
        }
        // The player gets id 1 and is also stored as the menu's player object and as the default
        // actor.
        player = new_object(kBodyClass, 0, 1);
        ram.set_word(menu_words::kPlayerObject, player);
        g_actor = player;
    }
    // Makes token number N with id 300 + N. It sets its kind and puts x on both its local and
    // world point so the distance checks see the same place, then attaches it to the world.
    uint32_t token(int32_t number, int32_t kind, float x = 0.0f) {
        const uint32_t t = new_object(kTokenClass, 0, 300 + number);
        ram.set_word(t + T::kNumber, static_cast<uint32_t>(number));
        ram.set_word(t + T::kKind, static_cast<uint32_t>(kind));
        ram.set_f32(t + T::kPoint, x);
        ram.set_f32(t + T::kWorldPoint, x);
        attach(t);
        return t;
    }
    // Counts the world's effect list by walking its kNext chain. Tests compare counts before and
    // after a collection.
    uint32_t effects() const {
        uint32_t n = 0;
        for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + EffectRecord::kNext)) n++;
        return n;
    }
    // Returns the tail of the effect list, the most recently added effect, or 0 when the list is
    // empty.
    uint32_t last_effect() const {
        uint32_t last = 0;
        for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + EffectRecord::kNext)) last = e;
        return last;
    }
    uint32_t player = 0;
};

// ---- Tokens ----

TEST_F(Collectibles, TokensSoundByKindUntilTheCounterIsFullAndSendTheirKindsEffect) {
    // The counter is the group value before collection. The sound is the one expected. effect_type
    // is 1-based, matching the offset check below. The worth is a spinner's kRemaining.
    struct Case {
        int32_t number, kind, counter;
        uint32_t sound;
        uint32_t effect_type;   // 0 none
        int32_t worth;
    };
    // Counter 200 switches the sound to 12. Case 6 starts at 198 and ends at 199, so it keeps
    // sound 56, while case 7 reaches 200 and gets 12. Kind 3 makes no effect.
    const Case cases[] = {
        {1, 0, 0, 56, effect_types::kHudBound, 0},
        {2, 1, 0, 57, effect_types::kSpinner, 5},
        {3, 2, 0, 58, effect_types::kSpinner, 10},
        {4, 3, 0, 59, 0, 0},
        {5, 1, 200, 12, effect_types::kSpinner, 5},
        {6, 0, 198, 56, effect_types::kHudBound, 0},
        {7, 0, 199, 12, effect_types::kHudBound, 0},   // the counter is 200 once this one is recorded
    };
    g_actor = new_object(kBodyClass, 0, 2);   // a controlled actor other than the player
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The counter is set before each token so each case starts from its own value rather than
        // from the previous case's.
        ram.set_word(progress::kGroupValue, static_cast<uint32_t>(c.counter));
        const uint32_t t = token(c.number, c.kind);
        const uint32_t before = effects();
        // Clears the log after the token is built so only the collection's calls are checked.
        calls.clear();
        // Runs the token update with a 0.1 step. Both token and player are at the origin, so it
        // collects and returns 1.
        EXPECT_EQ(Call(ram).args({t, std::bit_cast<uint32_t>(0.1f)}).run(func_8006BC4C).v0(), 1);
        EXPECT_TRUE(has(calls, "sound " + std::to_string(c.sound)));
        EXPECT_EQ(ram.word(t + T::kState), 1u);
        // func_80042AA0 is the save's query for a token number. A non-zero answer means the
        // token's bit was recorded.
        EXPECT_NE(Call(ram).args({static_cast<uint32_t>(c.number)}).run(func_80042AA0).v0u(), 0u) << "recorded";
        EXPECT_EQ(effects() - before, c.effect_type == 0 ? 0u : 1u);
        if (c.effect_type != 0) {
            const uint32_t e = last_effect();
            // Types are 1-based in the table. For example, the spinner type lands at kTable +
            // kSize * (kSpinner - 1).
            EXPECT_EQ(ram.word(e + EffectRecord::kType), effect_types::kTable + EffectType::kSize * (c.effect_type - 1));
            if (c.effect_type == effect_types::kHudBound) {
                // A HUD-bound effect is tied to the progress element and carries kind 0's
                // template.
                EXPECT_EQ(ram.word(e + EffectRecord::kHudElement), hud::kProgressD00);
                EXPECT_EQ(ram.word(e + EffectRecord::kModel), kModels);
            } else {
                EXPECT_EQ(static_cast<int32_t>(ram.word(e + EffectRecord::kRemaining)), c.worth);
                // A spinner circles whatever func_8006C7F4 returned, here the second body and not
                // the player.
                EXPECT_EQ(ram.word(e + EffectRecord::kCircled), g_actor);
                EXPECT_EQ(ram.word(e + EffectRecord::kModel), kModels + 0x200 * static_cast<uint32_t>(c.kind));
            }
        }
    }
    // Far from the player and the actor: nothing.
    const uint32_t far = token(8, 0, 100.0f);
    // At x = 100 the token is out of reach of both the player and the actor: the update returns 0
    // and collects nothing.
    EXPECT_EQ(Call(ram).args({far, std::bit_cast<uint32_t>(0.1f)}).run(func_8006BC4C).v0(), 0);
}

TEST_F(Collectibles, TokensOutsideTheLevelsHundredAreNotRecordedAndSpinnersNeedAnActor) {
    ram.set_word(progress::kGroupValue, 0);
    // 100 and -1 fall outside 0..99. They still sound 56, but neither the counter nor any record
    // bit changes.
    for (const int32_t number : {100, -1}) {
        const uint32_t t = token(number, 0);
        calls.clear();
        Call(ram).args({t, std::bit_cast<uint32_t>(0.1f)}).run(func_8006BC4C);
        EXPECT_TRUE(has(calls, "sound 56"));
        EXPECT_EQ(ram.word(progress::kGroupValue), 0u) << number;
    }
    // Reads the record's first 16 bytes as two 64-bit words. Zero means neither number set a bit.
    EXPECT_EQ(mivora::read_u64(ram, kRecord) | mivora::read_u64(ram, kRecord + 8), 0u) << "no bit set anywhere";
    // With no actor the spinner is still created, but its kill word is set so it ends at once.
    g_actor = 0;
    const uint32_t t = token(8, 1);
    Call(ram).args({t, std::bit_cast<uint32_t>(0.1f)}).run(func_8006BC4C);
    EXPECT_EQ(ram.word(last_effect() + EffectRecord::kKill), 1u) << "a spinner without an actor ends";
}

TEST_F(Collectibles, ATokenDrawsOnlyInTheCamerasZonesWithItsHooksAndAKnownKind) {
    const uint32_t t = token(9, 2, 3.0f);
    struct Case {
        uint32_t mask;
        int32_t kind;
        bool drawn;
    };
    // The token draws when its mask shares a bit with the camera's 0x2 (0x2 and 0x6) and its kind
    // is 0..3. Mask 0x4 and kinds 4 and -1 draw nothing at all, not even the shadow.
    const Case cases[] = {{0x2, 2, true}, {0x4, 2, false}, {0x6, 2, true}, {0x2, 4, false}, {0x2, -1, false}};
    for (const Case& c : cases) {
        ram.set_word(t + T::kCameraMask, c.mask);
        ram.set_word(t + T::kKind, static_cast<uint32_t>(c.kind));
        calls.clear();
        Call(ram).args({t, CameraRecord::kAddress}).run(func_8006BDF0);
        if (c.drawn) {
            // The exact order: the call site through the presentation hook, the token hooks around
            // kind 2's model draw, then the shadow from the token's own shadow record.
            EXPECT_EQ(calls, (std::vector<std::string>{"site " + std::to_string(function_address::func_8001ECEC) + " " +
                                                           std::to_string(0x8006BE94u),
                                                       "token begin " + std::to_string(t), "draw " + std::to_string(kModels + 0x400),
                                                       "token end", "shadow " + std::to_string(t + T::kShadowRecord)}));
        } else {
            EXPECT_TRUE(calls.empty()) << c.mask << " " << c.kind;
        }
    }
    // Beyond the template's render distance: nothing either.
    ram.set_word(t + T::kKind, 2);
    ram.set_word(t + T::kCameraMask, 0x2);
    // 80 is beyond the template's render distance of 50, while the earlier x = 3 was within it.
    ram.set_f32(t + T::kWorldPoint, 80.0f);
    calls.clear();
    Call(ram).args({t, CameraRecord::kAddress}).run(func_8006BDF0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Collectibles, ATokenCollectedBeforeNeverShowsAndItsMaskComesFromTheZoneTree) {
    // Records token 11 in the save before the token exists, so placement finds it already taken.
    Call(ram).args({11}).run(func_80042710);
    const uint32_t t = new_object(kTokenClass, 0, 311);
    const uint32_t record = 0x80680000;
    // The placement record is a three-word point followed by a property chunk with no properties.
    ram.set_words(record, {0, 0, 0});   // the point, then an empty property chunk
    ram.set_bytes(record + 12, quorix_test::PropertyChunk().bytes());
    ram.set_word(t + T::kNumber, 11);
    attach(t);
    // The game's heap state is pushed before placement, as the placement path expects.
    Call(ram).run(push_second_heap_state);
    Call(ram).args({t, 0, record}).run(func_8006BBE4);
    // State 2 is the already-collected state, so the token never shows.
    EXPECT_EQ(ram.word(t + T::kState), 2u);
    EXPECT_EQ(ram.word(t + T::kCameraMask), GameObject::kAllCells) << "no zone tree: every camera";
}

// ---- Flag collectibles ----

// A flag collectible drawn this frame draws its shadow from the record it carries (whose reusable
// byte its movement clears), whatever that record's first word holds; one not drawn draws none.
TEST_F(Collectibles, AFlagCollectibleDrawnThisFrameDrawsItsShadowFromTheRecordItCarries) {
    const uint32_t object = new_object(kFlagClass, 0, 402);
    // Only the record's first word is set. The draw should hand over the record's address,
    // whatever that word holds.
    ram.set_f32(object + FlagCollectible::kShadowRecord, 2.5f);   // the record's ground point
    for (const bool drawn : {true, false}) {
        ram.set_word(object + GameObject::kFlags, drawn ? GameObject::kFlagDrawn : 0u);
        calls.clear();
        Call(ram).args({object, CameraRecord::kAddress}).run(func_8006B700);
        if (drawn) {
            EXPECT_EQ(calls, (std::vector<std::string>{"shadow " + std::to_string(object + FlagCollectible::kShadowRecord)}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    // These layout checks fix the aliasing: the moved byte of the flag collectible and the placed
    // byte of the token both sit on their shadow record's reusable byte.
    EXPECT_EQ(FlagCollectible::kMoved, FlagCollectible::kShadowRecord + ShadowRecord::kReusable);
    EXPECT_EQ(T::kPlaced, T::kShadowRecord + ShadowRecord::kReusable);
}

TEST_F(Collectibles, FlagCollectiblesAreGoneWhenTheirFlagIsSetAndCollectedNearThePlayer) {
    const uint32_t object = new_object(kFlagClass, 0, 400);
    // The data numbers flags from 1. Placement turns 3 into the 0-based index 2, and bit 2 of the
    // record's flags then marks it as taken.
    ram.set_word(object + FlagCollectible::kFlag, 3);   // 1-based in the data
    mivora::write_u16(ram, kRecord + LevelProgress::kFlags, 1u << 2);
    // The placed object's flag bit is already set, so its state becomes 2 and nothing else is
    // called.
    Call(ram).args({object, 0, 0}).run(func_8006B7C0);
    EXPECT_EQ(ram.word(object + FlagCollectible::kFlag), 2u);
    EXPECT_EQ(taken(), (std::vector<std::string>{"state 2"}));
    // Collect slot A with all 12 flags: sound 21 and the full show object, flight to the level page.
    ram.set_word(player + PhysicsBody::kSolverFlags, PhysicsBody::kFlagPlayer);
    ram.set_word(player + CollectPlayer::kFullShowObject, 0x80690000);
    // All twelve flag bits (0x0FFF) are set, so this collection counts as the full set.
    mivora::write_u16(ram, kRecord + LevelProgress::kFlags, 0x0FFF);
    const uint32_t other = new_object(kFlagClass, 0, 401);
    Call(ram).args({other}).run(func_8006B82C);
    const auto collected = taken();
    ASSERT_GE(collected.size(), 4u);
    // The first three calls are expected in this order: sound 21, the player drop, then the hold
    // of the full-show object. The level page's notice comes last.
    EXPECT_EQ(std::vector<std::string>(collected.begin(), collected.begin() + 3),
              (std::vector<std::string>{"sound 21", "drop", "hold " + std::to_string(0x80690000u)}));
    EXPECT_EQ(collected.back(), "notice " + std::to_string(hud::kLevelPage));
    EXPECT_EQ(ram.word(last_effect() + EffectRecord::kHudElement), hud::kLevelPage);
    // In the special level: the player's timeline, no sound.
    ram.set_word(progress::kFlagTotal, 83);
    ram.set_word(player + CollectPlayer::kSpecialTimeline, 0x806A0000);
    Call(ram).args({other}).run(func_8006B82C);
    const auto log = taken();
    EXPECT_EQ(log.front(), "drop");
    EXPECT_TRUE(has(log, "start " + std::to_string(0x806A0000u)));
    EXPECT_FALSE(has(log, "sound 21"));
    EXPECT_EQ(ram.word(level_change::kRedirectFlag), 1u);
    EXPECT_NE(ram.word(menu_words::kPackedProgress) & (1u << 22), 0u);
}

// ---- Level goal ----

TEST_F(Collectibles, TheGoalCountsFlagsOncePerApproachAndIsReachedOnceWithAllSeven) {
    const uint32_t goal = new_object(kBodyClass, 0, 500);
    attach(goal);
    // Goal setup takes its radius from the level data.
    Call(ram).args({goal, 0, 0, 0}).run(func_800520F0);
    EXPECT_EQ(ram.f32(goal + LevelGoal::kRadius), v::kGoalRadius);
    const uint32_t flag_byte = progress::kBlock + progress::kFlagBytes;
    // Moves only the player's x, runs the goal update, and returns what that step recorded.
    const auto step = [&](float x) {
        ram.set_f32(player + GameObject::kWorldPosition, x);
        Call(ram).args({goal, std::bit_cast<uint32_t>(0.1f), 0}).run(func_80052124);
        return taken();
    };
    // First approach with no flags: text 218 only.
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"text 218"}));
    EXPECT_TRUE(step(1.0f).empty()) << "staying inside repeats nothing";
    // Three of the seven flag bits are set. Leaving records nothing, and coming back reports the
    // count, 3, through the text's pointer argument.
    ram.set_byte(flag_byte, 0b0000111);
    EXPECT_TRUE(step(10.0f).empty());
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"text 255 3"}));
    // All seven: reached once; the first goal of the save shows its text.
    ram.set_byte(flag_byte, 0x7F);
    // The goal looks up a timeline object by this id and plays it when reached.
    const uint32_t timeline = new_object(kBase, 0, LevelGoal::kGoalTimelineId);
    attach(timeline);
    step(10.0f);
    const auto reached = step(1.0f);
    EXPECT_TRUE(has(reached, "play " + std::to_string(timeline) + " 1"));
    EXPECT_TRUE(has(reached, "text 220"));
    EXPECT_TRUE(has(reached, "sound 12"));
    EXPECT_FALSE(has(reached, "text 255 7"));
    // Reaching the goal sets bit 7 of the flag byte, which stops any further goal output.
    EXPECT_EQ(ram.byte(flag_byte) & 0x80, 0x80u);
    EXPECT_TRUE(step(1.0f).empty()) << "reached: nothing more";
    // Another level's goal: the once-per-save text stays shown.
    ram.set_byte(flag_byte, 0x7F);
    step(10.0f);
    EXPECT_FALSE(has(step(1.0f), "text 220"));
}

TEST_F(Collectibles, LevelsEighteenAndNineteenHoldTheirObjectsBackUntilTheGoalSkippingMissingOnes) {
    // Reads the count of the world's object list, which goes down when objects are held back.
    const auto in_world = [&] { return static_cast<int32_t>(ram.word(world + GameWorld::kObjects + ListRecord::kCount)); };
    for (const int32_t level : {18, 19, 3}) {
        SCOPED_TRACE(level);
        ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(level));
        // The goal is not yet reached in each level, so the hold-back applies.
        ram.set_byte(progress::kBlock + progress::kFlagBytes, 0);
        // Level 3 also uses the second table but should hold nothing back.
        const uint32_t table = level == 18 ? goal_data::kHeldFirst : goal_data::kHeldSecond;
        const int32_t count = level == 18 ? goal_data::kHeldFirstCount : goal_data::kHeldSecondCount;
        const int32_t ids = level == 18 ? 600 : 620;
        // Every held id present except the second.
        std::vector<uint32_t> objects;
        for (int32_t i = 0; i < count; i++) {
            // Skips the second id so its table entry has no object.
            if (i == 1) continue;
            const uint32_t o = new_object(kBase, 0, ids + i);
            attach(o);
            objects.push_back(o);
        }
        const int32_t before = in_world();
        // Holding back removes each found object from the world and stores it in the level's table
        // in order.
        Call(ram).args({world}).run(func_80052374);
        if (level == 3) {
            EXPECT_EQ(in_world(), before) << "nothing held back";
            continue;
        }
        EXPECT_EQ(in_world(), before - static_cast<int32_t>(objects.size()));
        // The missing second id leaves a null at table + 4, while the first entry holds the first
        // object.
        EXPECT_EQ(ram.word(table + 4), 0u) << "the missing id leaves a null entry";
        EXPECT_EQ(ram.word(table), objects[0]);
        // Reaching the goal puts them back.
        ram.set_byte(progress::kBlock + progress::kFlagBytes, 0x7F);
        const uint32_t goal = new_object(kBodyClass, 0, 500);
        ram.set_f32(goal + LevelGoal::kRadius, 3.0f);
        Call(ram).args({goal, std::bit_cast<uint32_t>(0.1f), 0}).run(func_80052124);
        EXPECT_EQ(in_world(), before);
        // Detaching here keeps the next level's count from including this level's objects.
        for (const uint32_t o : objects) detach(o);
    }
}

// ---- The three-piece pick-up set ----

TEST_F(Collectibles, WithoutObject170EveryPickUpIsPlacedSilentlyAndThreeStartTheReward) {
    const uint32_t counter = new_object(kBodyClass, 0, SetCounter::kId);
    attach(counter);
    const uint32_t reward = new_object(kBase, 0, SetCounter::kRewardId);
    attach(reward);
    // Counter setup finds the reward object by its id and keeps it until the set is complete.
    Call(ram).args({counter}).run(func_8006B384);
    EXPECT_EQ(ram.word(counter + SetCounter::kReward), reward);
    // Each definition's word at +0x20 points to its tracks. Their first word names target id 31.
    ram.set_word(0x806A0000, 31);   // the definitions' first track: target id 31
    std::vector<uint32_t> pieces, definitions;
    for (int32_t id = SetPickUp::kFirstId; id <= SetPickUp::kLastId; id++) {
        // Each piece's definition has the piece's id plus kDefinitionOffset.
        const uint32_t definition = new_object(kBase, 0, id + SetPickUp::kDefinitionOffset);
        ram.set_word(definition + 0x20, 0x806A0000);
        attach(definition);
        definitions.push_back(definition);
        const uint32_t piece = new_object(kBodyClass, 0, id);
        pieces.push_back(piece);
        // Piece setup defers its work. The replay shows up only when the deferred calls run below.
        Call(ram).args({piece}).run(func_8006B178);
    }
    taken();
    // Runs the world's deferred calls: each definition is started and at once put at its end, and
    // the piece's announce and definition words are cleared.
    Call(ram).args({world}).run(func_8008CE0C);   // the deferred steps
    const auto replayed = taken();
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_TRUE(has(replayed, "start " + std::to_string(definitions[i])));
        EXPECT_TRUE(has(replayed, "finish " + std::to_string(definitions[i]))) << "put at its end at once";
        EXPECT_EQ(ram.word(pieces[i] + SetPickUp::kAnnounce), 0u);
        EXPECT_EQ(ram.word(pieces[i] + SetPickUp::kDefinition), 0u);
    }
    // A stopped message to each piece reparents it to the counter and counts it, without sounds 18
    // or 26.
    for (const uint32_t piece : pieces) Call(ram).args({piece, TimelineMessage::kStopped, 0}).run(func_8006B250);
    const auto log = taken();
    EXPECT_EQ(std::count(log.begin(), log.end(), "parent " + std::to_string(counter)), 3);
    EXPECT_FALSE(has(log, "sound 18"));
    EXPECT_FALSE(has(log, "sound 26")) << "placed silently";
    EXPECT_EQ(ram.word(counter + SetCounter::kPlaced), 3u);
    // Placing the three pieces sets bits 15 to 17 of the save word at +0x68, one per piece.
    EXPECT_EQ(ram.word(progress::kBlock + progress::kBitsWord68) & (7u << 15), 7u << 15);
    // With three placed, the counter's update starts the reward once and clears its reward word so
    // it does not start again.
    Call(ram).args({counter, std::bit_cast<uint32_t>(0.1f), 0}).run(func_8006B3C4);
    EXPECT_EQ(taken(), (std::vector<std::string>{"start " + std::to_string(reward)}));
    EXPECT_EQ(ram.word(counter + SetCounter::kReward), 0u);
}

TEST_F(Collectibles, RecordedPickUpsReplayTheirTimelinesToTheEndWithoutSound) {
    // Attaching the gate object makes this test differ from the previous one, which had no such
    // object.
    attach(new_object(kBase, 0, kPickUpGateId));
    const uint32_t holder = new_object(kBodyClass, 0, 700);
    attach(holder);
    // The holder's definition word acts as a count that the recorded piece decrements, 5 to 4.
    ram.set_word(holder + SetPickUp::kDefinition, 5);
    const uint32_t piece = new_object(kBodyClass, holder, SetPickUp::kFirstId);
    const uint32_t definition = new_object(kBase, 0, SetPickUp::kFirstId + SetPickUp::kDefinitionOffset);
    attach(definition);
    ram.set_word(definition + 0x20, 0x806A0000);   // tracks: the first track's target id 31
    ram.set_word(0x806A0000, 31);
    // Bit 15 marks the first pick-up as already recorded, so setup replays its timeline to the
    // end.
    ram.set_word(progress::kBlock + progress::kBitsWord68, 1u << 15);
    Call(ram).args({piece}).run(func_8006B030);
    const auto log = taken();
    EXPECT_EQ(ram.word(holder + SetPickUp::kDefinition), 4u) << "its parent counted down";
    EXPECT_TRUE(has(log, "parent 0"));
    EXPECT_TRUE(has(log, "start " + std::to_string(definition)));
    EXPECT_TRUE(has(log, "finish " + std::to_string(definition)));
    EXPECT_EQ(ram.word(piece + SetPickUp::kAnnounce), 0u);
    EXPECT_EQ(ram.word(piece + SetPickUp::kDefinition), 0u);
    // Without a counter it is placed but not counted.
    Call(ram).args({piece, TimelineMessage::kStopped, 0}).run(func_8006B250);
    EXPECT_FALSE(has(taken(), "sound 18"));
    // A recorded pick-up without a parent counts nothing down and is still taken out and
    // reparented.
    const uint32_t orphan = new_object(kBodyClass, 0, SetPickUp::kFirstId);
    attach(orphan);
    Call(ram).args({orphan}).run(func_8006B030);
    const auto orphan_log = taken();
    EXPECT_TRUE(has(orphan_log, "parent 0"));
    EXPECT_EQ(ram.word(holder + SetPickUp::kDefinition), 4u);
    EXPECT_EQ(ram.word(orphan + SetPickUp::kDefinition), 0u);
}

// ---- Stage keeper ----

TEST_F(Collectibles, TheStageFollowsTheSaveBitsAndStageFiveAdvancesWithoutABit) {
    // The keeper's record follows group 0's record. A non-zero word at +8 marks it as not empty.
    const uint32_t keeper_record = progress::kBlock + LevelProgress::kSize;
    const uint32_t met = progress::kBlock + progress::kBitsWord6C, stages = progress::kBlock + progress::kBitsWord64;
    struct Case {
        bool empty, met;
        uint32_t bits;
        int32_t stage;
    };
    // Empty or not met gives stage 0. Otherwise stage = 1 + the count of set bits from 0x80
    // downward, stopping at the first clear one: 0xC0 gives 3, and 0x70 gives 1 because 0x80 is
    // clear.
    const Case cases[] = {{true, true, 0xF0, 0}, {false, false, 0xF0, 0}, {false, true, 0, 1},  {false, true, 0x80, 2},
                          {false, true, 0xC0, 3}, {false, true, 0xE0, 4}, {false, true, 0xF0, 5}, {false, true, 0x70, 1}};
    for (const Case& c : cases) {
        ram.set_word(keeper_record + 8, c.empty ? 0 : 1);
        ram.set_word(met, c.met ? 4 : 0);
        ram.set_word(stages, c.bits);
        EXPECT_EQ(Call(ram).run(func_800946A4).v0(), c.stage) << c.bits;
    }
    // Stage 5: the advance plays 139 and its timeline, sets no bit and starts no stage timeline.
    const uint32_t keeper = new_object(kBodyClass, 0, 800);
    attach(keeper);
    ram.set_word(keeper + K::kMode, static_cast<uint32_t>(K::kSpeaking));
    ram.set_word(keeper + K::kAdvanceTimeline, 0x806B0000);
    ram.set_word(0x806B0000, kBase);
    ram.set_word(0x806B0000 + GameObject::kWorld, world);
    ram.set_word(stages, 0xF0);
    ram.set_word(met, 4);
    taken();
    // At stage 5 the advance records sound 139 and hands over the advance timeline through the
    // mode-timeline out-word. It leaves the stage bits alone and starts nothing.
    Call(ram).args({keeper, K::kAdvancing}).run(func_8009476C);
    const auto log = taken();
    EXPECT_TRUE(has(log, "sound at 139"));
    EXPECT_TRUE(has(log, "mode timeline " + std::to_string(0x806B0000u)));
    EXPECT_EQ(ram.word(stages), 0xF0u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("start", 0) == 0; }), 0);
    // Stage 2 advancing sets its bit.
    ram.set_word(stages, 0x80);
    ram.set_word(keeper + K::kMode, static_cast<uint32_t>(K::kSpeaking));
    Call(ram).args({keeper, K::kAdvancing}).run(func_8009476C);
    EXPECT_EQ(ram.word(stages), 0xC0u);
}

TEST_F(Collectibles, AKeepersListsRefuseAFifthIdAndItsTriggerNeedsAnActiveKeeper) {
    const uint32_t keeper = new_object(kBodyClass, 0, 801);
    // Five ids are offered to a list of four. Only 900 to 903 are kept, in order, and the fifth is
    // refused.
    for (uint32_t id = 0; id < 5; id++) Call(ram).args({keeper, 900 + id}).run(func_80095154);
    EXPECT_EQ(ram.word(keeper + K::kActiveCount), 4u);
    EXPECT_EQ(ram.word(keeper + K::kActiveIds + 12), 903u);
    // The word just after the count stays 0.
    EXPECT_EQ(ram.word(keeper + K::kActiveCount + 4), 0u) << "nothing written past the list";
    ram.set_word(0x800F6A68, 0);
    // With 0 written to 0x800F6A68 the trigger call records nothing.
    Call(ram).args({0x80690000, 1, 0}).run(func_80095170);   // no keeper: dropped
    EXPECT_TRUE(taken().empty());
}

TEST_F(Collectibles, AKeeperGreetsThenSpeaksAndTheFirstMeetingAlwaysSpeaks) {
    const uint32_t keeper = new_object(kBodyClass, 0, 802);
    attach(keeper);
    const uint32_t marker = new_object(kBase, 0, 803);
    // Writes 1.0 to the keeper's three rotation diagonal entries, which are 16 bytes apart.
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(keeper + GameObject::kWorldRotation + 16 * i, 1.0f);
    ram.set_word(keeper + K::kMarker, marker);
    ram.set_f32(keeper + K::kRadius, 3.0f);
    ram.set_word(keeper + K::kMode, static_cast<uint32_t>(K::kIdle));
    ram.set_word(keeper + K::kQueued, static_cast<uint32_t>(K::kNone));
    ram.set_word(keeper + K::kGreetingTimeline, 0x806C0000);
    ram.set_word(0x806C0000, kBase);
    ram.set_word(0x806C0000 + GameObject::kWorld, world);
    // Sets the game clock to t and runs one keeper update. The tests clear kCurrent before some
    // steps so the next decision happens.
    const auto step = [&](float t) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t);
        Call(ram).args({keeper, std::bit_cast<uint32_t>(0.1f), 0}).run(func_80094DDC);
    };
    // The player at x = 1 is inside the keeper's radius of 3.
    ram.set_f32(player + GameObject::kLocalPosition, 1.0f);
    step(1.0f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kGreetingMode);
    EXPECT_EQ(ram.word(keeper + K::kLatch), 1u);
    // At t = 4.0 the greeting started at 1.0 has run out, so the keeper moves to deciding.
    step(4.0f);   // past the greeting's length: deciding
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kDeciding);
    // The first meeting (stage 0, not met) speaks and sets the bit.
    ram.set_word(keeper + K::kCurrent, 0);
    step(4.1f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kSpeaking);
    EXPECT_EQ(ram.word(progress::kBlock + progress::kBitsWord6C) & 4, 4u);
    // Speaking goes back to idle, and the latch holds the next greeting until the player leaves.
    ram.set_word(keeper + K::kCurrent, 0);
    step(4.2f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kIdle);
    ram.set_word(keeper + K::kCurrent, 0);
    step(4.3f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kIdle) << "the latch";
    // Moving to x = 10 leaves the radius and releases the latch. Coming back to x = 1 greets
    // again.
    ram.set_f32(player + GameObject::kLocalPosition, 10.0f);
    step(4.4f);
    ram.set_f32(player + GameObject::kLocalPosition, 1.0f);
    step(4.5f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(keeper + K::kMode)), K::kGreetingMode);
}

// ---- The progress switch ----

TEST_F(Collectibles, TheSwitchSetsItsBitEveryTimeAndTheUnlockedObjectsFollow) {
    const uint32_t word = progress::kBlock + progress::kBitsWord68;
    // The animator finds its animation by this id during setup and keeps it in kDefinition.
    const uint32_t animation = new_object(kBase, 0, progress_switch::kAnimatorTimelineId);
    attach(animation);
    const uint32_t animator = new_object(kBodyClass, 0, 900);
    attach(animator);
    Call(ram).args({animator}).run(func_80095364);
    EXPECT_EQ(ram.word(animator + progress_switch::kDefinition), animation);
    // With the switch bit clear, the animator's update starts nothing.
    Call(ram).args({animator, std::bit_cast<uint32_t>(0.1f), 0}).run(func_800953D4);
    EXPECT_TRUE(taken().empty()) << "the bit is clear";
    const uint32_t sw = new_object(kBodyClass, 0, 901);
    // The switch handles the stopped message the same way both times: sound 18 and the bit set,
    // with no guard against repeats.
    for (int i = 0; i < 2; i++) {
        Call(ram).args({sw, TimelineMessage::kStopped, 0}).run(func_800952D4);
        EXPECT_EQ(taken(), (std::vector<std::string>{"sound 18"}));
        EXPECT_EQ(ram.word(word) & progress_switch::kBit, progress_switch::kBit);
    }
    // Once the bit is set, the animator's update starts the animation once and clears its
    // definition.
    Call(ram).args({animator, std::bit_cast<uint32_t>(0.1f), 0}).run(func_800953D4);
    EXPECT_EQ(taken(), (std::vector<std::string>{"start " + std::to_string(animation)}));
    EXPECT_EQ(ram.word(animator + progress_switch::kDefinition), 0u);
    // Loaded with the bit set: the end state at once through the deferred call.
    const uint32_t later = new_object(kBodyClass, 0, 902);
    attach(later);
    Call(ram).args({later}).run(func_80095364);
    Call(ram).args({world}).run(func_8008CE0C);
    EXPECT_EQ(taken(), (std::vector<std::string>{"end state " + std::to_string(animation)}));
    EXPECT_EQ(ram.word(later + progress_switch::kDefinition), 0u);
    // A removable object takes its parent out when the bit is set.
    const uint32_t parent = new_object(kBodyClass, 0, 903);
    attach(parent);
    const uint32_t removable = new_object(kBodyClass, parent, 904);
    // The removable object's setup defers the removal. After the deferred calls run, its parent's
    // body index is -1.
    Call(ram).args({removable}).run(func_800951FC);
    Call(ram).args({world}).run(func_8008CE0C);
    EXPECT_EQ(static_cast<int32_t>(ram.word(parent + PhysicsBody::kBodyIndex)), -1);
}

} // namespace
