// The tracking body, the health pick-ups and the switches on a world of real bodies and real
// timelines, the game's sound layer and message box (the music library below them recorded); the
// player's health predicate, the effect system and the segment query are recorders.
#include "lower_object_fakes.h"
#include "lower_world.h"
#include "quorix_game/animation.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/menu.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace {

using namespace lower_test;
namespace TB = quorix::game::TrackingBody;
namespace P = quorix::game::Pickup;
namespace S = quorix::game::Switch;
namespace Effect = quorix::game::neighbour::EffectRecord;

std::vector<std::pair<uint32_t, uint32_t>> activations;   // {switch, instant}
void record_activation(uint8_t*, mivora_context* ctx) {
    activations.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}
void nothing(uint8_t*, mivora_context*) {}
std::vector<std::pair<uint32_t, uint32_t>> counter_notices;   // {display, seconds' bits}
void record_counter_notice(uint8_t*, mivora_context* ctx) {
    counter_notices.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}

// ---- The tracking body ----

class Tracking : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        quorix_test::game_data::plant_rate_ramps(ram);
        ram.set_f32(tracking_data::kTimelineRate, 1.0f);
        tracker_class = body_class(0, 80).slot(Container::kActivationSlot, nothing, function(nothing));
        tracker = make(tracker_class, func_8002B5A0);
        ram.set_f32(tracker + TB::kRestTime, 1.0f);
        ram.set_f32(tracker + TB::kDetection, 10.0f);
        ram.set_f32(tracker + TB::kHeadingLimit, 0.5f);
        ram.set_f32(tracker + TB::kElevationLimit, 0.5f);
        ram.set_word(tracker + TB::kState, TB::kResting);
        ram.set_f32(tracker + TB::kStateTime, time() - 2.0f);
        actor = body(tracker_class);
        lower_fakes::actor = actor;
        ram.set_word(menu_words::kPlayerObject, actor);
    }
    int32_t update() {
        Call(ram).args({tracker, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002A2E0);
        return static_cast<int32_t>(ram.word(tracker + TB::kState));
    }
    uint32_t tracker_class = 0, tracker = 0, actor = 0;
};

TEST_F(Tracking, TheActorAtTheHeadingLimitIsNotNoticed) {
    place(actor, {3, 4, 0});
    Call c(ram);
    c.f12(4.0f).f14(3.0f).run(func_8009990C);
    const float heading = c.f0();
    ram.set_f32(tracker + TB::kHeadingLimit, heading);
    EXPECT_EQ(update(), TB::kResting) << "|heading| equal to the limit";
    ram.set_f32(tracker + TB::kHeadingLimit, std::nextafter(heading, 10.0f));
    EXPECT_EQ(update(), TB::kChasing);
    EXPECT_EQ(ram.word(tracker + TB::kTracked), actor);
    EXPECT_EQ(ram.word(tracker + TB::kHits), 0u);
}

TEST_F(Tracking, WithoutLivePlayInputItNeverChases) {
    place(actor, {3, 0, 0});
    ram.set_word(input::kInputModeWord, 0);
    EXPECT_EQ(update(), TB::kResting);
    ram.set_word(input::kInputModeWord, input::kModePlayer);
    ram.set_f32(tracker + TB::kStateTime, time() - 0.5f);
    EXPECT_EQ(update(), TB::kResting) << "not rested long enough";
    ram.set_f32(tracker + TB::kStateTime, time() - 2.0f);
    EXPECT_EQ(update(), TB::kChasing);
}

TEST_F(Tracking, HitsCountOnlyOnTheTrackedActor) {
    place(actor, {3, 0, 0});
    update();
    ram.set_word(tracker + TB::kHitsToEnd, 2);
    const uint32_t record = kScratch;
    ram.set_words(record, {0, tracker, 0, 0, 0, 0, 0x80123450});
    Call(ram).args({tracker, PropMessage::kLaunched, record}).run(func_8002A564);
    EXPECT_EQ(ram.word(tracker + TB::kHits), 0u) << "another target";
    ram.set_word(record + 0x18, actor);
    Call(ram).args({tracker, PropMessage::kLaunched, record}).run(func_8002A564);
    EXPECT_EQ(ram.word(tracker + TB::kHits), 1u);
    EXPECT_EQ(ram.word(tracker + TB::kState), static_cast<uint32_t>(TB::kChasing));
    Call(ram).args({tracker, PropMessage::kLaunched, record}).run(func_8002A564);
    EXPECT_EQ(ram.word(tracker + TB::kState), static_cast<uint32_t>(TB::kFollowing)) << "the second hit ends the chase";
    EXPECT_EQ(ram.word(tracker + TB::kTracked), 0u);
}

// ---- Health pick-ups ----

class Pickups : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        item_class = ClassBuilder(ram, class_at(0)).parent(kAnyObject).id(90).instance_size(0x80)
                         .slot(ObjectClass::kMessage, nothing, function(nothing))
                         .slot(ObjectClass::kLookup, func_800508A4, function_address::func_800508A4);
        ram.set_word(world + pickup_data::kHeartModel, 0x80123000);
        ram.set_word(world + pickup_data::kUpgradeModel, 0x80124000);
        player = body(body_class(1, 91));
        ram.set_word(menu_words::kPlayerObject, player);
        hud_class = ClassBuilder(ram, class_at(2)).slot(HudElement::kSlotShowFor, record_notice, function(record_notice));
        ram.set_word(hud::kProgressA90, hud_class);
        notices.clear();
    }
    static void record_notice(uint8_t*, mivora_context* ctx) { notices.push_back(static_cast<uint32_t>(ctx->r5)); }
    uint32_t item(mivora_func_t* load) {
        const uint32_t i = make(item_class, func_80050868);
        set_vec(kScratch + 0x200, {1, 2, 3});
        Call(ram).args({i, 0, kScratch + 0x200}).run(load);
        return i;
    }
    inline static std::vector<uint32_t> notices;
    uint32_t item_class = 0, hud_class = 0, player = 0;
};

