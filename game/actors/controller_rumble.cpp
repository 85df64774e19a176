// Controller rumble: one state record drives the rumble pak. It probes for a pak at level start,
// plays patterns of alternating motor-on and motor-off phases for a requested duration, and makes
// sure the motor ends up off. Every motor call waits for a pending controller read first, so that
// nothing else is on the serial bus.
#include <cstdio>

#include "actors/actors_private.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

using namespace actor_detail;
namespace R = RumbleState;

int32_t state_of(const uint8_t* rdram, uint32_t rumble) { return read_s32(rdram, rumble + R::kState); }

uint32_t motor(uint8_t* rdram, mivora_context* ctx, mivora_func_t* call_to, uint32_t rumble) {
    call(rdram, ctx, read_controller_block);
    return call(rdram, ctx, call_to, {rumble + R::kPak});
}

// Init and stop, whatever they return: the motor is to be off even when single commands are lost.
void force_off(uint8_t* rdram, mivora_context* ctx, uint32_t rumble) {
    call(rdram, ctx, read_controller_block);
    call(rdram, ctx, osMotorInit_mivora, {input::kSiQueue, rumble + R::kPak, static_cast<uint32_t>(rumble_data::kChannel)});
    call(rdram, ctx, osMotorStop_mivora, {rumble + R::kPak});
}

void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t rumble, int32_t state) {
    call(rdram, ctx, func_80074C88, {rumble, static_cast<uint32_t>(state)});
}

float pattern_time(const uint8_t* rdram, uint32_t rumble, uint32_t field) {
    return read_f32(rdram, read_u32(rdram, rumble + R::kPattern) + field);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::actor_detail;
namespace R = quorix::game::RumbleState;

// Sets the rumble state (a0 record, a1 state) with what entering it means for the motor: on and
// off phases start and stop it (a failure means no pak: state 0), the two stopping states stop it
// and start their stop period. An equal state changes nothing.
GAME_FUNCTION(0x80074C88, func_80074C88) {
    const uint32_t rumble = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));

    if (state == state_of(rdram, rumble)) {
        return;
    }
    int32_t stored = state;
    if (state == R::kOff) {
        stored = motor(rdram, ctx, osMotorStop_mivora, rumble) != 0 ? R::kNoPak : R::kOff;
    } else if (state == R::kOn) {
        stored = motor(rdram, ctx, osMotorStart_mivora, rumble) != 0 ? R::kNoPak : R::kOn;
    } else if (state == R::kStopping || state == R::kShuttingDown) {
        write_u32(rdram, rumble + R::kPhase, read_u32(rdram, rumble_data::kStopPeriod));
        force_off(rdram, ctx, rumble);
    }
    write_s32(rdram, rumble + R::kState, stored);
}

// Requests a pattern (a1) for a duration (a2, f32 bits): the pattern restarts with its on phase,
// even while one plays. Ignored without a pak. Pattern numbers past the table (which the state
// record follows) are refused: the game read the state record as a pattern.
GAME_FUNCTION(0x80074C30, func_80074C30) {
    const uint32_t rumble = a0(ctx);
    const int32_t pattern = static_cast<int32_t>(a1(ctx));
    const uint32_t duration = a2(ctx);

    if (state_of(rdram, rumble) == R::kNoPak) {
        return;
    }
    if (pattern < 0 || pattern > RumblePattern::kLast) {
        std::fprintf(stderr, "[rumble] Rumble pattern %d outside 0..%d ignored\n", pattern, RumblePattern::kLast);
        return;
    }
    write_u32(rdram, rumble + R::kPattern, RumblePattern::kTable + RumblePattern::kSize * static_cast<uint32_t>(pattern));
    write_u32(rdram, rumble + R::kRemaining, duration);
    write_s32(rdram, rumble + R::kState, R::kRequested);
    write_f32(rdram, rumble + R::kPhase, pattern_time(rdram, rumble, RumblePattern::kOnTime));
    set_state(rdram, ctx, rumble, R::kOn);
}

// Per-frame service (a1: dt bits): runs the pattern's phases while the clock runs and the
// duration lasts, then stops; in the stopping states stops the motor every frame for the stop
// period and settles in idle (or no pak after a shutdown).
GAME_FUNCTION(0x80074ADC, func_80074ADC) {
    const uint32_t rumble = a0(ctx);
    const float dt = bits_f32(a1(ctx));

    const int32_t state = state_of(rdram, rumble);
    if (state == R::kOn || state == R::kOff) {
        const bool running = read_u32(rdram, FrameClock::kAddress + FrameClock::kRunning) != 0;
        if (running && read_f32(rdram, rumble + R::kRemaining) > 0.0f) {
            const float phase = read_f32(rdram, rumble + R::kPhase) - dt;
            write_f32(rdram, rumble + R::kPhase, phase);
            if (phase <= 0.0f) {
                // The overshoot carries into the next phase.
                const bool was_on = state == R::kOn;
                write_f32(rdram, rumble + R::kPhase,
                          phase + pattern_time(rdram, rumble, was_on ? RumblePattern::kOffTime : RumblePattern::kOnTime));
                set_state(rdram, ctx, rumble, was_on ? R::kOff : R::kOn);
            }
            write_f32(rdram, rumble + R::kRemaining, read_f32(rdram, rumble + R::kRemaining) - dt);
        } else {
            set_state(rdram, ctx, rumble, R::kStopping);
        }
    } else if (state == R::kStopping || state == R::kShuttingDown) {
        const float phase = read_f32(rdram, rumble + R::kPhase);
        if (phase > 0.0f) {
            force_off(rdram, ctx, rumble);
            write_f32(rdram, rumble + R::kPhase, phase - dt);
        } else {
            set_state(rdram, ctx, rumble, state == R::kStopping ? R::kIdle : R::kNoPak);
        }
    }
}

// Level-start probe: a known pak is stopped afresh; otherwise a pak that answers is taken up.
GAME_FUNCTION(0x80074A80, func_80074A80) {
    const uint32_t rumble = a0(ctx);
    if (state_of(rdram, rumble) != R::kNoPak) {
        set_state(rdram, ctx, rumble, R::kStopping);
        return;
    }
    call(rdram, ctx, read_controller_block);
    const uint32_t result = call(rdram, ctx, osMotorInit_mivora,
                                 {input::kSiQueue, rumble + R::kPak, static_cast<uint32_t>(rumble_data::kChannel)});
    if (result == 0) {
        set_state(rdram, ctx, rumble, R::kStopping);
    }
}
