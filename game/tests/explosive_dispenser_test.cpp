// Explosives, the item dispenser, the aiming turret and the actor catapult on a world of real
// bodies: the types' own constructors, slots and the body, membership, setter and pair routines,
// and the game's sound layer over the recorded music library; the effect system, the controlled
// actor and the segmented body record are recorders (lower_object_fakes.h).
#include "lower_object_fakes.h"
#include "lower_world.h"
#include "quorix_game/data.h"
#include "quorix_game/props.h"
#include "quorix_game/rate_ramps.h"

namespace {

using namespace lower_test;
namespace E = quorix::game::Explosive;
namespace D = quorix::game::Dispenser;
namespace K = quorix::game::Catapult;

// Messages objects of the recording classes received: {object, message, argument word 0, 1}.
struct Received {
    // One received message: the object from r4, the message from r5, and the two words that r6
    // points at. When r6 is 0 both words are 0 and nothing is read.
    uint32_t object, message, first, second;
};
// A single log shared by every fixture that installs record_message. Explosives::SetUp clears it,
// and tests that loop over cases clear it again for each case so that count_of sees only that
// case.
std::vector<Received> received;
// Installed as the message slot of the recording classes. It reads the argument record only when
// its address is nonzero.
void record_message(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t argument = static_cast<uint32_t>(ctx->r6);
    received.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                        argument != 0 ? mivora::read_u32(rdram, argument) : 0, argument != 0 ? mivora::read_u32(rdram, argument + 4) : 0});
}
// Counts log entries that match both the object and the message. The tests use it to require
// exactly one delivery, or none.
int count_of(uint32_t object, uint32_t message) {
    int n = 0;
    for (const auto& r : received) n += r.object == object && r.message == message;
    return n;
}