TEST_F(Pickups, AHeartAsksTheHealthCounterAndShowsTheCountItWillReach) {
    struct Case {
        const char* what;
        int32_t state, health, maximum;
        bool taken;
        int16_t shown;
    };
    // The counter refuses a heart while the player is hurt (states 12 and 14) and takes it at
    // full health, where the display shows the maximum.
    const Case cases[] = {
        {"hurt, state 12", 12, 2, 5, false, 0}, {"hurt, state 14", 14, 2, 5, false, 0},
        {"below the maximum", 1, 2, 5, true, 3}, {"at full health", 1, 5, 5, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lower_fakes::reset();
        music_library::started.clear();
        notices.clear();
        ram.set_word(player + 0x2B0, static_cast<uint32_t>(c.state));
        lower_fakes::health_accepts = [&](int32_t change) {
            EXPECT_EQ(change, 1);
            const auto s = static_cast<int32_t>(ram.word(player + 0x2B0));
            return s != 12 && s != 14;
        };
        ram.set_word(progress::kHealth, static_cast<uint32_t>(c.health));
        ram.set_word(progress::kMaxHealth, static_cast<uint32_t>(c.maximum));
        const uint32_t heart = item(func_8002AA78);
        EXPECT_EQ(ram.word(heart + P::kModel), 0x80123000u);
        set_vec(heart + P::kPosition, {4, 5, 6});
        EXPECT_EQ(Call(ram).args({heart}).run(func_8002AAD0).v0() != 0, c.taken);
        EXPECT_EQ(listed(heart), !c.taken);
        if (!c.taken) {
            EXPECT_TRUE(sounds().empty());
            EXPECT_TRUE(lower_fakes::effects.empty());
            continue;
        }
        EXPECT_EQ(sounds(), std::vector<uint32_t>{pickup_data::kHeartSound});
        ASSERT_EQ(lower_fakes::effects.size(), 1u);
        const uint32_t e = lower_fakes::effects[0].address;
        EXPECT_EQ(lower_fakes::effects[0].type, static_cast<uint32_t>(pickup_data::kFlyingEffect));
        EXPECT_EQ(lower_fakes::effects[0].position, heart + P::kPosition);
        EXPECT_EQ(ram.word(e + Effect::kModel), 0x80123000u);
        EXPECT_EQ(ram.word(e + Effect::kTarget), hud::kProgressA90);
        EXPECT_EQ(static_cast<int16_t>(ram.half(e + Effect::kShownValue)), c.shown);
        EXPECT_EQ(static_cast<int16_t>(ram.half(e + Effect::kAppliedValue)), -1);
        EXPECT_EQ(notices, std::vector<uint32_t>{std::bit_cast<uint32_t>(5.0f)});
    }
}

TEST_F(Pickups, AnUpgradeAlreadyCollectedLeavesAtLoadAndIsRefusedWhileThePlayerIsBusy) {
    ram.set_word(prop_progress::kPackedWord, 1u << 25);
    // The upgrade number comes with the level data: load it with the number in place.
    const uint32_t collected = make(item_class, func_80050868);
    ram.set_word(collected + P::kUpgrade, 2);
    Call(ram).args({collected, 0, kScratch + 0x200}).run(func_8002B124);
    EXPECT_FALSE(listed(collected));
    const uint32_t fresh = make(item_class, func_80050868);
    ram.set_word(fresh + P::kUpgrade, 3);
    Call(ram).args({fresh, 0, kScratch + 0x200}).run(func_8002B124);
    EXPECT_TRUE(listed(fresh));
    EXPECT_EQ(ram.word(fresh + P::kModel), 0x80124000u);
    for (int32_t busy : {13, 15, 16}) {
        ram.set_word(player + 0x2B0, static_cast<uint32_t>(busy));
        EXPECT_EQ(Call(ram).args({fresh}).run(func_8002B1BC).v0(), 0) << busy;
    }
    ram.set_word(player + 0x2B0, 1);
    ram.set_word(progress::kMaxHealth, 4);
    EXPECT_EQ(Call(ram).args({fresh}).run(func_8002B1BC).v0(), 1);
    EXPECT_FALSE(listed(fresh));
    EXPECT_EQ(static_cast<int16_t>(ram.half(lower_fakes::effects[0].address + Effect::kShownValue)), 5);
    EXPECT_EQ(static_cast<int16_t>(ram.half(lower_fakes::effects[0].address + Effect::kAppliedValue)), 3);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{pickup_data::kUpgradeSound});
}

TEST_F(Pickups, TheGroundSearchLeavesOutTheObjectAndItsChildren) {
    const uint32_t cls = body_class(3, 92);
    const uint32_t left_out = body(cls), its_child = body(cls, left_out), other = body(cls), under = body(cls);
    std::vector<uint32_t> listed_bodies;
    lower_fakes::segment_hit = [&](uint8_t* rdram, uint32_t from, uint32_t to, uint32_t count, uint32_t list, uint32_t hit) -> uint32_t {
        EXPECT_EQ(mivora::read_f32(rdram, from + 8), 3.0f + 1.0f);
        EXPECT_EQ(mivora::read_f32(rdram, to + 8), 3.0f - 5.0f);
        listed_bodies.clear();
        for (uint32_t i = 0; i < count; i++) listed_bodies.push_back(mivora::read_u32(rdram, list + 4 * i));
        for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, hit + 4 * k, k == 2 ? -1.0f : 1.0f);
        return count > 0 ? mivora::read_u32(rdram, list) : 0;
    };
    set_vec(kScratch, {1, 1, 3});
    Call(ram).args({world, kScratch, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-5.0f),
                    std::bit_cast<uint32_t>(0.25f), left_out, kScratch + 0x40}).run(func_8002ADE4);
    EXPECT_EQ(listed_bodies, (std::vector<uint32_t>{player, other, under}));
    EXPECT_EQ(vec(kScratch + 0x40), (Vec{1, 1, -0.75f}));
    (void)its_child;
    // No hit: the point as it was.
    lower_fakes::segment_hit = nullptr;
    Call(ram).args({world, kScratch, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-5.0f),
                    std::bit_cast<uint32_t>(0.25f), left_out, kScratch + 0x40}).run(func_8002ADE4);
    EXPECT_EQ(vec(kScratch + 0x40), (Vec{1, 1, 3}));
}

// ---- Switches ----

class Switches : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        activations.clear();
        counter_notices.clear();
        ram.set_f32(switch_data::kLatchTime, 1.0f);
        ram.set_f32(switch_data::kRate, 1.0f);
        counter_class = ClassBuilder(ram, class_at(9)).slot(HudElement::kSlotShowFor, record_counter_notice, function(record_counter_notice));
        ram.set_word(hud::kProgressAE0, counter_class);
        recording_class = body_class(0, 100).slot(Container::kActivationSlot, record_activation, function(record_activation));
        real_class = body_class(1, 101).slot(Container::kActivationSlot, func_8002DD0C, function_address::func_8002DD0C)
                         .slot(ObjectClass::kMessage, func_8002DF50, function_address::func_8002DF50);
    }
    uint32_t make_switch(uint32_t cls, int32_t kind, int32_t id = 0, uint32_t parent = 0) {
        const uint32_t s = body(cls, parent, id);
        ram.set_word(s + S::kLatchTime, ram.word(switch_data::kLatchTime));
        ram.set_word(s + S::kProgressBit, static_cast<uint32_t>(-1));
        ram.set_f32(s + S::kRate, 1.0f);
        ram.set_word(s + S::kKind, static_cast<uint32_t>(kind));
        return s;
    }
    void append(mivora_func_t* builder, uint32_t s, int32_t v) { Call(ram).args({s, static_cast<uint32_t>(v)}).run(builder); }
    int32_t filter(uint32_t s, uint32_t other) { return Call(ram).args({s, other}).run(func_8002DB74).v0(); }
    // A timeline definition of this world that starts no objects.
    uint32_t definition(uint32_t at) {
        for (uint32_t i = 0; i < 0x44; i += 4) ram.set_word(at + i, 0);
        ram.set_word(at + 0x0C, world);
        ram.set_word(at + TimelineDefinition::kStartId, static_cast<uint32_t>(-1));
        ram.set_f32(at + TimelineDefinition::kDuration, 4.0f);
        return at;
    }
    // The receivers of the object's listener list, with the callback each node holds.
    std::vector<std::pair<uint32_t, uint32_t>> listeners(uint32_t object) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t n = ram.word(object + GameObject::kListeners); n != 0; n = ram.word(n + ListenerNode::kNext)) {
            out.emplace_back(ram.word(n + ListenerNode::kReceiver), ram.word(n + ListenerNode::kCallback));
        }
        return out;
    }
    int running(uint32_t def) {
        int n = 0;
        for (uint32_t r = ram.word(def + TimelineDefinition::kRecords); r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) n++;
        return n;
    }
    uint32_t counter_class = 0, recording_class = 0, real_class = 0;
};

