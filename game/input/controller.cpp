// Controller reading: the game reads port 0 once per frame through the serial interface, split
// in two so the transfer overlaps the frame's work (started at the end of a frame, collected at
// the start of the next), and decodes it into the live ControllerState: a stick direction scaled
// by an adaptively calibrated magnitude and the held, pressed and released button words.
#include <cmath>

#include "quorix_game/input.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

// ---- the game's data ----
float magnitude_dead_zone(const uint8_t* rdram) { return read_f32(rdram, input::kMagnitudeDeadZone); }
float magnitude_range(const uint8_t* rdram) { return read_f32(rdram, input::kMagnitudeRange); }
double magnitude_clamp_test(const uint8_t* rdram) { return mivora::read_f64(rdram, input::kMagnitudeClampTest); }
float magnitude_clamp_value(const uint8_t* rdram) { return read_f32(rdram, input::kMagnitudeClampValue); }
float stick_radius(const uint8_t* rdram) { return read_f32(rdram, input::kStickRadius); }

constexpr uint32_t kNoBlock = 0, kBlock = 1;
// The caller's frame: the port records at +0x18 (the status array of set-up reuses the place).
constexpr uint32_t kRecordsOffset = 0x18;
constexpr uint32_t kFrameSize = 0x18 + ControllerRead::kSize * ControllerRead::kPorts;
// A port the runtime does not fill keeps what its record held; marking every record absent
// first makes an unanswered port read as an error, as the console's SDK reports it.
constexpr uint8_t kNoAnswer = 0xFF;

// The calibrated stick magnitude: the largest ratio of the projection onto each calibration
// direction to the extreme seen so far in that direction (widening the extreme as needed).
float stick_magnitude(uint8_t* rdram, float x, float y) {
    float m = 0.0f;
    for (uint32_t i = 0; i < StickAxis::kCount; i++) {
        const uint32_t axis = input::kStickAxes + i * StickAxis::kSize;
        const float p = x * read_f32(rdram, axis + StickAxis::kAxisX) + y * read_f32(rdram, axis + StickAxis::kAxisY);
        float r;
        if (p >= 0.0f) {
            float maximum = read_f32(rdram, axis + StickAxis::kMaximum);
            if (p > maximum) {
                maximum = p;
                write_f32(rdram, axis + StickAxis::kMaximum, maximum);
            }
            r = p / maximum;
        } else {
            float minimum = read_f32(rdram, axis + StickAxis::kMinimum);
            if (p < minimum) {
                minimum = p;
                write_f32(rdram, axis + StickAxis::kMinimum, minimum);
            }
            r = p / minimum;
        }
        if (r > m) {
            m = r;
        }
    }
    float v = (m - magnitude_dead_zone(rdram)) / magnitude_range(rdram);
    if (static_cast<double>(v) < 0.0) {
        v = 0.0f;
    } else if (static_cast<double>(v) > magnitude_clamp_test(rdram)) {
        v = magnitude_clamp_value(rdram);
    }
    return v;
}

