// Controllers and the Rumble Pak, answered at once from the front end's input callbacks.
#include "tessaline/input.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "mivora/rdram.h"
#include "tessaline/callbacks.h"
#include "tessaline/events.h"

namespace tessaline {
namespace {
// Ports served; 0 until osContInit. Console threads only.
std::atomic<int32_t> max_controllers{0};

// The status records lie back to back, kSize bytes apart: port 2's record starts at status + 2 *
// kSize.
uint32_t port_address(int32_t status, int32_t port) {
    return static_cast<uint32_t>(status) + static_cast<uint32_t>(port) * OSContStatusOffsets::kSize;
}

// Fills the status records from the device callback; returns the bit pattern of answering ports.
uint8_t detect_controllers(uint8_t* rdram, int32_t status) {
    // Read once per call. Every port below max_controllers is checked, so nothing is checked until
    // osContInit or osContSetCh stores a nonzero count.
    const auto device_info = input::get_callbacks().get_connected_device_info;
    uint8_t pattern = 0;
    const int32_t ports = max_controllers.load();
    for (int32_t i = 0; i < ports; i++) {
        const uint32_t record = port_address(status, i);
        // With no device callback registered, this port and every later one get the no-response
        // error and the loop ends. At port 0 that returns a pattern of 0.
        if (device_info == nullptr) {
            for (int32_t j = i; j < ports; j++) {
                mivora::write_u8(rdram, port_address(status, j) + OSContStatusOffsets::kErrno, CONT_NO_RESPONSE_ERROR);
            }
            break;
        }
        const input::connected_device_info_t info = device_info(i);
        // A device of 0 means nothing is attached. Device 1 is reported as a normal controller.
        // Any other nonzero device gets type 0 but still counts as answering. The status byte is 1
        // when a pak is reported.
        if (info.device != 0) {
            mivora::write_u16(rdram, record + OSContStatusOffsets::kType, info.device == 1 ? CONT_TYPE_NORMAL : 0);
            mivora::write_u8(rdram, record + OSContStatusOffsets::kStatus, info.pak != 0 ? 1 : 0);
            mivora::write_u8(rdram, record + OSContStatusOffsets::kErrno, 0);
            // One bit per answering port. For example, ports 0 and 2 answering give 0b101, which
            // is 5.
            pattern |= static_cast<uint8_t>(1u << i);
        } else {
            // type and status keep what they held.
            mivora::write_u8(rdram, record + OSContStatusOffsets::kErrno, CONT_NO_RESPONSE_ERROR);
        }
    }
    return pattern;
}

// A stick axis from -1..1 to the console's signed byte. Clamped first: a value outside the
// range (an over-eager dead-zone curve, a NaN) would otherwise wrap in the low byte and flip
// the stick to the opposite side.
int8_t stick_byte(float axis) {
    // NaN would slip through std::clamp, because every comparison with it is false.
    if (std::isnan(axis)) {
        return 0;
    }
    const float clamped = std::clamp(axis, -1.0f, 1.0f);
    // For example, 0.5 becomes 63.5 and truncates to 63. An axis of -1 gives -127, so -128 is
    // never produced.
    return static_cast<int8_t>(static_cast<int32_t>(clamped * 127.0f)); // truncates toward zero
}

// Works only on a record that osMotorInit finished: without the initialized flag the call returns
// PFS_ERR_INVALID and the front end is not called. The channel comes from the record. A missing
// set_rumble callback still returns 0.
int32_t motor_access(uint8_t* rdram, int32_t pfs, bool on) {
    const uint32_t handle = static_cast<uint32_t>(pfs);
    if ((mivora::read_u32(rdram, handle + OSPfsOffsets::kStatus) & PFS_MOTOR_INITIALIZED) == 0) {
        return PFS_ERR_INVALID;
    }
    if (const auto set_rumble = input::get_callbacks().set_rumble) {
        set_rumble(mivora::read_s32(rdram, handle + OSPfsOffsets::kChannel), on);
    }
    return 0;
}

} // namespace

void measure_input_latency() {}

// Returns 0 until osContInit or osContSetCh has run.
int32_t get_max_controllers() { return max_controllers.load(); }

} // namespace tessaline

using namespace tessaline;

