// Constants of the camera mod's launch wiring that its tests check as well: the digest of the
// camera package's previous release. The game functions no mod may replace or hook come from
// the game's MOD_PROTECTED lines (quorix::generated::kModProtectedFunctions).
#pragma once

#include <string_view>

#include "quorix/mod_protection.h"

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