class Explosives : public LowerWorld {
protected:
    // Every test starts from these constants. Radius 5 and falloff e0 = 1, e1 = -0.5, e2 = 0 give
    // a push factor of 1 - 0.5 x gap / 5. The mass clamp runs from 0.5 to 4, with push scale 2 and
    // heavy limit 10. The 1e9 times are the value the paired test expects to read back from an
    // explosive that has gone off. A chain delay of 0.5 is what puts a chained explosive at now +
    // 0.5.
    void SetUp() override {
        LowerWorld::SetUp();
        received.clear();
        ram.set_f32(explosive_data::kInitialTime, 1e9f);
        ram.set_f32(explosive_data::kRadius, 5.0f);
        ram.set_f32(explosive_data::kReferenceSpeed, 1.0f);
        ram.set_f32(explosive_data::kHeavy, 10.0f);
        ram.set_f32(explosive_data::kAfterTime, 1e9f);
        ram.set_f32(explosive_data::kDueMargin, 0.01f);
        ram.set_f32(explosive_data::kChainDelay, 0.5f);
        ram.set_f32(explosive_data::kLift, 0.0f);
        ram.set_f32(explosive_data::kPushScale, 2.0f);
        mivora::write_f64(ram, explosive_data::kSpinAbove, 1e9);
        ram.set_f32(explosive_data::kMassClamp, 0.5f);
        ram.set_f32(explosive_data::kMassClamp + 4, 4.0f);
        ram.set_f32(explosive_data::kFalloff, 1.0f);       // e0
        ram.set_f32(explosive_data::kFalloff + 4, -0.5f);  // e1
        ram.set_f32(explosive_data::kFalloff + 8, 0.0f);   // e2
        ram.set_f32(explosive_data::kSpeedPolynomial, 1.0f);
        quorix_test::lower::write_burst_record(ram, explosive_data::kBurst, {});
        // Explosives of this class run the game's own tick and message routines, which are the
        // ones update() and the fuse test call directly.
        explosive_class = body_class(0, 30, kClassFlagExplosive).slot(ObjectClass::kTick, func_800271DC, function_address::func_800271DC)
                              .slot(ObjectClass::kMessage, func_80027124, function_address::func_80027124);
        // An explosive that records what it is sent; a plain body that records; a reacting one.
        listening_explosive = body_class(1, 31, kClassFlagExplosive).slot(ObjectClass::kMessage, record_message, function(record_message));
        listening_body = body_class(2, 32).slot(ObjectClass::kMessage, record_message, function(record_message));
        reacting_body = body_class(3, 33, kClassFlagReacts).slot(ObjectClass::kMessage, record_message, function(record_message));
    }
    // Builds an explosive with the game's constructor, then writes its trigger and group words. It
    // gives it radius 0.5 and mass 1. A cls of 0 selects explosive_class, and the defaults give a
    // touch-armed explosive in group 0.
    uint32_t explosive(const Vec& p, int32_t trigger = E::kTouchArmed, int32_t group = 0, uint32_t cls = 0) {
        const uint32_t e = make(cls != 0 ? cls : explosive_class, func_80027090);
        place(e, p);
        write(e + E::kTrigger, static_cast<uint32_t>(trigger));
        write(e + E::kGroup, static_cast<uint32_t>(group));
        ram.set_f32(e + PhysicsBody::kBoundingRadius, 0.5f);
        ram.set_f32(e + PhysicsBody::kSphereRadius, 0.5f);
        ram.set_f32(e + PhysicsBody::kMass, 1.0f);
        return e;
    }
    // A target of sphere radius 0.5 beside an explosive of radius 0.5 at the origin has a gap of x
    // - 1. For example, a target at x = 3 has gap 2.
    uint32_t target(uint32_t cls, const Vec& p, float mass = 1.0f) {
        const uint32_t b = body(cls);
        place(b, p);
        ram.set_f32(b + PhysicsBody::kMass, mass);
        ram.set_f32(b + PhysicsBody::kSphereRadius, 0.5f);
        return b;
    }
    void write(uint32_t at, uint32_t v) { ram.set_word(at, v); }
    // Both helpers pass the explosive and a step of 1/30 s, encoded as float bits in the second
    // argument. detonate() enters the detonation routine without the tick deciding it is due.
    void update(uint32_t e) { Call(ram).args({e, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_800271DC); }
    void detonate(uint32_t e) { Call(ram).args({e, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_800273EC); }

    uint32_t explosive_class = 0, listening_explosive = 0, listening_body = 0, reacting_body = 0;
};

// Touching explosives a and b share group 7, so updating a sets b's detonation time to now and the
// next update of b sets it off. c is in group 8, so its time is untouched. After going off, a's
// time is set back to the planted 1e9.
TEST_F(Explosives, PairedPartnersOfOneGroupGoOffInOneUpdate) {
    const uint32_t a = explosive({0, 0, 0}, E::kPaired, 7), b = explosive({1, 0, 0}, E::kPaired, 7);
    const uint32_t c = explosive({20, 0, 0}, E::kPaired, 8);
    quorix_test::lower::ContactWriter contacts(ram, kContacts);
    // One contact between a and b, each side giving its root and body, with the contact point and
    // the normal along -x.
    contacts.add({a, a, {0.5f, 0, 0}}, {b, b, {0.5f, 0, 0}}, {-1, 0, 0});
    update(a);
    EXPECT_FALSE(in_world(a)) << "a went off";
    EXPECT_FLOAT_EQ(ram.f32(b + E::kDetonationTime), time()) << "its partner is due at once";
    update(b);
    EXPECT_FALSE(in_world(b)) << "b went off in the same pass";
    EXPECT_TRUE(in_world(c)) << "another group's explosive waits";
    EXPECT_FLOAT_EQ(ram.f32(a + E::kDetonationTime), 1e9f);
}

// x carries the explosive flag, at gap 1 inside radius 5. The blast leaves its velocity as it was
// and sends it kBlast but not kBlastEnd. It schedules x for now + chain delay (0.5), and only the
// first explosion's sound plays.
TEST_F(Explosives, AChainedExplosiveIsNotPushedGetsNoMessage22AndGoesOffLater) {
    const uint32_t a = explosive({0, 0, 0});
    const uint32_t x = explosive({2, 0, 0}, E::kTouchArmed, 0, listening_explosive);
    set_vec(x + GameObject::kVelocity, {0.25f, 0, 0});
    detonate(a);
    EXPECT_EQ(vec(x + GameObject::kVelocity), (Vec{0.25f, 0, 0}));
    EXPECT_EQ(count_of(x, PropMessage::kBlast), 1);
    EXPECT_EQ(count_of(x, PropMessage::kBlastEnd), 0);
    EXPECT_FLOAT_EQ(ram.f32(x + E::kDetonationTime), time() + 0.5f);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{explosive_data::kSound}));
}