TEST_F(Switches, TheFilterRefusesInItsOrder) {
    const uint32_t cls_a = body_class(2, 110), cls_b = body_class(3, 111);
    struct Case {
        const char* what;
        int32_t kind;
        std::vector<int32_t> accepted_ids, refused_ids, accepted_classes, refused_classes;
        int32_t other_id;
        uint32_t other_class;
        bool thrown;
        int32_t expected;
    };
    const Case cases[] = {
        {"no lists", S::kKindContact, {}, {}, {}, {}, 5, cls_a, false, 1},
        {"kind 2 needs a thrown body", S::kKindThrown, {}, {}, {}, {}, 5, cls_a, false, 0},
        {"kind 2, thrown", S::kKindThrown, {}, {}, {}, {}, 5, cls_a, true, 1},
        {"not among the accepted ids", S::kKindContact, {6, 7}, {}, {}, {}, 5, cls_a, false, 0},
        {"among the accepted ids", S::kKindContact, {6, 5}, {}, {}, {}, 5, cls_a, false, 1},
        {"an id in both lists", S::kKindContact, {5}, {5}, {}, {}, 5, cls_a, false, 0},
        {"of none of the accepted classes", S::kKindContact, {}, {}, {111}, {}, 5, cls_a, false, 0},
        {"of an accepted class", S::kKindContact, {}, {}, {111, 110}, {}, 5, cls_a, false, 1},
        {"of the first of several accepted classes", S::kKindContact, {}, {}, {110, 111, 112}, {}, 5, cls_a, false, 1},
        {"of a refused class", S::kKindContact, {}, {}, {}, {110}, 5, cls_a, false, 0},
        {"of an accepted class, of no refused one", S::kKindContact, {}, {}, {110}, {111}, 5, cls_a, false, 1},
        {"a refused ancestor class", S::kKindContact, {}, {}, {}, {ObjectClass::kAnyBodyId}, 5, cls_b, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t s = make_switch(recording_class, c.kind);
        for (int32_t v : c.accepted_ids) append(func_8002E3EC, s, v);
        for (int32_t v : c.refused_ids) append(func_8002E408, s, v);
        for (int32_t v : c.accepted_classes) append(func_8002E424, s, v);
        for (int32_t v : c.refused_classes) append(func_8002E440, s, v);
        const uint32_t other = body(c.other_class, 0, c.other_id);
        if (c.thrown) ram.set_word(other + GameObject::kFlags, ram.word(other + GameObject::kFlags) | kFlagThrown);
        EXPECT_EQ(filter(s, other), c.expected);
    }
}

TEST_F(Switches, ListsBeyondTheirCapacityAreRefused) {
    const uint32_t s = make_switch(recording_class, S::kKindContact);
    for (int32_t v = 0; v < 17; v++) append(func_8002E3D0, s, 1000 + v);
    for (int32_t v = 0; v < 9; v++) append(func_8002E3EC, s, 2000 + v);
    EXPECT_EQ(ram.word(s + S::kIdCount), 16u);
    EXPECT_EQ(ram.word(s + S::kIds + 60), 1015u);
    EXPECT_EQ(ram.word(s + S::kLinkedCount), 0u) << "the linked objects after the ids are intact";
    EXPECT_EQ(ram.word(s + S::kAcceptedIdCount), 8u);
    EXPECT_EQ(ram.word(s + S::kRefusedIdCount), 0u);
}

// The load puts the table's defaults over what the record held before: the latch time from the
// f32 at 0x8001A6B0, kind 0, no progress bit (-1), the rate from the f32 at 0x8001A6B4; then each
// child whose class has flag 0x40 becomes a linked object, in child order, and no other child
// does. A switch so loaded names no bit: its activation writes none into the progress word.
TEST_F(Switches, TheLoadSetsItsDefaultsAndLinksOnlyChildrenOfALinkedClass) {
    ram.set_f32(0x8001A6B0, 0.75f);
    ram.set_f32(0x8001A6B4, -1.25f);
    const uint32_t linked_class = body_class(5, 130, 0x40 | 0x1), other_class = body_class(6, 131, 0x20 | 0x80);
    auto held_before = [&](uint32_t s) {
        ram.set_f32(s + S::kLatchTime, 9.0f);
        ram.set_word(s + S::kKind, S::kKindActor);
        ram.set_word(s + S::kProgressBit, 6);
        ram.set_f32(s + S::kRate, 3.0f);
    };
    auto load = [&](uint32_t s) { Call(ram).args({s, kScratch + 0x100, kScratch + 0x200}).run(func_8002D8B0); };

    const uint32_t s = body(real_class, 0, 21);
    held_before(s);
    const uint32_t first = body(linked_class, s, 22);
    body(other_class, s, 23);
    const uint32_t third = body(linked_class, s, 24);
    body(other_class, s, 25);
    load(s);
    EXPECT_EQ(ram.f32(s + S::kLatchTime), 0.75f);
    EXPECT_EQ(s32(s + S::kKind), 0);
    EXPECT_EQ(s32(s + S::kProgressBit), -1);
    EXPECT_EQ(ram.f32(s + S::kRate), -1.25f);
    EXPECT_EQ(ram.word(s + S::kLinkedCount), 2u);
    EXPECT_EQ(ram.word(s + S::kLinked), first);
    EXPECT_EQ(ram.word(s + S::kLinked + 4), third);

    // A switch without children, loaded and activated.
    const uint32_t bare = body(real_class, 0, 26);
    held_before(bare);
    load(bare);
    ram.set_word(prop_progress::kActivatedWord, 0);
    Call(ram).args({bare, 0}).run(func_8002DD0C);
    EXPECT_EQ(s32(bare + S::kState), S::kLatched);
    EXPECT_EQ(ram.word(0x800A596C), 0u) << "no bit of the progress word";
}

TEST_F(Switches, AKind3SwitchShortOfCollectiblesShowsTheNumberAndTriesAgain) {
    const uint32_t s = make_switch(recording_class, S::kKindCollectibles);
    ram.set_word(s + S::kCollectiblesNeeded, 12);
    ram.set_word(progress::kFlagTotal, 11);
    ram.set_word(s + S::kState, S::kUp);
    Call(ram).args({s, S::kPressed}).run(func_8002DA8C);
    EXPECT_EQ(loading_text(), switch_data::kShortMessage);
    EXPECT_EQ(ram.word(prop_progress::kShownNumber), 12u);
    EXPECT_TRUE(activations.empty());
    EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kPressed)) << "the state still changes";
    Call(ram).args({s, S::kUp}).run(func_8002DA8C);
    ram.set_word(progress::kFlagTotal, 12);
    Call(ram).args({s, S::kPressed}).run(func_8002DA8C);
    EXPECT_EQ(activations, (std::vector<std::pair<uint32_t, uint32_t>>{{s, 0}}));
    EXPECT_EQ(loading_text(), switch_data::kShortMessage) << "no other text asked for";
    EXPECT_EQ(quorix_test::message_current(ram), -1);
}