void collect(uint8_t* rdram, mivora_context* ctx, uint32_t blocking) {
    if (read_s32(rdram, input::kReadPending) == 0) {
        return;
    }
    const uint32_t received = call(rdram, ctx, osRecvMesg_mivora, {input::kSiQueue, 0, blocking});
    if (blocking == kBlock || received == 0) {
        call(rdram, ctx, get_controller_data);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Start-up: creates the serial queue shared by controller, EEPROM and Rumble Pak, registers it
// for serial-interface completions, detects the controllers and enables input. Reached only
// through a word of the game's start-up list (it runs before the first read or EEPROM access):
// the start places it at the address that list names (data_reached_functions.h).
GAME_FUNCTION_UNPLACED(setup_si_mesg_queue) {
    StackFrame frame(rdram, ctx, kFrameSize);
    call(rdram, ctx, osCreateMesgQueue_mivora, {input::kSiQueue, input::kSiQueueBuffer, 1});
    call(rdram, ctx, osSetEventMesg_mivora, {static_cast<uint32_t>(input::kSiEvent), input::kSiQueue, input::kSiMessage});
    call(rdram, ctx, osContInit_mivora, {input::kSiQueue, input::kPresenceByte, frame.at(kRecordsOffset)});
    call(rdram, ctx, func_8004E548, {input::kInputEnabled});
}

// End of frame: starts the next controller read, unless the last one was never collected.
GAME_FUNCTION(0x8004E60C, func_8004E60C) {
    if (read_s32(rdram, input::kReadPending) == 0) {
        call(rdram, ctx, osContStartReadData_mivora, {input::kSiQueue});
        write_s32(rdram, input::kReadPending, 1);
    }
}

// Start of frame: decodes the pending read if its completion has already arrived.
GAME_FUNCTION_UNPLACED(read_controller_noblock) { collect(rdram, ctx, kNoBlock); }

// Before any other use of the serial queue (EEPROM, Rumble Pak): waits for a pending read's
// completion and decodes it, so no controller completion is left on the shared queue.
GAME_FUNCTION_UNPLACED(read_controller_block) { collect(rdram, ctx, kBlock); }

// Decodes port 0 of the completed read into the live ControllerState. A port that reports an
// error leaves the record as it was, pressed and released words included.
GAME_FUNCTION_UNPLACED(get_controller_data) {
    StackFrame frame(rdram, ctx, kFrameSize);
    const uint32_t records = frame.at(kRecordsOffset);
    for (uint32_t port = 0; port < ControllerRead::kPorts; port++) {
        write_u8(rdram, records + port * ControllerRead::kSize + ControllerRead::kError, kNoAnswer);
    }
    call(rdram, ctx, osContGetReadData_mivora, {records});
    write_s32(rdram, input::kReadPending, 0);
    if (read_u8(rdram, records + ControllerRead::kError) != 0) {
        return;
    }
    const int32_t ix = read_s8(rdram, records + ControllerRead::kStickX);
    const int32_t iy = read_s8(rdram, records + ControllerRead::kStickY);
    const uint16_t now = read_u16(rdram, records + ControllerRead::kButtons);
    const uint32_t state = input::kLiveController;

    const float v = stick_magnitude(rdram, static_cast<float>(ix), static_cast<float>(iy));
    write_f32(rdram, state + ControllerState::kMagnitude, v);

    const float len = std::sqrt(static_cast<float>(ix * ix + iy * iy));
    if (len > stick_radius(rdram)) {
        write_f32(rdram, state + ControllerState::kStickY, static_cast<float>(iy) * v / len);
        write_f32(rdram, state + ControllerState::kStickX, static_cast<float>(ix) * v / len);
    } else {
        write_f32(rdram, state + ControllerState::kStickY, 0.0f);
        write_f32(rdram, state + ControllerState::kStickX, 0.0f);
    }

    const uint16_t before = read_u16(rdram, state + ControllerState::kHeld);
    write_u16(rdram, state + ControllerState::kPressed, static_cast<uint16_t>(now & ~before));
    write_u16(rdram, state + ControllerState::kHeld, now);
    write_u16(rdram, state + ControllerState::kReleased, static_cast<uint16_t>(before & ~now));

    // Only a change to a new non-empty combination counts as a step of a button sequence.
    if (read_u32(rdram, input::kSequenceListHead) != 0 && now != 0 && now != before) {
        call(rdram, ctx, func_8004EC98);
    }
}

// Consumes presses: the game modes, the player, the HUD and the messages clear the pressed bits
// they have acted on.
GAME_FUNCTION_UNPLACED(clear_buttons_pressed) {
    const uint32_t state = a0(ctx);
    const uint16_t bits = static_cast<uint16_t>(a1(ctx));
    write_u16(rdram, state + ControllerState::kPressed, static_cast<uint16_t>(read_u16(rdram, state + ControllerState::kPressed) & ~bits));
}