TEST_F(Explosives, PushFallsOffWithTheGapAndSparesHeavyObjects) {
    struct Case {
        const char* what;
        Vec at;
        float mass;
        float expected_speed;  // A x ref x f1 x f2, A = 2 / sqrt(m / 0.5)
    };
    // Worked case one: gap 3 - 0.5 - 0.5 = 2, and 2 / 5 = 0.4, so f2 = 1 - 0.5 x 0.4 = 0.8. Mass
    // 0.5 gives A = 2 / sqrt(1) = 2, so the speed is 1.6. Mass 9 is clamped to 4, so A = 2 /
    // sqrt(8). Mass 20 exceeds heavy 10, so the body gets the messages but no push.
    const Case cases[] = {
        {"gap 2 of 5: f2 = 0.8", {3, 0, 0}, 0.5f, 2.0f * 0.8f},
        {"overlapping: the gap counts 0", {0.5f, 0, 0}, 0.5f, 2.0f},
        {"mass 2: A = 1", {3, 0, 0}, 2.0f, 1.0f * 0.8f},
        {"mass above the clamp: A = 2 / sqrt(8)", {3, 0, 0}, 9.0f, 2.0f / std::sqrt(8.0f) * 0.8f},
        {"heavier than the limit: no push", {3, 0, 0}, 20.0f, 0.0f},
        {"beyond the radius: nothing", {7, 0, 0}, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        const uint32_t a = explosive({0, 0, 0});
        const uint32_t x = target(listening_body, c.at, c.mass);
        detonate(a);
        const Vec v = vec(x + GameObject::kVelocity);
        EXPECT_NEAR(v[0], c.expected_speed, 1e-5f);
        EXPECT_EQ(v[1], 0.0f);
        // Targets at x below 6 have a gap below the radius of 5. The target at 7 has gap 6 and
        // hears nothing.
        const bool inside = c.at[0] < 6.0f;
        EXPECT_EQ(count_of(x, PropMessage::kBlast), inside ? 1 : 0);
        EXPECT_EQ(count_of(x, PropMessage::kBlastEnd), inside ? 1 : 0);
        // Both blast messages carry the exploding object as argument word 0.
        for (const auto& r : received) {
            if (r.message == PropMessage::kBlast || r.message == PropMessage::kBlastEnd) {
                EXPECT_EQ(r.first, a);
            }
        }
        detach(x);
    }
}

TEST_F(Explosives, TheExplosionSoundTells_AReactingClassWasMet) {
    struct Case {
        bool reacting;
        uint32_t sound;
    };
    // Each case has a second, plain listening body at x = 3. The sound therefore turns on whether
    // any body within reach is of a reacting class, not on the nearest one.
    for (const Case c : {Case{false, 91}, Case{true, 92}}) {
        // Cleared per case so that each detonation's single sound is compared alone.
        music_library::started.clear();
        const uint32_t a = explosive({0, 0, 0});
        const uint32_t x = target(c.reacting ? reacting_body : listening_body, {2, 0, 0});
        target(listening_body, {3, 0, 0});
        detonate(a);
        EXPECT_EQ(sounds(), std::vector<uint32_t>{c.sound}) << c.reacting;
        EXPECT_FALSE(in_world(a));
        detach(x);
    }
    // The blast effect and the burst of 7 particles come with it.
    ASSERT_FALSE(lower_fakes::effects.empty());
    // The first effect is the blast, with radius 5.0 passed as float bits. Each of the two
    // detonations adds one blast effect plus kBurstParticles burst effects, hence the count.
    EXPECT_EQ(lower_fakes::effects[0].type, static_cast<uint32_t>(explosive_data::kBlastEffect));
    EXPECT_EQ(lower_fakes::effects[0].a2, std::bit_cast<uint32_t>(5.0f));
    EXPECT_EQ(lower_fakes::effects.size(), 2u * (1 + explosive_data::kBurstParticles));
}

TEST_F(Explosives, TheBlastMessageReachesTheLastGroupsBodiesAndStopsAtTheBodyCount) {
    const uint32_t a = explosive({0, 0, 0});
    const uint32_t x = target(listening_body, {2, 0, 0});
    // A body hung under x: its run is x and the child, and no body follows in tree order.
    const uint32_t child = body(listening_body, x);
    ram.set_word(child + GameObject::kFlags, ram.word(child + GameObject::kFlags));
    // The world's body list. The assertion pins the child as its last counted entry, so the run
    // that starts at x ends exactly at the count.
    const uint32_t bodies = ram.word(world + GameWorld::kBodies + ListRecord::kArray);
    const uint32_t count = ram.word(world + GameWorld::kBodies + ListRecord::kCount);
    ASSERT_EQ(ram.word(bodies + 4 * (count - 1)), child);
    // A stale word past the list's end (where the world keeps a null) is not part of the run.
    const uint32_t stale = new_object(listening_body);
    // A real object written into the slot just past the count. It must receive no message, which
    // shows that the walk over the last group is bounded by the count and not by a null word.
    ram.set_word(bodies + 4 * count, stale);
    detonate(a);
    EXPECT_EQ(count_of(x, PropMessage::kBlast), 1);
    EXPECT_EQ(count_of(child, PropMessage::kBlast), 1);
    EXPECT_EQ(count_of(stale, PropMessage::kBlast), 0);
}

TEST_F(Explosives, TouchArmedGoesOffOnAThrownTouchUnlessThePartnerIsOfClass28) {
    struct Case {
        int32_t partner_class;
        bool due;
    };
    for (const Case c : {Case{33, true}, Case{28, false}}) {
        // The thrown partner's class id decides the outcome: id 33 makes the touch-armed explosive
        // due now, while id 28 leaves it waiting.
        const uint32_t cls = body_class(4, c.partner_class, kClassFlagReacts);
        const uint32_t e = explosive({0, 0, 0});
        const uint32_t p = target(cls, {1, 0, 0});
        ram.set_word(p + GameObject::kFlags, ram.word(p + GameObject::kFlags) | kFlagThrown);
        // Each case writes its contacts at a separate offset, 0x4000 x class id, so that the
        // second case's records never overlap the first's.
        quorix_test::lower::ContactWriter contacts(ram, kContacts + 0x4000 * static_cast<uint32_t>(c.partner_class));
        const uint32_t contact = contacts.add({e, e}, {p, p});
        // The contact routine receives the explosive and the address of side A's body field in the
        // contact record.
        Call(ram).args({e, contact + ContactRecord::kSideA + ContactRecord::kBody, 0}).run(func_8002716C);
        EXPECT_EQ(ram.f32(e + E::kDetonationTime) == time(), c.due) << c.partner_class;
    }
}

TEST_F(Explosives, AFuseIsLitByMessage2) {
    const uint32_t e = explosive({0, 0, 0}, E::kFuse);
    ram.set_f32(e + E::kFuseDelay, 3.0f);
    const uint32_t record = kScratch;
    // The pressed message's record: word 0 is 0 and word 1 is the explosive itself.
    ram.set_words(record, {0, e});
    Call(ram).args({e, PropMessage::kPressed, record}).run(func_80027124);
    // A lit fuse schedules detonation at now + kFuseDelay, here 3 s.
    EXPECT_FLOAT_EQ(ram.f32(e + E::kDetonationTime), time() + 3.0f);
}

// ---- The item dispenser ----

class Dispensers : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        ram.set_f32(dispenser_data::kPartRate, 1.0f);
        ram.set_f32(dispenser_data::kFar, 10.0f);
        ram.set_f32(dispenser_data::kNear, 1.0f);
        // The dispenser runs the game's tick, message and holder routines. Items copy and
        // construct through the game's routines and are registered in the class table under id 41.
        // The marker class answers both messages and lookups with one routine.
        dispenser_class = body_class(0, 40).slot(ObjectClass::kTick, func_800281B4, function_address::func_800281B4)
                              .slot(ObjectClass::kMessage, func_80027EF0, function_address::func_80027EF0)
                              .slot(prop_slots::kHolder, func_800508A4, function_address::func_800508A4);
        item_class = body_class(1, 41).slot(ObjectClass::kCopy, func_80083224, function_address::func_80083224)
                         .slot(prop_slots::kHolder, func_800508FC, function_address::func_800508FC)
                         .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580);
        ram.set_word(class_registry::kTable + 4 * 41, item_class);
        marker_class = ClassBuilder(ram, class_at(2)).parent(kAnyObject).id(42).instance_size(0x40)
                           .slot(ObjectClass::kMessage, func_800508A4, function_address::func_800508A4)
                           .slot(ObjectClass::kLookup, func_800508A4, function_address::func_800508A4);
    }
    // A dispenser with its template (id 290) and spawn marker (291) as children, set up.
    uint32_t dispenser() {
        // The template is a child with the default template id and bounding radius 0.25. The
        // marker is a zeroed 0x40-byte object attached to the dispenser, with position (0, 0, 1)
        // at offset 0x18. Set-up (func_80027BFC) runs last, once both children exist.
        const uint32_t d = make(dispenser_class, func_80027BC4);
        templ = body(item_class, d, D::kDefaultTemplateId);
        place(templ, {0, 0, 1});
        ram.set_f32(templ + PhysicsBody::kBoundingRadius, 0.25f);
        marker = Call(ram).args({0x40}).run(main_alloc_bzero).v0u();
        ram.set_word(marker + GameObject::kClass, marker_class);
        Call(ram).args({marker, world, d}).run(func_80050868);
        ram.set_word(marker + GameObject::kId, D::kMarkerId);
        set_vec(marker + 0x18, {0, 0, 1});
        Call(ram).args({d}).run(func_80027BFC);
        return d;
    }
    // The stock is an array of 8-byte entries: the item word, then its float time at +4.
    uint32_t stock(uint32_t d, int i) { return ram.word(ram.word(d + D::kStock) + 8u * static_cast<uint32_t>(i)); }
    void set_stock_time(uint32_t d, int i, float t) { ram.set_f32(ram.word(d + D::kStock) + 8u * static_cast<uint32_t>(i) + 4, t); }
    void set_bounds(uint32_t b, const Vec& low, const Vec& high) {
        set_vec(b + PhysicsBody::kBoundsLow, low);
        set_vec(b + PhysicsBody::kBoundsHigh, high);
    }

    uint32_t dispenser_class = 0, item_class = 0, marker_class = 0, templ = 0, marker = 0;
};