TEST_F(Switches, ActivationClicksByKindStartsTheLinkedTimelinesAndRecordsItsBit) {
    struct Case {
        int32_t kind;
        uint32_t sound;
    };
    // The last row presses a kind 0 switch of the first row's bit again: the bit stays set.
    const Case cases[] = {{0, 22}, {1, 24}, {2, 25}, {3, 23}, {4, 22}, {5, 22}, {0, 22}};
    uint32_t at = kScratch + 0x1000;
    for (const Case& c : cases) {
        music_library::started.clear();
        const uint32_t s = make_switch(real_class, c.kind, 40 + c.kind);
        const uint32_t def = definition(at);
        at += 0x100;
        ram.set_word(def + TimelineDefinition::kStartId, 40u + static_cast<uint32_t>(c.kind));
        ram.set_word(s + S::kLinkedCount, 1);
        ram.set_word(s + S::kLinked, def);
        ram.set_word(s + S::kProgressBit, static_cast<uint32_t>(c.kind + 3));
        Call(ram).args({s, 0}).run(func_8002DD0C);
        EXPECT_EQ(sounds(), std::vector<uint32_t>{c.sound}) << c.kind;
        ASSERT_EQ(music_library::started.size(), 1u);
        EXPECT_EQ(music_library::started[0].volume, 128) << "unity volume";
        EXPECT_EQ(music_library::started[0].pan, 128) << "centred";
        EXPECT_EQ(ram.word(0x800AF318), 0u) << "a click is not held: no handle entry taken";
        EXPECT_EQ(running(def), 1);
        EXPECT_EQ(ram.word(ram.word(def + TimelineDefinition::kRecords) + TimelineRecord::kTarget), s) << "its own id names itself";
        EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kLatched));
        EXPECT_NE(ram.word(prop_progress::kActivatedWord) & (1u << (c.kind + 3)), 0u);
    }
}

// Each linked timeline of an activation: with the fresh-start flag (+0x370) a new run is added
// beside any run already going, from 0 at a forward rate or from the definition's end time at a
// negative one; without it the run on that target is restarted at the switch's rate (no second
// run). The definition's target word names the switch itself, another object of the world by its
// id, or nothing (-1).
TEST_F(Switches, ActivationStartsEachLinkedTimelineByItsFlagRateAndTarget) {
    enum Target { kOwn, kOther, kNone };
    struct Case {
        const char* what;
        bool fresh;
        float rate;
        bool running;   // a run of the definition on its target before the activation
        Target target;
        int runs;
        float newest_time;   // the newest run's time
        bool replay = false;   // an instant activation, a press replayed from the save
        int32_t end_mode = 0;  // the definition's word +0x28
    };
    // The definition lasts 4 s; a run already going stands at 1.5 s.
    const Case cases[] = {
        {"fresh, forward: a new run from 0", true, 0.5f, true, kOwn, 2, 0.0f},
        {"fresh, backward: a new run from the end time", true, -0.5f, true, kOwn, 2, 4.0f},
        {"not fresh: the running one restarted", false, 0.5f, true, kOwn, 1, 1.5f},
        {"another object's id", false, 0.5f, false, kOther, 1, 0.0f},
        {"no target", false, 0.5f, false, kNone, 1, 0.0f},
        {"a save replay, end mode 3: put at its end", false, 0.5f, false, kOwn, 1, 4.0f, true, 3},
    };
    const uint32_t other = body(recording_class, 0, 77);
    uint32_t at = kScratch + 0x1000;
    int32_t id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t s = make_switch(real_class, S::kKindContact, ++id);
        const uint32_t def = definition(at);
        at += 0x100;
        const int32_t target_id = c.target == kOwn ? id : c.target == kOther ? 77 : -1;
        const uint32_t target = c.target == kOwn ? s : c.target == kOther ? other : 0;
        ram.set_word(def + TimelineDefinition::kStartId, static_cast<uint32_t>(target_id));
        ram.set_word(def + 0x28, static_cast<uint32_t>(c.end_mode));
        ram.set_word(s + S::kLinkedCount, 1);
        ram.set_word(s + S::kLinked, def);
        ram.set_word(s + S::kSilent, 1);
        ram.set_word(s + S::kFreshStart, c.fresh ? 1u : 0u);
        ram.set_f32(s + S::kRate, c.rate);
        if (c.running) {
            Call(ram).args({def, target, static_cast<uint32_t>(-1), std::bit_cast<uint32_t>(1.0f)}).run(func_800249EC);
            ASSERT_EQ(running(def), 1);
            ram.set_f32(ram.word(def + TimelineDefinition::kRecords) + TimelineRecord::kTime, 1.5f);
        }
        Call(ram).args({s, c.replay ? 1u : 0u}).run(func_8002DD0C);
        EXPECT_EQ(running(def), c.runs);
        const uint32_t newest = ram.word(def + TimelineDefinition::kRecords);
        if (newest == 0) continue;
        EXPECT_EQ(ram.f32(newest + TimelineRecord::kTime), c.newest_time);
        if (!c.replay) {
            EXPECT_EQ(ram.f32(newest + TimelineRecord::kRate), c.rate);
        }
        for (uint32_t r = newest; r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) {
            EXPECT_EQ(ram.word(r + TimelineRecord::kTarget), target);
        }
    }
}

// The activation shows message 213 while the counter word 0x800A5874 is 7 and only on a live
// press: a press replayed from the save (instant) shows nothing, nor does another counter value.
TEST_F(Switches, TheActivationShowsItsHintOnlyOnALivePressWhileTheCounterIs7) {
    struct Case {
        const char* what;
        int32_t counter;
        bool replay;
        int32_t text;
    };
    const Case cases[] = {
        {"7, a live press", 7, false, 213},
        {"7, a save replay", 7, true, -1},
        {"6, a live press", 6, false, -1},
        {"8, a live press", 8, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t s = make_switch(real_class, S::kKindContact, 45);
        ram.set_word(s + S::kSilent, 1);
        ram.set_word(0x800A5874, static_cast<uint32_t>(c.counter));
        Call(ram).args({s, c.replay ? 1u : 0u}).run(func_8002DD0C);
        EXPECT_EQ(s32(s + S::kState), S::kLatched);
        EXPECT_EQ(take_text(), c.text);
    }
}

TEST_F(Switches, ASavedPressActivatesSilentlyAtTheFirstUpdate) {
    ram.set_word(prop_progress::kActivatedWord, 1u << 4);
    const uint32_t s = make_switch(real_class, S::kKindContact);
    ram.set_word(s + S::kProgressBit, 4);
    const uint32_t def = definition(kScratch + 0x800);
    ram.set_word(s + S::kLinkedCount, 1);
    ram.set_word(s + S::kLinked, def);
    Call(ram).args({s}).run(func_8002D958);
    EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), S::kNotSetUp);
    EXPECT_EQ(ram.word(s + S::kSavedPress), 1u);
    Call(ram).args({s, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002E10C);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(ram.word(s + S::kSavedPress), 0u);
    EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kLatched));
    ASSERT_EQ(running(def), 1);
    EXPECT_EQ(ram.f32(ram.word(def + TimelineDefinition::kRecords) + TimelineRecord::kTime), 4.0f)
        << "an end mode of 0 is put at its end at once";
}

