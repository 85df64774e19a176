// The console SDK's controller and Rumble Pak calls, served from the front end's input
// callbacks (callbacks.h). Controller 0 is the only one this front end fills; the runtime asks
// for every port it serves and reports the others as absent.
#pragma once

#include <cstdint>

#include "tessaline/ultra.h"

// Controller status record in console RAM, 4 bytes per port: type (u16 at +0; 5 a standard
// controller), status (u8 at +2; 1 an accessory is plugged in), errno (u8 at +3).
namespace OSContStatusOffsets {
inline constexpr uint32_t kType = 0, kStatus = 2, kErrno = 3, kSize = 4;
}
inline constexpr uint16_t CONT_TYPE_NORMAL = 5;
inline constexpr uint8_t CONT_NO_RESPONSE_ERROR = 8;
inline constexpr int32_t MAXCONTROLLERS = 4;

// One port's reading as osContGetReadData fills it (host memory; the _mivora wrapper stores the
// valid ones into the game's 6-byte records).
struct OSContPad {
    uint16_t button;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t err_no; // 0 valid, 8 no response
};

// Rumble Pak handle in console RAM: the fields the runtime touches.
namespace OSPfsOffsets {
inline constexpr uint32_t kStatus = 0x00, kQueue = 0x04, kChannel = 0x08, kMarker = 0x65;
}
inline constexpr uint32_t PFS_MOTOR_INITIALIZED = 0x8;
// osMotorInit results.
inline constexpr int32_t PFS_ERR_NOPACK = 1;
inline constexpr int32_t PFS_ERR_CONTRFAIL = 4;
inline constexpr int32_t PFS_ERR_INVALID = 5;
inline constexpr int32_t PFS_ERR_DEVICE = 11;

// Detects the controllers into the status array and *bit_pattern (bit i: port i answers);
// serves 4 ports from now on. Returns 0.
int32_t osContInit(uint8_t* rdram, PTR_OSMesgQueue mq, uint8_t* bit_pattern, int32_t status);
int32_t osContReset(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t status);
// Both post the controller-done event at once (the host answers immediately).
int32_t osContStartQuery(uint8_t* rdram, PTR_OSMesgQueue mq);
int32_t osContStartReadData(uint8_t* rdram, PTR_OSMesgQueue mq);
// Serves min(channels, 4) ports.
int32_t osContSetCh(uint8_t channels);
void osContGetQuery(uint8_t* rdram, int32_t status);
// Fills pads[i] for each served port; ports at or above the served count are left untouched.
void osContGetReadData(OSContPad* pads);

int32_t osMotorInit(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t pfs, int32_t channel);
int32_t osMotorStart(uint8_t* rdram, int32_t pfs);
int32_t osMotorStop(uint8_t* rdram, int32_t pfs);
int32_t __osMotorAccess(uint8_t* rdram, int32_t pfs, int32_t flag);

namespace tessaline {
// Called by the graphics thread before each graphics task; there is nothing to measure here.
void measure_input_latency();
// Ports currently served (0 until osContInit).
int32_t get_max_controllers();
} // namespace tessaline