TEST_F(Dispensers, SetUpClonesTheStockAndTakesEveryItemOutOfTheWorld) {
    const uint32_t d = dispenser();
    // Set-up makes a stock of three, with the template itself as entry 2. It takes the spawn
    // position from the marker and the template size from the template's bounding radius.
    EXPECT_EQ(ram.word(d + D::kStockSize), 3u);
    EXPECT_EQ(stock(d, 2), templ);
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(stock(d, i), 0u);
        EXPECT_FALSE(in_world(stock(d, i))) << i;
    }
    EXPECT_EQ(vec(d + D::kSpawnPosition), (Vec{0, 0, 1}));
    EXPECT_FLOAT_EQ(ram.f32(d + D::kTemplateSize), 0.25f);
}

TEST_F(Dispensers, WithAllThreeLooseTheOldestFreeOneComesBack) {
    const uint32_t d = dispenser();
    // All three let go earlier: loose in the world, held by nothing.
    for (int i = 0; i < 3; i++) {
        ram.set_word(stock(d, i) + GameObject::kParent, 0);
        attach(stock(d, i));
    }
    // Times 1, 2 and 3 make entry 0 the oldest.
    set_stock_time(d, 0, 1.0f);
    set_stock_time(d, 1, 2.0f);
    set_stock_time(d, 2, 3.0f);
    // The oldest is held by something (its parent) and the next oldest is gripped by a beam.
    const uint32_t holder = body(item_class);
    ram.set_word(stock(d, 0) + GameObject::kParent, holder);
    lower_fakes::beam_holder = stock(d, 1);
    // Entry 0 has a parent and entry 1 is in the beam, so the search passes over both and returns
    // entry 2 even though it is the newest. It takes that item out of the world and stamps entry
    // 2's time (stock + 16 + 4) with now.
    const uint32_t item = Call(ram).args({d}).run(func_80027DB0).v0u();
    EXPECT_EQ(item, stock(d, 2));
    EXPECT_FALSE(in_world(item));
    EXPECT_FLOAT_EQ(ram.f32(ram.word(d + D::kStock) + 16 + 4), time());
    // Taken out of the world, it is the first one found again; back in the world and held, none is free.
    EXPECT_EQ(Call(ram).args({d}).run(func_80027DB0).v0u(), item);
    ram.set_word(item + GameObject::kParent, holder);
    attach(item);
    EXPECT_EQ(Call(ram).args({d}).run(func_80027DB0).v0u(), 0u);
}

