// Controller rumble on the real memory map, with the runtime's motor calls running against the
// front end's device and rumble callbacks replaced by recorders: the level-start probe with and
// without a pak, requests and their transient state, phases whose overshoot carries, the stopped
// clock, the stop period that finds the pak gone, the shutdown, refused pattern numbers, and a
// controller read waited for before every motor call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "tessaline/callbacks.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
namespace R = RumbleState;

std::vector<std::string> motor_log;
uint32_t pak_kind = 1;   // what the controller reports: 1 a rumble pak, 0 none

} // namespace

// The game's wait for a pending controller read: every motor call must come after one.
QUORIX_TEST_FAKE void read_controller_block(uint8_t*, mivora_context*) { motor_log.push_back("read"); }

namespace {

constexpr uint32_t kRumble = R::kAddress;

class ControllerRumble : public ::testing::Test {
protected:
    void SetUp() override {
        motor_log.clear();
        pak_kind = 1;
        tessaline::input::callbacks_t callbacks{};
        callbacks.get_connected_device_info = [](int controller) {
            motor_log.push_back("device " + std::to_string(controller));
            return tessaline::input::connected_device_info_t{1u, pak_kind};
        };
        callbacks.set_rumble = [](int controller, bool on) {
            motor_log.push_back(std::string(on ? "on " : "off ") + std::to_string(controller));
        };
        tessaline::input::set_callbacks(callbacks);
        plant(ram);
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
        ram.set_word(kRumble + R::kState, R::kNoPak);
    }
    void TearDown() override { tessaline::input::set_callbacks(tessaline::input::callbacks_t{}); }

    int32_t state() const { return static_cast<int32_t>(ram.word(kRumble + R::kState)); }
    float phase() const { return ram.f32(kRumble + R::kPhase); }
    float remaining() const { return ram.f32(kRumble + R::kRemaining); }
    void probe() { Call(ram).args({kRumble}).run(func_80074A80); }
    void service(float dt) { Call(ram).args({kRumble, bits(dt)}).run(func_80074ADC); }
    void request(int32_t pattern, float seconds) {
        Call(ram).args({kRumble, static_cast<uint32_t>(pattern), bits(seconds)}).run(func_80074C30);
    }
    void set(int32_t s) { Call(ram).args({kRumble, static_cast<uint32_t>(s)}).run(func_80074C88); }
    // Runs the service until the state leaves `from` (at most n frames); returns the frames run.
    int settle(int32_t from, float dt, int n = 100) {
        int frames = 0;
        while (state() == from && frames < n) {
            service(dt);
            frames++;
        }
        return frames;
    }
    // Every motor call waits for the controller read: init and start follow a read at once, a
    // stop follows a read or the init of the same forced stop.
    void expect_reads_before_motor_calls() const {
        for (size_t i = 0; i < motor_log.size(); i++) {
            const std::string& e = motor_log[i];
            if (e.rfind("device", 0) == 0 || e.rfind("on", 0) == 0) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(motor_log[i - 1], "read") << "entry " << i << " " << e;
            } else if (e.rfind("off", 0) == 0) {
                ASSERT_GT(i, 0u);
                EXPECT_TRUE(motor_log[i - 1] == "read" || motor_log[i - 1].rfind("device", 0) == 0) << "entry " << i;
            }
        }
    }

    quorix_test::ConsoleRam ram;
};

TEST_F(ControllerRumble, AProbeWithARumblePakStopsThenIdlesAfterTheStopPeriodWithoutOneStaysOff) {
    const float dt = 0.05f;
    probe();
    EXPECT_EQ(state(), R::kStopping);
    EXPECT_EQ(phase(), kPlanted.stop_period);
    EXPECT_EQ(motor_log, (std::vector<std::string>{"read", "device 0", "read", "device 0", "off 0"}));
    // The stop period: init and stop every frame while the timer is above 0, idle the frame after.
    float timer = kPlanted.stop_period;
    int frames = 0;
    while (timer > 0.0f) {
        timer -= dt;
        frames++;
    }
    EXPECT_EQ(settle(R::kStopping, dt), frames + 1);
    EXPECT_EQ(state(), R::kIdle);
    expect_reads_before_motor_calls();

    motor_log.clear();
    ram.set_word(kRumble + R::kState, R::kNoPak);
    pak_kind = 0;
    probe();
    EXPECT_EQ(state(), R::kNoPak);
    EXPECT_EQ(motor_log, (std::vector<std::string>{"read", "device 0"}));
}

TEST_F(ControllerRumble, ARequestWithoutAPakChangesNothingWhileOneRestartsTheOnPhase) {
    ram.set_words(kRumble + R::kPattern, {0x11111111, 0x22222222, 0x33333333});
    request(2, 1.0f);
    EXPECT_EQ(state(), R::kNoPak);
    EXPECT_EQ(ram.word(kRumble + R::kPattern), 0x11111111u);
    EXPECT_EQ(ram.word(kRumble + R::kRemaining), 0x22222222u);
    EXPECT_EQ(ram.word(kRumble + R::kPhase), 0x33333333u);
    EXPECT_TRUE(motor_log.empty());

    prepare_rumble(ram);
    request(2, 1.0f);
    EXPECT_EQ(state(), R::kOn);
    EXPECT_EQ(ram.word(kRumble + R::kPattern), RumblePattern::kTable + 2 * RumblePattern::kSize);
    EXPECT_EQ(phase(), kPlanted.patterns[2][0]);
    service(0.05f);
    motor_log.clear();
    request(3, 0.5f);   // while on: the transient state makes the switch to on start the motor again
    EXPECT_EQ(motor_log, (std::vector<std::string>{"read", "on 0"}));
    EXPECT_EQ(state(), R::kOn);
    EXPECT_EQ(phase(), kPlanted.patterns[3][0]);
    EXPECT_EQ(remaining(), 0.5f);
}

