// The built-in camera mod as the bytes of its ".zvk" package, produced by the build from the
// mod's console code, its symbol file, "mod.json" and "quorix.json".
#pragma once

#include <cstddef>
#include <span>

namespace quorix::generated {

extern const std::span<const std::byte> kCameraMod;

} // namespace quorix::generated