TEST_F(Dispensers, ALooseItemInTheSpawnCubeBlocksButTheDispensersOwnPartsDoNot) {
    const uint32_t d = dispenser();
    set_bounds(d, {-5, -5, -5}, {5, 5, 5});
    const uint32_t p = kScratch;
    set_vec(p, {0, 0, 1});
    // The test checks a cube of half-size 0.5 around (0, 0, 1), which spans z from 0.5 to 1.5. The
    // routine returns 1 when nothing blocks it. The dispenser's own bounds enclose the cube, yet
    // it does not block.
    auto clear = [&] { return Call(ram).args({d, p, std::bit_cast<uint32_t>(0.5f)}).run(func_80028048).v0(); };
    EXPECT_EQ(clear(), 1) << "the dispenser itself is its own root";
    const uint32_t loose = body(item_class);
    // These bounds, z from 0.8 to 1.2 and x and y within ±0.2, lie inside the cube, so the loose
    // item blocks.
    set_bounds(loose, {-0.2f, -0.2f, 0.8f}, {0.2f, 0.2f, 1.2f});
    EXPECT_EQ(clear(), 0);
    ram.set_word(loose + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    EXPECT_EQ(clear(), 1) << "a fixed body does not block";
    ram.set_word(loose + PhysicsBody::kLinearMode, 0);
    set_bounds(loose, {3, 3, 3}, {4, 4, 4});
    EXPECT_EQ(clear(), 1) << "outside the cube";
}

TEST_F(Dispensers, ARunningPartTimelineBlocksPlacingUntilMessage9) {
    const uint32_t d = dispenser();
    set_bounds(d, {-5, -5, -5}, {5, 5, 5});
    // A running part timeline with the next time already passed: the tick is due but must not
    // place an item.
    ram.set_word(d + D::kPartRunning, 1);
    ram.set_f32(d + D::kNextTime, 0.0f);
    Call(ram).args({d, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_800281B4);
    EXPECT_EQ(ram.word(d + D::kHeld), 0u);
    ram.set_words(kScratch, {0, 0});
    // kDispenserFree with a zeroed record clears the running flag. Only then does the tick put an
    // item into the world at the spawn position, already in state 1.
    Call(ram).args({d, PropMessage::kDispenserFree, kScratch}).run(func_80027EF0);
    EXPECT_EQ(ram.word(d + D::kPartRunning), 0u);
    Call(ram).args({d, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_800281B4);
    const uint32_t held = ram.word(d + D::kHeld);
    ASSERT_NE(held, 0u);
    EXPECT_TRUE(in_world(held));
    EXPECT_EQ(vec(held + GameObject::kLocalPosition), (Vec{0, 0, 1}));
    EXPECT_EQ(ram.word(held + PhysicsBody::kState), 1u) << "without a moving part the item is loose at once";
}

TEST_F(Dispensers, Message2FromTheHeldItemLetsItGoWithASound) {
    ram.set_f32(dispenser_data::kFar, 50.0f);
    ram.set_f32(dispenser_data::kNear, 1.0f);
    const uint32_t d = dispenser();
    // The release delay sets the next time to now + 2 once the held item lets go.
    ram.set_f32(d + D::kDelay, 2.0f);
    const uint32_t item = stock(d, 0);
    // Holding an item locks its linear mode at 3. Releasing it on the pressed message, whose
    // record names the item in word 1, resets that mode to 0 and clears kHeld.
    Call(ram).args({d, item}).run(func_800279F8);
    EXPECT_EQ(ram.word(d + D::kHeld), item);
    EXPECT_EQ(ram.word(item + PhysicsBody::kLinearMode), 3u);
    ram.set_words(kScratch, {0, item});
    Call(ram).args({d, PropMessage::kPressed, kScratch}).run(func_80027EF0);
    EXPECT_EQ(ram.word(d + D::kHeld), 0u);
    EXPECT_EQ(ram.word(item + PhysicsBody::kLinearMode), 0u);
    EXPECT_FLOAT_EQ(ram.f32(d + D::kNextTime), time() + 2.0f);
    // The release sound shows up both as an emitter effect and as a started sound, with far 50
    // placing the listener within reach.
    EXPECT_EQ(emitter_effects(), std::vector<uint32_t>{dispenser_data::kReleaseSound});
    EXPECT_EQ(sounds(), std::vector<uint32_t>{dispenser_data::kReleaseSound});
}

// ---- The aiming turret and the actor catapult ----

class Turrets : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        // The rate ramps are planted first, before the turret constants.
        quorix_test::game_data::plant_rate_ramps(ram);
        ram.set_f32(turret_data::kRange, 5.0f);
        // Heading and elevation as they are (h1 = e1 = 1), limits of half a turn, rates of 1.
        const float values[16] = {0, 1, 0, -3.2f, 3.2f, 0, 1, 0, -3.2f, 3.2f, 1, 1, 1, 1, 1, 1};
        for (uint32_t i = 0; i < 16; i++) ram.set_f32(turret_data::kLoadValues + 4 * i, values[i]);
        ram.set_f32(turret_data::kTurnThreshold, 1e-6f);
        turret_class = body_class(0, 50);
        turret = body(turret_class);
        // The turret is initialised with two zero arguments. The actor is a second body of the
        // same class, published as the controlled actor.
        Call(ram).args({turret, 0, 0}).run(func_80028460);
        actor = body(turret_class);
        lower_fakes::actor = actor;
    }
    // The angular velocity is preset to (9, 9, 9) so that an update which skips the turret leaves
    // a visible trace. The update itself runs with a 0.5 s step.
    Vec spin_after_update() {
        set_vec(turret + GameObject::kAngularVelocity, {9, 9, 9});
        Call(ram).args({turret, std::bit_cast<uint32_t>(0.5f)}).run(func_8002853C);
        return vec(turret + GameObject::kAngularVelocity);
    }
    uint32_t turret_class = 0, turret = 0, actor = 0;
};

TEST_F(Turrets, TheActorIsFollowedAtExactlyTheRangeAndNotBeyond) {
    // At exactly range 5 the actor is still followed, so the range test is inclusive. The turret
    // spins about z only. At 5.0001 the spin is zeroed, and it is zeroed again when there is no
    // actor at all.
    place(actor, {0, 5.0f, 0});
    const Vec at_range = spin_after_update();
    EXPECT_GT(at_range[2], 0.0f) << "turning towards heading pi/2";
    EXPECT_EQ(at_range[0], 0.0f);
    place(actor, {0, 5.0001f, 0});
    const Vec beyond = spin_after_update();
    EXPECT_EQ(beyond, (Vec{0, 0, 0})) << "targets 0: the turret at its rest pose does not turn";
    lower_fakes::actor = 0;
    EXPECT_EQ(spin_after_update(), (Vec{0, 0, 0}));
}

TEST_F(Turrets, AStillTurretDoesNotTurn) {
    place(actor, {0, 2, 0});
    // With kStill set the update leaves the preset spin untouched.
    ram.set_word(turret + Turret::kStill, 1);
    EXPECT_EQ(spin_after_update(), (Vec{9, 9, 9}));
}

class Catapults : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        quorix_test::game_data::plant_rate_ramps(ram);
        ram.set_f32(catapult_data::kSmallest, 1e-4f);
        ram.set_f32(catapult_data::kUnit, 1.0f);
        ram.set_f32(catapult_data::kTimelineRate, 1.0f);
        ram.set_f32(catapult_data::kCatchRate, 1.0f);
        ram.set_f32(catapult_data::kLaunchTime, 5.0f);
        ram.set_f32(catapult_data::kLaunchSpeed, 100.0f);
        ram.set_f32(catapult_data::kRisingAbove, 1e9f);
        ram.set_f32(body_data::kResponseNumerator, 1.0f);
        quorix_test::lower::write_burst_record(ram, catapult_data::kBurst, {});
        // The anchor class is registered under its id so that the catapult set-up can construct
        // anchors through the class table.
        ClassBuilder(ram, class_at(5)).parent(kAnyObject).id(Catapult::kAnchorClass).instance_size(0x40)
            .slot(ObjectClass::kConstruct, func_80050868, function_address::func_80050868)
            .slot(ObjectClass::kMessage, func_800508A4, function_address::func_800508A4)
            .slot(ObjectClass::kLookup, func_800508A4, function_address::func_800508A4);
        ram.set_word(class_registry::kTable + 4 * Catapult::kAnchorClass, class_at(5));
        catapult_class = body_class(0, 60).slot(ObjectClass::kMessage, func_80029784, function_address::func_80029784);
        catapult = body(catapult_class);
        // Set-up runs before kStill and the capture mode are written, so these two writes override
        // whatever it left.
        Call(ram).args({catapult}).run(func_80028A2C);
        ram.set_word(catapult + Turret::kStill, 1);
        ram.set_word(catapult + K::kCaptureMode, 2);   // no capture of its own: the test gives the catch
    }
    uint32_t catapult_class = 0, catapult = 0;
};

