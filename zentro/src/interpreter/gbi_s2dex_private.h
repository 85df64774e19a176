// Shared by the sprite microcodes' files.
#pragma once

#include <cstdint>

namespace Zentro {
struct State;
}

namespace Zentro::GBI_S2DEX {

// The scaled background record (the unscaled one shares its first 28 bytes and keeps tmemH
// where scaleH is).
struct uObjScaleBg_t {
    uint16_t imageX = 0; // u10.5
    uint16_t imageW = 0; // u10.2
    int16_t frameX = 0;  // s10.2
    uint16_t frameW = 0; // u10.2
    uint16_t imageY = 0; // u10.5
    uint16_t imageH = 0; // u10.2
    int16_t frameY = 0;  // s10.2
    uint16_t frameH = 0; // u10.2
    uint32_t imagePtr = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0;
    uint8_t imageSiz = 0;
    uint16_t imagePal = 0;
    uint16_t imageFlip = 0;
    uint16_t scaleW = 0; // u5.10
    uint16_t scaleH = 0; // u5.10
    int32_t imageYorig = 0; // s20.5
};

uObjScaleBg_t readScaleBg(State* state, uint32_t address);

} // namespace Zentro::GBI_S2DEX
