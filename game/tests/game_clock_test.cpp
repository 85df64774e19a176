// The game clock on console RAM with the planted step: running and paused steps, the OS time
// stamp, the setters, and the button sequences reset when the clock stops; the clock's routines
// in the generated function table beside the object routine that follows them.
#include <gtest/gtest.h>

#include "function_table_check.h"
#include "quorix_game/input.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kClock = FrameClock::kAddress;

class GameClock : public ::testing::Test {
protected:
    void SetUp() override { quorix_test::game_data::plant_all(ram); }
    void step(int32_t frames) { Call(ram).args({kClock, static_cast<uint32_t>(frames)}).run(func_80037E60); }
    float time() const { return ram.f32(kClock + FrameClock::kGameTime); }
    ConsoleRam ram;
};

TEST_F(GameClock, StepsAddFramesTimesTheStepInOneSinglePrecisionAddition) {
    const float step_size = ram.f32(world_data::kTimeStepPerRetrace);
    struct Case { float start; int32_t frames; };
    for (const Case& c : {Case{100.3f, 3}, Case{0.0f, 1}, Case{12.25f, 2}, Case{1000.1f, 3}}) {
        ram.set_word(kClock + FrameClock::kRunning, 1);
        ram.set_f32(kClock + FrameClock::kGameTime, c.start);
        step(c.frames);
        EXPECT_EQ(time(), c.start + static_cast<float>(c.frames) * step_size) << c.start;
    }
    // The first case is one where three separate additions would land elsewhere.
    const float separate = ((100.3f + step_size) + step_size) + step_size;
    EXPECT_NE(separate, 100.3f + 3.0f * step_size);
}

TEST_F(GameClock, APausedStepKeepsTheTimeButStampsTheOsTime) {
    ram.set_word(kClock + FrameClock::kRunning, 0);
    ram.set_f32(kClock + FrameClock::kGameTime, 5.0f);
    ram.set_word(kClock + FrameClock::kOsTime, 0xDEADBEEF);
    ram.set_word(kClock + FrameClock::kOsTime + 4, 0xDEADBEEF);
    step(2);
    EXPECT_EQ(time(), 5.0f);
    EXPECT_NE(mivora::read_u64(ram, kClock + FrameClock::kOsTime), 0xDEADBEEFDEADBEEFull);
}

TEST_F(GameClock, SettersWriteTheTimeAndRunningFlagAndStoppingResetsButtonSequences) {
    Call(ram).args({kClock, 0x40490FDB}).run(func_80037EC0);
    EXPECT_EQ(ram.word(kClock + FrameClock::kGameTime), 0x40490FDBu);
    const uint32_t first = 0x80300000, second = 0x80300020;
    ram.set_word(input::kSequenceListHead, first);
    ram.set_word(first + ButtonSequence::kNext, second);
    ram.set_word(second + ButtonSequence::kNext, 0);
    ram.set_word(first + ButtonSequence::kProgress, 2);
    ram.set_word(second + ButtonSequence::kProgress, 5);
    Call(ram).args({kClock, 7}).run(func_80037EC8);
    EXPECT_EQ(ram.word(kClock + FrameClock::kRunning), 7u);
    EXPECT_EQ(ram.word(first + ButtonSequence::kProgress), 2u);
    Call(ram).args({kClock, 0}).run(func_80037EC8);
    EXPECT_EQ(ram.word(kClock + FrameClock::kRunning), 0u);
    EXPECT_EQ(ram.word(first + ButtonSequence::kProgress), 0u);
    EXPECT_EQ(ram.word(second + ButtonSequence::kProgress), 0u);
}

// The clock's three routines sit at their addresses, and the running-flag setter's room ends where
// the rolling creature's load begins (the mod loader looks for a hooked routine's end within its
// room).
TEST(GameClockTable, TheRoutinesSitAtTheirAddressesAndTheSettersRoomEndsAtTheNextRoutine) {
    quorix_game_test::expect_functions_at({{0x80037E60, func_80037E60}, {0x80037EC0, func_80037EC0}, {0x80037EC8, func_80037EC8},
                                           {0x80037EF0, func_80037EF0}});
    EXPECT_EQ(quorix_game_test::room_at(0x80037EC8), 0x80037EF0u - 0x80037EC8u);
    EXPECT_EQ(quorix_game_test::room_at(0x80037EF0), 0x80037F14u - 0x80037EF0u);
}

} // namespace