TEST_F(Catapults, WithoutACatchTimelineState1GoesTo2WithOneSound) {
    // Entering the catch state with no catch timeline moves on at once to kLaunch with one launch
    // sound. Asking for kLaunch while already in it plays nothing more.
    Call(ram).args({catapult, K::kCatch}).run(func_800290A4);
    EXPECT_EQ(ram.word(catapult + K::kState), static_cast<uint32_t>(K::kLaunch));
    EXPECT_EQ(sounds(), std::vector<uint32_t>{catapult_data::kLaunchSound});
    Call(ram).args({catapult, K::kLaunch}).run(func_800290A4);
    EXPECT_EQ(sounds().size(), 1u) << "the same state again changes nothing";
}

TEST_F(Catapults, OneImpulsePerCatchAndNeverMoreThanTheCap) {
    const uint32_t part_class = body_class(1, 61).slot(ObjectClass::kMessage, record_message, function(record_message));
    const uint32_t part = body(part_class);
    place(part, {1, 0, 0});
    // Mass 2 and unit inertia for a caught part. With the catch point at the origin and the
    // direction along x, the launch pushes the part straight along x.
    ram.set_f32(part + PhysicsBody::kMass, 2.0f);
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(part + PhysicsBody::kInertia + 4 * k, 1.0f);
    ram.set_word(catapult + K::kCaught, part);
    set_vec(catapult + K::kCaughtPoint, {0, 0, 0});
    set_vec(catapult + K::kDirection, {1, 0, 0});
    Call(ram).args({catapult, K::kCatch}).run(func_800290A4);
    received.clear();
    for (int step = 0; step < 3; step++) {
        // Three ticks of 1/30 s. The wanted speed is 100, but the velocity ends at kImpulseCap,
        // and only one kLaunched message and one launched flag result across the three.
        Call(ram).args({catapult, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_800293E8);
    }
    EXPECT_NEAR(ram.f32(part + GameObject::kVelocity), catapult_data::kImpulseCap, 1e-5f) << "wanted 100, capped at 6";
    EXPECT_EQ(count_of(part, PropMessage::kLaunched), 1);
    EXPECT_EQ(ram.word(catapult + K::kLaunched), 1u);
    // The impulse routine alone: a wanted velocity already reached gives nothing.
    set_vec(kScratch, {3, 0, 0});
    set_vec(part + GameObject::kVelocity, {3, 0, 0});
    // Arguments are the body, the point of application, the wanted velocity and the cap. A body
    // already moving at the wanted velocity gets no impulse.
    Call(ram).args({part, part + GameObject::kWorldPosition, kScratch, std::bit_cast<uint32_t>(6.0f)}).run(func_80029188);
    EXPECT_EQ(vec(part + GameObject::kVelocity), (Vec{3, 0, 0}));
}

TEST_F(Catapults, TheVolumeCaptureWalksTheLastGroupsBodiesAndStopsAtTheBodyCount) {
    ram.set_f32(catapult_data::kBestStart, 1e9f);
    ram.set_f32(catapult_data::kVolumeLimit, 1.0f);
    const float volume[6] = {0, 10, 5, 5, 5, 5};   // x0, x1, y0, y1, z0, z1
    for (uint32_t k = 0; k < 6; k++) ram.set_f32(catapult + K::kX0 + 4 * k, volume[k]);
    // The actor and a body under it are the world's last group; a stale word lies past the count.
    const uint32_t part_class = body_class(1, 61);
    const uint32_t actor = body(part_class);
    const uint32_t child = body(part_class, actor);
    place(actor, {2, 0, 0});
    place(child, {3, 1, 0});
    for (uint32_t o : {catapult, actor, child}) {
        // Writes 1.0 at three row strides of 16 bytes, filling the diagonal of each world
        // rotation.
        for (uint32_t r = 0; r < 3; r++) ram.set_f32(o + GameObject::kWorldRotation + 16 * r, 1.0f);
    }
    ram.set_f32(actor + PhysicsBody::kBoundingRadius, 0.5f);
    const uint32_t bodies = ram.word(world + GameWorld::kBodies + ListRecord::kArray);
    const uint32_t count = ram.word(world + GameWorld::kBodies + ListRecord::kCount);
    ASSERT_EQ(ram.word(bodies + 4 * (count - 1)), child);
    // A body created after the count read, written into the slot past the list's end.
    ram.set_word(bodies + 4 * count, body(part_class));
    // The segment query hits the first body of the list it is given at the segment's far end.
    std::vector<std::pair<uint32_t, uint32_t>> queries;   // (count, list)
    // Records each query's count and list. It puts the hit at the segment's far end and returns
    // the list's first body.
    lower_fakes::segment_hit = [&](uint8_t* rdram, uint32_t, uint32_t to, uint32_t n, uint32_t list, uint32_t hit) {
        queries.emplace_back(n, list);
        for (uint32_t k = 0; k < 3; k++) mivora::write_u32(rdram, hit + 4 * k, mivora::read_u32(rdram, to + 4 * k));
        return mivora::read_u32(rdram, list);
    };
    lower_fakes::actor = actor;
    Call(ram).args({catapult}).run(func_80028D34);
    // Two queries, one per body of the actor's group. Both are given the run of two entries
    // starting at entry count - 2, and neither reaches the stale slot.
    ASSERT_EQ(queries.size(), 2u) << "one query per body of the actor, none for the stale word";
    for (const auto& [n, list] : queries) {
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(list, bodies + 4 * (count - 2));
    }
    EXPECT_EQ(ram.word(catapult + K::kCaught), actor);
    EXPECT_NEAR(ram.f32(catapult + K::kDirection), 1.0f, 1e-6f) << "the nearer hit, straight along x";
}

TEST_F(Catapults, Message8MovesTheStateByTheTable) {
    // The next-state table is indexed by the current state. With the timeline word cleared, the
    // end message carries the catapult from kLaunch through the table until it reaches kIdle.
    ram.set_words(catapult_data::kNextState, {0, 2, 3, 0});
    ram.set_word(catapult + K::kTimelines + 8, 0);
    ram.set_word(catapult + K::kState, K::kLaunch);
    Call(ram).args({catapult, PropMessage::kTimelineEnded, kScratch}).run(func_80029784);
    EXPECT_EQ(ram.word(catapult + K::kState), static_cast<uint32_t>(K::kIdle)) << "3 without its timeline goes on to 0";
}

} // namespace

// The model loader reads the ROM; these objects have no model.
extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