TEST_F(ControllerRumble, PhasesAlternateAndAnOvershootCarriesIntoTheNextPhase) {
    // Pattern 4: on 0.1 s, off 0.2 s; frames of 0.25 s overshoot every phase and the overshoot
    // carries into the next one: 0.1 - 0.25 + 0.2 = 0.05 off, 0.05 - 0.25 + 0.1 = -0.10 on,
    // -0.10 - 0.25 + 0.2 = -0.15 off, -0.15 - 0.25 + 0.1 = -0.30 on.
    ASSERT_EQ(kPlanted.patterns[4][0], 0.1f);
    ASSERT_EQ(kPlanted.patterns[4][1], 0.2f);
    prepare_rumble(ram);
    request(4, 1.0f);
    motor_log.clear();
    struct Frame {
        float phase;
        int32_t state;
        float remaining;
    };
    const Frame frames[] = {{0.05f, R::kOff, 0.75f}, {-0.10f, R::kOn, 0.5f}, {-0.15f, R::kOff, 0.25f}, {-0.30f, R::kOn, 0.0f}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.phase);
        service(0.25f);
        EXPECT_EQ(state(), f.state);
        EXPECT_FLOAT_EQ(phase(), f.phase);
        EXPECT_EQ(remaining(), f.remaining);
    }
    EXPECT_EQ(motor_log, (std::vector<std::string>{"read", "off 0", "read", "on 0", "read", "off 0", "read", "on 0"}));
    // The duration used up: stopping, then idle.
    service(0.25f);
    EXPECT_EQ(state(), R::kStopping);
    expect_reads_before_motor_calls();
}

TEST_F(ControllerRumble, AStoppedClockStopsThePatternAndAskingStoppingAgainKeepsTheTimer) {
    prepare_rumble(ram);
    request(1, 5.0f);
    ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 0);
    service(0.05f);
    EXPECT_EQ(state(), R::kStopping);
    EXPECT_EQ(phase(), kPlanted.stop_period);
    service(0.05f);
    const float timer = phase();
    motor_log.clear();
    set(R::kStopping);   // a level change asking 4 in 4: nothing
    EXPECT_EQ(phase(), timer);
    EXPECT_TRUE(motor_log.empty());
}

TEST_F(ControllerRumble, AStopPeriodThatFindsThePakGoneLeavesAStartThatFailsAndDropsToNoPak) {
    probe();
    settle(R::kStopping, 0.05f);
    ASSERT_EQ(state(), R::kIdle);
    request(1, 1.0f);
    ASSERT_EQ(state(), R::kOn);
    pak_kind = 0;   // the pak is taken out: the forced stops' init no longer prepares it
    set(R::kStopping);
    settle(R::kStopping, 0.05f);
    EXPECT_EQ(state(), R::kIdle);
    EXPECT_EQ(ram.word(kRumble + R::kPak + OSPfsOffsets::kStatus) & PFS_MOTOR_INITIALIZED, 0u);
    motor_log.clear();
    request(1, 1.0f);
    EXPECT_EQ(state(), R::kNoPak);
    EXPECT_EQ(motor_log, (std::vector<std::string>{"read"}));   // start answered 5 without reaching the pak
    motor_log.clear();
    request(1, 1.0f);
    EXPECT_TRUE(motor_log.empty());
}

TEST_F(ControllerRumble, ShutdownStopsForTheStopPeriodAndEndsWithoutAPak) {
    prepare_rumble(ram);
    request(2, 1.0f);
    set(R::kShuttingDown);
    EXPECT_EQ(state(), R::kShuttingDown);
    settle(R::kShuttingDown, 0.05f);
    EXPECT_EQ(state(), R::kNoPak);
    expect_reads_before_motor_calls();
    // Any other state is stored without a motor call; states above 5 are then ignored.
    motor_log.clear();
    set(9);
    service(0.05f);
    EXPECT_EQ(state(), 9);
    EXPECT_TRUE(motor_log.empty());
}

TEST_F(ControllerRumble, PatternNumbersOutsideTheTableAreIgnoredWithALog) {
    prepare_rumble(ram);
    ram.set_word(kRumble + R::kPattern, 0x44444444);
    for (int32_t pattern : {5, -1, 1000}) {
        SCOPED_TRACE(pattern);
        testing::internal::CaptureStderr();
        request(pattern, 1.0f);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Rumble pattern"), std::string::npos) << log;
        EXPECT_EQ(state(), R::kIdle);
        EXPECT_EQ(ram.word(kRumble + R::kPattern), 0x44444444u);
    }
    EXPECT_EQ(RumblePattern::kLast, 4);
    EXPECT_TRUE(motor_log.empty());
}

} // namespace
