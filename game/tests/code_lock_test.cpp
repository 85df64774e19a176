// The digit code lock on the real world, bodies and timelines: the set-up's flags and code split
// (and an opening shown at its end when the lock's bit was set), the state setter's answers and
// its opening, the update's body step and its digit match (a dial one off keeps it shut), and a
// dial without a timeline definition, which shows no digit. The dials' own class slot +0x2C
// (handed the dial at set-up) is a recorder; the game's sound layer and song requests run over
// the recorded music library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_test_support.h"
#include "music_library_recorder.h"
#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"

namespace {

std::vector<uint32_t> handed;      // the dials handed to their slot +0x2C
std::vector<uint32_t> arguments;   // and the word handed with each
void dial_slot(uint8_t*, mivora_context* ctx) {
    handed.push_back(static_cast<uint32_t>(ctx->r4));
    arguments.push_back(static_cast<uint32_t>(ctx->r5));
}


using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace L = DigitCodeLock;
namespace F = quorix::game::function_address;

constexpr uint32_t kAnyObject = 0x80740000, kAnyBody = 0x80740040, kLockClass = 0x80740100, kDialClass = 0x80740200,
                   kDefinitionClass = 0x80740300, kFunctions = 0x80741000;
constexpr int32_t kFirstDialId = 601, kOpeningId = 605;

class CodeLock : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        handed.clear();
        arguments.clear();
        music_library::reset(ram);
        quorix_test::lower::plant_timeline_scene(ram, kAnyObject, kAnyBody, kDefinitionClass);
        quorix_test::lower::body_class(ram, kLockClass, kAnyBody, 60, 0, 0x260);
        ClassBuilder(ram, kDialClass).parent(kAnyObject).id(61).instance_size(0x280)
            .slot(ObjectClass::kMessage, func_80050C58, F::func_80050C58)
            .slot(level_slots::kReparent, dial_slot, kFunctions);
        for (int i = 0; i < L::kBindingCount; i++) {
            quorix_test::lower::write_binding(ram, code_lock_data::kBindings, i, 1, kFirstDialId + i,
                                              L::kDials + 4 * static_cast<uint32_t>(i));
        }
        ram.set_word(menu_words::kPackedProgress, 0);
        for (int i = 0; i < 4; i++) {
            dials[i] = new_object(kDialClass, 0, kFirstDialId + i);
            attach(dials[i]);
            shows[i] = definition(700 + i);
        }
        opening = definition(kOpeningId);
    }
    uint32_t definition(int32_t id) {
        const uint32_t d = new_object(kDefinitionClass, 0, id);
        ram.set_f32(d + TimelineDefinition::kDuration, 2.0f);
        ram.set_word(d + TimelineDefinition::kStartId, static_cast<uint32_t>(TimelineDefinition::kNoStartObject));
        attach(d);
        return d;
    }
    // A lock of the code; the objects its binding takes out of the world are put back first (a
    // case of a table binds a new lock).
    uint32_t lock(int32_t code) {
        for (const uint32_t o : {dials[0], dials[1], dials[2], dials[3], opening}) {
            if (Call(ram).args({world, ram.word(o + GameObject::kId)}).run(func_8008BE8C).v0u() != o) attach(o);
        }
        const uint32_t l = new_object(kLockClass, 0, 62);
        attach(l);
        ram.set_word(l + L::kCode, static_cast<uint32_t>(code));
        return l;
    }
    // Dial i shows digit d: its definition runs with key index d.
    void show(int i, int32_t d) {
        ram.set_word(dials[i] + L::kDialTimeline, shows[i]);
        if (records(shows[i]) == 0) {
            Call(ram).args({shows[i], 0, static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(0.0f)}).run(func_80024508);
        }
        ram.set_word(ram.word(shows[i] + TimelineDefinition::kRecords) + TimelineRecord::kEventIndex, static_cast<uint32_t>(d));
    }
    int records(uint32_t definition) const {
        int n = 0;
        for (uint32_t r = ram.word(definition + TimelineDefinition::kRecords); r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) n++;
        return n;
    }
    bool bit_set() const { return (ram.word(menu_words::kPackedProgress) & code_lock_data::kOpenBit) != 0; }
    void remove_opening() {
        while (ram.word(opening + TimelineDefinition::kRecords) != 0) Call(ram).args({opening, 0}).run(func_80024BF8);
    }

    uint32_t dials[4]{}, shows[4]{}, opening = 0;
};