TEST_F(Switches, SetUpStartsPressedWithoutActivatingAndContactsPressOnlyFromUp) {
    const uint32_t s = make_switch(recording_class, S::kKindContact);
    Call(ram).args({s}).run(func_8002D958);
    EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kPressed));
    EXPECT_TRUE(activations.empty());
    auto update = [&] { Call(ram).args({s, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002E10C); };
    update();
    EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kUp)) << "released: nothing touches it";
    const uint32_t presser = body(body_class(2, 112));
    quorix_test::lower::ContactWriter contacts(ram, kContacts);
    contacts.add({s, s}, {presser, presser});
    update();
    EXPECT_EQ(ram.word(s + S::kState), static_cast<uint32_t>(S::kPressed));
    EXPECT_EQ(activations, (std::vector<std::pair<uint32_t, uint32_t>>{{s, 0}}));
    update();
    EXPECT_EQ(activations.size(), 1u) << "held down: no second press";
}

// The set-up looks each linked id up among the world's objects and links the first object that
// has it, not a later one with the same id; the linked objects hold 16, so sixteen ids that are
// all found fill them.
TEST_F(Switches, SetUpLinksTheFirstObjectOfEachIdAndHoldsSixteen) {
    const uint32_t target_class = body_class(5, 130);
    const uint32_t s = make_switch(recording_class, S::kKindContact, 299);
    std::vector<uint32_t> firsts;
    for (int32_t i = 0; i < 16; i++) {
        firsts.push_back(body(target_class, 0, 300 + i));
        if (i == 2) body(target_class, 0, 302);   // the same id again, later in the world
        append(func_8002E3D0, s, 300 + i);
    }
    testing::internal::CaptureStderr();
    Call(ram).args({s}).run(func_8002D958);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing refused";
    ASSERT_EQ(ram.word(s + S::kLinkedCount), 16u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(ram.word(s + S::kLinked + 4 * i), firsts[i]) << "link " << i;
}

// A latched switch goes back to pressed (1, stamped with the time) once its latch time has
// passed, and stays latched before; the update does nothing else to it then (no activation).
TEST_F(Switches, ALatchedSwitchGoesBackToPressedAfterItsLatchTime) {
    struct Case {
        const char* what;
        float latched_for;
        int32_t state;
        bool stamped;
    };
    const Case cases[] = {
        {"within its latch time", 0.5f, S::kLatched, false},
        {"past its latch time", 2.0f, S::kPressed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        const uint32_t s = make_switch(recording_class, S::kKindContact);
        ram.set_f32(s + S::kLatchTime, 1.5f);
        ram.set_word(s + S::kState, static_cast<uint32_t>(S::kLatched));
        ram.set_f32(s + S::kStateTime, time() - c.latched_for);
        const float stamp = ram.f32(s + S::kStateTime);
        Call(ram).args({s, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002E10C);
        EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), c.state);
        EXPECT_EQ(ram.f32(s + S::kStateTime), c.stamped ? time() : stamp);
        EXPECT_TRUE(activations.empty());
    }
}

// A kind 5 switch is pressed by the controlled actor in contact with it (the switch's body flag
// 0x800000 set) when the actor lies within the switch's radius (+0x170) of it; farther off, the
// contact alone does not press it. A body of the actor's hierarchy in contact counts as the
// actor. With no controlled actor nothing presses it, though the body in contact would pass
// its filter.
TEST_F(Switches, AKind5SwitchIsPressedByTheActorInContactOnlyWithinItsRadius) {
    struct Case {
        const char* what;
        float distance;
        bool pressed;
        bool by_a_child = false;   // the contact's body a child of the actor
        bool controlled = true;
    };
    // The radius is 2.5.
    const Case cases[] = {
        {"within the radius", 2.0f, true},
        {"beyond the radius", 3.0f, false},
        {"a body of the actor's hierarchy, the actor within the radius", 2.0f, true, true},
        {"no controlled actor", 2.0f, false, false, false},
    };
    const uint32_t actor_class = body_class(2, 112);
    uint32_t scratch = kContacts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        const uint32_t s = make_switch(recording_class, S::kKindActor);
        ram.set_word(s + PhysicsBody::kSolverFlags, ram.word(s + PhysicsBody::kSolverFlags) | switch_data::kActorContactFlag);
        ram.set_f32(s + PhysicsBody::kSphereRadius, 2.5f);
        ASSERT_EQ(ram.word(s + PhysicsBody::kGeometryNodes), 0u) << "no collision tree: only the contact can press it";
        place(s, {1, 2, 3});
        const uint32_t actor = body(actor_class);
        place(actor, {1, 2, 3 + c.distance});
        const uint32_t toucher = c.by_a_child ? body(actor_class, actor) : actor;
        if (c.by_a_child) place(toucher, {1.5f, 2, 3 + c.distance});
        lower_fakes::actor = c.controlled ? actor : 0;
        quorix_test::lower::ContactWriter contacts(ram, scratch);
        contacts.add({s, s}, {actor, toucher});
        scratch += 0x400;
        ram.set_word(s + S::kState, static_cast<uint32_t>(S::kUp));
        Call(ram).args({s, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002E10C);
        EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), c.pressed ? S::kPressed : S::kUp);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (c.pressed) expected.emplace_back(s, 0u);
        EXPECT_EQ(activations, expected);
    }
}

// The set-up records a press from the save only when the switch names a bit and that bit is set
// in the progress word: such a switch stays before set-up (-1) until its first update; any other
// starts pressed without activating. A kind 5 switch (pressed by the controlled actor) gets the
// body flag 0x200000 that lets the actor's contacts count; other kinds do not. A kind 1 switch
// (pressed by messages) is attached to the root of its hierarchy: the root, not the parent
// between them, is put on the switch's listener list with its class's event slot; no other kind
// is attached to anything.
TEST_F(Switches, SetUpTakesAPressFromTheSaveOnlyForItsOwnSetBitAndFlagsAnActorSwitch) {
    struct Case {
        const char* what;
        int32_t kind, bit;
        uint32_t word;
        bool saved, actor_flag;
        bool nested = false;   // the switch a child of a child of a root body
    };
    const Case cases[] = {
        {"no bit, nothing saved", S::kKindContact, -1, 0, false, false},
        {"no bit, every bit of the word set", S::kKindContact, -1, 0xFFFFFFFFu, false, false},
        {"its bit set", S::kKindContact, 4, 1u << 4, true, false},
        {"its bit clear, the next one set", S::kKindContact, 4, 1u << 5, false, false},
        {"its bit clear, the word empty", S::kKindContact, 4, 0, false, false},
        {"kind 5", S::kKindActor, -1, 0, false, true},
        {"kind 5 with its bit set", S::kKindActor, 7, 1u << 7, true, true},
        {"kind 4", S::kKindNoContact, -1, 0, false, false},
        {"kind 1 under a parent and a root", S::kKindMessage, -1, 0, false, false, true},
    };
    const uint32_t holder_class = body_class(5, 130).slot(ObjectClass::kEvent, nothing, function(nothing));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        ram.set_word(prop_progress::kActivatedWord, c.word);
        const uint32_t root = c.nested ? body(holder_class, 0, 131) : 0;
        const uint32_t parent = c.nested ? body(holder_class, root, 132) : 0;
        const uint32_t s = make_switch(recording_class, c.kind, 0, parent);
        ram.set_word(s + S::kProgressBit, static_cast<uint32_t>(c.bit));
        Call(ram).args({s}).run(func_8002D958);
        EXPECT_EQ(ram.word(s + S::kSavedPress), c.saved ? 1u : 0u);
        EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), c.saved ? S::kNotSetUp : S::kPressed);
        EXPECT_TRUE(activations.empty()) << "the set-up activates nothing";
        EXPECT_EQ(ram.word(s + PhysicsBody::kSolverFlags) & 0x200000u, c.actor_flag ? 0x200000u : 0u);
        std::vector<std::pair<uint32_t, uint32_t>> attached;
        if (c.kind == 1) attached.emplace_back(root, function(nothing));
        EXPECT_EQ(listeners(s), attached);
        if (c.nested) {
            EXPECT_TRUE(listeners(root).empty());
            EXPECT_TRUE(listeners(parent).empty());
        }
    }
    ram.set_word(prop_progress::kActivatedWord, 0);
}