int32_t osContInit(uint8_t* rdram, PTR_OSMesgQueue mq, uint8_t* bit_pattern, int32_t status) {
    *bit_pattern = 0;
    // The count must be stored before detection, because detect_controllers loops over
    // max_controllers. The result is returned as 0 even when no port answers.
    max_controllers.store(MAXCONTROLLERS);
    *bit_pattern = detect_controllers(rdram, status);
    return 0;
}

// Keeps nothing to reset and always reports success.
int32_t osContReset(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t status) { return 0; }

// Issues no query: osContGetQuery reads the device callback itself.
int32_t osContStartQuery(uint8_t* rdram, PTR_OSMesgQueue mq) {
    send_si_message();
    return 0;
}

int32_t osContStartReadData(uint8_t* rdram, PTR_OSMesgQueue mq) {
    // Polls the front end first, so the osContGetReadData that follows reads fresh state.
    if (const auto poll = input::get_callbacks().poll_input) {
        poll();
    }
    send_si_message();
    return 0;
}

int32_t osContSetCh(uint8_t channels) {
    // Counts above MAXCONTROLLERS are cut down to it. A count of 0 leaves every later detection
    // and read with no port to touch.
    max_controllers.store(std::min<int32_t>(channels, MAXCONTROLLERS));
    return 0;
}

// Refreshes the status records only; the bit pattern is dropped.
void osContGetQuery(uint8_t* rdram, int32_t status) { detect_controllers(rdram, status); }

// pads must hold max_controllers entries. For a port that does not answer, only err_no changes;
// its button and stick values keep what they held.
void osContGetReadData(OSContPad* pads) {
    const auto get_input = input::get_callbacks().get_input;
    const int32_t ports = max_controllers.load();
    for (int32_t i = 0; i < ports; i++) {
        // With no input callback, this entry and every later one are marked as not responding.
        if (get_input == nullptr) {
            for (int32_t j = i; j < ports; j++) {
                pads[j].err_no = CONT_NO_RESPONSE_ERROR;
            }
            return;
        }
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (get_input(i, &buttons, &x, &y)) {
            pads[i].button = buttons;
            pads[i].stick_x = stick_byte(x);
            pads[i].stick_y = stick_byte(y);
            pads[i].err_no = 0;
        } else {
            pads[i].err_no = CONT_NO_RESPONSE_ERROR;
        }
    }
}

// Queue, channel and marker are written, and the status cleared, before any check. So a failed
// init leaves a record that motor_access rejects.
int32_t osMotorInit(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t pfs, int32_t channel) {
    const uint32_t handle = static_cast<uint32_t>(pfs);
    mivora::write_s32(rdram, handle + OSPfsOffsets::kQueue, mq);
    mivora::write_s32(rdram, handle + OSPfsOffsets::kChannel, channel);
    mivora::write_u8(rdram, handle + OSPfsOffsets::kMarker, 0xFF);
    mivora::write_u32(rdram, handle + OSPfsOffsets::kStatus, 0);

    const auto device_info = input::get_callbacks().get_connected_device_info;
    if (device_info == nullptr) {
        return PFS_ERR_CONTRFAIL;
    }
    const input::connected_device_info_t info = device_info(channel);
    // Only device 1, a normal controller, is accepted. Pak 0 means no pak, pak 1 is accepted, and
    // any other pak value gives PFS_ERR_DEVICE.
    if (info.device != 1) {
        return PFS_ERR_CONTRFAIL;
    }
    if (info.pak == 0) {
        return PFS_ERR_NOPACK;
    }
    if (info.pak != 1) {
        return PFS_ERR_DEVICE;
    }
    // Setting the flag last marks the record usable by osMotorStart, osMotorStop and
    // __osMotorAccess.
    mivora::write_u32(rdram, handle + OSPfsOffsets::kStatus, PFS_MOTOR_INITIALIZED);
    return 0;
}

int32_t osMotorStart(uint8_t* rdram, int32_t pfs) { return motor_access(rdram, pfs, true); }
int32_t osMotorStop(uint8_t* rdram, int32_t pfs) { return motor_access(rdram, pfs, false); }
// Any nonzero flag starts the motor and 0 stops it.
int32_t __osMotorAccess(uint8_t* rdram, int32_t pfs, int32_t flag) { return motor_access(rdram, pfs, flag != 0); }
