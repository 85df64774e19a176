// Constants of the camera mod's launch wiring that its tests check as well: the game functions
// no mod may replace or hook, and the digest of the camera package's previous release.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorix::generated {

// A game function whose console address this build does not know yet (the game code defines
// it without a place in the function table). No mod can replace or hook such a function,
// since the loader finds every target through that table, so it is left out of protection
// until its address is filled in here.
inline constexpr uint32_t kAddressNotPlaced = 0;

// The game functions the front end's presentation, graphics and camera hooks are compiled
// into, plus the render-list pass and the scene draw; protected in this order before mods load.
inline constexpr std::array<uint32_t, 48> kModProtectedFunctions = {
    0x8008B24C, // add_render_entry
    0x8003C764, // frustum_test
    0x8001E954, 0x8001EA18, 0x8001ECEC, 0x8001F128, 0x8001F2A4, 0x800261D0, 0x8002ACA0, 0x8002C25C,
    0x8002C63C, 0x8002C77C, 0x80031E6C, 0x800325D8, 0x80033468, 0x80036D84, 0x8003AA04, 0x8003ACD4,
    0x8003BA40, 0x8003F440, 0x800499B0, 0x8004A4F0, 0x8004AC3C, 0x8004B420, 0x8004D0FC, 0x80050728,
    0x80055690, 0x8005863C, 0x8005A9F8, 0x8006730C, 0x8006BDF0, 0x8006E194, 0x8006EF70, 0x8006F4A4,
    0x80070F0C, 0x8007C1C0, 0x8007C2BC, 0x8007C3F4, 0x8007C52C, 0x8007C67C, 0x8007E688, 0x8008AEA0,
    0x8008B594, 0x8008B694, 0x80097D7C,
    0x800476CC,        // load_translation_mtx
    kAddressNotPlaced, // schedule_gfx_task
    kAddressNotPlaced, // update_gfx_context
};

} // namespace quorix::generated

namespace quorix::mods::camera {

inline constexpr std::string_view kCameraModId = "quorix_modern_camera";

// The SHA-256 of the camera package release before the included one; profiles that still name
// it are moved to the included release at start-up. The included package is this program's
// first release, so there is no earlier package: the value is the SHA-256 of zero bytes. No
// installed package can have it (an empty file is refused by inspection), and the included
// package, which is not empty, could only match it through a SHA-256 collision, so migration
// stays a no-op until a later release replaces this with the digest of the one before it.
inline constexpr std::string_view kPreviousCameraRelease =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

} // namespace quorix::mods::camera