// The set-up hides the lock and marks it self-active, binds the dials and the opening timeline,
// hands each dial to its slot, splits the code and leaves state -1; a lock whose bit is set shows
// its opening at its end at once.
TEST_F(CodeLock, SetUpHidesTheLockSplitsTheCodeAndShowsAnOpeningDone) {
    for (const bool open_before : {false, true}) {
        SCOPED_TRACE(open_before);
        handed.clear();
        arguments.clear();
        remove_opening();
        ram.set_word(menu_words::kPackedProgress, open_before ? code_lock_data::kOpenBit : 0u);
        const uint32_t l = lock(4721);
        Call(ram).args({l}).run(func_8003CD50);
        EXPECT_EQ(ram.word(l + GameObject::kFlags) & GameObject::kFlagHidden, GameObject::kFlagHidden);
        EXPECT_EQ(ram.word(l + GameObject::kFlags) & 0x40000u, 0x40000u);
        EXPECT_EQ(ram.word(l + PhysicsBody::kSolverFlags) & 0x2000u, 0x2000u);
        EXPECT_EQ(static_cast<int32_t>(ram.word(l + L::kState)), L::kUnset);
        for (int i = 0; i < 4; i++) EXPECT_EQ(ram.word(l + L::kDials + 4 * static_cast<uint32_t>(i)), dials[i]);
        EXPECT_EQ(ram.word(l + L::kOpeningTimeline), opening);
        EXPECT_EQ(handed, (std::vector<uint32_t>{dials[0], dials[1], dials[2], dials[3]}));
        EXPECT_EQ(arguments, (std::vector<uint32_t>{0, 0, 0, 0}));
        const int16_t digits[4] = {4, 7, 2, 1};
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(static_cast<int16_t>(ram.half(l + L::kDigits + 2 * k)), digits[k]) << k;
        EXPECT_EQ(ram.word(l + L::kCode), 4u);
        EXPECT_EQ(records(opening), open_before ? 1 : 0);
        if (open_before) {
            EXPECT_EQ(ram.f32(ram.word(opening + TimelineDefinition::kRecords) + TimelineRecord::kTime), 2.0f) << "at its end";
            EXPECT_EQ(ram.word(ram.word(opening + TimelineDefinition::kRecords) + TimelineRecord::kTarget), 0u)
                << "shown on the objects the timeline names, not on the lock";
        }
        detach(l);
    }
}

// The state setter answers the old state; a new state other than 0 is stored, 0 opens the lock
// (its bit set and its opening started) unless it is open already.
TEST_F(CodeLock, TheStateSetterStoresOrOpensAndAnswersTheOldState) {
    struct Case {
        int32_t old_state, next, state;
        bool opens;
    };
    const Case cases[] = {{-1, 5, 5, false}, {-1, 0, 0, true}, {0, 0, 0, false}, {5, 5, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.old_state) + " -> " + std::to_string(c.next));
        remove_opening();
        ram.set_word(menu_words::kPackedProgress, 0);
        const uint32_t l = lock(1234);
        Call(ram).args({l}).run(func_8003CD50);
        ram.set_word(l + L::kState, static_cast<uint32_t>(c.old_state));
        EXPECT_EQ(Call(ram).args({l, static_cast<uint32_t>(c.next)}).run(func_8003CCE0).v0(), c.old_state);
        EXPECT_EQ(static_cast<int32_t>(ram.word(l + L::kState)), c.state);
        EXPECT_EQ(bit_set(), c.opens);
        EXPECT_EQ(records(opening), c.opens ? 1 : 0);
        if (c.opens) {
            const uint32_t record = ram.word(opening + TimelineDefinition::kRecords);
            EXPECT_EQ(ram.f32(record + TimelineRecord::kRate), 1.0f);
            EXPECT_EQ(ram.word(record + TimelineRecord::kTarget), 0u);
        }
        detach(l);
    }
}

// The update runs the body's own step first (which clears the target-velocity bit of a body at
// rest), then opens only when every dial shows its own digit: a dial one below or one above its
// digit keeps the lock shut, whichever dial it is.
TEST_F(CodeLock, TheUpdateStepsTheBodyAndOpensOnlyWhenEveryDialShowsItsDigit) {
    ram.set_f32(body_data::kFollowSpeedBelow, 1.0f);
    const int32_t digits[4] = {4, 7, 2, 1};
    struct Case {
        int wrong_dial;   // -1: none
        int32_t off_by;
    };
    const Case cases[] = {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {3, 1}, {0, 1}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("dial " + std::to_string(c.wrong_dial) + " off by " + std::to_string(c.off_by));
        remove_opening();
        ram.set_word(menu_words::kPackedProgress, 0);
        const uint32_t l = lock(4721);
        Call(ram).args({l}).run(func_8003CD50);
        for (int i = 0; i < 4; i++) show(i, digits[i] + (i == c.wrong_dial ? c.off_by : 0));
        ram.set_word(l + GameObject::kFlags, ram.word(l + GameObject::kFlags) | PhysicsBody::kFlagTargetVelocity);
        Call(ram).args({l, f32_bits(0.1f)}).run(func_8003CF04);
        EXPECT_EQ(ram.word(l + GameObject::kFlags) & PhysicsBody::kFlagTargetVelocity, 0u) << "the body's step ran";
        const bool opens = c.wrong_dial < 0;
        EXPECT_EQ(bit_set(), opens);
        EXPECT_EQ(records(opening), opens ? 1 : 0);
        EXPECT_EQ(static_cast<int32_t>(ram.word(l + L::kState)), opens ? L::kOpen : L::kUnset);
        detach(l);
    }
}

// A dial with no timeline definition shows no digit, not 0: a lock whose code is 0 stays shut
// until that dial runs a timeline at key 0.
TEST_F(CodeLock, ADialWithoutATimelineShowsNoDigit) {
    const uint32_t l = lock(0);
    Call(ram).args({l}).run(func_8003CD50);
    for (int i = 1; i < 4; i++) show(i, 0);
    ram.set_word(dials[0] + L::kDialTimeline, 0);
    Call(ram).args({l, f32_bits(0.1f)}).run(func_8003CF04);
    EXPECT_FALSE(bit_set());
    EXPECT_EQ(records(opening), 0);
    EXPECT_EQ(static_cast<int32_t>(ram.word(l + L::kState)), L::kUnset);
    show(0, 0);
    Call(ram).args({l, f32_bits(0.1f)}).run(func_8003CF04);
    EXPECT_TRUE(bit_set());
    EXPECT_EQ(records(opening), 1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(l + L::kState)), L::kOpen);
}

} // namespace