// A press through the state setter from up stores pressed, and the activation it runs then
// latches the switch (state 2, stamped with the time) and starts its linked timeline; a kind 3
// switch short of collectibles stays pressed with nothing started and shows message 230, one
// with enough shows the counter's display for 5 seconds; no other kind looks at the counter.
// Other changes only store the state; the state it already has changes nothing, not even its
// time stamp (a latch is not stretched).
TEST_F(Switches, APressThroughTheSetterLatchesOnceItActivates) {
    struct Case {
        const char* what;
        int32_t kind, from;
        int32_t collected;
        int32_t state;
        int timelines;
        bool counter_shown = false;
        int32_t text = -1;
        int32_t to = S::kPressed;
        bool stamped = true;
    };
    const Case cases[] = {
        {"kind 0 from up", S::kKindContact, S::kUp, 0, S::kLatched, 1},
        {"kind 3 from up with enough", S::kKindCollectibles, S::kUp, 12, S::kLatched, 1, true},
        {"kind 3 from up, short", S::kKindCollectibles, S::kUp, 11, S::kPressed, 0, false, 230},
        {"kind 0 before set-up", S::kKindContact, S::kNotSetUp, 0, S::kPressed, 0},
        {"kind 0 latched", S::kKindContact, S::kLatched, 0, S::kPressed, 0},
        {"kind 4 from up, the counter short", S::kKindNoContact, S::kUp, 11, S::kLatched, 1},
        {"kind 0 pressed, pressed again", S::kKindContact, S::kPressed, 0, S::kPressed, 0, false, -1, S::kPressed, false},
        {"kind 0 latched, latched again", S::kKindContact, S::kLatched, 0, S::kLatched, 0, false, -1, S::kLatched, false},
    };
    uint32_t at = kScratch + 0x1000;
    float now = 5.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t s = make_switch(real_class, c.kind, 60);
        const uint32_t def = definition(at);
        at += 0x100;
        ram.set_word(s + S::kLinkedCount, 1);
        ram.set_word(s + S::kLinked, def);
        ram.set_word(s + S::kSilent, 1);
        ram.set_word(s + S::kCollectiblesNeeded, 12);
        ram.set_word(progress::kFlagTotal, static_cast<uint32_t>(c.collected));
        ram.set_word(s + S::kState, static_cast<uint32_t>(c.from));
        ram.set_f32(s + S::kStateTime, -1.0f);
        now += 1.0f;
        set_time(now);
        counter_notices.clear();
        Call(ram).args({s, static_cast<uint32_t>(c.to)}).run(func_8002DA8C);
        EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), c.state);
        EXPECT_EQ(ram.f32(s + S::kStateTime), c.stamped ? now : -1.0f);
        EXPECT_EQ(running(def), c.timelines);
        std::vector<std::pair<uint32_t, uint32_t>> shown;
        if (c.counter_shown) shown.emplace_back(0x800ABAE0u, std::bit_cast<uint32_t>(5.0f));
        EXPECT_EQ(counter_notices, shown) << "the counter's display, for 5 seconds";
        EXPECT_EQ(take_text(), c.text);
    }
}

// Message 23 (a blast, argument {presser}) presses the switch only when the presser passes the
// filter, touches the switch and the switch is not pressed already; the press activates it.
TEST_F(Switches, ABlastPressesOnlyASwitchItTouches) {
    const uint32_t presser_class = body_class(2, 112);
    struct Case {
        const char* what;
        bool touching, refused;
        int32_t state;
        bool activates;
    };
    const Case cases[] = {
        {"touching, up", true, false, S::kUp, true},
        {"not touching", false, false, S::kUp, false},
        {"touching, refused by the filter", true, true, S::kUp, false},
        {"touching, already pressed", true, false, S::kPressed, false},
    };
    uint32_t scratch = kContacts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        const uint32_t s = make_switch(recording_class, S::kKindNoContact);
        const uint32_t presser = body(presser_class, 0, 9);
        if (c.refused) append(func_8002E408, s, 9);
        if (c.touching) {
            quorix_test::lower::ContactWriter contacts(ram, scratch);
            contacts.add({s, s}, {presser, presser});
            scratch += 0x400;
        }
        ram.set_word(s + S::kState, static_cast<uint32_t>(c.state));
        ram.set_words(kScratch, {presser});
        Call(ram).args({s, PropMessage::kBlast, kScratch}).run(func_8002DF50);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (c.activates) expected.emplace_back(s, 0u);
        EXPECT_EQ(activations, expected);
        EXPECT_EQ(static_cast<int32_t>(ram.word(s + S::kState)), c.activates ? S::kPressed : c.state);
    }
}

// Message 2 (argument {presser, target}) presses the switch it names when the presser passes the
// filter and the switch is not pressed (1): from up the press activates it; a latched switch (2)
// goes back to pressed with a new time stamp, activating nothing.
TEST_F(Switches, Message2PressesASwitchThatIsNotPressed) {
    struct Case {
        const char* what;
        int32_t from;
        bool activates;
    };
    const Case cases[] = {
        {"up", S::kUp, true},
        {"latched", S::kLatched, false},
    };
    const uint32_t presser = body(body_class(2, 112), 0, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        const uint32_t s = make_switch(recording_class, S::kKindMessage);
        ram.set_word(s + S::kState, static_cast<uint32_t>(c.from));
        ram.set_f32(s + S::kStateTime, 2.0f);
        ram.set_words(kScratch, {presser, s});
        Call(ram).args({s, 2, kScratch}).run(func_8002DF50);
        EXPECT_EQ(s32(s + S::kState), S::kPressed);
        EXPECT_EQ(ram.f32(s + S::kStateTime), time());
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (c.activates) expected.emplace_back(s, 0u);
        EXPECT_EQ(activations, expected);
    }
}

// The first-update hook activates a press taken from the save instantly (argument 1) and clears
// it, so a second call does nothing; without a saved press it does nothing at all.
TEST_F(Switches, TheFirstUpdateHookActivatesASavedPressOnce) {
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved);
        activations.clear();
        const uint32_t s = make_switch(recording_class, S::kKindContact);
        ram.set_word(s + S::kSavedPress, saved ? 1u : 0u);
        Call(ram).args({s}).run(func_8002E0C8);
        Call(ram).args({s}).run(func_8002E0C8);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (saved) expected.emplace_back(s, 1u);
        EXPECT_EQ(activations, expected) << "one instant activation for a saved press, none without";
        EXPECT_EQ(ram.word(s + S::kSavedPress), 0u);
    }
}

