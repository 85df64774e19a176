// The built-in camera mod as the bytes of its ".zvk" package, produced by the build from the
// mod's console code, its symbol file, "mod.json" and "quorix.json".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quorix::generated {

extern const std::span<const std::byte> kCameraMod;

// The SHA-256 of kCameraMod in 64 lowercase hexadecimal digits, as the mod library names the
// package. It changes whenever the mod's code or any of its files changes.
extern const std::string_view kCameraModSha256;

} // namespace quorix::generated