TEST_F(Switches, ASequencePressedOutOfOrderStartsAgainFromTheFirst) {
    // Switches 10, 11 and the sequence switch 12 (the last of the sequence).
    const uint32_t seq_class = body_class(4, 120).slot(Container::kActivationSlot, func_8002DD0C, function_address::func_8002DD0C)
                                   .slot(ObjectClass::kMessage, func_8002E6F0, function_address::func_8002E6F0)
                                   .slot(ObjectClass::kEvent, func_8002E6F0, function_address::func_8002E6F0);
    const uint32_t a = make_switch(real_class, S::kKindNoContact, 10), b = make_switch(real_class, S::kKindNoContact, 11);
    const uint32_t seq = make_switch(seq_class, S::kKindNoContact, 12);
    ram.set_f32(seq + S::kRate, 0.5f);   // its own timelines' rate, not the completion's
    const uint32_t door = body(recording_class, 0, 50);
    const uint32_t def = definition(kScratch + 0x800);
    ram.set_word(seq + S::kFirstId, 10);
    ram.set_word(seq + S::kTargetId, 50);
    ram.set_word(seq + S::kTargetTimeline, def);
    for (int i = 0; i < 3; i++) {
        quorix_test::lower::write_binding(ram, switch_data::kSequenceBinding, i, 0x1 | 0x8, 0, S::kSequence + 4u * static_cast<uint32_t>(i));
    }
    quorix_test::lower::write_binding(ram, switch_data::kTargetBinding, 0, 0x1 | 0x8, 0, S::kTargetId);
    for (uint32_t s : {a, b}) Call(ram).args({s}).run(func_8002D958);
    Call(ram).args({seq}).run(func_8002E790);
    EXPECT_EQ(ram.word(seq + S::kSequenceCount), 3u);
    EXPECT_EQ(ram.word(seq + S::kSequence), a);
    EXPECT_EQ(ram.word(seq + S::kSequence + 4), b);
    EXPECT_EQ(ram.word(seq + S::kTargetId), door);
    // Each switch has one linked timeline so that it reports its activation.
    for (uint32_t s : {a, b, seq}) {
        ram.set_word(s + S::kLinkedCount, 1);
        ram.set_word(s + S::kLinked, definition(kScratch + 0x1000 + 0x100 * (s & 0xF)));
        ram.set_word(s + S::kSilent, 1);
    }
    auto press = [&](uint32_t s) { Call(ram).args({s, 0}).run(func_8002DD0C); };
    press(a);
    EXPECT_EQ(ram.word(seq + S::kExpected), 11u);
    press(seq);   // out of order
    EXPECT_EQ(ram.word(seq + S::kExpected), 10u) << "back to the first";
    EXPECT_EQ(ram.word(seq + S::kCompleted), 0u);
    press(b);
    EXPECT_EQ(ram.word(seq + S::kExpected), 10u);
    press(a);
    press(b);
    EXPECT_EQ(running(def), 0);
    press(seq);
    EXPECT_EQ(ram.word(seq + S::kCompleted), 1u);
    EXPECT_EQ(running(def), 1);
    EXPECT_EQ(ram.word(ram.word(def + TimelineDefinition::kRecords) + TimelineRecord::kTarget), door);
    EXPECT_EQ(ram.f32(ram.word(def + TimelineDefinition::kRecords) + TimelineRecord::kRate), 1.0f) << "the completion runs at 1";
    // A message 34 without its record is ignored.
    Call(ram).args({seq, PropMessage::kSwitchActivated, 0}).run(func_8002E6F0);
    EXPECT_EQ(ram.word(seq + S::kExpected), 13u);
}

// The sequence switch's set-up is a switch's set-up first (pressed without activating, its linked
// ids found in the world) and starts its run afresh (the first id expected, a completion left
// from before cleared); its message handler hands every message on to the switch's, so a press
// by message 2 presses it like any switch.
TEST_F(Switches, ASequenceSwitchSetsUpAsASwitchStartsItsRunAfreshAndHandsOnEveryMessage) {
    const uint32_t seq_class = body_class(4, 120).slot(Container::kActivationSlot, record_activation, function(record_activation))
                                   .slot(ObjectClass::kMessage, func_8002E6F0, function_address::func_8002E6F0)
                                   .slot(ObjectClass::kEvent, func_8002E6F0, function_address::func_8002E6F0);
    const uint32_t first = make_switch(real_class, S::kKindNoContact, 30);
    Call(ram).args({first}).run(func_8002D958);
    const uint32_t seq = make_switch(seq_class, S::kKindNoContact, 31);
    const uint32_t door = body(recording_class, 0, 70);
    ram.set_word(seq + S::kFirstId, 30);
    ram.set_word(seq + S::kTargetId, 70);
    ram.set_word(seq + S::kTargetTimeline, definition(kScratch + 0x800));
    ram.set_word(seq + S::kExpected, 99);
    ram.set_word(seq + S::kCompleted, 1);
    append(func_8002E3D0, seq, 70);
    for (int i = 0; i < 2; i++) {
        quorix_test::lower::write_binding(ram, switch_data::kSequenceBinding, i, 0x1 | 0x8, 0, S::kSequence + 4u * static_cast<uint32_t>(i));
    }
    quorix_test::lower::write_binding(ram, switch_data::kTargetBinding, 0, 0x1 | 0x8, 0, S::kTargetId);
    Call(ram).args({seq}).run(func_8002E790);
    EXPECT_EQ(ram.word(seq + S::kState), static_cast<uint32_t>(S::kPressed)) << "the switch set-up ran";
    EXPECT_TRUE(activations.empty());
    EXPECT_EQ(ram.word(seq + S::kLinkedCount), 1u);
    EXPECT_EQ(ram.word(seq + S::kLinked), door) << "its linked id found in the world";
    EXPECT_EQ(ram.word(seq + S::kExpected), 30u);
    EXPECT_EQ(ram.word(seq + S::kCompleted), 0u);

    // Released, then pressed by message 2 {presser, the switch}.
    Call(ram).args({seq, S::kUp}).run(func_8002DA8C);
    const uint32_t presser = body(body_class(2, 112));
    ram.set_words(kScratch, {presser, seq});
    Call(ram).args({seq, PropMessage::kPressed, kScratch}).run(func_8002E6F0);
    EXPECT_EQ(ram.word(seq + S::kState), static_cast<uint32_t>(S::kPressed));
    EXPECT_EQ(activations, (std::vector<std::pair<uint32_t, uint32_t>>{{seq, 0}}));
    EXPECT_EQ(ram.word(seq + S::kExpected), 30u) << "message 2 is no step of the sequence";
}

// A switch of the sequence whose id names no object leaves its link empty (0): the sequence
// listens to each switch it found and attaches nothing for the missing one.
TEST_F(Switches, ASequenceListensOnlyToTheSwitchesItFinds) {
    const uint32_t seq_class = body_class(4, 120).slot(Container::kActivationSlot, func_8002DD0C, function_address::func_8002DD0C)
                                   .slot(ObjectClass::kMessage, func_8002E6F0, function_address::func_8002E6F0)
                                   .slot(ObjectClass::kEvent, func_8002E6F0, function_address::func_8002E6F0);
    // Switches 20 and 22 and the sequence switch 23; no object has the id 21.
    const uint32_t a = make_switch(real_class, S::kKindNoContact, 20), c = make_switch(real_class, S::kKindNoContact, 22);
    for (uint32_t m : {a, c}) Call(ram).args({m}).run(func_8002D958);
    const uint32_t seq = make_switch(seq_class, S::kKindNoContact, 23);
    body(recording_class, 0, 51);
    ram.set_word(seq + S::kFirstId, 20);
    ram.set_word(seq + S::kTargetId, 51);
    ram.set_word(seq + S::kTargetTimeline, definition(kScratch + 0x800));
    for (int i = 0; i < 4; i++) {
        quorix_test::lower::write_binding(ram, switch_data::kSequenceBinding, i, 0x1 | 0x8, 0, S::kSequence + 4u * static_cast<uint32_t>(i));
    }
    quorix_test::lower::write_binding(ram, switch_data::kTargetBinding, 0, 0x1 | 0x8, 0, S::kTargetId);
    Call(ram).args({seq}).run(func_8002E790);
    EXPECT_EQ(ram.word(seq + S::kSequenceCount), 4u);
    EXPECT_EQ(ram.word(seq + S::kSequence), a);
    EXPECT_EQ(ram.word(seq + S::kSequence + 4), 0u) << "id 21 names nothing";
    EXPECT_EQ(ram.word(seq + S::kSequence + 8), c);
    EXPECT_EQ(ram.word(seq + S::kSequence + 12), seq);
    const std::vector<std::pair<uint32_t, uint32_t>> the_sequence{{seq, function_address::func_8002E6F0}};
    EXPECT_EQ(listeners(a), the_sequence);
    EXPECT_EQ(listeners(c), the_sequence);
}

// The sequence's table at 0x8009F840 holds 4 entries and the launcher's table follows at
// 0x8009F880: a sequence of 4 binds and listens to its switches; one of 5 or 6 (or one whose
// first id lies above its own) is refused whole, the launcher's words and the sequence's own
// entries untouched, no switch linked or listened to, and it never completes.
TEST_F(Switches, ASequenceLongerThanItsTableIsRefusedAndWritesNothing) {
    struct Case {
        int32_t first, own;
        bool bound;
    };
    // The last two start above their own id, by one and by two.
    const Case cases[] = {{10, 13, true}, {10, 14, false}, {10, 15, false}, {12, 11, false}, {12, 10, false}};
    const uint32_t seq_class = body_class(4, 120).slot(Container::kActivationSlot, func_8002DD0C, function_address::func_8002DD0C)
                                   .slot(ObjectClass::kMessage, func_8002E6F0, function_address::func_8002E6F0)
                                   .slot(ObjectClass::kEvent, func_8002E6F0, function_address::func_8002E6F0);
    constexpr uint32_t kGuards = 0x8009F880, kGuardWords = 16;
    const uint32_t id_words = switch_data::kSequenceBinding + switch_data::kBindingEntryId;
    uint32_t definitions = kScratch + 0x2000;
    for (const Case& c : cases) {
        SCOPED_TRACE("switches " + std::to_string(c.first) + " to " + std::to_string(c.own));
        for (int i = 0; i < switch_data::kSequenceCapacity; i++) {
            quorix_test::lower::write_binding(ram, switch_data::kSequenceBinding, i, 0x1 | 0x8, -7,
                                              S::kSequence + 4u * static_cast<uint32_t>(i));
        }
        for (uint32_t k = 0; k < kGuardWords; k++) ram.set_word(kGuards + 4 * k, 0x6A0D0000 + k);
        quorix_test::lower::write_binding(ram, switch_data::kTargetBinding, 0, 0x1 | 0x8, 0, S::kTargetId);
        std::vector<uint32_t> members;
        for (int32_t id = std::min(c.first, c.own); id < c.own; id++) {
            members.push_back(make_switch(real_class, S::kKindNoContact, id));
            Call(ram).args({members.back()}).run(func_8002D958);
        }
        const uint32_t seq = make_switch(seq_class, S::kKindNoContact, c.own);
        const uint32_t door = body(recording_class, 0, 50 + c.own);
        const uint32_t def = definition(kScratch + 0x800 + 0x100 * static_cast<uint32_t>(c.own));
        ram.set_word(seq + S::kFirstId, static_cast<uint32_t>(c.first));
        ram.set_word(seq + S::kTargetId, static_cast<uint32_t>(50 + c.own));
        ram.set_word(seq + S::kTargetTimeline, def);
        testing::internal::CaptureStderr();
        Call(ram).args({seq}).run(func_8002E790);
        const std::string log = testing::internal::GetCapturedStderr();
        for (uint32_t k = 0; k < kGuardWords; k++) EXPECT_EQ(ram.word(kGuards + 4 * k), 0x6A0D0000 + k) << "launcher word " << k;
        EXPECT_EQ(ram.word(seq + S::kTargetId), door) << "the completion's object is bound in every case";
        const int32_t n = c.own - c.first + 1;
        if (c.bound) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(static_cast<int32_t>(ram.word(seq + S::kSequenceCount)), n);
            for (int32_t i = 0; i < n; i++) {
                EXPECT_EQ(static_cast<int32_t>(ram.word(id_words + 16 * static_cast<uint32_t>(i))), c.first + i);
                EXPECT_EQ(ram.word(seq + S::kSequence + 4 * static_cast<uint32_t>(i)), i + 1 < n ? members[static_cast<size_t>(i)] : seq);
            }
            for (uint32_t m : members) EXPECT_NE(ram.word(m + GameObject::kListeners), 0u) << "the sequence listens";
        } else {
            EXPECT_EQ(log.find("more than the 4") != std::string::npos, n > 4) << log;
            EXPECT_EQ(ram.word(seq + S::kSequenceCount), 0u);
            for (int i = 0; i < switch_data::kSequenceCapacity; i++) {
                EXPECT_EQ(static_cast<int32_t>(ram.word(id_words + 16 * static_cast<uint32_t>(i))), -7) << "entry " << i;
            }
            for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(ram.word(seq + S::kSequence + 4 * k), 0u) << "link " << k;
            for (uint32_t m : members) EXPECT_EQ(ram.word(m + GameObject::kListeners), 0u) << "no switch is listened to";
        }
        // Pressed in order (their activations reach it as messages 34), it completes only when bound.
        members.push_back(seq);
        for (const uint32_t s : members) {
            ram.set_word(s + S::kLinkedCount, 1);   // a linked timeline: the activation reports itself
            ram.set_word(s + S::kLinked, definition(definitions));
            definitions += 0x100;
            ram.set_word(s + S::kSilent, 1);
            Call(ram).args({s, 0}).run(func_8002DD0C);
        }
        EXPECT_EQ(ram.word(seq + S::kCompleted), c.bound ? 1u : 0u);
        EXPECT_EQ(running(def), c.bound ? 1 : 0);
    }
}

} // namespace

extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
// The record loader of pick-ups: the point relative to the parent from the level record (a2).
extern "C" void func_80087E88(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 12; k += 4) {
        mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 0x18 + k, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r6) + k));
    }
}
